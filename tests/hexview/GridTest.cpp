// The grid base: geometry in pixels, the current cell and its check, scrolling into view,
// sparse row heights, the Windows-style scroll bars and the drawing of cells.
#include "OrnGrid.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

class TTestGrid : public TOrnGrid {
public:
    TTestGrid()
    {
        setFrameStyle(QFrame::NoFrame);
        SetColCount(6);
        SetRowCount(100);
        SetFixedCols(1);
        SetFixedRows(1);
        SetDefaultColWidth(50);
        SetDefaultRowHeight(20);
        SetCurrentCell(1, 1);
        SetTopRow(1);
        SetLeftCol(1);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        resize(260, 210);  // 5 columns of 50 and 10.5 rows of 20
        show();            // lays out the viewport
    }

    // Exposed for the tests.
    using TOrnGrid::SetScrollInfo;
    using TOrnGrid::SetScrollPos;

    std::set<std::pair<int, int>> Refused;
    std::vector<std::pair<TScrollCode, int>> Requests;
    bool FollowThumb = false;  // the request handler sets the bar to the track position
    std::set<std::pair<int, int>> Drawn;
    int Wheels = 0;

protected:
    bool SelectCell(std::int32_t col, std::int32_t row) override
    {
        return Refused.count({col, row}) == 0;
    }
    void VScrollRequest(TScrollCode code, std::int32_t trackPos) override
    {
        Requests.emplace_back(code, trackPos);
        if (FollowThumb && code == scThumbTrack)
            SetScrollPos(Qt::Vertical, trackPos);
    }
    void DrawCell(QPainter& canvas, std::int32_t col, std::int32_t row, const QRect& rect) override
    {
        Drawn.insert({col, row});
        canvas.fillRect(rect, Qt::red);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        ++Wheels;
        event->accept();
    }
};

TEST(GridGeometry, CellsInPixelsAndBack)
{
    TTestGrid grid;
    ASSERT_EQ(grid.viewport()->size(), QSize(260, 210));
    EXPECT_EQ(grid.VisibleRowCount(), 9);  // rows 1..9 whole, row 10 half
    EXPECT_EQ(grid.VisibleColCount(), 4);  // columns 1..4 whole, column 5 cut at 10 pixels

    EXPECT_EQ(grid.CellRect(0, 0), QRect(0, 0, 50, 20));
    EXPECT_EQ(grid.CellRect(2, 3), QRect(100, 60, 50, 20));
    EXPECT_EQ(grid.CellRect(5, 10), QRect(250, 200, 10, 10));  // cut at the client edge
    EXPECT_TRUE(grid.CellRect(2, 11).isNull());                // below the view

    grid.SetTopRow(5);
    grid.SetLeftCol(2);
    EXPECT_TRUE(grid.CellRect(2, 4).isNull());  // scrolled away above
    EXPECT_EQ(grid.CellRect(2, 5), QRect(50, 20, 50, 20));
    EXPECT_EQ(grid.CellRect(0, 5), QRect(0, 20, 50, 20));  // the fixed column stays
    EXPECT_EQ(grid.ColumnLeft(3), 100);
    EXPECT_EQ(grid.ColumnLeft(1), -1);

    struct TCase {
        QPoint point;
        TOrnCell cell;
    };
    const TCase hits[] = {
        {{10, 10}, {0, 0}},     {{60, 25}, {2, 5}},   {{149, 39}, {3, 5}},
        {{255, 205}, {-1, 14}}, {{300, 30}, {-1, 5}}, {{20, -3}, {0, -1}},
    };
    for (const TCase& c : hits)
        EXPECT_EQ(grid.MouseCoord(c.point), c.cell) << c.point.x() << "," << c.point.y();

    EXPECT_EQ(grid.GridRangeRect(2, 1, 3, 7), QRect(50, 20, 100, 60));  // rows 5..7 shown
}

TEST(GridGeometry, RowHeightsAreSparse)
{
    TTestGrid grid;
    grid.SetRowCount(20'000'000);
    EXPECT_EQ(grid.RowHeights(19'999'999), 20);
    grid.SetRowHeights(5, 35);
    grid.SetColWidths(3, 0);
    EXPECT_EQ(grid.RowHeights(5), 35);
    EXPECT_EQ(grid.CellRect(4, 5), QRect(150, 100, 50, 35));  // column 3 takes no room
    EXPECT_TRUE(grid.CellRect(3, 5).isNull());
    // Rows cut away lose their heights; a new default resets every row and column.
    grid.SetRowCount(4);
    grid.SetRowCount(10);
    EXPECT_EQ(grid.RowHeights(5), 20);
    grid.SetRowHeights(2, 7);
    grid.SetDefaultRowHeight(18);
    EXPECT_EQ(grid.RowHeights(2), 18);
    grid.SetDefaultColWidth(30);
    EXPECT_EQ(grid.ColWidths(3), 30);
}

TEST(GridCurrentCell, CheckedAndScrolledIntoView)
{
    TTestGrid grid;
    grid.Refused = {{3, 4}};
    EXPECT_FALSE(grid.FocusCell(3, 4));
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_FALSE(grid.FocusCell(6, 2));    // no such column
    EXPECT_FALSE(grid.FocusCell(2, 100));  // no such row
    EXPECT_TRUE(grid.FocusCell(2, 50));
    EXPECT_EQ(grid.Row(), 50);
    EXPECT_EQ(grid.TopRow(), 42);  // row 50 is the last whole row: 42..50
    EXPECT_TRUE(grid.FocusCell(5, 20));
    EXPECT_EQ(grid.TopRow(), 20);  // above the view: it becomes the top row
    EXPECT_EQ(grid.LeftCol(), 2);  // column 5 whole needs columns 2..5
    // Shrinking the grid keeps the current cell and the top row inside it.
    grid.SetRowCount(10);
    EXPECT_EQ(grid.Row(), 9);
    EXPECT_EQ(grid.TopRow(), 9);
}

