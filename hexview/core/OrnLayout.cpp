/*
 * Does the arithmetic between byte indices, grid cells, pixels and the text drawn in them, and
 * holds no state. Data begins in row 1, the last data row is rowCount - 1, and endCol is the last
 * column the caret may take there. PrevCell and NextCell may step off the grid, and
 * ClampCaretTarget brings the row back. Selections are pairs of byte indices in either order, with
 * an end of -1 for none.
 */
#include "OrnLayout.h"

#include <algorithm>

using namespace OrnGeom;

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";
}

std::int32_t CellToIndex(std::int32_t col, std::int32_t row)
{
    if (col == CharCol)
        return BytesPerRow * (row - 1);
    return BytesPerRow * (row - 1) + (col - FirstHexCol);
}

TOrnCell IndexToCell(std::int32_t index)
{
    // Index 35 is byte 3 of row 3, and CellToIndex leads back to it: 16 * 2 + 3.
    return {index % BytesPerRow + FirstHexCol, index / BytesPerRow + 1};
}

std::int64_t RowFirstIndex(std::int32_t row)
{
    // Computed in 64 bits, since 16 times a large row number does not fit in 32.
    return std::int64_t{BytesPerRow} * (std::int64_t{row} - 1);
}

bool HexColumnKeepsSpace(std::int32_t col, TOrnColumnBytes columnBytes)
{
    const std::int32_t byte = col - FirstHexCol;  // 0..15
    std::int32_t group = 1;
    switch (columnBytes) {
    case cb1byte: group = 1; break;
    case cb2byte: group = 2; break;
    case cb4byte: group = 4; break;
    case cb8byte: group = 8; break;
    case cb16byte: group = 16; break;
    }
    // For cb4byte this holds for bytes 3, 7, 11 and 15, the last of each group.
    return (byte + 1) % group == 0;
}

TOrnLayoutWidths ComputeLayoutWidths(const TOrnLayoutInput& in)
{
    TOrnLayoutWidths out;
    out.DefaultRowHeight = in.TextHeight;
    out.DefaultColWidth = 3 * in.CharWidth;
    out.ColWidths.fill(out.DefaultColWidth);  // setting the default resets every width
    out.HeaderRowHeight = out.DefaultRowHeight;
    if (in.HideOffsetHeader) {
        out.ColWidths[OffsetCol] = 0;
        out.HeaderRowHeight = 0;
    } else {
        out.ColWidths[OffsetCol] = 8 * in.CharWidth + 10;
        out.ColWidths[RightGapCol] = 2 * in.CharWidth;
    }
    out.ColWidths[1] = in.GapWidth;
    out.ColWidths[CharCol] = in.HideByteView ? 0 : BytesPerRow * in.CharWidth;
    for (std::int32_t c = FirstHexCol; c <= LastHexCol; ++c)
        out.ColWidths[c] = (HexColumnKeepsSpace(c, in.ColumnBytes) ? 3 : 2) * in.CharWidth;
    return out;
}

std::string HeaderText(std::int32_t col)
{
    if (col >= FirstHexCol && col <= LastHexCol)
        return std::string{'+', HexDigits[col - FirstHexCol]};
    if (col == CharCol)
        return "0123456789ABCDEF";
    return {};
}

