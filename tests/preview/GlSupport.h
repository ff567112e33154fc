#pragma once
// A current OpenGL context with a framebuffer of its own, for drawing without a widget.
#include "PreviewRenderer.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <array>
#include <memory>
#include <vector>

class TGlTarget {
public:
    explicit TGlTarget(QSize size);
    ~TGlTarget();
    bool Ready() const { return FReady; }
    QSize Size() const { return FSize; }

    TPreviewRenderer& Renderer() { return FRenderer; }
    QImage Render(const TPreviewCamera& camera, const TPreviewOptions& options,
                  const TPreviewHighlight& highlight = {});
    // Draws one frame and waits until the renderer has finished it.
    void Draw(const TPreviewCamera& camera, const TPreviewOptions& options);
    TPreviewHit Pick(const TPreviewCamera& camera, const TPreviewOptions& options, QPoint pixel);

private:
    QSize FSize;
    QOpenGLContext FContext;
    QOffscreenSurface FSurface;
    std::unique_ptr<QOpenGLFramebufferObject> FTarget;
    TPreviewRenderer FRenderer;
    bool FReady = false;
};

// A mesh whose arrays live beside it.
struct TOwnedMesh {
    std::vector<TPreviewVec3> Positions, Normals, TexCoords;
    std::vector<std::uint32_t> Indices;
    TPreviewMesh View(std::array<float, 4> colour = {0.8f, 0.8f, 0.8f, 1.0f}) const;
};

// An axis-aligned box of centre c and half-size h, outward faces counter-clockwise.
TOwnedMesh Box(TPreviewVec3 c, float h, bool normals = true);

// Options with only the meshes drawn, so that every covered pixel belongs to a mesh.
TPreviewOptions MeshesOnly();

// Whether a pixel differs from the background.
bool Covered(const QImage& image, int x, int y);

// The camera on +Z looking at the origin, with a vertical view angle of 40 degrees.
TPreviewCamera FrontCamera(float distance);
