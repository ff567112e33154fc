/*
 * Implements a scrolling grid: fixed rows and columns stay at the top and left, and the others are
 * shown from FTopLeft on. Rows and columns share the same static helpers, which work on a TAxis
 * description and turn line numbers into pixels. Setters change counts, sizes or the origin and
 * schedule a repaint; paintEvent then hands the visible cells to DrawCell and draws the caret
 * last. Scroll bar actions become VScrollRequest and HScrollRequest calls, which do nothing here,
 * so a subclass has to answer them by moving the origin and the bar.
 */
#include "OrnGrid.h"

#include "OrnCaret.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <map>

// --- Colours ---

QColor ColorToRGB(TColor color)
{
    // A top byte of 0xFF marks a system colour, whose low byte picks a palette role; numbers not
    // listed get the window colour. Otherwise red is the lowest byte: 9981440 is 0x984E00, which
    // gives red 0, green 0x4E = 78 and blue 0x98 = 152.
    const auto value = static_cast<std::uint32_t>(color);
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
        case 5: return palette.color(QPalette::Base);
        case 8: return palette.color(QPalette::Text);
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(value & 0xFFu, (value >> 8) & 0xFFu, (value >> 16) & 0xFFu);
}

// --- Screen cursors ---

namespace {
// Lives as a child of the application object, so the cursors go before the application.
class TScreenCursors : public QObject {
public:
    using QObject::QObject;
    std::map<int, QCursor> Items;
};

TScreenCursors* ScreenCursors()
{
    // The application object deletes the cursors as its child. QPointer turns null then, so a
    // later call makes a new set instead of using a dangling pointer.
    static QPointer<TScreenCursors> cursors;
    if (!cursors)
        cursors = new TScreenCursors(QCoreApplication::instance());
    return cursors;
}
}  // namespace

void RegisterScreenCursor(int number, const QCursor& cursor)
{
    ScreenCursors()->Items[number] = cursor;
}

QCursor ScreenCursor(int number)
{
    const auto& items = ScreenCursors()->Items;
    const auto found = items.find(number);
    // An unregistered number gives the arrow; HasScreenCursor tells the two cases apart.
    return found != items.end() ? found->second : QCursor(Qt::ArrowCursor);
}

bool HasScreenCursor(int number)
{
    return ScreenCursors()->Items.count(number) != 0;
}

// --- The grid ---

TOrnGrid::TOrnGrid(QWidget* parent) : QAbstractScrollArea(parent), FCaret(new TOrnCaret(viewport()))
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before a paint, so paintEvent fills what lies outside the
    // cells and DrawCell has to cover its whole cell.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        bar->setRange(0, 0);
        bar->setSingleStep(1);
        bar->setTracking(true);
        bar->installEventFilter(this);
    }
    // actionTriggered comes after the slider position has moved but before the value follows,
    // which is the moment ScrollAction needs to replace Qt's step by its own request.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { ScrollAction(Qt::Vertical, action); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { ScrollAction(Qt::Horizontal, action); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { ThumbReleased(Qt::Vertical); });
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { ThumbReleased(Qt::Horizontal); });
}

TOrnGrid::~TOrnGrid() = default;

// Keeps at least one column and at least one that is not fixed: going from 5 columns with 2 fixed
// to 2 columns leaves 1 fixed. The current cell may move left here without SelectCell being asked.
void TOrnGrid::SetColCount(std::int32_t value)
{
    value = std::max(1, value);
    if (value == FColCount)
        return;
    if (value <= FFixedCols)
        FFixedCols = value - 1;
    FColCount = value;
    // Widths set for the removed columns are forgotten, so columns added again later start at the
    // default width.
    FColWidths.Set.erase(FColWidths.Set.lower_bound(value), FColWidths.Set.end());
    FCurrent.Col = std::min(FCurrent.Col, value - 1);
    // FFixedCols was lowered above where needed, so the lower bound cannot exceed value - 1, as
    // std::clamp requires.
    FTopLeft.Col = std::clamp(FTopLeft.Col, FFixedCols, value - 1);
    InvalidateGrid();
}

