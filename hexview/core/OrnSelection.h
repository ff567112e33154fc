#pragma once
// The hex view's selection and typing state, free of widgets: the selection's anchor and
// end as byte indices (end -1: no selection), whether caret moves extend it, whether the
// mouse drags, and the first digit of a byte being typed.
#include "OrnLayout.h"

#include <cstdint>

class TOrnSelection {
public:
    std::int32_t SelStart() const { return FSelStart; }
    std::int32_t SelEnd() const { return FSelEnd; }
    bool Selecting() const { return FSelecting; }
    bool Dragging() const { return FDragging; }
    bool NibblePending() const { return FNibblePending; }

    // 0 without a selection, else the bytes from the anchor to the end, both included.
    std::int32_t SelLength() const;
    bool IsSelected(std::int32_t index) const;

    // Both ends at once; an end other than -1 makes the following caret moves extend it.
    void Set(std::int32_t start, std::int32_t end);
    // A caret move to cell (its row already within the grid): the byte being typed is given
    // up; a move that extends (or any while extending) takes the end to the cell, never past
    // the last byte; any other move puts the anchor there and ends the selection. Returns
    // whether the end changed.
    bool FollowCaret(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol,
                     std::int32_t fileSize, bool extend);
    // Caret moves stop extending; the selection stays.
    void StopExtending() { FSelecting = false; }
    // Caret moves stop extending and the selection ends; the anchor stays.
    void Drop()
    {
        FSelecting = false;
        FSelEnd = -1;
    }

    // A button press starts a drag; every move of the drag extends; the release ends both.
    void BeginDrag()
    {
        FDragging = true;
        FSelecting = false;
    }
    void ExtendByDrag() { FSelecting = true; }
    void EndDrag()
    {
        FDragging = false;
        FSelecting = false;
    }

    // A typed first digit waits for the second, which makes the byte firstDigit * 16 + it.
    void AwaitSecondDigit(std::uint8_t firstDigit)
    {
        FFirstDigit = firstDigit;
        FNibblePending = true;
    }
    std::uint8_t ByteWith(std::uint8_t secondDigit) const
    {
        return static_cast<std::uint8_t>(FFirstDigit * 16 + secondDigit);
    }
    void ForgetDigit() { FNibblePending = false; }

private:
    std::int32_t FSelStart = -1;
    std::int32_t FSelEnd = -1;
    bool FSelecting = false;
    bool FDragging = false;
    bool FNibblePending = false;
    std::uint8_t FFirstDigit = 0;
};
