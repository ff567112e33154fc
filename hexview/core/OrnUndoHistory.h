#pragma once
// Undo and redo over the undo journal: the journal's records say what each change did;
// beside them this keeps where the caret and the selection were before it, and for each
// change taken back the bytes it had written and where the caret was when it was taken back.
// No widget in here: it changes the byte store and hands back the state to show.
#include "OrnUndoJournal.h"

#include <cstdint>
#include <memory>
#include <vector>

class TOrnByteStore;

// Caret byte index (FileSize for the end position) and the selection's anchor and end
// (SelEnd -1: none), as the hex view holds them.
struct TOrnEditState {
    std::int32_t Caret = 0;
    std::int32_t SelStart = -1;
    std::int32_t SelEnd = -1;
    bool operator==(const TOrnEditState&) const = default;
};

class TOrnUndoHistory {
public:
    TOrnUndoHistory(TOrnByteStore& store, TOrnUndoJournal& journal);

    // Appends the journal record of a change just made, with the state before it; what
    // was taken back can no longer be redone.
    void Add(const TOrnEditState& before, TOrnUndoKind kind, std::int32_t startIndex,
             std::int32_t endIndex, std::uint8_t oldByte = 0,
             std::vector<std::uint8_t> savedBytes = {}, std::int32_t savedCount = 0);
    // Empties the journal (a new load) and forgets what could be redone.
    void Clear();

    bool CanUndo() const { return FJournal.UndoCount() > 0; }
    bool CanRedo() const { return !FRedo.empty(); }
    std::int32_t RedoCount() const { return static_cast<std::int32_t>(FRedo.size()); }

    // Takes the last change back in the store. now is the state to return to on redo.
    // Returns the state before the change. A failure (disk full) leaves everything as it was.
    TOrnEditState Undo(const TOrnEditState& now);
    // Makes the last change taken back again; returns the state it was taken back in.
    TOrnEditState Redo(const TOrnEditState& now);

private:
    struct TRedoStep {
        std::unique_ptr<TOrnUndoRecord> Record;
        TOrnEditState Before;
        TOrnEditState After;
        std::vector<std::uint8_t> Written;  // the bytes the change had put in
    };

    TOrnByteStore& FStore;
    TOrnUndoJournal& FJournal;
    std::vector<TOrnEditState> FBefore;  // one per journal record
    std::vector<TRedoStep> FRedo;        // the last taken back at the end
};