// Follows the same rules as SetColCount, for rows. A shrinking grid can pull the current row up
// without a call to SelectCell, so a caller that needs the old position has to keep it beforehand.
void TOrnGrid::SetRowCount(std::int32_t value)
{
    value = std::max(1, value);
    if (value == FRowCount)
        return;
    if (value <= FFixedRows)
        FFixedRows = value - 1;
    FRowCount = value;
    FRowHeights.Set.erase(FRowHeights.Set.lower_bound(value), FRowHeights.Set.end());
    FCurrent.Row = std::min(FCurrent.Row, value - 1);
    FTopLeft.Row = std::clamp(FTopLeft.Row, FFixedRows, value - 1);
    InvalidateGrid();
}

void TOrnGrid::SetFixedCols(std::int32_t value)
{
    // One column always stays scrollable. The origin and the current cell are pushed out of the
    // fixed columns but not pulled back when the number of fixed columns falls.
    value = std::clamp(value, 0, FColCount - 1);
    FFixedCols = value;
    FTopLeft.Col = std::max(FTopLeft.Col, value);
    FCurrent.Col = std::max(FCurrent.Col, value);
    InvalidateGrid();
}

void TOrnGrid::SetFixedRows(std::int32_t value)
{
    value = std::clamp(value, 0, FRowCount - 1);
    FFixedRows = value;
    FTopLeft.Row = std::max(FTopLeft.Row, value);
    FCurrent.Row = std::max(FCurrent.Row, value);
    InvalidateGrid();
}

void TOrnGrid::SetDefaultColWidth(std::int32_t value)
{
    // Also drops the widths set for single columns, so SetColWidths has to come after this call.
    FColWidths = {value, {}};
    InvalidateGrid();
}

void TOrnGrid::SetDefaultRowHeight(std::int32_t value)
{
    FRowHeights = {value, {}};
    InvalidateGrid();
}

std::int32_t TOrnGrid::ColWidths(std::int32_t col) const
{
    return FColWidths[col];
}

void TOrnGrid::SetColWidths(std::int32_t col, std::int32_t width)
{
    // Compares with the width in effect, set or default. Widths equal to the default are erased
    // rather than stored, so Set holds just the exceptions.
    if (col < 0 || col >= FColCount || FColWidths[col] == width)
        return;
    if (width == FColWidths.Default)
        FColWidths.Set.erase(col);
    else
        FColWidths.Set[col] = width;
    InvalidateGrid();
}

std::int32_t TOrnGrid::RowHeights(std::int32_t row) const
{
    return FRowHeights[row];
}

void TOrnGrid::SetRowHeights(std::int32_t row, std::int32_t height)
{
    if (row < 0 || row >= FRowCount || FRowHeights[row] == height)
        return;
    if (height == FRowHeights.Default)
        FRowHeights.Set.erase(row);
    else
        FRowHeights.Set[row] = height;
    InvalidateGrid();
}

// Moves the current cell if SelectCell agrees. SelectCell runs before FCurrent changes, so an
// override can still see the old cell; a refusal or a cell outside the grid changes nothing here.
bool TOrnGrid::FocusCell(std::int32_t col, std::int32_t row)
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        return false;
    if (!SelectCell(col, row))
        return false;
    InvalidateCell(FCurrent.Col, FCurrent.Row);
    FCurrent = {col, row};
    // Scrolling comes before the new cell is invalidated, because CellRect is empty for a cell
    // that is not yet in view.
    ClampInView(FCurrent);
    InvalidateCell(col, row);
    return true;
}

// Sets the cell without asking SelectCell and without scrolling it into view. The limits start at
// 0, so a fixed cell is accepted too.
void TOrnGrid::SetCurrentCell(std::int32_t col, std::int32_t row)
{
    FCurrent = {std::clamp(col, 0, FColCount - 1), std::clamp(row, 0, FRowCount - 1)};
    InvalidateGrid();
}

