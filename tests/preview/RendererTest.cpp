// The renderer without a widget: coverage, colour, highlight, picking and damaged data,
// drawn into a framebuffer of the test's own.
#include "GlSupport.h"
#include "PreviewRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int Side = 200;

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Target = std::make_unique<TGlTarget>(QSize(Side, Side));
        ASSERT_TRUE(Target->Ready()) << "no OpenGL context";
    }
    void Show(std::vector<TPreviewMesh> meshes, std::vector<TPreviewJoint> joints = {})
    {
        Scene.Meshes = std::move(meshes);
        Scene.Joints = std::move(joints);
        Target->Renderer().Upload(Scene);
    }
    std::unique_ptr<TGlTarget> Target;
    TPreviewScene Scene;
};

// Pixel (x, y) of the image with its centre projected back onto the plane z = depth
// of a camera on +Z at distance looking at the origin: whether it lies inside |x|,|y| < h.
// Returns how far inside (positive) or outside (negative) the square the centre is, in pixels.
double InsideBy(int x, int y, double distance, double depth, double h)
{
    const double halfView = std::tan(20.0 * M_PI / 180.0);
    const double pixelsPerUnit = (Side / 2.0) / ((distance - depth) * halfView);
    const double cx = (x + 0.5 - Side / 2.0) / pixelsPerUnit,
                 cy = (Side / 2.0 - (y + 0.5)) / pixelsPerUnit;
    return (h - std::max(std::abs(cx), std::abs(cy))) * pixelsPerUnit;
}

TEST_F(RendererTest, UnitCubeFromTheFrontCoversItsFrontFaceWithinAPixel)
{
    const TOwnedMesh cube = Box({0, 0, 0}, 0.5f);
    Show({cube.View()});
    const QImage image = Target->Render(FrontCamera(3.0f), MeshesOnly());
    int wrong = 0, covered = 0;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const double inside = InsideBy(x, y, 3.0, 0.5, 0.5);
            const bool c = Covered(image, x, y);
            covered += c;
            if ((inside > 1.0 && !c) || (inside < -1.0 && c))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(covered, 110 * 110, 2 * 4 * 110);  // the face is 109.9 pixels wide
}

TEST_F(RendererTest, MaterialColourLitByNormalsOrFaceNormals)
{
    const TOwnedMesh withNormals = Box({-0.7f, 0, 0}, 0.4f);
    const TOwnedMesh without = Box({0.7f, 0, 0}, 0.4f, false);
    Show({withNormals.View({1, 0, 0, 1}), without.View({1, 0, 0, 1})});
    const QImage image = Target->Render(FrontCamera(4.0f), MeshesOnly());
    const QRgb left = image.pixel(Side / 2 - 34, Side / 2),
               right = image.pixel(Side / 2 + 34, Side / 2);
    EXPECT_GT(qRed(left), 150);
    EXPECT_LT(qGreen(left), 20);
    EXPECT_LT(qBlue(left), 20);
    // Faces facing the eye light alike whether the normals come from the file or the face.
    EXPECT_NEAR(qRed(left), qRed(right), 3);
    EXPECT_LT(qGreen(right), 20);
}

TEST_F(RendererTest, HighlightedMeshTakesTheHighlightOthersKeepTheirColour)
{
    const TOwnedMesh a = Box({-0.7f, 0, 0}, 0.4f), b = Box({0.7f, 0, 0}, 0.4f);
    Show({a.View({0, 0, 1, 1}), b.View({0, 0, 1, 1})});
    const QImage plain = Target->Render(FrontCamera(4.0f), MeshesOnly());
    TPreviewHighlight lit;
    lit.Meshes = {1, 0};
    const QImage image = Target->Render(FrontCamera(4.0f), MeshesOnly(), lit);
    const QPoint left(Side / 2 - 34, Side / 2), right(Side / 2 + 34, Side / 2);
    EXPECT_EQ(image.pixel(right), plain.pixel(right));
    const QRgb p = image.pixel(left);
    EXPECT_GT(qRed(p), 100);  // blue turned toward orange
    EXPECT_GT(qRed(p), qBlue(p));
    EXPECT_LT(qRed(plain.pixel(left)), 10);
}

