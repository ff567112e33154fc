// The preview widget on the offscreen platform: what a person sees and does with the mouse
// and the keys, and the tool window's settings.
#include "GlSupport.h"
#include "IniFile.h"
#include "PreviewWidget.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Shows two boxes side by side in a 300 x 200 widget, fitted and drawn once before each test body
// runs. Tests turn scene points into window points with Where, act on the widget, then compare its
// camera, its callbacks or a fresh Frame.
class PreviewWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        A = Box({-0.7f, 0, 0}, 0.4f);
        B = Box({0.7f, 0, 0}, 0.4f);
        // The order matters: the red box on the left is mesh 0 and the blue one on the right is
        // mesh 1, the numbers the click tests expect.
        Scene.Meshes = {A.View({1, 0, 0, 1}), B.View({0, 0, 1, 1})};
        Widget.resize(300, 200);
        Widget.show();
        // The window has to be exposed before the scene is set and the first frame is grabbed; a
        // failure here ends the setup and skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Widget));
        Widget.SetScene(&Scene);
        Frame();
    }
    // RGB32 has no alpha, so comparing two frames compares colours only.
    QImage Frame() { return Widget.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    // The window point where a scene point shows with the current camera.
    QPoint Where(QVector3D p)
    {
        const float aspect = float(Widget.width()) / float(Widget.height());
        // map also divides by w, so the result is in -1..1 on each axis for a visible point.
        // Window y grows downwards, hence 1 - y: the centre (0, 0) becomes (150, 100) in the 300 x
        // 200 widget.
        const QVector3D ndc =
            (Widget.Camera().Projection(aspect, 10) * Widget.Camera().View()).map(p);
        return QPoint(int((ndc.x() + 1) * 0.5f * float(Widget.width())),
                      int((1 - ndc.y()) * 0.5f * float(Widget.height())));
    }
    // Members are destroyed in reverse order, so Widget goes first, while the scene it was pointed
    // at and the boxes still exist.
    TOwnedMesh A, B;
    TPreviewScene Scene;
    TPreviewWidget Widget;
};

TEST_F(PreviewWidgetTest, ClickingAMeshReportsItAndEmptySpaceNothing)
{
    std::vector<int> clicked;
    Widget.OnMeshClick = [&](TPreviewWidget* sender, int mesh) {
        EXPECT_EQ(sender, &Widget);
        clicked.push_back(mesh);
    };
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, Where({0.7f, 0, 0.4f}));
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, Where({-0.7f, 0.1f, 0.4f}));
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, QPoint(2, 2));
    // Two entries for three clicks: the right box was clicked first, and the corner click did not
    // call the handler at all.
    EXPECT_EQ(clicked, (std::vector<int>{1, 0}));
}

TEST_F(PreviewWidgetTest, OpeningFitsTheModelAndHomeFitsAgainAfterMoving)
{
    const QImage fitted = Frame();
    // Both meshes are in view, red on one side and blue on the other.
    EXPECT_GT(qRed(fitted.pixel(Where({-0.7f, 0, 0.4f}))), 120);
    EXPECT_GT(qBlue(fitted.pixel(Where({0.7f, 0, 0.4f}))), 120);
    // Eye is kept by value as the reference for both checks below: far from it after the moves,
    // back on it after Home.
    const QVector3D eye = Widget.Camera().Eye();
    QTest::keyClick(&Widget, Qt::Key_Left);
    QTest::keyClick(&Widget, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&Widget, Qt::Key_Plus);
    QTest::mousePress(&Widget, Qt::LeftButton, {}, QPoint(150, 100));
    QTest::mouseMove(&Widget, QPoint(190, 120));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, QPoint(190, 120));
    // An angle of 240 is two wheel notches of 120.
    QWheelEvent wheel(QPointF(150, 100), Widget.mapToGlobal(QPointF(150, 100)), {}, QPoint(0, 240),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Widget, &wheel);
    EXPECT_GT((Widget.Camera().Eye() - eye).length(), 0.5f);
    EXPECT_NE(Frame(), fitted);
    QTest::keyClick(&Widget, Qt::Key_Home);
    EXPECT_LT((Widget.Camera().Eye() - eye).length(), 1e-4f);
    EXPECT_EQ(Frame(), fitted);
}

