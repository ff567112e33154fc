/*
 * Shows a scene in an OpenGL widget, turns mouse and keys into camera moves and clicks into picks,
 * and wraps the widget in a dock with toggles. Setters only store state, mark work as pending and
 * ask for a repaint. The OpenGL work waits for EnsureUploaded, which painting and picking both
 * call first, with the context current, so neither meets a scene that is not yet uploaded. A lost
 * context marks the scene for upload again, and initializeGL starts the renderer anew. The dock is
 * built without the preview; AddPreview puts it in later, or a note where it cannot run.
 */
#include "PreviewWidget.h"

#include "Errors.h"
#include "IniFile.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <cstddef>
#include <new>

namespace {

constexpr float OrbitPerPixel = 0.4f;  // degrees
constexpr float OrbitPerKey = 15.0f;
constexpr float PanPerKey = 0.1f;  // of the visible height
constexpr float ZoomPerKey = 0.8f;
// Measured as horizontal plus vertical distance from the press: a move of (2, 1) is still a click,
// (2, 2) is a drag.
constexpr int ClickSlack = 3;  // pixels a click may move and still pick

// Runs a handler body; no error leaves Qt's event handling.
template <typename F> void Guard(std::string& error, F&& body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it. A body
        // that succeeds leaves error as it was, so FGlError keeps its message until initializeGL
        // clears it.
        error = EOutOfMemory().Message();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
}

}  // namespace

TPreviewWidget::TPreviewWidget(QWidget* parent) : QOpenGLWidget(parent)
{
    setFormat(PreviewSurfaceFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
}

TPreviewWidget::~TPreviewWidget()
{
    // QOpenGLWidget destroys its context after this: no call back into a half-destroyed widget.
    disconnect(FContextGone);
    if (FGlReady) {
        makeCurrent();
        ReleaseGl();
        doneCurrent();
    }
}

void TPreviewWidget::ReleaseGl()
{
    FRenderer.Release();
    FGlReady = false;
    // The scene outlives the context, so a new context has to get it again.
    FUploadPending = FScene != nullptr;
}

QSize TPreviewWidget::PixelSize() const
{
    // Qt gives the size in logical units while the renderer wants device pixels: a width of 333 at
    // ratio 1.5 is 499.5, rounded to 500.
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

float TPreviewWidget::Aspect() const
{
    return float(std::max(width(), 1)) / float(std::max(height(), 1));
}

void TPreviewWidget::SetScene(const TPreviewScene* scene, std::vector<TPreviewMeshPrep> prepared)
{
    FScene = scene;
    FPrepared = std::move(prepared);
    FLoading = false;
    FHighlight = {};
    // Set for a null scene as well: EnsureUploaded then uploads an empty one, which makes the
    // renderer drop its views of the former scene's arrays before it draws again.
    FUploadPending = true;
    FFitPending = true;
    update();
}

void TPreviewWidget::SetLoading()
{
    // SetScene clears FLoading, so the flag must be set after it.
    SetScene(nullptr);
    FLoading = true;
}

void TPreviewWidget::SetOptions(const TPreviewOptions& options)
{
    FOptions = options;
    update();
}

void TPreviewWidget::HighlightChunkPath(std::span<const TTmdChunk* const> path)
{
    // Flags are indexed by the present scene's meshes. SetScene resets the highlight, so a
    // selection has to be applied again after each new scene.
    FHighlight.Meshes = FScene ? MeshesOfChunkPath(*FScene, path) : std::vector<char>();
    update();
}

void TPreviewWidget::HighlightJointKey(const TTmdXFormObject* key)
{
    FHighlight.Joint = FScene ? JointOfKey(*FScene, key) : -1;
    update();
}

void TPreviewWidget::Fit()
{
    // The renderer's bounds describe the scene last uploaded; while another upload waits, the fit
    // is left to EnsureUploaded.
    if (FGlReady && !FUploadPending)
        FCamera.Fit(FRenderer.Bounds(), Aspect());
    else
        FFitPending = true;
    update();
}

bool TPreviewWidget::EnsureUploaded()
{
    if (!FGlReady)
        return false;
    if (FUploadPending) {
        // Cleared before the call, so an upload that throws is not repeated at every paint.
        FUploadPending = false;
        FRenderer.Upload(FScene ? *FScene : TPreviewScene(), std::move(FPrepared));
        // The prepared data serves one upload. After a change of context the list is empty and
        // Upload works it out itself.
        FPrepared.clear();
    }
    // Has to follow the upload, which brings the bounds up to date.
    if (FFitPending) {
        FFitPending = false;
        FCamera.Fit(FRenderer.Bounds(), Aspect());
    }
    return true;
}

void TPreviewWidget::initializeGL()
{
    FGlError.clear();
    Guard(FGlError, [this] {
        // A new context when the widget moves to another window: the old one takes our GL
        // objects with it.
        disconnect(FContextGone);
        FContextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            ReleaseGl();
            doneCurrent();
        });
        FRenderer.Initialize();
        // Reached only when Initialize did not throw; otherwise EnsureUploaded keeps returning
        // false and paintGL shows the error alone.
        FGlReady = true;
        FUploadPending = true;
    });
}