TEST_F(RendererTest, PickingReturnsTheMeshOrJointUnderThePixelOrNone)
{
    const TOwnedMesh a = Box({-0.7f, 0, 0}, 0.4f), b = Box({0.7f, 0, 0}, 0.4f);
    // A joint inside mesh b is drawn, and picked, on top of it; another out in the open.
    Show({a.View(), b.View()}, {{{0.7f, 0.2f, 0}, -1, nullptr}, {{0, 0.8f, 0}, 0, nullptr}});
    TPreviewOptions options;
    options.Grid = false;
    const TPreviewCamera camera = FrontCamera(4.0f);
    const QPoint onA(Side / 2 - 34, Side / 2), onB(Side / 2 + 34, Side / 2 + 10);
    struct TCase {
        QPoint At;
        bool Skeleton;
        TPreviewHitKind Kind;
        int Index;
    };
    const double pixelsPerUnit = (Side / 2.0) / (4.0 * std::tan(20.0 * M_PI / 180.0));
    const QPoint jointInB(Side / 2 + int(0.7 * pixelsPerUnit), Side / 2 - int(0.2 * pixelsPerUnit));
    const QPoint jointAbove(Side / 2 + 3,
                            Side / 2 - int(0.8 * pixelsPerUnit) + 2);  // off its centre
    for (const TCase& c :
         {TCase{onA, true, hkMesh, 0}, TCase{onB, true, hkMesh, 1}, TCase{{5, 5}, true, hkNone, -1},
          TCase{{Side / 2, Side / 2}, true, hkNone, -1}, TCase{jointInB, true, hkJoint, 0},
          TCase{jointAbove, true, hkJoint, 1}, TCase{jointInB, false, hkMesh, 1},
          TCase{jointAbove, false, hkNone, -1}, TCase{{-1, 0}, true, hkNone, -1},
          TCase{{Side, 0}, true, hkNone, -1}}) {
        options.Skeleton = c.Skeleton;
        const TPreviewHit hit = Target->Pick(camera, options, c.At);
        EXPECT_EQ(hit.Kind, c.Kind) << c.At.x() << "," << c.At.y() << " skeleton " << c.Skeleton;
        EXPECT_EQ(hit.Index, c.Index) << c.At.x() << "," << c.At.y() << " skeleton " << c.Skeleton;
    }
}

// Whether any pixel of the rectangle differs between the two images.
bool Differs(const QImage& a, const QImage& b, QRect rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return true;
    return false;
}

TEST_F(RendererTest, SkeletonDrawsOnTopOfTheMeshes)
{
    const TOwnedMesh cube = Box({0, 0, 0}, 0.5f);
    // Joint 1 stands 0.3 above joint 0, 27.5 pixels up on screen.
    Show({cube.View({0.5f, 0.5f, 0.5f, 1})},
         {{{0, 0, 0}, -1, nullptr}, {{0, 0.3f, 0}, 0, nullptr}});
    TPreviewOptions options = MeshesOnly();
    const QImage without = Target->Render(FrontCamera(3.0f), options);
    options.Skeleton = true;
    const QImage with = Target->Render(FrontCamera(3.0f), options);
    TPreviewHighlight lit;
    lit.Joint = 1;
    const QImage litJoint = Target->Render(FrontCamera(3.0f), options, lit);
    const QRect joint0(Side / 2 + 1, Side / 2 + 1, 2, 2), joint1(Side / 2 + 1, 72, 2, 2);
    const QRect bone(Side / 2 - 3, 85, 6, 1);
    EXPECT_TRUE(Differs(with, without, joint0));
    EXPECT_TRUE(Differs(with, without, bone));
    const QRgb p = litJoint.pixel(joint1.topLeft());
    EXPECT_NEAR(qRed(p), 255, 2);
    EXPECT_NEAR(qGreen(p), 140, 2);
    EXPECT_TRUE(Differs(litJoint, with, bone));     // its bone is lit too
    EXPECT_FALSE(Differs(litJoint, with, joint0));  // the other joint is not
}

