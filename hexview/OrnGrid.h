#pragma once
// A small grid control on QAbstractScrollArea, the base of the hex view: fixed rows and
// columns, column widths and row heights with defaults, a current cell guarded by a
// cell-selection check, a top row and left column, visible counts, cell rectangles,
// invalidation and a per-cell drawing hook (the grid draws no cell itself).
//
// The grid does not manage its scroll bars: a derived class sets their range, page and
// position the Windows way (SetScrollInfo, SetScrollPos) in plain row and column numbers
// and answers the scroll requests (VScrollRequest, HScrollRequest) itself.
#include "OrnLayout.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QRect>

#include <cstdint>
#include <map>

class QPainter;
class TOrnCaret;

// The toolkit's colour: red in the lowest byte, then green and blue; a value with the top
// byte 0xFF names a system colour.
using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
inline constexpr TColor clHighlight = static_cast<TColor>(0xFF00000Du);
inline constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000Eu);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
// The plain RGB value of a colour, system colours taken from the application's palette.
QColor ColorToRGB(TColor color);

// Cursors registered under numbers for the whole application (the screen's cursor list).
void RegisterScreenCursor(int number, const QCursor& cursor);
// The cursor registered under number, or the default arrow.
QCursor ScreenCursor(int number);
bool HasScreenCursor(int number);

class TOrnGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The codes of a scroll request, numbered as the system numbers them.
    enum TScrollCode : int {
        scLineUp = 0,
        scLineDown = 1,
        scPageUp = 2,
        scPageDown = 3,
        scThumbPosition = 4,
        scThumbTrack = 5,
        scTop = 6,
        scBottom = 7,
        scEndScroll = 8,
    };

    explicit TOrnGrid(QWidget* parent = nullptr);
    ~TOrnGrid() override;

    // --- Shape ---
    std::int32_t ColCount() const { return FColCount; }
    void SetColCount(std::int32_t value);
    std::int32_t RowCount() const { return FRowCount; }
    // Shrinking moves the current cell and the top row into the remaining rows.
    void SetRowCount(std::int32_t value);
    std::int32_t FixedCols() const { return FFixedCols; }
    void SetFixedCols(std::int32_t value);
    std::int32_t FixedRows() const { return FFixedRows; }
    void SetFixedRows(std::int32_t value);

    // Setting a default resets every width (height) to it.
    std::int32_t DefaultColWidth() const { return FColWidths.Default; }
    void SetDefaultColWidth(std::int32_t value);
    std::int32_t DefaultRowHeight() const { return FRowHeights.Default; }
    void SetDefaultRowHeight(std::int32_t value);
    std::int32_t ColWidths(std::int32_t col) const;
    void SetColWidths(std::int32_t col, std::int32_t width);
    std::int32_t RowHeights(std::int32_t row) const;
    void SetRowHeights(std::int32_t row, std::int32_t height);

    // --- Current cell ---
    std::int32_t Col() const { return FCurrent.Col; }
    std::int32_t Row() const { return FCurrent.Row; }
    // Makes (col, row) the current cell if it lies in the grid and SelectCell allows it,
    // then scrolls it into view. False when refused.
    bool FocusCell(std::int32_t col, std::int32_t row);
    // Sets the current cell without asking SelectCell (the initial settings).
    void SetCurrentCell(std::int32_t col, std::int32_t row);

    // --- Scrolling position ---
    std::int32_t TopRow() const { return FTopLeft.Row; }
    void SetTopRow(std::int32_t value);
    std::int32_t LeftCol() const { return FTopLeft.Col; }
    void SetLeftCol(std::int32_t value);
    // Fully visible scrolling rows (columns) from the top row (left column), at least 1.
    std::int32_t VisibleRowCount() const;
    std::int32_t VisibleColCount() const;

    // --- Geometry in client (viewport) pixels ---
    // The cell's rectangle, cut at the client area; an empty rectangle when out of view.
    QRect CellRect(std::int32_t col, std::int32_t row) const;
    // The visible part of the cells from (col1, row1) to (col2, row2).
    QRect GridRangeRect(std::int32_t col1, std::int32_t row1, std::int32_t col2,
                        std::int32_t row2) const;
    // Left edge of a column in client pixels, -1 when it is scrolled away or out of view.
    std::int32_t ColumnLeft(std::int32_t col) const;
    // Cell under a client point; -1 for an axis the point is on no cell of.
    TOrnCell MouseCoord(QPoint point) const;

    // --- Invalidation ---
    void InvalidateCell(std::int32_t col, std::int32_t row);
    void InvalidateGridRange(std::int32_t col1, std::int32_t row1, std::int32_t col2,
                             std::int32_t row2);
    void InvalidateGrid();

    // --- Colours ---
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor value);

    TOrnCaret& Caret() { return *FCaret; }
    const TOrnCaret& Caret() const { return *FCaret; }

protected:
    // Draws one cell; the painter is clipped to the cell's visible part.
    virtual void DrawCell(QPainter& canvas, std::int32_t col, std::int32_t row, const QRect& rect);
    // May (col, row) become the current cell? The grid's own answer always allows.
    virtual bool SelectCell(std::int32_t col, std::int32_t row);
    // Scroll requests from the bars; trackPos is the thumb's position for the thumb codes.
    virtual void VScrollRequest(TScrollCode code, std::int32_t trackPos);
    virtual void HScrollRequest(TScrollCode code, std::int32_t trackPos);

    // A bar's range min..max with a page, and its position, as the system takes them.
    void SetScrollInfo(Qt::Orientation bar, std::int32_t min, std::int32_t max, std::int32_t page,
                       std::int32_t pos);
    // The position alone, kept inside the range.
    void SetScrollPos(Qt::Orientation bar, std::int32_t pos);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double click: the grid does nothing with it.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Widths or heights: a default and the lines set to something else. Rows are kept this
    // way so that millions of rows cost nothing.
    struct TExtents {
        std::int32_t Default = 0;
        std::map<std::int32_t, std::int32_t> Set;
        std::int32_t operator[](std::int32_t line) const
        {
            const auto found = Set.find(line);
            return found != Set.end() ? found->second : Default;
        }
    };
    struct TAxis {
        const TExtents* Extents;
        std::int32_t Count;
        std::int32_t Fixed;
        std::int32_t First;   // top row or left column
        std::int32_t Client;  // client extent in pixels
    };
    TAxis VertAxis() const;
    TAxis HorzAxis() const;
    static std::int32_t FixedBoundary(const TAxis& a);
    static std::int32_t LastFullVisible(const TAxis& a);
    static std::int32_t MaxFirstFor(const TAxis& a, std::int32_t cell);
    // Start pixel of a line, or -1 when it is scrolled away or starts past the client.
    static std::int32_t LinePos(const TAxis& a, std::int32_t line);
    void ClampInView(TOrnCell cell);
    void ScrollAction(Qt::Orientation bar, int action);
    void ThumbReleased(Qt::Orientation bar);

    std::int32_t FColCount = 5;
    std::int32_t FRowCount = 5;
    std::int32_t FFixedCols = 1;
    std::int32_t FFixedRows = 1;
    TExtents FColWidths{64, {}};
    TExtents FRowHeights{24, {}};
    TOrnCell FCurrent{1, 1};
    TOrnCell FTopLeft{1, 1};
    TColor FColor = clWindow;
    TColor FFontColor = clWindowText;
    bool FGridSelecting = false;  // the left button went down on a scrolling cell
    TOrnCaret* FCaret;            // owned by the viewport (Qt parent)
};