// The value is stored as given, so the caller keeps it from FFixedRows to FRowCount - 1. The
// scroll bar does not follow; SetScrollPos does that.
void TOrnGrid::SetTopRow(std::int32_t value)
{
    if (value == FTopLeft.Row)
        return;
    FTopLeft.Row = value;
    InvalidateGrid();
}

void TOrnGrid::SetLeftCol(std::int32_t value)
{
    if (value == FTopLeft.Col)
        return;
    FTopLeft.Col = value;
    InvalidateGrid();
}

TOrnGrid::TAxis TOrnGrid::VertAxis() const
{
    return {&FRowHeights, FRowCount, FFixedRows, FTopLeft.Row, viewport()->height()};
}

TOrnGrid::TAxis TOrnGrid::HorzAxis() const
{
    return {&FColWidths, FColCount, FFixedCols, FTopLeft.Col, viewport()->width()};
}

// Returns the pixel where the scrolled lines begin, the sum of the fixed lines' sizes.
std::int32_t TOrnGrid::FixedBoundary(const TAxis& a)
{
    std::int32_t boundary = 0;
    for (std::int32_t i = 0; i < a.Fixed; ++i)
        boundary += (*a.Extents)[i];
    return boundary;
}

std::int32_t TOrnGrid::LastFullVisible(const TAxis& a)
{
    std::int32_t boundary = FixedBoundary(a);
    std::int32_t last = a.First;
    for (std::int32_t i = a.First; i < a.Count; ++i) {
        boundary += (*a.Extents)[i];
        if (boundary > a.Client)
            break;
        last = i;
    }
    return last;
}

std::int32_t TOrnGrid::MaxFirstFor(const TAxis& a, std::int32_t cell)
{
    const std::int32_t fixed = FixedBoundary(a);
    std::int32_t line = a.Client;
    std::int32_t result = cell;
    for (std::int32_t i = cell; i >= a.Fixed; --i) {
        line -= (*a.Extents)[i];
        if (line < fixed)
            break;
        result = i;
    }
    return result;
}

// Returns the pixel where a line starts, or -1 if it does not exist, is scrolled off before First
// or starts at or past the client edge. A line that is partly in view still has a position.
std::int32_t TOrnGrid::LinePos(const TAxis& a, std::int32_t line)
{
    if (line < 0 || line >= a.Count)
        return -1;
    std::int32_t pos = 0;
    std::int32_t start = 0;
    if (line >= a.Fixed) {
        if (line < a.First)
            return -1;
        pos = FixedBoundary(a);
        start = a.First;
    }
    for (std::int32_t i = start; i < line; ++i) {
        pos += (*a.Extents)[i];
        // Ends the walk at the edge of the view, so asking for a line far below costs no more than
        // a screenful of steps when lines have a height.
        if (pos >= a.Client)
            return -1;
    }
    return pos < a.Client ? pos : -1;
}

// Counts the scrolled rows that fit wholly, without the fixed ones; never less than 1, as
// LastFullVisible returns at least the top row.
std::int32_t TOrnGrid::VisibleRowCount() const
{
    return LastFullVisible(VertAxis()) - FTopLeft.Row + 1;
}

std::int32_t TOrnGrid::VisibleColCount() const
{
    return LastFullVisible(HorzAxis()) - FTopLeft.Col + 1;
}

// Gives the part of the cell inside the viewport, empty when nothing of it shows. DrawCell, in
// contrast, receives the uncut rectangle.
QRect TOrnGrid::CellRect(std::int32_t col, std::int32_t row) const
{
    const std::int32_t x = LinePos(HorzAxis(), col);
    const std::int32_t y = LinePos(VertAxis(), row);
    if (x < 0 || y < 0)
        return QRect();
    const QRect cell(x, y, FColWidths[col], FRowHeights[row]);
    const QRect visible = cell & viewport()->rect();
    return visible.isEmpty() ? QRect() : visible;
}

