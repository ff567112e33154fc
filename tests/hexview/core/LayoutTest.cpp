// The hex view's geometry without painting: cells and byte indices, column widths, the
// fixed texts, where the caret may stand, the mouse targets and the scroll clamps.
#include "Designed.h"
#include "OrnLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// A hex cell's index is (row - 1) * 16 + col - 2, so column 7 of row 2 gives 16 + 5 = 21. Column
// 19, the characters, stands for the first byte of its row: row 3 gives 32.
TEST(LayoutCells, IndexAndCellMapBothWays)
{
    struct TCase {
        std::int32_t col, row, index;
    };
    const TCase cases[] = {
        {2, 1, 0}, {17, 1, 15}, {2, 2, 16}, {7, 2, 21}, {17, 4, 63}, {19, 1, 0}, {19, 3, 32},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CellToIndex(c.col, c.row), c.index) << c.col << "," << c.row;
        // Column 19 has no way back, since an index maps to a hex column.
        if (c.col != 19) {
            EXPECT_EQ(IndexToCell(c.index), (TOrnCell{c.col, c.row})) << c.index;
        }
    }
    // The end position after 16 bytes is column 2 of row 2; after 10 bytes column 12.
    EXPECT_EQ(IndexToCell(16), (TOrnCell{2, 2}));
    EXPECT_EQ(IndexToCell(10), (TOrnCell{12, 1}));
    // "No byte" (-1) lands left of the first byte, in no hex column.
    EXPECT_EQ(IndexToCell(-1), (TOrnCell{1, 1}));
}

// The widths follow from the character width. With 8 the offset column is 8 * 8 + 10 = 74, a byte
// followed by a space 3 * 8 = 24, a byte joined to the next 2 * 8 = 16, and the character column
// 16 * 8 = 128.
TEST(LayoutWidths, FollowTheFontAndTheLayoutProperties)
{
    using W = std::array<std::int32_t, 20>;
    struct TCase {
        const char* name;
        TOrnLayoutInput in;
        std::int32_t headerHeight;
        W widths;
    };
    const W designed = DesignedColWidths;
    // In the grouped rows the last byte of each group keeps the wide cell: cb4byte gives 16, 16,
    // 16, 24 four times over. Column 1 stays at 10 even with the wider font. Hiding the offset or
    // the byte view sets that column to 0 and leaves the others alone.
    const TCase cases[] = {
        {"designed", {8, 18, 10, cb1byte, false, false}, 18, designed},
        {"cb2byte", {8, 18, 10, cb2byte, false, false}, 18, {74, 10, 16, 24, 16, 24, 16,
                                                             24, 16, 24, 16, 24, 16, 24,
                                                             16, 24, 16, 24, 16, 128}},
        {"cb4byte", {8, 18, 10, cb4byte, false, false}, 18, {74, 10, 16, 16, 16, 24, 16,
                                                             16, 16, 24, 16, 16, 16, 24,
                                                             16, 16, 16, 24, 16, 128}},
        {"cb8byte", {8, 18, 10, cb8byte, false, false}, 18, {74, 10, 16, 16, 16, 16, 16,
                                                             16, 16, 24, 16, 16, 16, 16,
                                                             16, 16, 16, 24, 16, 128}},
        {"cb16byte", {8, 18, 10, cb16byte, false, false}, 18, {74, 10, 16, 16, 16, 16, 16,
                                                               16, 16, 16, 16, 16, 16, 16,
                                                               16, 16, 16, 24, 16, 128}},
        {"hidden offset and header",
         {8, 18, 10, cb1byte, true, false},
         0,
         {0, 10, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 128}},
        {"hidden byte view", {8, 18, 10, cb1byte, false, true}, 18, {74, 10, 24, 24, 24, 24, 24,
                                                                     24, 24, 24, 24, 24, 24, 24,
                                                                     24, 24, 24, 24, 16, 0}},
        {"wider font", {10, 21, 10, cb1byte, false, false}, 21, {90, 10, 30, 30, 30, 30, 30,
                                                                 30, 30, 30, 30, 30, 30, 30,
                                                                 30, 30, 30, 30, 20, 160}},
    };
    for (const TCase& c : cases) {
        const TOrnLayoutWidths out = ComputeLayoutWidths(c.in);
        EXPECT_EQ(out.ColWidths, c.widths) << c.name;
        EXPECT_EQ(out.HeaderRowHeight, c.headerHeight) << c.name;
        // The row height follows the text even when the header is hidden and its own height is 0.
        EXPECT_EQ(out.DefaultRowHeight, c.in.TextHeight) << c.name;
        EXPECT_EQ(out.DefaultColWidth, 3 * c.in.CharWidth) << c.name;
    }
}