TEST(GridScrollBars, SetTheWindowsWayAndMoveOnlyWhenAsked)
{
    TTestGrid grid;
    QScrollBar* bar = grid.verticalScrollBar();
    grid.SetScrollInfo(Qt::Vertical, 1, 99, 10, 5);
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 90);
    EXPECT_EQ(bar->pageStep(), 10);
    EXPECT_EQ(bar->value(), 5);
    grid.SetScrollPos(Qt::Vertical, 500);
    EXPECT_EQ(bar->value(), 90);  // kept inside the range

    struct TCase {
        QAbstractSlider::SliderAction action;
        TOrnGrid::TScrollCode code;
    };
    const TCase cases[] = {
        {QAbstractSlider::SliderSingleStepSub, TOrnGrid::scLineUp},
        {QAbstractSlider::SliderSingleStepAdd, TOrnGrid::scLineDown},
        {QAbstractSlider::SliderPageStepSub, TOrnGrid::scPageUp},
        {QAbstractSlider::SliderPageStepAdd, TOrnGrid::scPageDown},
        {QAbstractSlider::SliderToMinimum, TOrnGrid::scTop},
        {QAbstractSlider::SliderToMaximum, TOrnGrid::scBottom},
    };
    for (const TCase& c : cases) {
        grid.SetScrollPos(Qt::Vertical, 40);
        grid.Requests.clear();
        bar->triggerAction(c.action);
        ASSERT_EQ(grid.Requests.size(), 1u) << c.action;
        EXPECT_EQ(grid.Requests[0].first, c.code) << c.action;
        EXPECT_EQ(bar->value(), 40) << c.action;  // the handler did not move it
    }

    // Dragging the thumb reports its track position; the bar follows only when told to.
    grid.Requests.clear();
    bar->setSliderPosition(70);
    ASSERT_EQ(grid.Requests.size(), 1u);
    EXPECT_EQ(grid.Requests[0], std::make_pair(TOrnGrid::scThumbTrack, 70));
    EXPECT_EQ(bar->value(), 40);
    grid.FollowThumb = true;
    bar->setSliderPosition(60);
    EXPECT_EQ(bar->value(), 60);

    // The wheel over a bar goes to the grid's wheel handling, not to the bar.
    QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    EXPECT_EQ(grid.Wheels, 1);
    EXPECT_EQ(bar->value(), 60);
}

TEST(GridPainting, CellsByTheHookAndTheRestInTheGridColour)
{
    TTestGrid grid;
    grid.SetRowCount(4);
    grid.SetColor(clBlue);
    grid.SetColWidths(2, 0);
    const QImage image = grid.viewport()->grab().toImage();
    // Every visible cell of width > 0 was drawn, none of the zero-width column.
    std::set<std::pair<int, int>> expected;
    for (int row = 0; row < 4; ++row)
        for (int col : {0, 1, 3, 4, 5})
            expected.insert({col, row});
    EXPECT_EQ(grid.Drawn, expected);
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(10, 100)), QColor(0, 0, 255));  // below the last row
    EXPECT_EQ(QColor(image.pixel(245, 10)), QColor(Qt::red));    // column 5 at 200..249
    EXPECT_EQ(QColor(image.pixel(255, 10)), QColor(0, 0, 255));  // right of the last column
}

TEST(GridMouse, ClicksAndDragsMoveTheCurrentCell)
{
    TTestGrid grid;
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QWidget* vp = grid.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(125, 45));
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 2);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 45));  // fixed column
    EXPECT_EQ(grid.Col(), 2);
    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, QPoint(175, 65));
    EXPECT_EQ(grid.Col(), 2);

    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(75, 25));
    QMouseEvent move(QEvent::MouseMove, QPointF(175, 85), vp->mapToGlobal(QPointF(175, 85)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(grid.Col(), 3);
    EXPECT_EQ(grid.Row(), 4);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(175, 85));
    QMouseEvent after(QEvent::MouseMove, QPointF(75, 25), vp->mapToGlobal(QPointF(75, 25)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &after);
    EXPECT_EQ(grid.Row(), 4);  // no button, no move
}

TEST(GridColours, PlainAndSystemColours)
{
    EXPECT_EQ(ColorToRGB(9981440), QColor(0, 78, 152));
    EXPECT_EQ(ColorToRGB(16772812), QColor(204, 238, 255));
    EXPECT_EQ(ColorToRGB(clMaroon), QColor(128, 0, 0));
    EXPECT_EQ(ColorToRGB(clBlue), QColor(0, 0, 255));
    EXPECT_EQ(ColorToRGB(clWindow), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(ColorToRGB(clWindowText), QApplication::palette().color(QPalette::Text));
}

TEST(GridCursors, RegisteredByNumber)
{
    EXPECT_FALSE(HasScreenCursor(77));
    EXPECT_EQ(ScreenCursor(77).shape(), Qt::ArrowCursor);
    RegisterScreenCursor(77, QCursor(Qt::CrossCursor));
    EXPECT_TRUE(HasScreenCursor(77));
    EXPECT_EQ(ScreenCursor(77).shape(), Qt::CrossCursor);
}

}  // namespace