TEST_F(RendererTest, WireframeAndBackFaceCulling)
{
    // One triangle facing away from the eye (clockwise as seen from it).
    TOwnedMesh back;
    back.Positions = {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}};
    back.Indices = {0, 1, 2};
    Show({back.View()});
    TPreviewOptions options = MeshesOnly();
    const QPoint inside(Side / 2, Side / 2 + 10);
    EXPECT_TRUE(Covered(Target->Render(FrontCamera(3.0f), options), inside.x(), inside.y()));
    options.CullBackFaces = true;
    EXPECT_FALSE(Covered(Target->Render(FrontCamera(3.0f), options), inside.x(), inside.y()));
    options.CullBackFaces = false;
    options.Wireframe = true;
    const QImage wire = Target->Render(FrontCamera(3.0f), options);
    EXPECT_FALSE(Covered(wire, inside.x(), inside.y()));
    int edge = 0;
    for (int x = 0; x < Side; ++x)
        edge += Covered(wire, x, Side / 2 + 30);  // crosses both slanted edges
    EXPECT_GE(edge, 2);
    EXPECT_LE(edge, 6);
}

// Where a scene point shows in the test's image with that camera.
QPoint OnScreen(const TPreviewCamera& camera, const QVector3D& p)
{
    const QVector3D ndc = (camera.Projection(1.0f, 10.0f) * camera.View()).map(p);
    return QPoint(int((ndc.x() + 1) * 0.5f * Side), int((1 - ndc.y()) * 0.5f * Side));
}

// The colour nearest to want among the pixels around at (lines are thin).
int DistanceNear(const QImage& image, QPoint at, QRgb want)
{
    int best = 1 << 30;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb p = image.pixel(at + QPoint(dx, dy));
            best =
                std::min(best, std::abs(qRed(p) - qRed(want)) + std::abs(qGreen(p) - qGreen(want)) +
                                   std::abs(qBlue(p) - qBlue(want)));
        }
    return best;
}

TEST_F(RendererTest, GridAxesAndMeshesShowOnlyWhenSwitchedOn)
{
    // A small green box up in the air; the ground grid spans -1..1 in steps of 0.1 around it.
    const TOwnedMesh box = Box({0, 0.6f, 0}, 0.1f);
    Show({box.View({0, 1, 0, 1})});
    TPreviewCamera camera;
    camera.LookAt({0, 1.5f, 2.5f}, {0, 0, 0}, 40.0f);
    const QRgb background = qRgb(51, 51, 56), grid = qRgb(107, 107, 115);
    const QRgb red = qRgb(230, 64, 64), green = qRgb(77, 217, 77), blue = qRgb(77, 115, 255);
    struct TCase {
        const char* What;
        QVector3D At;
        QRgb On;       // the colour with everything switched on
        bool TheGrid;  // switched by the grid toggle, else by the meshes toggle
    };
    const TCase cases[] = {
        {"X axis", {0.25f, 0, 0}, red, true},  {"Y axis", {0, 0.25f, 0}, green, true},
        {"Z axis", {0, 0, 0.25f}, blue, true}, {"grid line", {-0.5f, 0, 0.45f}, grid, true},
        {"mesh", {0, 0.6f, 0.1f}, 0, false},
    };
    for (const bool gridOn : {true, false})
        for (const bool meshesOn : {true, false}) {
            TPreviewOptions options;
            options.Skeleton = false;
            options.Grid = gridOn;
            options.Meshes = meshesOn;
            const QImage image = Target->Render(camera, options);
            for (const TCase& c : cases) {
                const QPoint at = OnScreen(camera, c.At);
                const bool on = c.TheGrid ? gridOn : meshesOn;
                SCOPED_TRACE(std::string(c.What) + (gridOn ? " grid" : "") +
                             (meshesOn ? " meshes" : ""));
                if (!c.TheGrid) {
                    const QRgb p = image.pixel(at);
                    EXPECT_EQ(qGreen(p) > 120 && qRed(p) < 40, on);
                } else if (on) {
                    EXPECT_LE(DistanceNear(image, at, c.On), 12);
                } else {
                    EXPECT_LE(DistanceNear(image, at, background), 6);
                    EXPECT_GT(DistanceNear(image, at, c.On), 40);
                }
            }
        }
}