// A hex column is headed by its number less 2 as one hex digit, so column 11 reads "+9". The
// offset, gap and right gap columns have no heading.
TEST(LayoutTexts, HeaderAndOffsets)
{
    EXPECT_EQ(HeaderText(0), "");
    EXPECT_EQ(HeaderText(1), "");
    EXPECT_EQ(HeaderText(2), "+0");
    EXPECT_EQ(HeaderText(11), "+9");
    EXPECT_EQ(HeaderText(17), "+F");
    EXPECT_EQ(HeaderText(18), "");
    EXPECT_EQ(HeaderText(19), "0123456789ABCDEF");

    struct TCase {
        std::int32_t row;
        const char* text;
    };
    // The offset is (row - 1) * 16 with at least seven hex digits. An eighth appears at row
    // 0x1000001, which starts at 0x10000000. The last case, 0x7FFFFFE0, still fits a signed 32-bit
    // value.
    const TCase offsets[] = {
        {1, "0000000:"},         {2, "0000010:"},          {17, "0000100:"},
        {0x1000000, "FFFFFF0:"}, {0x1000001, "10000000:"}, {0x7FFFFFF, "7FFFFFE0:"},
    };
    for (const TCase& c : offsets)
        EXPECT_EQ(OffsetText(c.row), c.text) << c.row;
    EXPECT_EQ(ByteHexText(0x00), "00");
    EXPECT_EQ(ByteHexText(0xAF), "AF");
    EXPECT_EQ(ByteHexText(0xFF), "FF");
}

// The second argument counts the rows including the header, and the third is the column just after
// the last byte. The caret may stand on that column in the last row, but not beyond it, nor on the
// header or the character column.
TEST(LayoutCaret, WhereTheCaretMayStand)
{
    // 10 bytes: rows 0..1, end column 12.
    struct TCase {
        TOrnCell cell;
        bool valid;
    };
    const TCase tenBytes[] = {
        {{2, 1}, true},   {{11, 1}, true},  {{12, 1}, true}, {{13, 1}, false}, {{1, 1}, false},
        {{18, 1}, false}, {{19, 1}, false}, {{2, 0}, false}, {{2, 2}, false},
    };
    for (const TCase& c : tenBytes)
        EXPECT_EQ(IsValidCaretCell(c.cell, 2, 12), c.valid) << c.cell.Col << "," << c.cell.Row;
    // 16 bytes: the last row holds only the end position.
    EXPECT_TRUE(IsValidCaretCell({17, 1}, 3, 2));
    // Both arguments matter: the end column 2 limits only the last row, so column 17 of row 1
    // stays valid, and column 2 of row 1 is not the end.
    EXPECT_TRUE(IsValidCaretCell({2, 2}, 3, 2));
    EXPECT_FALSE(IsValidCaretCell({3, 2}, 3, 2));
    EXPECT_TRUE(IsEndCell({2, 2}, 3, 2));
    EXPECT_FALSE(IsEndCell({2, 1}, 3, 2));

    // Steps wrap between columns 17 and 2 of neighbouring rows. Both functions see only the cell,
    // so they cannot know where the data ends.
    EXPECT_EQ(PrevCell({5, 3}), (TOrnCell{4, 3}));
    EXPECT_EQ(PrevCell({2, 3}), (TOrnCell{17, 2}));
    EXPECT_EQ(NextCell({5, 3}), (TOrnCell{6, 3}));
    EXPECT_EQ(NextCell({17, 3}), (TOrnCell{2, 4}));

    // Rows past the end go to the last row; above row 1 to row 1, column 17 to column 2.
    EXPECT_EQ(ClampCaretTarget({5, 9}, 4), (TOrnCell{5, 3}));
    EXPECT_EQ(ClampCaretTarget({17, 0}, 4), (TOrnCell{2, 1}));
    // Only column 17 is moved on the way up from row 0; column 9 is kept.
    EXPECT_EQ(ClampCaretTarget({9, 0}, 4), (TOrnCell{9, 1}));
    EXPECT_EQ(ClampCaretTarget({9, 2}, 4), (TOrnCell{9, 2}));
}

