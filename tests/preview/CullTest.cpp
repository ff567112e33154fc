// Leaving out the triangles that cover no pixel centre: what is dropped covers none, what
// is kept keeps its order, and the picture and the picks stay the same to the pixel.
#include "GlSupport.h"
#include "PreviewCull.h"
#include "PreviewRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int Side = 200;

// A sheet of cells x cells quads over -1..1, rippled and jittered so that triangles overlap
// in depth and meet at every angle; without normals it is lit by its faces.
TOwnedMesh Sheet(int cells, bool normals, float lift = 0)
{
    TOwnedMesh m;
    std::uint32_t seed = 12345;
    auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) - 0.5f;
    };
    const int n = cells + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = float(x) / float(cells) * 2 - 1, v = float(y) / float(cells) * 2 - 1;
            const float step = 2.0f / float(cells);
            m.Positions.push_back(
                {u + 0.4f * step * jitter(), v + 0.4f * step * jitter(),
                 lift + 0.15f * std::sin(u * 9) * std::cos(v * 7) + 0.02f * jitter()});
            if (normals)
                m.Normals.push_back({0.3f * jitter(), 0.3f * jitter(), 1});
        }
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const std::uint32_t a = std::uint32_t(y * n + x), b = a + 1, c = a + std::uint32_t(n),
                                d = c + 1;
            m.Indices.insert(m.Indices.end(), {a, b, d, a, d, c});
        }
    return m;
}

struct TCamera {
    const char* What;
    QVector3D Eye, Target;
};

// From afar every cell is a fraction of a pixel; close up they are large; the last one
// stands just above the sheet, which crosses the near plane.
const TCamera Cameras[] = {
    {"far", {0, 0, 9}, {0, 0, 0}},
    {"oblique", {3, -4, 2.5f}, {0.2f, 0, 0}},
    {"grazing", {-6, 0.5f, 0.4f}, {0, 0, 0}},
    {"close", {0.1f, 0.2f, 0.6f}, {0.1f, 0.2f, 0}},
    {"inside", {0.9f, 0.9f, 0.2f}, {-1, -1, 0}},
};

TEST(CullTest, DropsOnlyTrianglesCoveringNoPixelCentreAndKeepsTheRestInOrder)
{
    const TOwnedMesh sheet = Sheet(150, true);
    const QSize viewport(Side, Side + 40);
    const TPixelRect whole{0, 0, viewport.width(), viewport.height()};
    struct TCase {
        const char* What;
        TCamera Camera;
        TPixelRect Rect;
        double MostKept;  // share of the triangles kept at most
    };
    const TCase cases[] = {
        {"far, whole view", Cameras[0], whole, 0.5},
        {"oblique, whole view", Cameras[1], whole, 0.9},
        {"far, one pixel", Cameras[0], {100, 120, 1, 1}, 0.01},
        {"oblique, a patch", Cameras[1], {90, 110, 30, 20}, 0.2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TPreviewCamera camera;
        camera.LookAt(c.Camera.Eye, c.Camera.Target, 40.0f);
        const QMatrix4x4 view = camera.View();
        const QMatrix4x4 projection =
            camera.Projection(float(viewport.width()) / float(viewport.height()), 4.0f);
        TTriangleCuller culler;
        culler.Cull(sheet.Positions, 1.5f, sheet.Indices, view, projection, viewport, c.Rect);
        std::vector<std::uint32_t> kept;
        for (const auto& part : culler.Parts())
            kept.insert(kept.end(), part.begin(), part.end());
        ASSERT_EQ(kept.size(), culler.KeptTriangles() * 3);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LE(double(kept.size()), c.MostKept * double(sheet.Indices.size()));

        // The window position of a corner, in double.
        const QMatrix4x4 clip = projection * view;
        auto window = [&](std::uint32_t i) {
            const TPreviewVec3& p = sheet.Positions[i];
            double out[4];
            for (int r = 0; r < 4; ++r)
                out[r] = double(clip(r, 0)) * p.X + double(clip(r, 1)) * p.Y +
                         double(clip(r, 2)) * p.Z + double(clip(r, 3));
            return std::array<double, 3>{(out[0] / out[3] + 1) * viewport.width() / 2,
                                         (out[1] / out[3] + 1) * viewport.height() / 2, out[3]};
        };
        // Walking the sheet's triangles in order: the kept ones come up in that order, and
        // each one passed over spans no pixel centre of the rectangle, with some room.
        std::size_t next = 0, dropped = 0;
        for (std::size_t t = 0; t < sheet.Indices.size(); t += 3) {
            const bool isNext =
                next < kept.size() && std::equal(kept.begin() + std::ptrdiff_t(next),
                                                 kept.begin() + std::ptrdiff_t(next + 3),
                                                 sheet.Indices.begin() + std::ptrdiff_t(t));
            if (isNext) {
                next += 3;
                continue;
            }
            ++dropped;
            double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
            bool behind = false;
            for (int k = 0; k < 3; ++k) {
                const auto w = window(sheet.Indices[t + std::size_t(k)]);
                behind |= w[2] <= 0;
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], w[std::size_t(a)]);
                    hi[a] = std::max(hi[a], w[std::size_t(a)]);
                }
            }
            ASSERT_FALSE(behind) << "triangle " << t / 3;
            const int first[2] = {c.Rect.X, c.Rect.Y}, count[2] = {c.Rect.Width, c.Rect.Height};
            bool centreInside[2];
            for (int a = 0; a < 2; ++a) {
                // The centres first + 0.5 .. first + count - 0.5 against the box, 1/1000 pixel wider.
                const double from = std::max(std::ceil(lo[a] - 1e-3 - 0.5) + 0.5, first[a] + 0.5);
                centreInside[a] = from <= hi[a] + 1e-3 && from <= first[a] + count[a] - 0.5;
            }
            ASSERT_FALSE(centreInside[0] && centreInside[1]) << "triangle " << t / 3;
        }
        EXPECT_EQ(next, kept.size()) << "kept triangles out of order or made up";
        EXPECT_GT(dropped, 0u);
    }
}

