// The byte store against a plain vector: random edits of every kind, many of them at the
// cache's edges, on data several times the cache's size, compared after every operation.
#include "OrnByteStore.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Runs the same random operations on a TOrnByteStore and on a vector that serves as the model, and
// compares the two after each step. Step picks the operation, whose method applies it to both
// sides; Check then puts the data together from the store's buffer file and cache block without
// using its reading calls. After every hundredth step the whole data is also read with ReadBytes.
// Indexes often fall near the edges of the cache, where a byte's place changes between block and
// file.
constexpr std::int32_t Block = TOrnByteStore::CacheBlockSize;

// Index of the first byte where the two differ (the shorter's length if one is a prefix), or -1.
std::int64_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a == b)  // one comparison of whole blocks; the byte walk only to say where
        return -1;
    // Given both ends, mismatch stops at the shorter one: 3 bytes that begin 5 others give 3.
    const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return pa == a.end() && pb == b.end() ? -1 : std::int64_t(pa - a.begin());
}

class TDifferential {
public:
    explicit TDifferential(std::uint32_t seed) : FRandom(seed)
    {
        FModel = PatternBytes(3 * Block + 12345, seed);
        TMemoryStream source;
        source.WriteBuffer(FModel.data(), std::int64_t(FModel.size()));
        source.SetPosition(0);
        FStore.LoadFromStream(source, source.Size());
    }

    void Step(int step)
    {
        // Both ends count, so there are 12 kinds; the three single-byte edits have two each and
        // come up twice as often as the others.
        const int kind = Pick(0, 11);
        FLast = "step " + std::to_string(step) + " kind " + std::to_string(kind);
        switch (kind) {
        case 0:
        case 1: Overwrite(); break;
        case 2:
        case 3: InsertByte(); break;
        case 4:
        case 5: DeleteByte(); break;
        case 6: ShiftTail(); break;
        case 7: InsertBytes(); break;
        case 8: DeleteRange(); break;
        case 9: ReplaceRange(); break;
        case 10: ReadSome(); break;
        case 11: MoveOrFlush(); break;
        }
        Check();
    }

    void CheckWholeRead()
    {
        const std::string all = FStore.ReadBytes(0, Size());
        ASSERT_EQ(FirstDifference(std::vector<std::uint8_t>(all.begin(), all.end()), FModel), -1)
            << FLast;
    }

private:
    // All random choices pass through here and FRandom, so a seed gives the same run again with
    // the same standard library.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRandom); }
    std::int32_t Size() const { return static_cast<std::int32_t>(FModel.size()); }
    std::uint8_t AnyByte() { return static_cast<std::uint8_t>(Pick(0, 255)); }

    // An index in 0..limit, often just at or around an edge of the cache.
    std::int32_t Index(std::int32_t limit)
    {
        if (limit < 0)
            return 0;
        const std::int32_t start = FStore.CacheStart();
        // Once a block is loaded, two picks in three go near an edge. Clamping brings those
        // outside the data back in: start 0 can give -1, which becomes index 0.
        if (start >= 0 && Pick(0, 2) > 0) {
            const std::int32_t end = start + FStore.CacheSize();
            const std::int32_t edges[] = {
                start - 1, start,   start + 1, end - 17, end - 16,
                end - 15,  end - 1, end,       end + 1,  start + Block / 2};
            return std::clamp(edges[Pick(0, 9)], 0, limit);
        }
        // One pick in six of the rest is exactly the first or last allowed index, which a plain
        // random pick would rarely hit.
        if (Pick(0, 5) == 0)
            return Pick(0, 1) ? limit : 0;
        return Pick(0, limit);
    }

    std::vector<std::uint8_t> SomeBytes()
    {
        // One time in four a run of half a block to two blocks, so it can be larger than the
        // cache; never 0 bytes.
        const int n = Pick(0, 3) == 0 ? Pick(Block / 2, 2 * Block) : Pick(1, 40);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
        for (auto& b : bytes)
            b = AnyByte();
        return bytes;
    }

    void Overwrite()
    {
        if (Size() == 0)
            return;
        // Size() - 1 because there must be a byte to overwrite; inserting takes Size() too, which
        // appends.
        const std::int32_t i = Index(Size() - 1);
        const std::uint8_t v = AnyByte();
        FLast += " overwrite at " + std::to_string(i);
        FStore.OverwriteCacheByte(i, v);
        FModel[std::size_t(i)] = v;
    }

    void InsertByte()
    {
        const std::int32_t i = Index(Size());
        const std::uint8_t v = AnyByte();
        FLast += " insert at " + std::to_string(i);
        FStore.InsertCacheByte(i, v);
        FModel.insert(FModel.begin() + i, v);
    }

    void DeleteByte()
    {
        if (Size() == 0)
            return;
        const std::int32_t i = Index(Size() - 1);
        FLast += " delete at " + std::to_string(i);
        EXPECT_EQ(FStore.DeleteCacheByte(i), FModel[std::size_t(i)]) << FLast;
        FModel.erase(FModel.begin() + i);
    }

