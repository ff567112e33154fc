// The hex view's selection and typing state without a widget: lengths, caret moves that
// extend or end the selection, drags and the two digits of a typed byte.
#include "OrnSelection.h"

#include <gtest/gtest.h>

namespace {

// Drives a TOrnSelection through tables of cases and short call sequences, and reads its state
// back after the moves. A selection is an anchor and an end, both inclusive byte indexes, with -1
// for not set. Set or an extending move gives it an end, and while it is extending, plain moves
// carry that end along until StopExtending, Drop or the start or release of a drag stops this.
// Caret moves go in as grid cells through FollowCaret, which turns them into indexes.
TEST(Selection, LengthAndMembersEitherWayRound)
{
    struct TCase {
        std::int32_t start, end, length;
        std::int32_t inside, outside;
    };
    // The length counts both ends, whichever comes first: 5..9 and 9..5 are both 5 bytes, and 3..3
    // is one.
    const TCase cases[] = {
        {5, 9, 5, 9, 10},
        {9, 5, 5, 5, 4},
        {3, 3, 1, 3, 2},
        {0, 0, 1, 0, 1},
    };
    for (const TCase& c : cases) {
        TOrnSelection sel;
        sel.Set(c.start, c.end);
        EXPECT_EQ(sel.SelLength(), c.length) << c.start << ".." << c.end;
        EXPECT_TRUE(sel.IsSelected(c.inside)) << c.start << ".." << c.end;
        EXPECT_FALSE(sel.IsSelected(c.outside)) << c.start << ".." << c.end;
        EXPECT_TRUE(sel.Selecting()) << "a set end extends the next moves";
    }
    TOrnSelection none;
    EXPECT_EQ(none.SelStart(), -1);
    EXPECT_EQ(none.SelLength(), 0);
    EXPECT_FALSE(none.IsSelected(-1));
    // An anchor without an end selects nothing, not even the byte it stands on.
    none.Set(4, -1);
    EXPECT_EQ(none.SelLength(), 0);
    EXPECT_FALSE(none.IsSelected(4));
    EXPECT_FALSE(none.Selecting());
}

TEST(Selection, CaretMovesExtendOrEndIt)
{
    // 40 bytes: rows 1..3 hold data, the end position is column 10 of row 3 (row count 4).
    struct TCase {
        const char* name;
        std::int32_t start, end;  // before the move (Set)
        bool stopExtending;       // StopExtending after Set
        TOrnCell cell;
        bool extend;
        std::int32_t wantStart, wantEnd;
        // Tells of the selection's end alone: the first case moves the anchor from 7 to 19 and
        // still gives false.
        bool changed;
    };
    // Cells are {column, row}, 16 bytes to a row, with the first byte at column 2 of row 1: {5, 2}
    // is 16 + 3 = 19, and {10, 3} is 32 + 8 = 40, one past the last byte.
    const TCase cases[] = {
        {"a plain move puts the anchor on the cell", 7, -1, false, {5, 2}, false, 19, -1, false},
        {"and ends a selection", 7, 12, true, {5, 2}, false, 19, -1, true},
        {"Shift takes the end to the cell", 7, -1, false, {5, 2}, true, 7, 19, true},
        {"while extending every move does", 7, 12, false, {2, 1}, false, 7, 0, true},
        {"the same end is no change", 7, 19, false, {5, 2}, false, 7, 19, false},
        {"the end position selects to the last byte", 7, -1, false, {10, 3}, true, 7, 39, true},
        {"so does a cell past it", 7, -1, false, {15, 3}, true, 7, 39, true},
        {"the anchor never passes the last byte", 7, -1, false, {10, 3}, false, 39, -1, false},
    };
    for (const TCase& c : cases) {
        TOrnSelection sel;
        sel.Set(c.start, c.end);
        if (c.stopExtending)
            sel.StopExtending();
        sel.AwaitSecondDigit(1);
        EXPECT_EQ(sel.FollowCaret(c.cell, 4, 10, 40, c.extend), c.changed) << c.name;
        EXPECT_EQ(sel.SelStart(), c.wantStart) << c.name;
        EXPECT_EQ(sel.SelEnd(), c.wantEnd) << c.name;
        EXPECT_FALSE(sel.NibblePending()) << c.name << ": a move gives up the typed byte";
    }
    // 16 bytes: the end position (column 2 of row 2) selects to byte 15; no data, no byte.
    TOrnSelection sel;
    EXPECT_TRUE(sel.FollowCaret({2, 2}, 3, 2, 16, true));
    EXPECT_EQ(sel.SelEnd(), 15);
    TOrnSelection empty;
    EXPECT_FALSE(empty.FollowCaret({2, 1}, 2, 2, 0, false));
    EXPECT_EQ(empty.SelStart(), -1);
}

TEST(Selection, DropKeepsTheAnchorAndStopsExtending)
{
    TOrnSelection sel;
    sel.Set(3, 8);
    sel.Drop();
    EXPECT_EQ(sel.SelStart(), 3);
    EXPECT_EQ(sel.SelEnd(), -1);
    EXPECT_FALSE(sel.Selecting());
    // {6, 1} is index 4. Had Drop left extending on, this move would set the end and keep the
    // anchor at 3.
    sel.FollowCaret({6, 1}, 4, 10, 40, false);
    EXPECT_EQ(sel.SelStart(), 4);
    EXPECT_EQ(sel.SelEnd(), -1);
}

TEST(Selection, ADragExtendsWhileItLasts)
{
    TOrnSelection sel;
    sel.Set(2, 5);
    sel.BeginDrag();
    EXPECT_TRUE(sel.Dragging());
    EXPECT_FALSE(sel.Selecting());
    sel.FollowCaret({4, 1}, 4, 10, 40, false);  // the press puts the anchor
    EXPECT_EQ(sel.SelStart(), 2);
    EXPECT_EQ(sel.SelEnd(), -1);
    // Comes after the press: extending any earlier would make the press itself set an end.
    sel.ExtendByDrag();
    sel.FollowCaret({8, 2}, 4, 10, 40, false);
    EXPECT_EQ(sel.SelStart(), 2);
    EXPECT_EQ(sel.SelEnd(), 22);
    sel.EndDrag();
    EXPECT_FALSE(sel.Dragging());
    EXPECT_FALSE(sel.Selecting());
    EXPECT_EQ(sel.SelEnd(), 22) << "the release keeps what the drag selected";
}

TEST(Selection, TwoDigitsMakeAByte)
{
    struct TCase {
        std::uint8_t first, second, byte;
    };
    // The first digit is the high half, so 0xA and 0x5 give 0xA5, and a first digit of 0 still
    // counts as pending.
    const TCase cases[] = {{0x0, 0x0, 0x00}, {0xA, 0x5, 0xA5}, {0x0, 0xF, 0x0F}, {0xF, 0xF, 0xFF}};
    for (const TCase& c : cases) {
        TOrnSelection sel;
        EXPECT_FALSE(sel.NibblePending());
        sel.AwaitSecondDigit(c.first);
        EXPECT_TRUE(sel.NibblePending());
        EXPECT_EQ(sel.ByteWith(c.second), c.byte);
        sel.ForgetDigit();
        EXPECT_FALSE(sel.NibblePending());
    }
}

}  // namespace