TEST_F(PreviewWidgetTest, KeysOrbitPanAndZoom)
{
    struct TCase {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        // Heading and Elevation are differences in degrees, while Distance is a ratio, so 1 means
        // no zoom. The plus and minus steps undo each other: 0.8 * 1.25 = 1.
        float Heading, Elevation, Distance;  // change of each
        bool TargetMoves;
    };
    for (const TCase& c :
         {TCase{Qt::Key_Left, {}, 15, 0, 1, false}, TCase{Qt::Key_Right, {}, -15, 0, 1, false},
          TCase{Qt::Key_Up, {}, 0, 15, 1, false}, TCase{Qt::Key_Down, {}, 0, -15, 1, false},
          TCase{Qt::Key_Plus, {}, 0, 0, 0.8f, false}, TCase{Qt::Key_Minus, {}, 0, 0, 1.25f, false},
          TCase{Qt::Key_Right, Qt::ShiftModifier, 0, 0, 1, true}}) {
        // Every case starts from the fitted view, so changes do not add up from one key to the
        // next.
        Widget.Fit();
        Frame();
        // This has to be a copy. The reference taken after the key press follows the live camera,
        // and two references would show no change.
        const TPreviewCamera before = Widget.Camera();
        QTest::keyClick(&Widget, c.Key, c.Modifiers);
        const TPreviewCamera& after = Widget.Camera();
        EXPECT_NEAR(after.Heading() - before.Heading(), c.Heading, 1e-3) << c.Key;
        EXPECT_NEAR(after.Elevation() - before.Elevation(), c.Elevation, 1e-3) << c.Key;
        EXPECT_NEAR(after.Distance() / before.Distance(), c.Distance, 1e-4) << c.Key;
        EXPECT_EQ((after.Target() - before.Target()).length() > 1e-4f, c.TargetMoves) << c.Key;
    }
}

TEST_F(PreviewWidgetTest, MouseDragsOrbitAndPanTheWheelZoomsASmallMoveStaysAClick)
{
    struct TCase {
        const char* What;
        Qt::MouseButton Button;  // NoButton: the wheel
        QPoint Move;             // or the wheel's angle
        bool Turns, TargetMoves;
        // Each notch of 120 scales the distance by 0.9 forwards and 1 / 0.9 backwards, so -240
        // gives 1 / (0.9 * 0.9) = 1 / 0.81, about 1.235.
        float Distance;  // ratio
    };
    const TCase cases[] = {
        {"left drag", Qt::LeftButton, {40, 20}, true, false, 1},
        {"right drag", Qt::RightButton, {40, 20}, false, true, 1},
        {"middle drag", Qt::MiddleButton, {-30, 10}, false, true, 1},
        {"wheel forward", Qt::NoButton, {0, 120}, false, false, 0.9f},
        {"wheel back", Qt::NoButton, {0, -240}, false, false, 1 / 0.81f},
        {"move within the click slack", Qt::LeftButton, {2, 1}, false, false, 1},
    };
    int clicks = 0;
    Widget.OnMeshClick = [&](TPreviewWidget*, int) { ++clicks; };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Widget.Fit();
        Frame();
        const TPreviewCamera before = Widget.Camera();
        const QPoint from(20, 20);  // empty space: a click there picks nothing
        if (c.Button == Qt::NoButton) {
            QWheelEvent wheel(QPointF(from), Widget.mapToGlobal(QPointF(from)), {}, c.Move,
                              Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&Widget, &wheel);
        } else {
            QTest::mousePress(&Widget, c.Button, {}, from);
            // The drag goes in two steps, as a real one would: {40, 20} runs from (20, 20) over
            // (40, 30) to (60, 40).
            QTest::mouseMove(&Widget, from + c.Move / 2);
            QTest::mouseMove(&Widget, from + c.Move);
            QTest::mouseRelease(&Widget, c.Button, {}, from + c.Move);
        }
        const TPreviewCamera& after = Widget.Camera();
        const bool turned = std::abs(after.Heading() - before.Heading()) > 1e-3f ||
                            std::abs(after.Elevation() - before.Elevation()) > 1e-3f;
        EXPECT_EQ(turned, c.Turns);
        EXPECT_EQ((after.Target() - before.Target()).length() > 1e-4f, c.TargetMoves);
        EXPECT_NEAR(after.Distance() / before.Distance(), c.Distance, 1e-4);
    }
    // Covers all cases at once: real drags must not count as clicks, and the small move starts
    // where there is no mesh.
    EXPECT_EQ(clicks, 0);
    // The same small move over a mesh is a click on it.
    QTest::mousePress(&Widget, Qt::LeftButton, {}, Where({0.7f, 0, 0.4f}));
    // Where gives the same point in all three calls only because a move within the slack leaves
    // the camera alone.
    QTest::mouseMove(&Widget, Where({0.7f, 0, 0.4f}) + QPoint(2, 1));
    QTest::mouseRelease(&Widget, Qt::LeftButton, {}, Where({0.7f, 0, 0.4f}) + QPoint(2, 1));
    EXPECT_EQ(clicks, 1);
}

