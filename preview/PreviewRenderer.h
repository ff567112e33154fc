#pragma once
// Draws a preview scene with OpenGL 2.1 and GLSL 1.20 into whatever framebuffer is bound,
// and picks what lies under a pixel by drawing element numbers into a framebuffer of its
// own. No widget in here: the preview widget and the tests hand it a current context.
// The renderer draws the meshes from the arrays the scene views, where they lie: those
// must stay until the next Upload or Release; the scene object itself may go.
#include "PreviewCamera.h"
#include "PreviewCull.h"
#include "PreviewScene.h"

#include <QPoint>
#include <QSize>
#include <QSurfaceFormat>
#include <QVector4D>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QOpenGLFunctions_2_1;
class QOpenGLShaderProgram;
class QOpenGLTexture;

struct TPreviewOptions {
    bool Meshes = true;
    bool Skeleton = true;
    bool Wireframe = false;
    bool CullBackFaces = false;
    bool Grid = true;  // ground grid and axes
};

struct TPreviewHighlight {
    std::vector<char> Meshes;  // one flag per mesh; shorter means the rest are not lit
    int Joint = -1;
};

enum TPreviewHitKind : std::uint8_t { hkNone, hkMesh, hkJoint };

struct TPreviewHit {
    TPreviewHitKind Kind = hkNone;
    int Index = -1;  // mesh or joint index
};

// The triangles of a mesh that can be drawn: every corner inside the position list at a
// finite position. nullopt when that is all of them, so the indices go up as they are.
std::optional<std::vector<std::uint32_t>> DrawableIndices(const TPreviewMesh& mesh);

// What Upload works out from a mesh before it touches OpenGL, on any thread: the corners it
// draws, whether its normals are used, the box of its finite positions in its own space.
struct TPreviewMeshPrep {
    std::optional<std::vector<std::uint32_t>> Drawable;  // as DrawableIndices gives them
    bool Normals = false;
    TPreviewBounds Box;
    float Reach = 0;  // the largest coordinate, for the culling's error bound
};
std::vector<TPreviewMeshPrep> PrepareMeshes(const TPreviewScene& scene);

// The context the renderer asks for: OpenGL 2.1 with a depth buffer, no multisampling.
QSurfaceFormat PreviewSurfaceFormat();

// The colour a highlighted element takes on.
extern const QVector4D PreviewHighlightColour;
extern const QVector4D PreviewBackground;

class TPreviewRenderer {
public:
    TPreviewRenderer();
    ~TPreviewRenderer();  // the owner calls Release first, with the context current
    TPreviewRenderer(const TPreviewRenderer&) = delete;
    TPreviewRenderer& operator=(const TPreviewRenderer&) = delete;

    // Each of these needs the context current. Initialize raises an Exception when the
    // context offers no OpenGL 2.1.
    void Initialize();
    // prepared is PrepareMeshes of scene, or empty: then Upload works it out.
    void Upload(const TPreviewScene& scene, std::vector<TPreviewMeshPrep> prepared = {});
    // Frees every GL object; Initialize starts again.
    void Release();
    bool Initialized() const { return F != nullptr; }

    void Render(const TPreviewCamera& camera, QSize viewport, const TPreviewOptions& options,
                const TPreviewHighlight& highlight);
    // pixel counts from the top-left corner of the viewport.
    TPreviewHit Pick(const TPreviewCamera& camera, QSize viewport, const TPreviewOptions& options,
                     QPoint pixel);

    // Triangles that cover no pixel centre are left out before the driver (on at first);
    // off, every triangle goes to it: the same picture, slower.
    void SetCulling(bool on) { FCulling = on; }

    // Every finite position of the meshes where they stand, and the joints.
    const TPreviewBounds& Bounds() const { return FBounds; }
    int MeshCount() const;
    int JointCount() const { return FJointCount; }
    // Bytes of geometry held by the renderer itself: the corners kept of damaged meshes.
    std::int64_t MeshBufferBytes() const { return FMeshBytes; }

private:
    struct TGpuMesh;
    enum TPass : std::uint8_t { psColour, psPick };

    // Only the pixels inside drawn are wanted.
    void DrawMeshes(const QMatrix4x4& view, const QMatrix4x4& projection, QSize viewport,
                    TPixelRect drawn, const TPreviewOptions& options,
                    const TPreviewHighlight* highlight);
    void DrawLines(std::uint32_t buffer, int first, int count, unsigned mode, const QMatrix4x4& mvp,
                   const QVector4D& colour);
    void DrawSkeleton(const QMatrix4x4& mvp, const TPreviewHighlight* highlight);
    void WarmUp();
    void ClearScene();
    void BuildGrid();
    QMatrix4x4 ProjectionFor(const TPreviewCamera& camera, QSize viewport) const;

    QOpenGLFunctions_2_1* F = nullptr;
    std::unique_ptr<QOpenGLShaderProgram> FMeshProgram;
    std::unique_ptr<QOpenGLShaderProgram> FFlatProgram;
    std::vector<TGpuMesh> FMeshes;
    TPreviewBounds FBounds;
    std::int64_t FMeshBytes = 0;
    TTriangleCuller FCuller;
    bool FWarmed = false;
    bool FCulling = true;

    // Skeleton: two points per bone, then one per joint.
    std::uint32_t FSkeletonBuffer = 0;
    std::vector<int> FBoneOfJoint;   // first vertex of the joint's bone, or -1
    std::vector<int> FPointOfJoint;  // vertex of the joint's marker, or -1
    int FBoneVertices = 0;
    int FJointCount = 0;
    int FPointVertices = 0;

    // Grid lines, then the three axes (two points each).
    std::uint32_t FGridBuffer = 0;
    int FGridVertices = 0;
    float FGridHalf = 1.0f;
};
