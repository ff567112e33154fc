/*
 * Keeps the change records, newest at the back, and reports the new count to a listener once the
 * list has changed. Records are held by unique_ptr, so TakeLast and PutBack pass ownership without
 * copying the saved bytes.
 */
#include "OrnUndoJournal.h"

#include "Errors.h"

void TOrnUndoJournal::AddUndo(TOrnUndoKind kind, std::int32_t startIndex, std::int32_t endIndex,
                              std::uint8_t oldByte, std::vector<std::uint8_t> savedBytes,
                              std::int32_t savedCount)
{
    auto record = std::make_unique<TOrnUndoRecord>();
    record->Kind = kind;
    record->StartIndex = startIndex;
    record->EndIndex = endIndex;
    record->OldByte = oldByte;
    record->SavedBytes = std::move(savedBytes);
    record->SavedCount = savedCount;
    FUndoList.push_back(std::move(record));
    if (OnChangeUndo)
        OnChangeUndo(UndoCount());
}

void TOrnUndoJournal::ClearUndo()
{
    // Popped one by one because vector::clear does not promise an order of destruction.
    while (!FUndoList.empty())
        FUndoList.pop_back();
    if (OnChangeUndo)
        OnChangeUndo(0);
}

std::unique_ptr<TOrnUndoRecord> TOrnUndoJournal::TakeLast()
{
    // The count does not change here, so the listener is not called.
    if (FUndoList.empty())
        return nullptr;
    std::unique_ptr<TOrnUndoRecord> record = std::move(FUndoList.back());
    FUndoList.pop_back();
    if (OnChangeUndo)
        OnChangeUndo(UndoCount());
    return record;
}

void TOrnUndoJournal::PutBack(std::unique_ptr<TOrnUndoRecord> record)
{
    FUndoList.push_back(std::move(record));
    if (OnChangeUndo)
        OnChangeUndo(UndoCount());
}

const TOrnUndoRecord& TOrnUndoJournal::Items(std::int32_t index) const
{
    if (index < 0 || index >= UndoCount())
        throw EListError(index);
    return *FUndoList[static_cast<std::size_t>(index)];
}
