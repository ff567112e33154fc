// Undo and redo against a plain vector: random edits of every recorded kind, many at the
// cache's edges, each recorded as the hex view records it; undoing all gives the loaded
// bytes back, redoing all the final ones, and every step hands back the caret and selection.
#include "OrnByteStore.h"
#include "OrnUndoHistory.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

constexpr std::int32_t Block = TOrnByteStore::CacheBlockSize;

// Edits made the way the hex view makes them: the store changes, the history records.
class TEditor {
public:
    TEditor(std::size_t size, std::uint32_t seed) : FRandom(seed), FHistory(FStore, FJournal)
    {
        FModel = PatternBytes(size, seed);
        TMemoryStream source;
        source.WriteBuffer(FModel.data(), std::int64_t(FModel.size()));
        source.SetPosition(0);
        FStore.LoadFromStream(source, source.Size());
        FOriginal = FModel;
    }

    // A random edit near a cache edge or anywhere; returns the state recorded before it.
    void Edit()
    {
        const std::int32_t size = FStore.FileSize();
        const std::int32_t i = Near(size);
        const TOrnEditState before{i, Pick(0, size), Pick(0, 1) ? Pick(0, size - 1) : -1};
        auto at = [&](std::int32_t n) { return FModel.begin() + n; };
        switch (size == 0 ? 1 : Pick(0, 5)) {
        case 0: {  // a typed byte over another
            const std::uint8_t v = std::uint8_t(FRandom());
            const std::int32_t j = std::min(i, size - 1);
            FHistory.Add(before, ukOverwrite, j, j, FStore.ByteAt(j));
            FStore.OverwriteCacheByte(j, v);
            FModel[std::size_t(j)] = v;
            break;
        }
        case 1: {  // a typed byte inserted
            const std::uint8_t v = std::uint8_t(FRandom());
            FStore.InsertCacheByte(i, v, [&] { FHistory.Add(before, ukInsertByte, i, i); });
            FModel.insert(at(i), v);
            break;
        }
        case 2: {  // Ctrl+Delete of one byte
            const std::int32_t j = std::min(i, size - 1);
            const std::uint8_t old = FStore.ByteAt(j);
            FHistory.Add(before, ukDeleteByte, j, j, old);
            FStore.DeleteCacheByte(j);
            FModel.erase(at(j));
            break;
        }
        case 3: {  // a selection deleted
            const std::int32_t s = std::min(i, size - 1);
            const std::int32_t e = std::min(size - 1, s + Pick(0, 3 * Block / 2));
            std::vector<std::uint8_t> saved = FStore.DeleteRange(s, e);
            FHistory.Add(before, ukDeleteRange, s, e, 0, std::move(saved));
            FModel.erase(at(s), at(e + 1));
            break;
        }
        case 4: {  // a paste
            const std::vector<std::uint8_t> data =
                PatternBytes(std::size_t(Pick(1, 40000)), FRandom());
            FStore.InsertBytes(i, data.data(), std::int32_t(data.size()));
            FHistory.Add(before, ukInsertRange, i, i + std::int32_t(data.size()) - 1);
            FModel.insert(at(i), data.begin(), data.end());
            break;
        }
        case 5: {  // a paste or a digit over a selection
            const std::int32_t s = std::min(i, size - 1);
            const std::int32_t e = std::min(size - 1, s + Pick(0, 40000));
            const std::vector<std::uint8_t> data =
                PatternBytes(std::size_t(Pick(1, 40000)), FRandom());
            const auto n = std::int32_t(data.size());
            TOrnByteStore::TReplaced r = FStore.ReplaceRange(s, e, data.data(), n);
            const auto removed = std::int32_t(r.Saved.size());
            FHistory.Add(before, ukReplaceRange, s, s + n - 1, 0, std::move(r.Saved), removed);
            FModel.erase(at(s), at(r.EndIndex + 1));
            FModel.insert(at(s), data.begin(), data.end());
            break;
        }
        }
        FStates.push_back(before);
        FUndone.clear();
        FRedoStates.clear();
        FRedoSnapshots.clear();
        if (FKeepSnapshots)
            FSnapshots.push_back(FModel);
    }

    // Undoes one step and checks the bytes and the state handed back.
    void UndoOne()
    {
        ASSERT_TRUE(FHistory.CanUndo());
        const TOrnEditState now{Pick(0, FStore.FileSize()), -1, -1};
        const TOrnEditState got = FHistory.Undo(now);
        EXPECT_EQ(got, FStates.back());
        FRedoStates.push_back(now);
        FUndone.push_back(FStates.back());
        FStates.pop_back();
        if (!FKeepSnapshots)
            return;
        FRedoSnapshots.push_back(FSnapshots.back());
        FSnapshots.pop_back();
        FModel = FSnapshots.empty() ? FOriginal : FSnapshots.back();
    }