TEST(CullTest, ThePictureAndThePicksAreTheSameWithAndWithout)
{
    TGlTarget target(QSize(Side, Side));
    ASSERT_TRUE(target.Ready()) << "no OpenGL context";
    // A lit sheet, a face-lit one, and a copy of the first in another colour at the same
    // depths: drawn later, it wins every tie.
    const TOwnedMesh lit = Sheet(120, true), faces = Sheet(80, false, 0.05f);
    TPreviewScene scene;
    scene.Meshes = {lit.View({0.8f, 0.7f, 0.6f, 1}), faces.View({0.3f, 0.6f, 0.9f, 1}),
                    lit.View({0.9f, 0.2f, 0.2f, 1})};
    target.Renderer().Upload(scene);
    for (const bool cullBack : {false, true})
        for (const TCamera& c : Cameras) {
            SCOPED_TRACE(std::string(c.What) + (cullBack ? ", back faces culled" : ""));
            TPreviewCamera camera;
            camera.LookAt(c.Eye, c.Target, 40.0f);
            TPreviewOptions options;
            options.CullBackFaces = cullBack;
            TPreviewHighlight highlight;
            highlight.Meshes = {0, 1};
            target.Renderer().SetCulling(true);
            const QImage culled = target.Render(camera, options, highlight);
            std::vector<TPreviewHit> picks;
            for (int y = 5; y < Side; y += 37)
                for (int x = 3; x < Side; x += 41)
                    picks.push_back(target.Pick(camera, options, {x, y}));
            target.Renderer().SetCulling(false);
            const QImage whole = target.Render(camera, options, highlight);
            int differ = 0, covered = 0;
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x) {
                    differ += culled.pixel(x, y) != whole.pixel(x, y);
                    covered += Covered(whole, x, y);
                }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(covered, Side * Side / 20);
            std::size_t i = 0;
            for (int y = 5; y < Side; y += 37)
                for (int x = 3; x < Side; x += 41, ++i) {
                    const TPreviewHit hit = target.Pick(camera, options, {x, y});
                    EXPECT_EQ(picks[i].Kind, hit.Kind) << x << "," << y;
                    EXPECT_EQ(picks[i].Index, hit.Index) << x << "," << y;
                }
        }
}

}  // namespace
