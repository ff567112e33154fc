// The docks and windows the window adds, on two screens side by side (A 1920x1080 at the
// origin, B 1280x1024 right of it): opening one never squeezes the designed controls, and
// every stored place lands on a present screen.
#include "ByteTools.h"
#include "DataInspectorView.h"
#include "IniFile.h"
#include "OrnBinEditor.h"
#include "PreviewWidget.h"
#include "ProblemsView.h"
#include "ScreenPlace.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

namespace {

// Tests the placement arithmetic first on its own, with plain rectangles handed in as the list of
// screens, and then through a live main window whose docks are opened, floated and closed. The
// dock tests share one fixture: Shown builds the window and records the geometry of its controls,
// and ExpectDesignedControls compares the current geometry with that record, so Shown has to come
// first. Window sizes are compared with the recorded size too, which shows how much room a dock
// took or gave back. The last test goes through the settings file: it stores a place, starts the
// window, and reads back what closing it wrote.
const QRect A(0, 0, 1920, 1080), B(1920, 0, 1280, 1024);

TEST(ScreenPlace, StoredPlacesLandOnTheNearestScreenNoBiggerThanIt)
{
    const QSize minimum(160, 120);
    // Size is limited first, then the position. The place at 5000, 5000 has B as its nearest
    // screen, and moves to 3200 - 400 = 2800 and 1024 - 300 = 724. A place across both screens
    // goes to the one holding more of it: from 1700 to 2100, 220 pixels lie on A and 180 on B, so
    // it is pushed left to 1920 - 400 = 1520. In the last row the width shrinks to B's 1280 and
    // the height of 0 rises to the minimum of 120.
    const struct {
        TStoredPlace Stored;
        QRect Expected;
    } cases[] = {
        {{30, 40, 400, 300}, {30, 40, 400, 300}},
        {{100, 100, 2147483647, 2147483647}, A},
        {{5000, 5000, 400, 300}, {2800, 724, 400, 300}},  // beyond B's far corner
        {{-2147483647 - 1, -5000, 400, 300}, {0, 0, 400, 300}},
        {{1700, 500, 400, 300}, {1520, 500, 400, 300}},   // mostly on A
        {{1800, 500, 400, 300}, {1920, 500, 400, 300}},   // mostly on B
        {{1900, 1050, 400, 300}, {1520, 780, 400, 300}},  // below B's bottom: on A
        {{2000, 100, 99999, 0}, {1920, 100, 1280, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored.Left);
        EXPECT_EQ(PlaceOnAreas(c.Stored, minimum, {A, B}), c.Expected);
    }
    // With no screen at all there is nothing to fit into, so the result is the minimum size at the
    // origin.
    EXPECT_EQ(PlaceOnAreas({5000, 5000, 400, 300}, minimum, {}), QRect(0, 0, 160, 120));
}

TEST(ScreenPlace, GrowingAndPlacingBesideStayOnTheWindowsScreen)
{
    // The right edge is at 192 + 863 = 1055 and the bottom at 115 + 648 = 763, which leaves
    // exactly 865 and 317 pixels on A. One pixel more is refused, even though B continues to the
    // right.
    const QRect window(192, 115, 863, 648);
    EXPECT_TRUE(RoomToGrow(window, {865, 0}, {A, B}));
    EXPECT_FALSE(RoomToGrow(window, {866, 0}, {A, B})) << "past A's right edge, onto B";
    EXPECT_TRUE(RoomToGrow(window, {0, 317}, {A, B}));
    EXPECT_FALSE(RoomToGrow(window, {0, 318}, {A, B}));
    EXPECT_FALSE(RoomToGrow(QRect(-5000, 115, 863, 648), {10, 0}, {A, B})) << "off every screen";

    const QSize size(300, 400), Small(160, 120);
    // The right side is tried first: 192 + 863 + 16 = 1071, level with the window's top. Moved by
    // 900, the same sum gives 1971, which is on B; with A alone that does not fit, and the left
    // side gives 1092 - 16 - 300 = 776.
    EXPECT_EQ(PlaceBeside(window, size, 16, {A, B}, Small), QRect(1071, 115, 300, 400));
    EXPECT_EQ(PlaceBeside(window.translated(900, 0), size, 16, {A, B}, Small),
              QRect(1971, 115, 300, 400))
        << "on the next screen";
    EXPECT_EQ(PlaceBeside(window.translated(900, 0), size, 16, {A}, Small),
              QRect(776, 115, 300, 400))
        << "left of it";
    // Right, left and below are all too small here, which leaves 800 - 16 - 400 = 384 above.
    EXPECT_EQ(PlaceBeside(QRect(100, 800, 1700, 200), size, 16, {A}, Small),
              QRect(100, 384, 300, 400))
        << "above it";
    // Pushed back onto the screen, each side covers part of the window: 180 x 400 pixels on the
    // right, 200 x 400 on the left, 300 x 300 above and 300 x 320 below. The right covers least,
    // at 1920 - 300 = 1620.
    EXPECT_EQ(PlaceBeside(QRect(100, 100, 1700, 900), size, 16, {A}, Small),
              QRect(1620, 100, 300, 400))
        << "nowhere free: covering least, on the screen";
    // Too little room for the whole size on every side: the largest room that covers nothing.
    const QRect screen(0, 0, 1280, 1024), designed(192, 115, 855, 612);
    // Below starts at 115 + 612 + 16 = 743 and leaves 281 rows, so 520 x 281 can be shown. The
    // right leaves 217 columns and the left 176, both smaller areas, and the 99 rows above are
    // under the minimum height.
    EXPECT_EQ(PlaceBeside(designed, {520, 420}, 16, {screen}, Small), QRect(192, 743, 520, 281))
        << "below it, as tall as the screen leaves";
}

class DockTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a wrong screen setup gives
        // this one message and not a row of odd geometry failures.
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "run with the two screens configured";
    }

