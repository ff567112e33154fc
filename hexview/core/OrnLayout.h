#pragma once
// Geometry of the hex view, free of widgets: which grid cell shows which byte, the column
// widths that follow the font and the layout properties, where the caret may stand, and
// the small coordinate rules of the mouse and the scroll bars.
#include <array>
#include <cstdint>
#include <string>

// Grouping of the hex columns: a space follows only the last byte of each group.
enum TOrnColumnBytes : std::uint8_t { cb1byte = 0, cb2byte, cb4byte, cb8byte, cb16byte };

namespace OrnGeom {
inline constexpr std::int32_t ColCount = 20;
inline constexpr std::int32_t OffsetCol = 0;
inline constexpr std::int32_t FirstHexCol = 2;
inline constexpr std::int32_t LastHexCol = 17;
inline constexpr std::int32_t RightGapCol = 18;
inline constexpr std::int32_t CharCol = 19;
inline constexpr std::int32_t BytesPerRow = 16;
}  // namespace OrnGeom

struct TOrnCell {
    std::int32_t Col = 0;
    std::int32_t Row = 0;
    bool operator==(const TOrnCell&) const = default;
};

// --- Byte index and cell ---
// Hex columns: 16*(row-1) + (col-2); the character column: the row's first byte.
std::int32_t CellToIndex(std::int32_t col, std::int32_t row);
// Column (i mod 16) + 2, row (i div 16) + 1, both truncating towards zero.
TOrnCell IndexToCell(std::int32_t index);
// First byte index shown by a data row.
std::int64_t RowFirstIndex(std::int32_t row);

// --- Column widths and row heights (UpdateLayout) ---
struct TOrnLayoutInput {
    std::int32_t CharWidth = 8;    // width of "W"
    std::int32_t TextHeight = 18;  // height of the sample text
    std::int32_t GapWidth = 10;
    TOrnColumnBytes ColumnBytes = cb1byte;
    bool HideOffsetHeader = false;
    bool HideByteView = false;
};

struct TOrnLayoutWidths {
    std::int32_t DefaultColWidth = 0;
    std::int32_t DefaultRowHeight = 0;
    std::int32_t HeaderRowHeight = 0;
    std::array<std::int32_t, OrnGeom::ColCount> ColWidths{};
};

TOrnLayoutWidths ComputeLayoutWidths(const TOrnLayoutInput& in);
// True when hex column col keeps the trailing space under this grouping.
bool HexColumnKeepsSpace(std::int32_t col, TOrnColumnBytes columnBytes);

// --- Texts of the fixed cells ---
// "+0" .. "+F" over the hex columns, "0123456789ABCDEF" over the character column.
std::string HeaderText(std::int32_t col);
// 16*(row-1) in upper-case hex, at least 7 digits, then ":".
std::string OffsetText(std::int32_t row);
// Two upper-case hex digits.
std::string ByteHexText(std::uint8_t value);

// --- Where the caret may stand ---
// Rows 1..rowCount-1, columns 2..17, and in the last row no column past endCol.
bool IsValidCaretCell(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol);
bool IsEndCell(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol);
TOrnCell PrevCell(TOrnCell cell);
TOrnCell NextCell(TOrnCell cell);
// The row rule of a caret move: below the last row is the last row; above row 1 is row 1,
// where column 17 becomes column 2.
TOrnCell ClampCaretTarget(TOrnCell cell, std::int32_t rowCount);
// The cell an extending move selects to: in the last row at a column >= endCol - 1 the last
// byte (column endCol - 1, or column 17 of the row before when that is below 2).
TOrnCell SelectionEndCell(TOrnCell cell, std::int32_t rowCount, std::int32_t endCol);
// The byte index an assignment of a selection end takes: never past the last byte.
std::int32_t SelectionIndexOf(TOrnCell cell, std::int32_t fileSize);

// --- Selection inside one row ---
struct TOrnRowSpan {
    std::int32_t FirstCol = -1;  // -1: no byte of the row is selected
    std::int32_t LastCol = -1;
};
// Hex columns of the row whose bytes lie in the selection [min(a,b), max(a,b)];
// selEnd == -1 means no selection.
TOrnRowSpan SelectedSpanOfRow(std::int32_t row, std::int32_t selStart, std::int32_t selEnd);
bool IsIndexSelected(std::int64_t index, std::int32_t selStart, std::int32_t selEnd);

// --- The character column's run of bytes ---
struct TOrnCharRun {
    std::int32_t Start = 0;    // first byte converted (up to 3 bytes of context before the row)
    std::int32_t Count = 0;    // bytes asked for: through one byte after the row
    std::int32_t Leading = 0;  // context bytes before the row's first byte
};
TOrnCharRun CharRunOfRow(std::int32_t row);

// --- Mouse ---
struct TOrnMouseInput {
    std::int32_t HitCol = -1;  // grid cell under the point, -1 on an axis it is off
    std::int32_t HitRow = -1;
    std::int32_t CurrentCol = 2;
    std::int32_t CurrentRow = 1;
    std::int32_t TopRow = 1;
    std::int32_t MouseX = 0;       // client x of the point
    std::int32_t CharColLeft = 0;  // client x of column 19's left edge
    std::int32_t CharWidth = 8;
};
TOrnCell ResolveMouseCell(const TOrnMouseInput& in);

// --- Scrolling ---
std::int32_t ClampTopRow(std::int32_t v, std::int32_t rowCount, std::int32_t visibleRows);
std::int32_t ClampLeftCol(std::int32_t v, std::int32_t colCount, std::int32_t visibleCols);

// A scroll bar set the Windows way (range min..max and a page) in the terms of a slider
// whose value runs over the first visible item: the last position is max - page + 1 for a
// page, max without one; a bar whose page covers the range has nowhere to go.
struct TOrnSliderRange {
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t PageStep = 0;
};
TOrnSliderRange SliderRangeOf(std::int32_t min, std::int32_t max, std::int32_t page);