// Returns one rectangle around the visible cells of the range, whose corners may come in any
// order. It can also cover cells between a fixed part and a scrolled part.
QRect TOrnGrid::GridRangeRect(std::int32_t col1, std::int32_t row1, std::int32_t col2,
                              std::int32_t row2) const
{
    if (col1 > col2)
        std::swap(col1, col2);
    if (row1 > row2)
        std::swap(row1, row2);
    const TAxis horz = HorzAxis();
    const TAxis vert = VertAxis();
    // One line more than fits wholly, to take in a partly visible one. If that line does not
    // exist, CellRect returns an empty rectangle, which adds nothing.
    const std::int32_t lastRow = std::min(row2, LastFullVisible(vert) + 1);
    const std::int32_t lastCol = std::min(col2, LastFullVisible(horz) + 1);
    QRect result;
    // Only the visible lines of the range matter; rows above the top are skipped at once.
    for (std::int32_t r = row1; r <= lastRow; ++r) {
        if (r >= FFixedRows && r < FTopLeft.Row) {
            // The loop's ++r then lands on the top row: with rows 1 to 5000 asked for and the top
            // row at 4000, r goes from 1 to 3999 and on to 4000. Fixed rows come earlier and are
            // not skipped.
            r = FTopLeft.Row - 1;
            continue;
        }
        for (std::int32_t c = col1; c <= lastCol; ++c) {
            if (c >= FFixedCols && c < FTopLeft.Col) {
                c = FTopLeft.Col - 1;
                continue;
            }
            result |= CellRect(c, r);
        }
    }
    return result;
}

std::int32_t TOrnGrid::ColumnLeft(std::int32_t col) const
{
    return LinePos(HorzAxis(), col);
}

// Finds the cell under a viewport point, with -1 separately for a column or row that is not hit.
// With one fixed row of 20 pixels, rows of 18 and top row 7, y = 45 is past row 7's end at 38 and
// before 56, so it hits row 8. Partly visible lines count.
TOrnCell TOrnGrid::MouseCoord(QPoint point) const
{
    const auto hit = [](const TAxis& a, int p) -> std::int32_t {
        if (p < 0 || p >= a.Client)
            return -1;
        std::int32_t pos = 0;
        for (std::int32_t i = 0; i < a.Fixed; ++i) {
            pos += (*a.Extents)[i];
            if (p < pos)
                return i;
        }
        for (std::int32_t i = a.First; i < a.Count && pos < a.Client; ++i) {
            pos += (*a.Extents)[i];
            if (p < pos)
                return i;
        }
        return -1;
    };
    return {hit(HorzAxis(), point.x()), hit(VertAxis(), point.y())};
}

