/*
 * Renders preview scenes into an off-screen framebuffer and supplies the boxes, options and
 * cameras to fill them. The TGlTarget constructor builds context, surface, framebuffer and
 * renderer in that order and sets FReady last, so drawing and picking require Ready() to be true.
 * Each of those calls makes the context current again, as another may have taken its place.
 * Covered then judges the resulting image by its distance from the background colour.
 */
#include "GlSupport.h"

#include <QOpenGLFunctions>

#include <cmath>
#include <cstdlib>

TGlTarget::TGlTarget(QSize size) : FSize(size)
{
    FContext.setFormat(PreviewSurfaceFormat());
    if (!FContext.create())
        return;
    // The surface takes the format the context really got, which may differ from the one
    // requested.
    FSurface.setFormat(FContext.format());
    FSurface.create();
    if (!FContext.makeCurrent(&FSurface))
        return;
    FTarget = std::make_unique<QOpenGLFramebufferObject>(
        size, QOpenGLFramebufferObject::CombinedDepthStencil);
    FRenderer.Initialize();
    FReady = FTarget->isValid();
}

TGlTarget::~TGlTarget()
{
    // OpenGL objects must be freed while their context is current, so this happens here and not in
    // the members' own destructors.
    if (FContext.makeCurrent(&FSurface)) {
        FRenderer.Release();
        FTarget.reset();
        FContext.doneCurrent();
    }
}

QImage TGlTarget::Render(const TPreviewCamera& camera, const TPreviewOptions& options,
                         const TPreviewHighlight& highlight)
{
    FContext.makeCurrent(&FSurface);
    FTarget->bind();
    FRenderer.Render(camera, FSize, options, highlight);
    FTarget->release();
    return FTarget->toImage().convertToFormat(QImage::Format_RGB32);
}

void TGlTarget::Draw(const TPreviewCamera& camera, const TPreviewOptions& options)
{
    FContext.makeCurrent(&FSurface);
    FTarget->bind();
    FRenderer.Render(camera, FSize, options, {});
    // Render waits for the drawing by reading the pixels back; nothing is read here, so the wait
    // must be explicit.
    FContext.functions()->glFinish();
    FTarget->release();
}

TPreviewHit TGlTarget::Pick(const TPreviewCamera& camera, const TPreviewOptions& options,
                            QPoint pixel)
{
    FContext.makeCurrent(&FSurface);
    return FRenderer.Pick(camera, FSize, options, pixel);
}

TPreviewMesh TOwnedMesh::View(std::array<float, 4> colour) const
{
    TPreviewMesh m;
    m.Positions = Positions;
    m.Normals = Normals;
    m.TexCoords = TexCoords;
    m.Indices = Indices;
    m.Colour = colour;
    return m;
}

TOwnedMesh Box(TPreviewVec3 c, float h, bool normals)
{
    // Each face: its normal axis and sign; corners counter-clockwise seen from outside.
    TOwnedMesh box;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            // The cyclic order makes u cross v point along +axis: for axis 2, u is 0 and v is 1.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Faces share no corners, so each keeps its own flat normal: 24 positions and 36
            // indices in all.
            const std::uint32_t base = std::uint32_t(box.Positions.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& k : corners) {
                std::array<float, 3> p = {c.X, c.Y, c.Z};
                p[std::size_t(axis)] += sign * h;
                // Mirroring u on the negative face keeps its corners counter-clockwise from
                // outside, where the view is reversed.
                p[std::size_t(u)] += k[0] * h * sign;
                p[std::size_t(v)] += k[1] * h;
                box.Positions.push_back({p[0], p[1], p[2]});
                std::array<float, 3> n{0, 0, 0};
                n[std::size_t(axis)] = sign;
                if (normals)
                    box.Normals.push_back({n[0], n[1], n[2]});
            }
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                box.Indices.push_back(base + i);
        }
    return box;
}

TPreviewOptions MeshesOnly()
{
    TPreviewOptions o;
    o.Grid = false;
    o.Skeleton = false;
    return o;
}

bool Covered(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    // Two steps of 255 absorb rounding. A mesh colour that close to the background in all three
    // channels would count as uncovered.
    auto near = [](int a, float b) { return std::abs(a - int(std::lround(b * 255))) <= 2; };
    return !(near(qRed(p), PreviewBackground.x()) && near(qGreen(p), PreviewBackground.y()) &&
             near(qBlue(p), PreviewBackground.z()));
}

TPreviewCamera FrontCamera(float distance)
{
    TPreviewCamera camera;
    camera.LookAt(QVector3D(0, 0, distance), QVector3D(0, 0, 0), 40.0f);
    return camera;
}