    // The form shown, with the geometry of its designed controls.
    TForm1& Shown()
    {
        TForm1& form = ShownForm();
        // Pending layout work has to finish before the snapshot, or later comparisons would be
        // made against half-settled geometry.
        QApplication::processEvents();
        Designed = Controls(form);
        DesignedSize = form.size();
        return form;
    }
    static std::vector<QRect> Controls(const TForm1& form)
    {
        // The central widget is moved back to the origin so that its size counts and its offset in
        // the window does not; the others are already relative to their parent.
        return {form.centralWidget()->geometry().translated(-form.centralWidget()->pos()),
                form.tvChunkList->geometry(),
                form.edHex->geometry(),
                form.tvBone->geometry(),
                form.txtChunk->geometry(),
                form.txtBone->geometry()};
    }
    void ExpectDesignedControls(const char* when)
    {
        QApplication::processEvents();
        EXPECT_EQ(Form->centralWidget()->size(), QSize(855, 594)) << when;
        EXPECT_EQ(Controls(*Form), Designed) << when;
    }
    QAction* DataItem() { return Form->ByteTools().Data().miData; }
    QDockWidget* DataDock() { return Form->ByteTools().Data().dkData; }

    std::vector<QRect> Designed;
    QSize DesignedSize;
};

TEST_F(DockTest, OpeningADockGrowsTheWindowByItAndClosingGivesItBack)
{
    TForm1& form = Shown();
    ExpectDesignedControls("at first");
    struct {
        // The menu item toggles its dock. Across marks a dock that widens the window; the other
        // one makes it taller, and the opposite dimension must not change by a single pixel.
        const char* Name;
        QAction* Item;
        QDockWidget* Dock;
        bool Across;
    } docks[] = {{"data", DataItem(), DataDock(), true},
                 {"problems", form.Problems().MenuItem(), form.Problems().Dock(), false}};
    for (const auto& d : docks) {
        SCOPED_TRACE(d.Name);
        d.Item->trigger();
        ExpectDesignedControls("open");
        EXPECT_FALSE(d.Dock->isHidden());
        EXPECT_FALSE(d.Dock->isFloating());
        const QSize grown = form.size() - DesignedSize;
        EXPECT_GT(d.Across ? grown.width() : grown.height(), 100);
        EXPECT_EQ(d.Across ? grown.height() : grown.width(), 0);
        d.Item->trigger();
        QApplication::processEvents();
        EXPECT_EQ(form.size(), DesignedSize);
        ExpectDesignedControls("closed");
    }
    // Both at once, and closed by the dock's own button.
    for (const auto& d : docks)
        d.Item->trigger();
    ExpectDesignedControls("both open");
    for (const auto& d : docks) {
        // Qt gives a dock's own close button this object name. Closing that way goes past the menu
        // item, so the item's check mark has to follow the dock.
        d.Dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"))->click();
        EXPECT_FALSE(d.Item->isChecked());
    }
    QApplication::processEvents();
    EXPECT_EQ(form.size(), DesignedSize);
    ExpectDesignedControls("both closed");
}

