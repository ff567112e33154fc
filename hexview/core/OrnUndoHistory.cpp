/*
 * Takes changes back and makes them again by editing the byte store. Add records a change already
 * made; Undo reverses the newest journal record and moves it, with the bytes the change had
 * written, to the redo list; Redo replays the last entry there and returns its record to the
 * journal. FBefore runs parallel to the journal, so the two must grow and shrink together. The
 * store is edited before any bookkeeping, so an exception from it leaves both lists as they were.
 */
#include "OrnUndoHistory.h"

#include "OrnByteStore.h"

TOrnUndoHistory::TOrnUndoHistory(TOrnByteStore& store, TOrnUndoJournal& journal)
    : FStore(store), FJournal(journal)
{}

void TOrnUndoHistory::Add(const TOrnEditState& before, TOrnUndoKind kind, std::int32_t startIndex,
                          std::int32_t endIndex, std::uint8_t oldByte,
                          std::vector<std::uint8_t> savedBytes, std::int32_t savedCount)
{
    FRedo.clear();
    // A journal filled by someone else before us gets neutral states for its records.
    FBefore.resize(static_cast<std::size_t>(FJournal.UndoCount()), TOrnEditState{0, -1, -1});
    // Pushed before AddUndo, whose listener would otherwise see a journal one record longer than
    // FBefore.
    FBefore.push_back(before);
    FJournal.AddUndo(kind, startIndex, endIndex, oldByte, std::move(savedBytes), savedCount);
}

void TOrnUndoHistory::Clear()
{
    FRedo.clear();
    FBefore.clear();
    FJournal.ClearUndo();
}

TOrnEditState TOrnUndoHistory::Undo(const TOrnEditState& now)
{
    const std::int32_t count = FJournal.UndoCount();
    if (count == 0)
        return now;
    const TOrnUndoRecord& r = FJournal.Items(count - 1);
    const std::int32_t s = r.StartIndex;
    const std::int32_t e = r.EndIndex;
    std::vector<std::uint8_t> written;
    switch (r.Kind) {
    case ukOverwrite:
        // Fetched before the store changes, because the record holds just the old byte and Redo
        // needs the one that replaced it.
        written = {FStore.ByteAt(s)};
        FStore.OverwriteCacheByte(s, r.OldByte);
        break;
    case ukInsertByte:
        written = {FStore.ByteAt(s)};
        FStore.DeleteCacheByte(s);
        break;
    case ukDeleteByte: FStore.InsertCacheByte(s, r.OldByte); break;
    case ukDeleteRange:
        FStore.InsertBytes(s, r.SavedBytes.data(), static_cast<std::int32_t>(r.SavedBytes.size()));
        break;
    case ukInsertRange: written = FStore.DeleteRange(s, e); break;
    case ukReplaceRange:
        written = FStore.ReplaceRange(s, e, r.SavedBytes.data(), r.SavedCount).Saved;
        break;
    }
    TRedoStep step;
    step.Written = std::move(written);
    step.After = now;
    // A journal filled elsewhere may have no saved state for this record; the caret then goes to
    // the start of the change with no selection.
    step.Before = static_cast<std::size_t>(count) <= FBefore.size()
                      ? FBefore[static_cast<std::size_t>(count - 1)]
                      : TOrnEditState{s, -1, -1};
    FBefore.resize(static_cast<std::size_t>(count - 1));
    const TOrnEditState before = step.Before;
    // On the redo list before the journal reports its new count, so listeners see both.
    FRedo.push_back(std::move(step));
    FRedo.back().Record = FJournal.TakeLast();
    return before;
}

TOrnEditState TOrnUndoHistory::Redo(const TOrnEditState& now)
{
    if (FRedo.empty())
        return now;
    TRedoStep& step = FRedo.back();
    const TOrnUndoRecord& r = *step.Record;
    const std::int32_t s = r.StartIndex;
    const std::int32_t e = r.EndIndex;
    const auto writtenCount = static_cast<std::int32_t>(step.Written.size());
    switch (r.Kind) {
    case ukOverwrite: FStore.OverwriteCacheByte(s, step.Written[0]); break;
    case ukInsertByte: FStore.InsertCacheByte(s, step.Written[0]); break;
    case ukDeleteByte: FStore.DeleteCacheByte(s); break;
    case ukDeleteRange: FStore.DeleteRange(s, e); break;
    case ukInsertRange: FStore.InsertBytes(s, step.Written.data(), writtenCount); break;
    case ukReplaceRange:
        // If 3 bytes at 10 were replaced by 5, the record has StartIndex 10, EndIndex 14 and
        // SavedCount 3. Undo put the 3 back over 10..14, so the range to replace is now 10..12.
        FStore.ReplaceRange(s, s + r.SavedCount - 1, step.Written.data(), writtenCount);
        break;
    }
    const TOrnEditState after = step.After;
    FBefore.resize(static_cast<std::size_t>(FJournal.UndoCount()), TOrnEditState{0, -1, -1});
    FBefore.push_back(step.Before);
    // step refers into FRedo, so what is still needed is moved out before pop_back. PutBack comes
    // last so that its listener finds both lists already up to date.
    std::unique_ptr<TOrnUndoRecord> record = std::move(step.Record);
    FRedo.pop_back();
    FJournal.PutBack(std::move(record));
    return after;
}