TEST_F(PreviewWidgetTest, AModelWithNothingToShowSaysSo)
{
    const QImage shown = Frame();
    TPreviewScene nothing;
    Widget.SetScene(&nothing);
    const QImage empty = Frame();
    // The message is drawn in white across the middle.
    int white = 0;
    // Scans the 40 rows around the middle of the 200. Asking for red and green together rules out
    // the pure red and pure blue of the boxes.
    for (int x = 0; x < empty.width(); ++x)
        for (int y = 80; y < 120; ++y)
            white += qRed(empty.pixel(x, y)) > 200 && qGreen(empty.pixel(x, y)) > 200;
    EXPECT_GT(white, 20);
    // Going back to Scene shows that the message leaves nothing behind, and takes the widget off
    // the local scene before that one ends.
    Widget.SetScene(&Scene);
    EXPECT_EQ(Frame(), shown);
}

TEST(PreviewDockTest, KeepsItsTogglesInASectionOfTheirOwn)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("viewer.ini").toStdString();
    {
        TIniFile ini(file);
        ini.WriteInteger("app", "left", 7);
    }
    {
        TPreviewDock dock;
        dock.setFloating(true);
        // Settings are read while there is no preview yet, so the actions have to hold them until
        // AddPreview creates one.
        dock.LoadFromIni(TIniFile(file));
        EXPECT_EQ(dock.Preview(), nullptr);
        dock.AddPreview();
        ASSERT_NE(dock.Preview(), nullptr);
        EXPECT_TRUE(dock.Preview()->Options().Skeleton);
        // trigger flips a checkable action: wireframe goes from off to on, skeleton from its
        // default on to off.
        dock.acWireframe->trigger();
        dock.acSkeleton->trigger();
        EXPECT_TRUE(dock.Preview()->Options().Wireframe);
        EXPECT_FALSE(dock.Preview()->Options().Skeleton);
        // Opened on the file that already holds the app section, so saving must add to it and not
        // replace it.
        TIniFile ini(file);
        dock.SaveToIni(ini);
    }
    TPreviewDock dock;
    dock.setFloating(true);
    dock.LoadFromIni(TIniFile(file));
    dock.AddPreview();
    EXPECT_TRUE(dock.acWireframe->isChecked());
    EXPECT_FALSE(dock.acSkeleton->isChecked());
    // Meshes and culling were not touched, so they come back with their defaults, on and off.
    EXPECT_TRUE(dock.acMeshes->isChecked());
    EXPECT_FALSE(dock.acCulling->isChecked());
    // Checks the new preview itself, not just the action: AddPreview has to pass on the toggles
    // loaded before it.
    EXPECT_FALSE(dock.Preview()->Options().Skeleton);
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("preview", "wireframe", 0), 1);
    EXPECT_EQ(ini.ReadInteger("app", "left", 0), 7);
}

}  // namespace