TEST_F(DockTest, ADockFloatedByAPersonGivesTheRoomBackAndTakesItAgainDocked)
{
    TForm1& form = Shown();
    DataItem()->trigger();
    const QSize grown = form.size();
    ASSERT_GT(grown.width(), DesignedSize.width());
    // Floating the dock directly stands for a person dragging it out. The window's size is
    // compared right after the call, before events are processed, so the resize must happen within
    // the call itself.
    DataDock()->setFloating(true);
    EXPECT_EQ(form.size(), DesignedSize);
    ExpectDesignedControls("floated");
    DataDock()->setFloating(false);
    EXPECT_EQ(form.size(), grown);
    ExpectDesignedControls("docked again");
    DataItem()->trigger();
    EXPECT_EQ(form.size(), DesignedSize);
}

TEST_F(DockTest, WithoutRoomTheDockOpensAsAWindowBesideTheMainWindow)
{
    TForm1& form = Shown();
    // The window now ends at 1863, just 57 pixels short of A's right edge. Growing would carry it
    // onto B, so the dock has to float instead and leave the window's size alone.
    form.move(1000, 115);  // 1000 + 863 leaves no room for the data inspector on A
    DataItem()->trigger();
    ExpectDesignedControls("beside");
    EXPECT_EQ(form.size(), DesignedSize);
    ASSERT_TRUE(DataDock()->isFloating());
    const QRect place = DataDock()->geometry();
    EXPECT_TRUE(B.contains(place)) << "on the next screen: " << place.x() << "," << place.y();
    EXPECT_FALSE(place.intersects(form.frameGeometry()));

    // Docked again once the window has room.
    DataItem()->trigger();
    // The item was triggered once before this to close the floating dock; the next trigger opens
    // it afresh, and the choice between docked and floating is made again for the new position.
    form.move(192, 115);
    DataItem()->trigger();
    ExpectDesignedControls("docked");
    EXPECT_FALSE(DataDock()->isFloating());
    EXPECT_GT(form.width(), DesignedSize.width());

    // A maximized window has no room to grow.
    DataItem()->trigger();
    form.showMaximized();
    QApplication::processEvents();
    const QSize maximized = form.size();
    form.Problems().MenuItem()->trigger();
    EXPECT_TRUE(form.Problems().Dock()->isFloating());
    EXPECT_EQ(form.size(), maximized);
}

