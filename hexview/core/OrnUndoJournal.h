#pragma once
// The undo journal: one record per recorded change, oldest first. Editing appends to it and
// a load empties it; undo takes the last record out and redo puts it back.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TOrnUndoKind : std::uint8_t {
    ukOverwrite = 0,     // a typed first digit overwrote byte StartIndex (OldByte)
    ukInsertByte = 1,    // a typed first digit was inserted at StartIndex
    ukDeleteByte = 2,    // byte StartIndex (OldByte) was deleted
    ukDeleteRange = 3,   // bytes StartIndex..EndIndex (SavedBytes) were deleted
    ukInsertRange = 4,   // bytes StartIndex..EndIndex were pasted in
    ukReplaceRange = 5,  // SavedCount bytes (SavedBytes) were replaced by StartIndex..EndIndex
};

struct TOrnUndoRecord {
    TOrnUndoKind Kind = ukOverwrite;
    std::int32_t StartIndex = 0;
    std::int32_t EndIndex = 0;
    std::uint8_t OldByte = 0;
    std::vector<std::uint8_t> SavedBytes;  // empty: none
    std::int32_t SavedCount = 0;
};

class TOrnUndoJournal {
public:
    // Raised with the number of records after every AddUndo, and with 0 after ClearUndo.
    std::function<void(std::int32_t undoCount)> OnChangeUndo;

    // Appends a record and raises OnChangeUndo with the new count.
    void AddUndo(TOrnUndoKind kind, std::int32_t startIndex, std::int32_t endIndex,
                 std::uint8_t oldByte = 0, std::vector<std::uint8_t> savedBytes = {},
                 std::int32_t savedCount = 0);
    // Releases the records from the last to the first, then raises OnChangeUndo(0) once.
    void ClearUndo();

    // Takes the last record out (none when empty) and raises OnChangeUndo with the new count.
    std::unique_ptr<TOrnUndoRecord> TakeLast();
    // Appends a record taken out before and raises OnChangeUndo with the new count.
    void PutBack(std::unique_ptr<TOrnUndoRecord> record);

    std::int32_t UndoCount() const { return static_cast<std::int32_t>(FUndoList.size()); }
    // Record index (0 the oldest); raises EListError outside 0..UndoCount-1.
    const TOrnUndoRecord& Items(std::int32_t index) const;

private:
    std::vector<std::unique_ptr<TOrnUndoRecord>> FUndoList;
};