std::string OffsetText(std::int32_t row)
{
    // Row 2 gives "0000010:"; row 0 would start at -16 and is raised to 0.
    std::uint64_t value = static_cast<std::uint64_t>(std::max<std::int64_t>(0, RowFirstIndex(row)));
    std::string digits;
    do {
        digits.insert(digits.begin(), HexDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    if (digits.size() < 7)
        digits.insert(0, 7 - digits.size(), '0');
    return digits + ":";
}

std::string ByteHexText(std::uint8_t value)
{
    return std::string{HexDigits[value >> 4], HexDigits[value & 15]};
}

bool IsValidCaretCell(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol)
{
    if (cell.Row < 1 || cell.Row > rowCount - 1)
        return false;
    if (cell.Col < FirstHexCol || cell.Col > LastHexCol)
        return false;
    return cell.Row != rowCount - 1 || cell.Col <= endCol;
}

bool IsEndCell(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol)
{
    return cell.Row == rowCount - 1 && cell.Col == endCol;
}

TOrnCell PrevCell(TOrnCell cell)
{
    if (cell.Col - 1 < FirstHexCol)
        return {LastHexCol, cell.Row - 1};
    return {cell.Col - 1, cell.Row};
}

TOrnCell NextCell(TOrnCell cell)
{
    if (cell.Col + 1 > LastHexCol)
        return {FirstHexCol, cell.Row + 1};
    return {cell.Col + 1, cell.Row};
}

TOrnCell ClampCaretTarget(TOrnCell cell, std::int32_t rowCount)
{
    if (cell.Row >= rowCount) {
        cell.Row = rowCount - 1;
    } else if (cell.Row < 1) {
        // PrevCell of the first cell gives LastHexCol in row 0; the column is reset as well, so
        // the caret stays on the first cell.
        cell.Row = 1;
        if (cell.Col == LastHexCol)
            cell.Col = FirstHexCol;
    }
    return cell;
}

TOrnCell SelectionEndCell(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol)
{
    // A selection stops one cell before the end cell, which is in the row above when the end cell
    // opens its row.
    if (cell.Row == rowCount - 1 && cell.Col >= endCol - 1) {
        if (endCol - 1 < FirstHexCol)
            return {LastHexCol, cell.Row - 1};
        return {endCol - 1, cell.Row};
    }
    return cell;
}

std::int32_t SelectionIndexOf(TOrnCell cell, std::int32_t fileSize)
{
    // Cells behind the data give the last byte; with no data the result is at most -1, so it names
    // no byte.
    return std::min(CellToIndex(cell.Col, cell.Row), fileSize - 1);
}

bool IsIndexSelected(std::int64_t index, std::int32_t selStart, std::int32_t selEnd)
{
    if (selEnd == -1)
        return false;
    return index >= std::min(selStart, selEnd) && index <= std::max(selStart, selEnd);
}

TOrnRowSpan SelectedSpanOfRow(std::int32_t row, std::int32_t selStart, std::int32_t selEnd)
{
    if (selEnd == -1)
        return {};
    const std::int64_t lo = std::min(selStart, selEnd);
    const std::int64_t hi = std::max(selStart, selEnd);
    const std::int64_t first = RowFirstIndex(row);
    const std::int64_t from = std::max(lo, first);
    // For a selection of 20 to 40, row 2 starts at 16 and gets bytes 20 to 31, columns FirstHexCol
    // + 4 to FirstHexCol + 15. In row 1, from is 20 and to is 15, so the span is empty.
    const std::int64_t to = std::min(hi, first + BytesPerRow - 1);
    if (from > to)
        return {};
    return {static_cast<std::int32_t>(from - first) + FirstHexCol,
            static_cast<std::int32_t>(to - first) + FirstHexCol};
}

TOrnCharRun CharRunOfRow(std::int32_t row)
{
    const std::int32_t first = BytesPerRow * (row - 1);
    // Up to three bytes before the row and one after it are included: row 2 gives start 13, 20
    // bytes and 3 ahead of the row, row 1 gives 0, 17 and 0.
    const std::int32_t start = std::max(0, first - 3);
    return {start, first + 17 - start, first - start};
}

TOrnCell ResolveMouseCell(const TOrnMouseInput& given)
{
    // A point off the cells on either axis is on no cell at all.
    TOrnMouseInput in = given;
    if (in.HitCol == -1 || in.HitRow == -1)
        in.HitCol = in.HitRow = -1;
    TOrnCell target;
    // A hit above the top row picks the row before the top one, but no row number below 1.
    if (in.HitRow == -1)
        target.Row = in.CurrentRow;
    else if (in.HitRow < in.TopRow)
        target.Row = std::max(1, in.TopRow - 1);
    else
        target.Row = in.HitRow;

    if (in.HitCol == -1) {
        target.Col = in.CurrentCol;
    } else if (in.HitCol == CharCol) {
        // A zero-width font would divide by zero; such a font still has one pixel per byte.
        const std::int32_t charWidth = std::max(1, in.CharWidth);
        // With width 8, a click 35 pixels into the column picks byte 4.
        target.Col = std::min(LastHexCol, FirstHexCol + (in.MouseX - in.CharColLeft) / charWidth);
    } else if (in.HitCol < FirstHexCol) {
        target.Col = FirstHexCol;
    } else if (in.HitCol > LastHexCol) {
        target.Col = LastHexCol;
    } else {
        target.Col = in.HitCol;
    }
    // CurrentCol is taken over unchecked above, so a value out of range is caught here.
    if (target.Col < 0 || target.Col > LastHexCol)
        target.Col = LastHexCol;
    return target;
}

std::int32_t ClampTopRow(std::int32_t v, std::int32_t rowCount, std::int32_t visibleRows)
{
    if (v <= 0)
        return 1;
    if (v > rowCount - visibleRows)
        return rowCount - visibleRows;
    return v;
}

std::int32_t ClampLeftCol(std::int32_t v, std::int32_t colCount, std::int32_t visibleCols)
{
    if (v < FirstHexCol)
        return FirstHexCol;
    if (v > colCount - visibleCols)
        return colCount - visibleCols;
    return v;
}

TOrnSliderRange SliderRangeOf(std::int32_t min, std::int32_t max, std::int32_t page)
{
    // A page of 20 on 1 to 100 stops at 81; a page longer than the range leaves min as the only
    // position.
    const std::int32_t last = page > 0 ? max - page + 1 : max;
    return {min, std::max(min, last), std::max(0, page)};
}