TEST_F(DockTest, TheDataInspectorKeepsItsWidthAndFitsEveryNameAndValueAsTheCaretMoves)
{
    // Bytes whose values are the longest texts: the integers' extremes, float64s of 17
    // digits, and a long text for the CP932 line.
    std::string payload = std::string("\x80\0\0\0\0\0\0\0", 8) + std::string(8, '\xFF');
    // The raw bytes of each double are appended as they lie in memory. Together with the 16 bytes
    // before and the 64 letters after, the payload is 96 bytes long.
    for (const double d : {-2.2250738585072014e-308, -1.2345678901234567e21})
        payload.append(reinterpret_cast<const char*>(&d), 8);
    payload += std::string(64, 'W');
    Shown();
    Form->OpenFile(WriteModel("wide.TMD", tmdwrite::Bytes([&](tmdwrite::TTmdWriter& w) {
                                  w.Header().Begin(ID_MAIN).Chunk(ID_CAMERA, payload).End();
                              })));
    DataItem()->trigger();
    // Rows 0, 0 lead to the camera chunk inside the main one, which puts the payload in the hex
    // view.
    Select(Form->tvChunkList, {0, 0});
    QTableWidget* table = Form->ByteTools().Data().tbData;
    // A floating dock is a window of its own, which Qt gives the application's font unless
    // told otherwise; a font of its own sizes the columns again.
    const struct {
        const char* Name;
        bool Floating;
        int PixelSize;  // 0: the window's font
    } cases[] = {{"docked", false, 0}, {"floating", true, 0}, {"own font", true, 17}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        DataDock()->setFloating(k.Floating);
        if (k.PixelSize) {
            QFont font = DataDock()->font();
            font.setPixelSize(k.PixelSize);
            DataDock()->setFont(font);
        }
        QApplication::processEvents();
        // A cell draws its text inside the text margins and left of the grid line.
        const QFontMetrics metrics(table->font());
        const int margins =
            2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) +
            (table->showGrid() ? 1 : 0);
        // Measured once for each case, after the font and the floating state have settled: the
        // width may differ between cases but not while the caret moves.
        const int width = DataDock()->width();
        // A step of 3 shares no factor with 8, so the caret comes to every offset within an
        // eight-byte group and the extremes are also read misaligned.
        for (int caret = 0; caret < int(payload.size()); caret += 3) {
            Form->edHex->MoveCaretToIndex(caret);
            QApplication::processEvents();
            ASSERT_EQ(DataDock()->width(), width) << "at " << caret;
            ASSERT_EQ(Form->edHex->width(), 631);
            // The name in column 0 is checked in every row. The two value columns are checked only
            // where the cell at column 1 is not merged with its neighbour, since a merged text is
            // not bound by one column's width.
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < 3 && (c == 0 || table->columnSpan(r, 1) == 1); ++c) {
                    const QString text = table->item(r, c)->text();
                    ASSERT_LE(metrics.horizontalAdvance(text) + margins, table->columnWidth(c))
                        << text.toStdString() << " at " << caret;
                }
        }
    }
}

TEST_F(DockTest, StoredPreviewPlacesAreMovedOntoAPresentScreen)
{
    // Numbers may be decimal or hexadecimal, so 0x190 is a width of 400. A top that is not a
    // number falls back to 115, while the left beside it is still used.
    const struct {
        const char* Settings;
        QRect Expected;
    } cases[] = {
        {"left=30\ntop=40\nwidth=400\nheight=300\n", {30, 40, 400, 300}},
        {"left=100\ntop=100\nwidth=2147483647\nheight=2147483647\n", A},
        {"left=5000\ntop=5000\nwidth=400\nheight=300\n", {2800, 724, 400, 300}},
        {"left=-5000\ntop=-5000\nwidth=0x190\nheight=300\n", {0, 0, 400, 300}},
        {"left=2500\ntop=abc\nwidth=400\nheight=300\n", {2500, 115, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Settings);
        WriteTextFile(SettingsFile(), std::string("[preview]\nvisible=1\n") + c.Settings);
        TForm1& form = ShownForm();
        // Left open, it comes once the window has painted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.dkPreview != nullptr; }));
        EXPECT_FALSE(form.dkPreview->isHidden());
        EXPECT_TRUE(form.dkPreview->isFloating());
        // The platform keeps the frame on the screen: the place may move by the frame's width.
        const QRect place = form.dkPreview->geometry();
        const QRect frame = form.dkPreview->frameGeometry();
        EXPECT_EQ(place.size(), c.Expected.size());
        // The allowed shift is the distance between the frame's corner and the content's corner,
        // plus 2 pixels. Without a frame the place must therefore match to within 2 pixels.
        EXPECT_LE((place.topLeft() - c.Expected.topLeft()).manhattanLength(),
                  (place.topLeft() - frame.topLeft()).manhattanLength() + 2);
        CloseForm();
        const TIniFile ini(SettingsFile());
        // What is stored on closing is the place the preview really had, after any shift by the
        // platform, and not the expected one.
        EXPECT_EQ(
            QRect(ini.ReadInteger("preview", "left", 0), ini.ReadInteger("preview", "top", 0),
                  ini.ReadInteger("preview", "width", 0), ini.ReadInteger("preview", "height", 0)),
            place);
    }
    EXPECT_TRUE(Errors.empty());
}

}  // namespace