// The caret may stand after the last byte, but a selection must end on a byte, so the cell is
// pulled back, into the row above when the last row is empty.
TEST(LayoutCaret, SelectionEndsNeverPassTheLastByte)
{
    // 10 bytes (end column 12): the end position and past it select up to byte 9.
    EXPECT_EQ(SelectionEndCell({12, 1}, 2, 12), (TOrnCell{11, 1}));
    EXPECT_EQ(SelectionEndCell({15, 1}, 2, 12), (TOrnCell{11, 1}));
    EXPECT_EQ(SelectionEndCell({10, 1}, 2, 12), (TOrnCell{10, 1}));
    // 16 bytes (end column 2 of row 2): the end position selects to byte 15 in row 1.
    EXPECT_EQ(SelectionEndCell({2, 2}, 3, 2), (TOrnCell{17, 1}));
    EXPECT_EQ(SelectionEndCell({5, 1}, 3, 2), (TOrnCell{5, 1}));

    // Cell 12 of row 1 is index 10, cut to the last index 9. With no data the same cut gives -1,
    // the value that means no selection.
    EXPECT_EQ(SelectionIndexOf({12, 1}, 10), 9);
    EXPECT_EQ(SelectionIndexOf({4, 1}, 10), 2);
    EXPECT_EQ(SelectionIndexOf({2, 1}, 0), -1);  // no data, no byte
}

// The two ends may come in either order, as a selection dragged backwards gives them. Byte 20 is
// the fifth of row 2, hence column 6. A FirstCol of -1 marks a row without selected bytes.
TEST(LayoutSelection, RowSpansAndTheCharacterRun)
{
    // Bytes 5 to 20: columns 7..17 of row 1, 2..6 of row 2, nothing in row 3.
    EXPECT_EQ(SelectedSpanOfRow(1, 5, 20).FirstCol, 7);
    EXPECT_EQ(SelectedSpanOfRow(1, 5, 20).LastCol, 17);
    EXPECT_EQ(SelectedSpanOfRow(2, 20, 5).FirstCol, 2);
    EXPECT_EQ(SelectedSpanOfRow(2, 20, 5).LastCol, 6);
    EXPECT_EQ(SelectedSpanOfRow(3, 5, 20).FirstCol, -1);
    EXPECT_EQ(SelectedSpanOfRow(1, 5, -1).FirstCol, -1);  // no selection
    EXPECT_EQ(SelectedSpanOfRow(1, 3, 3).LastCol, 5);

    EXPECT_TRUE(IsIndexSelected(7, 9, 5));
    EXPECT_FALSE(IsIndexSelected(10, 9, 5));
    EXPECT_FALSE(IsIndexSelected(5, 5, -1));

    // Row 1 gets no context before byte 0; later rows three bytes; all end one byte after.
    struct TCase {
        std::int32_t row, start, count, leading;
    };
    // Row 2 starts at byte 16, so its run starts at 16 - 3 = 13 and counts 3 + 16 + 1 = 20. Row 1
    // has only 16 + 1 = 17. The row is the sole input, so the count is not cut to the size of the
    // data.
    const TCase runs[] = {{1, 0, 17, 0}, {2, 13, 20, 3}, {5, 61, 20, 3}};
    for (const TCase& c : runs) {
        const TOrnCharRun run = CharRunOfRow(c.row);
        EXPECT_EQ(run.Start, c.start) << c.row;
        EXPECT_EQ(run.Count, c.count) << c.row;
        EXPECT_EQ(run.Leading, c.leading) << c.row;
    }
}

