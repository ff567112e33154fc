#pragma once
// The 3D preview on screen: a thin QOpenGLWidget over the renderer and the camera, and
// the tool window that holds it with its toggles. Mouse: left drag orbits, right or
// middle drag pans, the wheel zooms, a click picks. Keys: arrows orbit (with Shift they
// pan), + and - zoom, Home fits the model.
#include "PreviewCamera.h"
#include "PreviewRenderer.h"
#include "PreviewScene.h"

#include <QDockWidget>
#include <QOpenGLWidget>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QAction;
class TIniFile;

class TPreviewWidget : public QOpenGLWidget {
public:
    // Shown over the picture when the model has neither meshes nor joints.
    static constexpr const char* NothingText = "メッシュもスケルトンもありません";
    // Shown while the scene of the open model is being built.
    static constexpr const char* LoadingText = "loading";

    explicit TPreviewWidget(QWidget* parent = nullptr);
    ~TPreviewWidget() override;

    // The scene to draw, or nullptr; it must stay alive until replaced. Fits the camera.
    // prepared: PrepareMeshes of the scene, worked out beforehand, or empty.
    void SetScene(const TPreviewScene* scene, std::vector<TPreviewMeshPrep> prepared = {});
    const TPreviewScene* Scene() const { return FScene; }
    // No scene yet, and the picture says one is coming; SetScene ends it.
    void SetLoading();
    bool Loading() const { return FLoading; }
    void SetOptions(const TPreviewOptions& options);
    const TPreviewOptions& Options() const { return FOptions; }
    // Highlights follow the window's selection; the camera stays where it is.
    void HighlightChunkPath(std::span<const TTmdChunk* const> path);
    void HighlightJointKey(const TTmdXFormObject* key);
    const TPreviewHighlight& Highlight() const { return FHighlight; }
    TPreviewCamera& Camera() { return FCamera; }
    void Fit();

    // What lies under a point of the widget.
    TPreviewHit HitAt(QPoint point);

    // A click on a mesh or a joint: the sender and the index in the scene.
    std::function<void(TPreviewWidget* Sender, int Mesh)> OnMeshClick;
    std::function<void(TPreviewWidget* Sender, int Joint)> OnJointClick;

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSize PixelSize() const;
    float Aspect() const;
    void ReleaseGl();
    bool EnsureUploaded();

    TPreviewRenderer FRenderer;
    TPreviewCamera FCamera;
    TPreviewOptions FOptions;
    TPreviewHighlight FHighlight;
    const TPreviewScene* FScene = nullptr;
    std::vector<TPreviewMeshPrep> FPrepared;  // for the next upload
    bool FLoading = false;
    bool FGlReady = false;
    bool FUploadPending = false;
    bool FFitPending = false;
    std::string FGlError;  // why the picture cannot be drawn
    QMetaObject::Connection FContextGone;
    QPoint FPressAt, FLastAt;
    Qt::MouseButton FDragButton = Qt::NoButton;
    bool FDragged = false;
};

// Whether this platform shows OpenGL widgets (Qt's offscreen and minimal platforms do not),
// and an OpenGL context can be made.
bool PreviewWidgetSupported();
// Raises the out-of-memory error when the address space left could not hold what the
// renderer takes to start. The software renderer checks none of its allocations and crashes
// or waits for good when one fails, so the preview is refused before it is made.
void RefuseRendererBeyondMemory();

// The tool window: the preview under a bar of toggles. The preview itself comes with
// AddPreview, once the window is where it will be shown: an OpenGL widget switches the
// window it first lands in to OpenGL composition, which recreates that window. Where the
// platform cannot show an OpenGL widget there is no preview (Preview() stays nullptr) and
// the window says so instead.
class TPreviewDock : public QDockWidget {
public:
    static constexpr const char* Section = "preview";
    static constexpr const char* UnsupportedText = "この環境では3Dプレビューを表示できません";

    explicit TPreviewDock(QWidget* parent = nullptr);

    void AddPreview();
    TPreviewWidget* Preview() const { return FPreview; }
    QAction* acMeshes = nullptr;
    QAction* acSkeleton = nullptr;
    QAction* acWireframe = nullptr;
    QAction* acCulling = nullptr;

    // The toggles, in the section of their own (the window keeps its place there too).
    void LoadFromIni(const TIniFile& ini);
    void SaveToIni(TIniFile& ini) const;

private:
    void ApplyToggles();

    TPreviewWidget* FPreview = nullptr;
    QWidget* FBody = nullptr;
};