TEST(DrawableIndices, LeavesOutCornersOutsideTheListAndNonFinitePositions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<TPreviewVec3> positions = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}, {0, inf, 0}};
    struct TCase {
        std::vector<std::uint32_t> Indices;
        std::optional<std::vector<std::uint32_t>> Kept;
    };
    const TCase cases[] = {
        {{0, 1, 2}, std::nullopt},
        {{}, std::nullopt},
        {{0, 1, 2, 0, 1}, std::vector<std::uint32_t>{0, 1, 2}},     // a broken last triangle
        {{0, 1, 5, 2, 1, 0}, std::vector<std::uint32_t>{2, 1, 0}},  // corner past the list
        {{0, 1, 3, 0, 4, 2, 0xFFFFFFFF, 0, 1}, std::vector<std::uint32_t>{}},
        {{2, 1, 0, 0, 1, 3, 1, 2, 0}, std::vector<std::uint32_t>{2, 1, 0, 1, 2, 0}},
    };
    for (const TCase& c : cases) {
        TPreviewMesh mesh;
        mesh.Positions = positions;
        mesh.Indices = c.Indices;
        EXPECT_EQ(DrawableIndices(mesh), c.Kept) << ::testing::PrintToString(c.Indices);
    }
}

TEST_F(RendererTest, DamagedMeshesDrawWhatIsLeftAndKeepTheBoundsFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TOwnedMesh damaged = Box({0, 0, 0}, 0.5f);
    damaged.Positions.push_back({nan, nan, nan});
    const std::uint32_t bad = std::uint32_t(damaged.Positions.size() - 1);
    damaged.Indices.insert(damaged.Indices.end(), {0, bad, 1, 0, 1, 999});
    damaged.Normals.pop_back();  // one normal short: face normals instead
    damaged.Normals[0] = {nan, 0, 0};
    TOwnedMesh empty;
    TOwnedMesh onlyBad;
    onlyBad.Positions = {{nan, 0, 0}};
    onlyBad.Indices = {0, 0, 0};
    Show({empty.View(), damaged.View(), onlyBad.View()},
         {{{nan, 0, 0}, -1, nullptr}, {{0, 0, 0}, 0, nullptr}});
    // Worked out in the upload, and beforehand (as the window's build thread does).
    QImage images[2];
    for (const bool beforehand : {false, true}) {
        SCOPED_TRACE(beforehand ? "prepared beforehand" : "prepared in the upload");
        if (beforehand)
            Target->Renderer().Upload(Scene, PrepareMeshes(Scene));
        const TPreviewBounds& bounds = Target->Renderer().Bounds();
        EXPECT_EQ(bounds.Min, QVector3D(-0.5f, -0.5f, -0.5f));
        EXPECT_EQ(bounds.Max, QVector3D(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(Target->Renderer().MeshBufferBytes(), 36 * 4);  // the box's twelve triangles
        TPreviewOptions options;
        const QImage image = Target->Render(FrontCamera(3.0f), options);
        const QRgb centre = image.pixel(Side / 2 + 20, Side / 2 + 20);
        EXPECT_TRUE(Covered(image, Side / 2 + 20, Side / 2 + 20));
        EXPECT_GT(qRed(centre), 100);  // lit, not black from a broken normal
        EXPECT_EQ(Target->Pick(FrontCamera(3.0f), options, {Side / 2 + 20, Side / 2 + 20}).Index,
                  1);
        images[beforehand] = image;
    }
    EXPECT_EQ(images[0], images[1]);
}

}  // namespace