void TPreviewWidget::paintGL()
{
    Guard(FGlError, [this] {
        if (EnsureUploaded())
            FRenderer.Render(FCamera, PixelSize(), FOptions, FHighlight);
    });
    // An error takes precedence over the other messages. SetLoading leaves FScene null, so the
    // loading text is reached through the failed test for an empty scene.
    QString message;
    if (!FGlError.empty())
        message = QString::fromStdString(FGlError);
    else if (FScene && FScene->Empty())
        message = QString::fromUtf8(NothingText);
    else if (FLoading)
        message = QString::fromUtf8(LoadingText);
    if (!message.isEmpty()) {
        QPainter painter(this);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         message);
    }
}

TPreviewHit TPreviewWidget::HitAt(QPoint point)
{
    TPreviewHit hit;
    if (!FGlReady)
        return hit;
    // Mouse events arrive outside paintGL, where Qt has not made the context current.
    makeCurrent();
    Guard(FGlError, [&] {
        if (EnsureUploaded()) {
            // Pick wants device pixels: x = 10 at ratio 1.5 becomes 15.
            const qreal ratio = devicePixelRatioF();
            hit = FRenderer.Pick(FCamera, PixelSize(), FOptions,
                                 QPoint(int(point.x() * ratio), int(point.y() * ratio)));
        }
    });
    doneCurrent();
    return hit;
}

void TPreviewWidget::mousePressEvent(QMouseEvent* event)
{
    FPressAt = FLastAt = event->position().toPoint();
    FDragButton = event->button();
    FDragged = false;
    setFocus(Qt::MouseFocusReason);
}

void TPreviewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragButton == Qt::NoButton)
        return;
    const QPoint at = event->position().toPoint();
    // Once set, FDragged stays set until the next press, so coming back to the starting point does
    // not turn a drag into a click.
    if ((at - FPressAt).manhattanLength() > ClickSlack)
        FDragged = true;
    if (!FDragged)
        return;
    // FLastAt stays at the press point while the move is within the slack, so the first step of a
    // drag includes that distance.
    const QPoint d = at - FLastAt;
    FLastAt = at;
    // A left drag of 100 pixels orbits 40 degrees. Other buttons pan by fractions of the widget's
    // height on both axes: 60 pixels in a height of 300 is 0.2.
    if (FDragButton == Qt::LeftButton)
        FCamera.Orbit(-float(d.x()) * OrbitPerPixel, float(d.y()) * OrbitPerPixel);
    else
        FCamera.Pan(-float(d.x()) / float(std::max(height(), 1)),
                    float(d.y()) / float(std::max(height(), 1)));
    update();
}

void TPreviewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Worked out before FDragButton is reset, as it depends on the button that began the press.
    const bool click =
        FDragButton == Qt::LeftButton && event->button() == Qt::LeftButton && !FDragged;
    FDragButton = Qt::NoButton;
    if (!click)
        return;
    const TPreviewHit hit = HitAt(event->position().toPoint());
    // A separate string keeps a handler's failure out of FGlError, which paintGL would draw over
    // the scene.
    std::string error;
    Guard(error, [&] {
        if (hit.Kind == hkMesh && OnMeshClick)
            OnMeshClick(this, hit.Index);
        else if (hit.Kind == hkJoint && OnJointClick)
            OnJointClick(this, hit.Index);
    });
}

void TPreviewWidget::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120, so two notches give 0.9 squared, 0.81; finer wheels yield
    // fractional steps.
    const float steps = float(event->angleDelta().y()) / 120.0f;
    FCamera.Zoom(std::pow(0.9f, steps));
    update();
}

void TPreviewWidget::keyPressEvent(QKeyEvent* event)
{
    const bool pan = event->modifiers() & Qt::ShiftModifier;
    auto turn = [&](float right, float up) {
        if (pan)
            FCamera.Pan(right * PanPerKey, up * PanPerKey);
        else
            FCamera.Orbit(-right * OrbitPerKey, up * OrbitPerKey);
    };
    switch (event->key()) {
    case Qt::Key_Left: turn(-1, 0); break;
    case Qt::Key_Right: turn(1, 0); break;
    case Qt::Key_Up: turn(0, 1); break;
    case Qt::Key_Down: turn(0, -1); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: FCamera.Zoom(ZoomPerKey); break;
    case Qt::Key_Minus: FCamera.Zoom(1.0f / ZoomPerKey); break;
    case Qt::Key_Home: Fit(); break;
    // Left to the base class, so that keys not used here can go on to the parent widget.
    default: QOpenGLWidget::keyPressEvent(event); return;
    }
    update();
}

