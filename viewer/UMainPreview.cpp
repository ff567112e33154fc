// 表示 > 3Dプレビュー: the preview follows the open model and both trees, and a click in it
// selects in them. Its scene is built off the window's thread and drawn once the window has
// painted the open model, so the trees never wait for the preview.
#include "UMain.h"

#include "BoneTreeModel.h"
#include "ChunkTreeModel.h"
#include "IniFile.h"
#include "OpenModel.h"
#include "PaintWatch.h"
#include "PreviewBuild.h"
#include "PreviewScene.h"
#include "PreviewWidget.h"
#include "ProblemsView.h"
#include "ToolDock.h"
#include "zeltmdlib.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QTreeView>

void TForm1::CreatePreview()
{
    miPreview = FViewMenu->addAction(QString::fromUtf8("3Dプレビュー(&3)"));
    FPreviewDock =
        new TToolDock(*this, miPreview, Qt::RightDockWidgetArea, {TPreviewDock::Section, "visible"},
                      [this](const std::function<void()>& action) { Guarded(action); });
    // A window of its own beside the main window, made when first shown.
    FPreviewDock->SetOwnWindow(QSize(520, 420));
    FPreviewDock->MakeDock = [this] { return MakePreviewDock(); };
    FPreviewDock->OnToggled = [this](bool open) {
        if (open && FModelOpen && !FPreviewScene && !FPreviewWaiting && !FPreviewBuilder->Pending())
            ShowInPreview();
    };
    FPreviewBuilder = std::make_unique<TPreviewBuilder>(
        [this](std::shared_ptr<TPreviewBuilt> built, std::exception_ptr error) {
            Guarded([&] { PreviewBuilt(std::move(built), error); });
        });
    new TPaintWatch(tvChunkList->viewport(), [this] { WindowPainted(); });
}

void TForm1::WindowPainted()
{
    if (FPainted)
        return;
    FPainted = true;
    // Posted, so that it runs once this paint is on the screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Guarded([this] {
                if (miPreview->isChecked() && !dkPreview) {
                    // Left open by the last session: opened now.
                    {
                        const QSignalBlocker quiet(miPreview);
                        miPreview->setChecked(false);
                    }
                    miPreview->setChecked(true);
                }
                if (FPreviewWaiting) {
                    ShowBuiltScene(std::move(FPreviewWaiting));
                    FProblems->Refresh();
                }
            });
        },
        Qt::QueuedConnection);
}

TPreviewDock* TForm1::MakePreviewDock()
{
    RefuseRendererBeyondMemory();
    dkPreview = new TPreviewDock(this);
    addDockWidget(Qt::RightDockWidgetArea, dkPreview);
    dkPreview->setFloating(true);
    dkPreview->LoadFromIni(TIniFile(FSettingsFile));
    dkPreview->AddPreview();  // floating already, so the main window stays as it is
    if (TPreviewWidget* preview = Preview()) {
        preview->OnMeshClick = [this](TPreviewWidget*, int mesh) {
            Guarded([&] { PreviewMeshClick(mesh); });
        };
        preview->OnJointClick = [this](TPreviewWidget*, int joint) {
            Guarded([&] { PreviewJointClick(joint); });
        };
    }
    return dkPreview;
}

TPreviewWidget* TForm1::Preview() const
{
    return dkPreview ? dkPreview->Preview() : nullptr;
}

void TForm1::ClearPreview()
{
    if (FPreviewBuilder)
        FPreviewBuilder->Cancel();
    FPreviewWaiting.reset();
    if (TPreviewWidget* preview = Preview())
        preview->SetScene(nullptr);
    FPreviewScene.reset();
}

void TForm1::ShowInPreview()
{
    ClearPreview();
    TPreviewWidget* preview = Preview();
    if (!preview || dkPreview->isHidden())
        return;  // built when the preview is shown
    // The scene that an export or the check built already is the preview's too.
    if (std::shared_ptr<const TScene> scene = FModel->BuiltScene()) {
        PreviewBuilt(TPreviewBuilt::Of(FModel->Share(), std::move(scene)), nullptr);
        return;
    }
    preview->SetLoading();
    FPreviewBuilder->Start(FModel->Share(), FModel->SceneSource());
}

void TForm1::PreviewBuilt(std::shared_ptr<TPreviewBuilt> built, std::exception_ptr error)
{
    if (error) {
        if (TPreviewWidget* preview = Preview())
            preview->SetScene(nullptr);
        std::rethrow_exception(error);
    }
    // The trees first: a frame of millions of triangles would hold up their paint, and so
    // would the check of the problems list, which waited for this scene.
    if (!FPainted && isVisible() && !isMinimized()) {
        FPreviewWaiting = std::move(built);
    } else {
        ShowBuiltScene(std::move(built));
        FProblems->Refresh();
    }
}

void TForm1::ShowBuiltScene(std::shared_ptr<TPreviewBuilt> built)
{
    TPreviewWidget* preview = Preview();
    if (!preview)
        return;
    FPreviewScene = std::move(built);
    preview->SetScene(&FPreviewScene->View, std::move(FPreviewScene->Prepared));
    HighlightInPreview(tvChunkList->currentIndex());
    if (const TBoneNode* node = FBoneModel->NodeAt(tvBone->currentIndex()))
        preview->HighlightJointKey(node->XFormObject);
}

void TForm1::HighlightInPreview(const QModelIndex& chunkNode)
{
    TPreviewWidget* preview = Preview();
    if (!preview || !FPreviewScene)
        return;
    // Collected from the selected chunk upwards: the first entry is the chunk itself, the last its
    // top-level ancestor. An invalid index gives an empty path, which is still passed on.
    std::vector<const TTmdChunk*> path;
    for (QModelIndex i = chunkNode; i.isValid(); i = i.parent())
        path.push_back(FChunkModel->ChunkAt(i));
    preview->HighlightChunkPath(path);
}

void TForm1::PreviewMeshClick(int mesh)
{
    if (!FPreviewScene || mesh < 0 || std::size_t(mesh) >= FPreviewScene->View.Meshes.size())
        return;
    const QModelIndex node =
        FChunkModel->IndexOf(FPreviewScene->View.Meshes[std::size_t(mesh)].Geometry);
    if (!node.isValid())
        return;
    tvChunkList->scrollTo(node);
    tvChunkList->setCurrentIndex(node);
}

void TForm1::PreviewJointClick(int joint)
{
    if (!FPreviewScene || joint < 0 || std::size_t(joint) >= FPreviewScene->View.Joints.size())
        return;
    const QModelIndex node =
        FBoneModel->IndexOfObject(FPreviewScene->View.Joints[std::size_t(joint)].Key);
    if (!node.isValid())
        return;
    tvBone->scrollTo(node);
    tvBone->setCurrentIndex(node);
}
