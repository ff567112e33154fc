/*
 * Keeps the selection in step with the caret: FollowCaret maps a cell to a byte index and moves
 * either the end or the anchor, depending on whether moves extend.
 */
#include "OrnSelection.h"

#include <cstdlib>

std::int32_t TOrnSelection::SelLength() const
{
    // The end may lie before the anchor: 10 and 7 give 4 bytes.
    return FSelEnd == -1 ? 0 : std::abs(FSelEnd - FSelStart) + 1;
}

bool TOrnSelection::IsSelected(std::int32_t index) const
{
    return IsIndexSelected(index, FSelStart, FSelEnd);
}

void TOrnSelection::Set(std::int32_t start, std::int32_t end)
{
    FSelStart = start;
    FSelEnd = end;
    FSelecting = end != -1;
}

bool TOrnSelection::FollowCaret(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol,
                                std::int32_t fileSize, bool extend)
{
    FNibblePending = false;
    FSelecting = FSelecting || extend;
    const std::int32_t oldEnd = FSelEnd;
    if (FSelecting) {
        FSelEnd = SelectionIndexOf(SelectionEndCell(cell, rowCount, endCol), fileSize);
    } else {
        FSelStart = SelectionIndexOf(cell, fileSize);
        FSelEnd = -1;
    }
    // A plain move without a selection returns false even though the anchor moved.
    return FSelEnd != oldEnd;
}