// ---- The tool window ----

bool PreviewWidgetSupported()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    // Nor where no OpenGL context can be made (no driver, or one that cannot load for want
    // of memory): the window holding the widget would fail at its first flush.
    QOpenGLContext probe;
    return probe.create();
}

void RefuseRendererBeyondMemory()
{
    // Mesa's software renderer takes about 290 MB of address space to start (its compiler,
    // a thread and stack per core, the frame buffers), measured with a small model; reserved
    // and handed back untouched, so it costs no memory. The volatile keeps the pair.
    constexpr std::size_t RendererBytes = std::size_t(384) << 20;
    // Throws std::bad_alloc to the caller when 384 MB cannot be had in one piece.
    void* volatile room = ::operator new(RendererBytes);
    ::operator delete(room);
}

TPreviewDock::TPreviewDock(QWidget* parent) : QDockWidget(QString::fromUtf8("3Dプレビュー"), parent)
{
    setObjectName(QStringLiteral("PreviewDock"));
    toggleViewAction()->setText(QString::fromUtf8("3Dプレビュー(&3)"));
    FBody = new QWidget(this);
    auto* layout = new QVBoxLayout(FBody);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(FBody);
    auto toggle = [&](const char* caption, bool on) {
        QAction* action = bar->addAction(QString::fromUtf8(caption));
        action->setCheckable(true);
        action->setChecked(on);
        // Connected after setChecked, so setting the initial state does not call ApplyToggles
        // while the other actions are still unset.
        connect(action, &QAction::toggled, this, [this] { ApplyToggles(); });
        return action;
    };
    const TPreviewOptions defaults;
    acMeshes = toggle("メッシュ(&M)", defaults.Meshes);
    acSkeleton = toggle("スケルトン(&S)", defaults.Skeleton);
    acWireframe = toggle("ワイヤーフレーム(&W)", defaults.Wireframe);
    acCulling = toggle("裏面カリング(&C)", defaults.CullBackFaces);
    layout->addWidget(bar);
    setWidget(FBody);
    resize(520, 420);
}

void TPreviewDock::AddPreview()
{
    // Either the preview or the note is already there, so a second call adds nothing.
    if (FPreview || FBody->findChild<QLabel*>())
        return;
    auto* layout = static_cast<QVBoxLayout*>(FBody->layout());
    // Qt cannot show a QOpenGLWidget on every platform, and fails hard when one merely
    // exists in a window there.
    if (PreviewWidgetSupported()) {
        FPreview = new TPreviewWidget(FBody);
        layout->addWidget(FPreview, 1);
        // The toggles may have changed before the preview existed, when ApplyToggles had nothing
        // to pass them to.
        ApplyToggles();
    } else {
        auto* note = new QLabel(QString::fromUtf8(UnsupportedText), FBody);
        note->setAlignment(Qt::AlignCenter);
        note->setMinimumSize(160, 120);
        layout->addWidget(note, 1);
    }
}

void TPreviewDock::ApplyToggles()
{
    if (!FPreview)
        return;
    // Starts from the current options so that Grid, which has no toggle, keeps its value.
    TPreviewOptions options = FPreview->Options();
    options.Meshes = acMeshes->isChecked();
    options.Skeleton = acSkeleton->isChecked();
    options.Wireframe = acWireframe->isChecked();
    options.CullBackFaces = acCulling->isChecked();
    FPreview->SetOptions(options);
}

void TPreviewDock::LoadFromIni(const TIniFile& ini)
{
    // The present state is passed as the default, and any nonzero number switches the toggle on. A
    // changed state reaches the preview through the toggled signal.
    acMeshes->setChecked(ini.ReadInteger(Section, "meshes", acMeshes->isChecked()) != 0);
    acSkeleton->setChecked(ini.ReadInteger(Section, "skeleton", acSkeleton->isChecked()) != 0);
    acWireframe->setChecked(ini.ReadInteger(Section, "wireframe", acWireframe->isChecked()) != 0);
    acCulling->setChecked(ini.ReadInteger(Section, "culling", acCulling->isChecked()) != 0);
}

void TPreviewDock::SaveToIni(TIniFile& ini) const
{
    ini.WriteInteger(Section, "meshes", acMeshes->isChecked());
    ini.WriteInteger(Section, "skeleton", acSkeleton->isChecked());
    ini.WriteInteger(Section, "wireframe", acWireframe->isChecked());
    ini.WriteInteger(Section, "culling", acCulling->isChecked());
}
