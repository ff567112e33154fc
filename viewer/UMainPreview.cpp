// 表示 > 3Dプレビュー: the preview follows the open model and both trees, and a click in it
// selects in them.
#include "UMain.h"

#include "BoneTreeModel.h"
#include "ChunkTreeModel.h"
#include "IniFile.h"
#include "OpenModel.h"
#include "PreviewScene.h"
#include "PreviewWidget.h"
#include "Scene.h"
#include "ToolDock.h"
#include "zeltmdlib.h"

#include <QAction>
#include <QMenu>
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
        if (open && !FPreviewScene && FModelOpen)
            ShowInPreview();
    };
}

TPreviewDock* TForm1::MakePreviewDock()
{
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
    FPreviewScene = std::make_unique<TPreviewScene>(PreviewSceneOf(FModel->Scene()));
    preview->SetScene(FPreviewScene.get());
    HighlightInPreview(tvChunkList->currentIndex());
    if (const TBoneNode* node = FBoneModel->NodeAt(tvBone->currentIndex()))
        preview->HighlightJointKey(node->XFormObject);
}

void TForm1::HighlightInPreview(const QModelIndex& chunkNode)
{
    TPreviewWidget* preview = Preview();
    if (!preview || !FPreviewScene)
        return;
    std::vector<const TTmdChunk*> path;
    for (QModelIndex i = chunkNode; i.isValid(); i = i.parent())
        path.push_back(FChunkModel->ChunkAt(i));
    preview->HighlightChunkPath(path);
}

void TForm1::PreviewMeshClick(int mesh)
{
    if (!FPreviewScene || mesh < 0 || std::size_t(mesh) >= FPreviewScene->Meshes.size())
        return;
    const QModelIndex node =
        FChunkModel->IndexOf(FPreviewScene->Meshes[std::size_t(mesh)].Geometry);
    if (!node.isValid())
        return;
    tvChunkList->scrollTo(node);
    tvChunkList->setCurrentIndex(node);
}

void TForm1::PreviewJointClick(int joint)
{
    if (!FPreviewScene || joint < 0 || std::size_t(joint) >= FPreviewScene->Joints.size())
        return;
    const QModelIndex node =
        FBoneModel->IndexOfObject(FPreviewScene->Joints[std::size_t(joint)].Key);
    if (!node.isValid())
        return;
    tvBone->scrollTo(node);
    tvBone->setCurrentIndex(node);
}