TEST(LayoutMouse, ClicksAimAtBytes)
{
    // Designed widths: column 19 starts at 74 + 10 + 16*24 + 16 = 484.
    struct TCase {
        const char* name;
        TOrnMouseInput in;
        TOrnCell target;
    };
    // Inputs are the cell hit, the current cell, the top row, the mouse x, the left edge of column
    // 19 and the character width. For the sixth character (527 - 484) / 8 = 5, giving column 7. A
    // hit on the header aims one row above the top row, 39 for 40, but not above row 1. If either
    // coordinate is -1, the current cell is the answer.
    const TCase cases[] = {
        {"offset column of row 4", {0, 4, 9, 2, 1, 20, 484, 8}, {2, 4}},
        {"gap column", {1, 3, 9, 2, 1, 80, 484, 8}, {2, 3}},
        {"hex cell", {9, 3, 5, 2, 1, 250, 484, 8}, {9, 3}},
        {"right gap", {18, 3, 5, 2, 1, 470, 484, 8}, {17, 3}},
        {"6th character of row 2", {19, 2, 5, 7, 1, 484 + 5 * 8 + 3, 484, 8}, {7, 2}},
        {"last character", {19, 2, 5, 7, 1, 484 + 15 * 8 + 7, 484, 8}, {17, 2}},
        {"header row at the top", {9, 0, 5, 7, 1, 250, 484, 8}, {9, 1}},
        {"header row scrolled", {9, 0, 5, 7, 40, 250, 484, 8}, {9, 39}},
        {"on no cell", {-1, -1, 5, 7, 1, 900, 484, 8}, {5, 7}},
        {"below the last row, under a hex column", {9, -1, 5, 7, 1, 250, 484, 8}, {5, 7}},
        {"right of the last column, in a row", {-1, 3, 5, 7, 1, 900, 484, 8}, {5, 7}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResolveMouseCell(c.in), c.target) << c.name;
    // Ties two of the targets above to their bytes: the offset column of row 4 and the sixth
    // character of row 2.
    EXPECT_EQ(CellToIndex(2, 4), 48);
    EXPECT_EQ(CellToIndex(7, 2), 21);
}

// The first scrollable row is 1 and the first column 2. The upper limit is the count less the
// visible ones: 100 - 10 = 90, so 95 is cut to 90.
TEST(LayoutScroll, ClampsAndSliderRanges)
{
    EXPECT_EQ(ClampTopRow(0, 100, 10), 1);
    EXPECT_EQ(ClampTopRow(-5, 100, 10), 1);
    EXPECT_EQ(ClampTopRow(50, 100, 10), 50);
    EXPECT_EQ(ClampTopRow(95, 100, 10), 90);
    EXPECT_EQ(ClampLeftCol(1, 20, 18), 2);
    EXPECT_EQ(ClampLeftCol(5, 20, 10), 5);
    EXPECT_EQ(ClampLeftCol(15, 20, 10), 10);

    struct TCase {
        std::int32_t min, max, page;
        std::int32_t qmin, qmax;
    };
    // The maximum is max - page + 1, as in 99 - 10 + 1 = 90, the same limit as ClampTopRow has for
    // 100 rows. It is raised to the minimum when the page is larger than the range: 5 - 9 + 1 = -3
    // becomes 1. A page of 0 leaves the maximum at 19 instead of 20.
    const TCase cases[] = {
        {1, 99, 10, 1, 90},                   // the last position shows the last page
        {1, 5, 5, 1, 1},                      // the page covers the range: nowhere to go
        {1, 5, 9, 1, 1},    {0, 0, 0, 0, 0},  // no range at all
        {2, 19, 0, 2, 19},                    // without a page every position counts
        {2, 19, 18, 2, 2},                    // all 18 columns visible
    };
    for (const TCase& c : cases) {
        const TOrnSliderRange r = SliderRangeOf(c.min, c.max, c.page);
        EXPECT_EQ(r.Minimum, c.qmin) << c.min << ".." << c.max << "/" << c.page;
        EXPECT_EQ(r.Maximum, c.qmax) << c.min << ".." << c.max << "/" << c.page;
        // The page is handed on unchanged, even when it is 0 or exceeds the range.
        EXPECT_EQ(r.PageStep, c.page);
    }
}

}  // namespace