    void ShiftTail()
    {
        const std::int32_t from = Index(Size());
        const std::int32_t delta = Pick(0, 1) ? Pick(1, Block + 100) : -Pick(1, Block + 100);
        FStore.ShiftTail(from, delta);
        if (delta < 0) {
            // A negative shift removes the bytes just before from, and no more than there are:
            // from 30 with delta -50 removes 0 to 29.
            const std::int32_t d = std::min(-delta, from);
            FModel.erase(FModel.begin() + (from - d), FModel.begin() + from);
        } else {
            // The gap's bytes are undefined: take them from the store, check the rest.
            const std::string gap = FStore.ReadBytes(from, delta);
            ASSERT_EQ(std::int32_t(gap.size()), delta) << FLast;
            FModel.insert(FModel.begin() + from, gap.begin(), gap.end());
        }
    }

    void InsertBytes()
    {
        const std::int32_t at = Index(Size());
        const std::vector<std::uint8_t> bytes = SomeBytes();
        ASSERT_TRUE(FStore.InsertBytes(at, bytes.data(), std::int32_t(bytes.size()))) << FLast;
        FModel.insert(FModel.begin() + at, bytes.begin(), bytes.end());
    }

    void DeleteRange()
    {
        if (Size() == 0)
            return;
        // s and e are both deleted, hence the + 1 below; e is held to the last byte.
        std::int32_t s = Index(Size() - 1);
        std::int32_t e =
            std::min(Size() - 1, s + (Pick(0, 3) == 0 ? Pick(0, 2 * Block) : Pick(0, 40)));
        const std::vector<std::uint8_t> saved = FStore.DeleteRange(s, e);
        ASSERT_EQ(saved, std::vector<std::uint8_t>(FModel.begin() + s, FModel.begin() + e + 1))
            << FLast;
        FModel.erase(FModel.begin() + s, FModel.begin() + e + 1);
    }

    void ReplaceRange()
    {
        if (Size() == 0)
            return;
        const std::int32_t s = Index(Size() - 1);
        // e may run past the end: the store cuts it.
        const std::int32_t e = s + Pick(0, 60);
        const std::vector<std::uint8_t> bytes = SomeBytes();
        const auto replaced = FStore.ReplaceRange(s, e, bytes.data(), std::int32_t(bytes.size()));
        // Taken before the model changes, as it needs the old size: with 100 bytes, s 90 and e 130
        // the cut is 99, and 10 bytes are saved.
        const std::int32_t cut = std::min(e, Size() - 1);
        ASSERT_EQ(replaced.EndIndex, cut) << FLast;
        ASSERT_EQ(replaced.Saved,
                  std::vector<std::uint8_t>(FModel.begin() + s, FModel.begin() + cut + 1))
            << FLast;
        FModel.erase(FModel.begin() + s, FModel.begin() + cut + 1);
        FModel.insert(FModel.begin() + s, bytes.begin(), bytes.end());
    }

    void ReadSome()
    {
        const std::int32_t i = Index(Size());
        const std::int32_t n = Pick(0, 3) == 0 ? Pick(0, 2 * Block) : Pick(0, 20);
        const std::string got = FStore.ReadBytes(i, n);
        const std::int32_t expected = std::max(0, std::min(n, Size() - i));
        ASSERT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()),
                  std::vector<std::uint8_t>(FModel.begin() + i, FModel.begin() + i + expected))
            << FLast;
    }

    void MoveOrFlush()
    {
        // Neither call may change the data, so the model stays as it is and Check finds any
        // difference.
        if (Pick(0, 1))
            FStore.FlushCache();
        else
            FStore.LoadCache(Index(Size()));
    }

    void Check()
    {
        ASSERT_EQ(FStore.FileSize(), Size()) << FLast;
        ReadDataOf(FStore, FData, FFile);
        ASSERT_EQ(FirstDifference(FData, FModel), -1)
            << FLast << ", cache start " << FStore.CacheStart() << " size " << FStore.CacheSize()
            << (FStore.CacheDirty() ? " dirty" : " clean");
        // With a clean cache the file alone must be the data. ReadDataOf looks no further than
        // FileSize(), so a tail left after a delete would show only here.
        if (!FStore.CacheDirty()) {
            ReadHandle(FStore.TempHandle(), FFile);
            ASSERT_EQ(std::int64_t(FFile.size()), std::int64_t(Size())) << FLast;
        }
    }

    std::mt19937 FRandom;
    std::vector<std::uint8_t> FModel, FData, FFile;  // FData, FFile: read after every step
    TOrnByteStore FStore;
    std::string FLast;
};

class StoreDifferential : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(StoreDifferential, MatchesVectorAfterEveryOperation)
{
    // Made before the store, so that its files land in this folder, and outlives it, so that the
    // folder can be looked at once the store is gone.
    TTempFolderScope folder;
    {
        TDifferential run(GetParam());
        for (int step = 0; step < 700; ++step) {
            run.Step(step);
            // A failed ASSERT leaves only the method it is in, so the loop has to look for
            // failures itself; later steps would build on data that already differs.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
                return;
            if (step % 100 == 99)
                run.CheckWholeRead();
        }
        run.CheckWholeRead();
    }
    // Buffer and scratch files are all gone with the store.
    EXPECT_TRUE(folder.Entries().empty());
}

// Each seed sets both the starting bytes and the sequence of operations.
INSTANTIATE_TEST_SUITE_P(Seeds, StoreDifferential, ::testing::Values(1u, 2u, 3u, 20240601u));

}  // namespace