void TOrnGrid::InvalidateCell(std::int32_t col, std::int32_t row)
{
    const QRect rect = CellRect(col, row);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void TOrnGrid::InvalidateGridRange(std::int32_t col1, std::int32_t row1, std::int32_t col2,
                                   std::int32_t row2)
{
    const QRect rect = GridRangeRect(col1, row1, col2, row2);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void TOrnGrid::InvalidateGrid()
{
    viewport()->update();
}

void TOrnGrid::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    InvalidateGrid();
}

void TOrnGrid::SetFontColor(TColor value)
{
    if (value == FFontColor)
        return;
    FFontColor = value;
    InvalidateGrid();
}

// Draws nothing by default; the subclass supplies the cells.
void TOrnGrid::DrawCell(QPainter&, std::int32_t, std::int32_t, const QRect&) {}

// An override may refuse a move by returning false, which makes FocusCell leave the current cell
// alone.
bool TOrnGrid::SelectCell(std::int32_t, std::int32_t)
{
    return true;
}

void TOrnGrid::VScrollRequest(TScrollCode, std::int32_t) {}

void TOrnGrid::HScrollRequest(TScrollCode, std::int32_t) {}

void TOrnGrid::SetScrollInfo(Qt::Orientation bar, std::int32_t min, std::int32_t max,
                             std::int32_t page, std::int32_t pos)
{
    QScrollBar* scrollBar = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const TOrnSliderRange range = SliderRangeOf(min, max, page);
    // The range is set before the value, since setValue cuts the value to the range in force.
    // Neither call triggers actionTriggered, so no scroll request comes back from here.
    scrollBar->setRange(range.Minimum, range.Maximum);
    scrollBar->setPageStep(range.PageStep);
    scrollBar->setValue(pos);
    scrollBar->update();
}

void TOrnGrid::SetScrollPos(Qt::Orientation bar, std::int32_t pos)
{
    QScrollBar* scrollBar = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    scrollBar->setValue(pos);
}

void TOrnGrid::ScrollAction(Qt::Orientation bar, int action)
{
    QScrollBar* scrollBar = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    TScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
    case QAbstractSlider::SliderToMinimum: code = scTop; break;
    case QAbstractSlider::SliderToMaximum: code = scBottom; break;
    case QAbstractSlider::SliderMove: code = scThumbTrack; break;
    default: return;
    }
    // The slider has already moved by its own rule; the bar stays where it is unless the
    // request handler sets it, as a system scroll bar does.
    const std::int32_t trackPos = scrollBar->sliderPosition();
    // Qt takes the slider position as the new value once the handlers return, so putting it back
    // cancels Qt's own step. trackPos has to be read first: from value 10 with a page step of 20,
    // page down gives trackPos 30, and the slider then returns to 10.
    scrollBar->setSliderPosition(scrollBar->value());
    if (bar == Qt::Vertical)
        VScrollRequest(code, trackPos);
    else
        HScrollRequest(code, trackPos);
}

void TOrnGrid::ThumbReleased(Qt::Orientation bar)
{
    QScrollBar* scrollBar = bar == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // Read once before the loop, because the handler of the first request may move the bar and
    // both requests must carry the same position.
    const std::int32_t trackPos = scrollBar->sliderPosition();
    for (TScrollCode code : {scThumbPosition, scEndScroll}) {
        if (bar == Qt::Vertical)
            VScrollRequest(code, trackPos);
        else
            HScrollRequest(code, trackPos);
    }
}

// Scrolls as little as needed to show cell wholly: a cell before the origin becomes the origin,
// and one past the last whole line goes to the far edge through MaxFirstFor. Fixed cells cause no
// scrolling. The scroll bars are left to the caller.
void TOrnGrid::ClampInView(TOrnCell cell)
{
    const TAxis horz = HorzAxis();
    const TAxis vert = VertAxis();
    const std::int32_t lastCol = LastFullVisible(horz);
    const std::int32_t lastRow = LastFullVisible(vert);
    TOrnCell topLeft = FTopLeft;
    if (cell.Col < FTopLeft.Col && cell.Col >= FFixedCols)
        topLeft.Col = cell.Col;
    else if (cell.Col > lastCol)
        topLeft.Col = MaxFirstFor(horz, cell.Col);
    if (cell.Row < FTopLeft.Row && cell.Row >= FFixedRows)
        topLeft.Row = cell.Row;
    else if (cell.Row > lastRow)
        topLeft.Row = MaxFirstFor(vert, cell.Row);
    if (topLeft == FTopLeft)
        return;
    FTopLeft = topLeft;
    InvalidateGrid();
}

void TOrnGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    const TAxis horz = HorzAxis();
    const TAxis vert = VertAxis();

    // Lines of each axis in screen order: the fixed ones, then the scrolled ones in view.
    const auto visibleLines = [](const TAxis& a) {
        std::vector<std::pair<std::int32_t, std::int32_t>> lines;  // line, start pixel
        std::int32_t pos = 0;
        for (std::int32_t i = 0; i < a.Fixed && pos < a.Client; ++i) {
            lines.emplace_back(i, pos);
            pos += (*a.Extents)[i];
        }
        for (std::int32_t i = a.First; i < a.Count && pos < a.Client; ++i) {
            lines.emplace_back(i, pos);
            pos += (*a.Extents)[i];
        }
        // The end is cut to the client size, so the background rectangles below cannot get a
        // negative width or height.
        return std::pair{lines, std::min(pos, a.Client)};
    };
    const auto [cols, gridRight] = visibleLines(horz);
    const auto [rows, gridBottom] = visibleLines(vert);

    // What the cells do not cover shows the grid's colour.
    const QColor background = ColorToRGB(FColor);
    painter.fillRect(QRect(gridRight, 0, client.width() - gridRight, gridBottom), background);
    painter.fillRect(QRect(0, gridBottom, client.width(), client.height() - gridBottom),
                     background);

    for (const auto& [row, y] : rows) {
        const std::int32_t height = FRowHeights[row];
        if (height <= 0)
            continue;
        for (const auto& [col, x] : cols) {
            const QRect cell(x, y, FColWidths[col], height);
            // Skips hidden columns and cells outside the region to be repainted, so a small update
            // such as a caret blink does not redraw the whole grid.
            if (cell.width() <= 0 || !event->region().intersects(cell))
                continue;
            painter.save();
            // The clip keeps DrawCell from painting over neighbouring cells, while the uncut cell
            // passed to it keeps text in the same place when the cell is partly visible. Save and
            // restore stop one cell's pen, font and clip from reaching the next.
            painter.setClipRect(cell & client);
            DrawCell(painter, col, row, cell);
            painter.restore();
        }
    }
    // The caret is combined by exclusive-or with what is already there, so it has to follow the
    // cells.
    FCaret->Paint(painter);
}

void TOrnGrid::mousePressEvent(QMouseEvent* event)
{
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    // Other buttons take the focus but leave the current cell where it is.
    if (event->button() != Qt::LeftButton)
        return;
    const TOrnCell hit = MouseCoord(event->position().toPoint());
    // MouseCoord's -1 is below the fixed counts, so this test rejects clicks outside the cells as
    // well as those on fixed ones.
    if (hit.Col >= FFixedCols && hit.Row >= FFixedRows) {
        FocusCell(hit.Col, hit.Row);
        FGridSelecting = true;
    }
}

void TOrnGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!FGridSelecting)
        return;
    const TOrnCell hit = MouseCoord(event->position().toPoint());
    // While the pointer is over fixed cells or outside, the current cell stays; the drag goes on
    // when it returns.
    if (hit.Col >= FFixedCols && hit.Row >= FFixedRows)
        FocusCell(hit.Col, hit.Row);
}

void TOrnGrid::mouseReleaseEvent(QMouseEvent*)
{
    FGridSelecting = false;
}

// The second press of a double click arrives here instead of in mousePressEvent, so it neither
// moves the current cell nor starts a drag.
void TOrnGrid::mouseDoubleClickEvent(QMouseEvent*)
{
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
}

void TOrnGrid::focusInEvent(QFocusEvent*)
{
    InvalidateCell(FCurrent.Col, FCurrent.Row);
}

void TOrnGrid::focusOutEvent(QFocusEvent*)
{
    // Ends a drag whose button release may go elsewhere, so later mouse moves do not change the
    // current cell.
    FGridSelecting = false;
    InvalidateCell(FCurrent.Col, FCurrent.Row);
}

void TOrnGrid::resizeEvent(QResizeEvent*)
{
    InvalidateGrid();
}

void TOrnGrid::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event passes on to the parent widget; a subclass that scrolls by wheel
    // overrides this.
    event->ignore();
}

void TOrnGrid::scrollContentsBy(int, int)
{
    // The bars carry row and column numbers; what is shown follows the top row and left
    // column, never the pixels of the bars.
}

bool TOrnGrid::focusNextPrevChild(bool)
{
    // QWidget offers Tab here first and passes it to keyPressEvent when the answer is false.
    return false;  // Tab is a key of the grid, not a focus move
}

bool TOrnGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel over a scroll bar scrolls the grid as the wheel over the cells does.
    if (event->type() == QEvent::Wheel &&
        (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
        // The call is virtual, so a subclass's wheel handling serves the bars too. Returning true
        // keeps the bar from also scrolling by its own rule.
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