    void RedoOne()
    {
        ASSERT_TRUE(FHistory.CanRedo());
        const TOrnEditState got = FHistory.Redo({0, -1, -1});
        EXPECT_EQ(got, FRedoStates.back());
        FRedoStates.pop_back();
        // The state before the change is the one the next undo hands back.
        FStates.push_back(FUndone.back());
        FUndone.pop_back();
        if (!FKeepSnapshots)
            return;
        FSnapshots.push_back(FRedoSnapshots.back());
        FRedoSnapshots.pop_back();
        FModel = FSnapshots.back();
    }

    void Check(const char* where)
    {
        ASSERT_EQ(FStore.FileSize(), std::int32_t(FModel.size())) << where;
        ASSERT_TRUE(DataOf(FStore) == FModel) << where;
        ASSERT_EQ(FJournal.UndoCount(), std::int32_t(FStates.size())) << where;
    }

    std::int32_t Pick(std::int32_t lo, std::int32_t hi)
    {
        return hi <= lo ? lo : std::uniform_int_distribution<std::int32_t>(lo, hi)(FRandom);
    }

    TOrnByteStore FStore;
    TOrnUndoJournal FJournal;
    std::mt19937 FRandom;
    TOrnUndoHistory FHistory;
    std::vector<std::uint8_t> FModel, FOriginal;
    std::vector<std::vector<std::uint8_t>> FSnapshots, FRedoSnapshots;
    std::vector<TOrnEditState> FStates, FUndone, FRedoStates;
    bool FKeepSnapshots = true;  // the bytes after every step, for checks in between

private:
    // An index at one of the cache's edges (or the data's), or anywhere.
    std::int32_t Near(std::int32_t size)
    {
        const std::int32_t start = FStore.CacheStart() < 0 ? 0 : FStore.CacheStart();
        const std::int32_t candidates[] = {start,         start + Block - 16, start + Block - 1,
                                           start + Block, start + 16384,      size,
                                           size - 1,      Pick(0, size)};
        return std::clamp(candidates[Pick(0, 7)] + Pick(-2, 2), 0, size);
    }
};

TEST(UndoHistory, RandomEditsUndoneAndRedoneAgainstAVector)
{
    TTempFolderScope temp;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        TEditor ed(3 * Block + 4321, seed);
        for (int step = 0; step < 60; ++step) {
            ed.Edit();
            ed.Check("edit");
            if (ed.Pick(0, 3) == 0) {  // take some back and make some again in between
                const int n = ed.Pick(1, 3);
                for (int k = 0; k < n && ed.FHistory.CanUndo(); ++k) {
                    ed.UndoOne();
                    ed.Check("undo");
                }
                while (ed.FHistory.CanRedo() && ed.Pick(0, 1)) {
                    ed.RedoOne();
                    ed.Check("redo");
                }
            }
        }
        const std::vector<std::uint8_t> final = ed.FModel;
        const int steps = ed.FJournal.UndoCount();
        while (ed.FHistory.CanUndo())
            ed.UndoOne();
        ed.Check("undo all");
        EXPECT_EQ(DataOf(ed.FStore), ed.FOriginal);
        for (int k = 0; k < steps; ++k)
            ed.RedoOne();
        ed.Check("redo all");
        EXPECT_EQ(DataOf(ed.FStore), final);
        EXPECT_FALSE(ed.FHistory.CanRedo());
    }
}

TEST(UndoHistory, ANewEditOrALoadEndsWhatCouldBeRedone)
{
    TTempFolderScope temp;
    TEditor ed(100, 9);
    ed.Edit();
    ed.Edit();
    ed.UndoOne();
    ASSERT_TRUE(ed.FHistory.CanRedo());
    ed.Edit();
    EXPECT_FALSE(ed.FHistory.CanRedo());
    ed.UndoOne();
    ed.FHistory.Clear();
    EXPECT_FALSE(ed.FHistory.CanRedo());
    EXPECT_FALSE(ed.FHistory.CanUndo());
    EXPECT_EQ(ed.FJournal.UndoCount(), 0);
}

TEST(UndoHistory, SixtyFourMegabytePayload)
{
    TTempFolderScope temp;
    TEditor ed(64 << 20, 5);
    ed.FKeepSnapshots = false;
    for (int step = 0; step < 8; ++step)
        ed.Edit();
    const std::vector<std::uint8_t> final = ed.FModel;
    ed.Check("edits");
    while (ed.FHistory.CanUndo())
        ed.UndoOne();
    ASSERT_EQ(ed.FStore.FileSize(), 64 << 20);
    EXPECT_TRUE(DataOf(ed.FStore) == ed.FOriginal);
    while (ed.FHistory.CanRedo())
        ed.RedoOne();
    EXPECT_TRUE(DataOf(ed.FStore) == final);
    EXPECT_EQ(ed.FJournal.UndoCount(), 8);
}

}  // namespace
