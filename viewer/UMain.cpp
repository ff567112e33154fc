/*
 * Builds the main window and carries a file from the user's choice to the views. The constructor
 * makes the controls and reads the settings; the destructor writes them back and then empties the
 * views before the model goes. The open dialog, the recent list and a drop end in OpenFile, which
 * drops the old nodes, loads into the one TOpenModel and rebuilds both trees. A new current node
 * then fills the text box beside its tree and is passed on to the preview, and a chunk also goes
 * to the hex view. These user actions run inside Guarded, so an error ends in a message box.
 */
#include "UMain.h"

#include "BoneInspector.h"
#include "BoneTree.h"
#include "BoneTreeModel.h"
#include "ByteTools.h"
#include "ChunkIndex.h"
#include "ChunkInspector.h"
#include "ChunkTreeModel.h"
#include "Errors.h"
#include "Files.h"
#include "Format.h"
#include "IniFile.h"
#include "LocalPaths.h"
#include "OrnBinEditor.h"
#include "OpenModel.h"
#include "OrnMessageBox.h"
#include "PreviewBuild.h"
#include "PreviewScene.h"
#include "PreviewWidget.h"
#include "ProblemsView.h"
#include "RecentMenu.h"
#include "ShownBytes.h"
#include "TmdChunk.h"
#include "ToolDock.h"
#include "TreeViews.h"
#include "ViewerApplication.h"
#include "zeltmdlib.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeView>
#include <QUrl>

namespace {

// The families are tried in order, so a later one stands in where an earlier one is not installed.
// The size is in pixels, which keeps the text in step with the pixel rectangles of PlaceControls.
QFont DesignedFont(const QStringList& families, int pixelHeight)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    return font;
}

void SetupTextBox(QPlainTextEdit* box)
{
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    // Files dropped here open in the window rather than pasting their names.
    box->setAcceptDrops(false);
    // The viewport covers the text area and takes drag events itself, so it must refuse them too
    // before they can reach the window's dragEnterEvent.
    box->viewport()->setAcceptDrops(false);
}

const char* const OpenFilter = "3D関連ファイル (*TMD; *.PRT)";
const char* const OpenPatterns[] = {"*.TMD", "*.PRT"};
const char* const OpenInitialName = "*.TMD;*.PRT";

}  // namespace

// ---- TForm1 ----

std::function<void(QWidget*, const QString&)> TForm1::ShowErrorBox = [](QWidget* owner,
                                                                        const QString& message) {
    ShowTextBox(owner, QMessageBox::Critical, QCoreApplication::applicationName(), message,
                QMessageBox::Ok);
};

std::function<bool(QFileDialog&)> TForm1::RunOpenDialog = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
};

std::string TForm1::DefaultExeName()
{
    return ApplicationExeName();
}

QFont TForm1::WindowFont()
{
    return DesignedFont({"ＭＳ Ｐゴシック", "IPAPGothic"}, 12);
}

QFont TForm1::BoneTextFont()
{
    QFont font = DesignedFont({"ＭＳ ゴシック", "IPAGothic"}, 13);
    font.setFixedPitch(true);
    return font;
}

QFont TForm1::HexFont()
{
    // The hex view stands the system's fixed font in for this raster font.
    QFont font(QStringLiteral("FixedSys"));
    font.setPixelSize(19);
    return font;
}

TForm1::TForm1(std::string settingsFile, QWidget* parent)
    : QMainWindow(parent), FSettingsFile(std::move(settingsFile)),
      FModel(std::make_unique<TOpenModel>())
{
    // Outside Guarded: without its controls the window cannot work, so an error here leaves the
    // constructor. An error while reading the settings is merely shown, and the window opens with
    // what it has. FModel already exists, as CreateControls hands out references to it.
    CreateControls();
    // FormCreate
    Guarded([this] {
        setWindowTitle(QString::fromUtf8(Title));
        LoadSettings();
    });
}

TForm1::~TForm1()
{
    // FormDestroy
    Guarded([this] { SaveSettings(); });
    // The settings are saved before this point because SaveSettings still asks the docks, the
    // recent list and the byte tools for their state.
    ClearPreview();
    delete FByteTools;  // before the hex view, whose handlers it set
    FByteTools = nullptr;
    // No node may outlive the chunks it refers to.
    FChunkModel->Clear();
    FBoneModel->Clear();
    FModel.reset();
}

const std::string& TForm1::FileName() const
{
    return FModel->FileName();
}

TTmd& TForm1::Tmd() const
{
    return FModel->Tmd();
}

// The parts are made in their designed order: the menus first, then the client area's
// controls (txtBone, edHex, the trees, txtChunk), then what is added around them.
void TForm1::CreateControls()
{
    // Set before the children are made, which inherit it; txtBone and edHex then replace it with
    // fonts of their own.
    setFont(WindowFont());
    setAcceptDrops(true);
    CreateMenus();

    // ApplyAnchors uses both trees, which do not exist yet. The client area is given its size in
    // PlaceControls, after they are made.
    FClient = new TClientArea(this, [this] { ApplyAnchors(); });
    FClient->setAutoFillBackground(true);
    QPalette face = FClient->palette();
    // The automatic background is painted with the Window role, so the button colour has to be
    // stored under that role to show.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    FClient->setPalette(face);
    setCentralWidget(FClient);

    txtBone = new QPlainTextEdit(FClient);
    SetupTextBox(txtBone);
    txtBone->setFont(BoneTextFont());
    CreateHexView();
    CreateTrees();
    txtChunk = new QPlainTextEdit(FClient);
    SetupTextBox(txtChunk);

    FShown = std::make_unique<TShownBytes>(*FModel, *edHex);
    // The tools receive references to the model and the shown bytes, so these two objects must
    // stay the same ones while the tools live. That is why OpenFile loads into the existing
    // TOpenModel instead of making a new one.
    const TToolTarget target{
        *FModel, *FShown, *this,
        [this](const TTmdChunk& chunk, std::int64_t offset) { SelectChunk(chunk, offset); },
        [this](const std::function<void()>& action) { Guarded(action); }};
    FByteTools = new TByteTools(target, miFile, N2, FEditMenu, FViewMenu);
    AddExportMenu();
    AddImportMenu();
    PlaceControls();
    CreatePreview();
    FProblems = new TProblemsView(target, FViewMenu);  // its item after the others of 表示
    AddEditedMenus();
    // The cast gives null under a plain QApplication; the window then works without this notice.
    if (auto* app = qobject_cast<TViewerApplication*>(QCoreApplication::instance()))
        connect(app, &TViewerApplication::AllocationFailed, this, [this] { OutOfMemory(); });
}

void TForm1::CreateMenus()
{
    mmMain = menuBar();
    miFile = mmMain->addMenu(QString::fromUtf8("ファイル(&F)"));
    miOpen = miFile->addAction(QString::fromUtf8("開く(&O)"));
    FEditMenu = mmMain->addMenu(QString::fromUtf8("編集(&E)"));
    FViewMenu = mmMain->addMenu(QString::fromUtf8("表示(&V)"));

    miRecent = miFile->addMenu(QString::fromUtf8("履歴(&R)"));
    miRecent->menuAction()->setVisible(false);
    N2 = miFile->addSeparator();
    miExit = miFile->addAction(QString::fromUtf8("終了(&X)"));

    RecentMenu1 = new TRecentMenu(this);
    RecentMenu1->SetParent(miRecent);
    RecentMenu1->SetOnClick([this](TRecentMenu* sender, const std::string& fileName) {
        RecentMenu1Click(sender, fileName);
    });

    connect(miOpen, &QAction::triggered, this, [this] { miOpenClick(); });
    connect(miExit, &QAction::triggered, this, [this] { miExitClick(); });
}

void TForm1::CreateHexView()
{
    edHex = new TOrnBinEditor(FClient);
    edHex->SetHideByteView(false);
    edHex->SetHideOffsetHeader(false);
    edHex->SetCaretColor(clWhite);
    edHex->SetCharCode(ccASCII);
    edHex->SetAddressColor(clOrnAddress);
    edHex->SetAddressBGColor(clWhite);
    edHex->SetCurrentLineColor(clMaroon);
    edHex->SetCurrentLineBGColor(clWhite);
    edHex->SetSelectColor(clBlack);
    edHex->SetSelectBGColor(clOrnSelectBG);
    edHex->SetColumnBytes(cb1byte);
    edHex->SetSaveBackup(false);
    edHex->SetSaveBackupCount(10);
    edHex->SetReadOnlyMode(false);
    edHex->SetInsertMode(false);
    edHex->SetViewUnderLine(false);
    edHex->SetUnderLineColor(clBlue);
    edHex->SetColor(clWhite);
    edHex->SetFontColor(clBlack);
    edHex->setFont(HexFont());  // the column widths and row heights follow from it
}

void TForm1::CreateTrees()
{
    tvChunkList = new QTreeView(FClient);
    SetupTree(tvChunkList);
    FChunkModel = new TChunkTreeModel(this);
    // setModel gives the view a new selection model. FollowTreeContents and the selection
    // connections below attach to the model and selection model in place, so they must come after
    // it.
    tvChunkList->setModel(FChunkModel);
    FollowTreeContents(tvChunkList);

    tvBone = new QTreeView(FClient);
    SetupTree(tvBone);
    FBoneModel = new TBoneTreeModel(this);
    tvBone->setModel(FBoneModel);
    FollowTreeContents(tvBone);

    // The current node is the selected one, and the inspector shows it.
    connect(tvChunkList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Selects first, so that the highlight is already on the node when the inspector
                // fills. SelectCurrent does nothing for an invalid index or a node that is
                // selected already.
                SelectCurrent(tvChunkList, current);
                tvChunkListChange(current);
            });
    connect(tvBone->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                SelectCurrent(tvBone, current);
                tvBoneChange(current);
            });
    for (QTreeView* tree : {tvChunkList, tvBone})
        KeepANodeSelected(tree, this);
}

void TForm1::PlaceControls()
{
    // The rectangles belong to the design size of 855 by 594 that FLayout was constructed with.
    // The chunk tree ends at x = 217 and the controls to its right begin at 220, a gap of 3; edHex
    // ends at 220 + 631 = 851. Changing the design size means revising these numbers with it.
    FLayout.Add(tvChunkList, QRect(0, 0, 217, 594), akLeft | akTop | akBottom);
    FLayout.Add(edHex, QRect(220, 0, 631, 285), akLeft | akTop | akRight);
    FLayout.Add(tvBone, QRect(220, 288, 345, 303), akLeft | akTop | akBottom);
    FLayout.Add(txtChunk, QRect(568, 288, 283, 165), akLeft | akTop | akRight);
    FLayout.Add(txtBone, QRect(568, 456, 283, 135), akLeft | akTop | akRight | akBottom);

    // Tab order: txtBone, edHex, tvChunkList, tvBone, txtChunk.
    setTabOrder(txtBone, edHex);
    // Each call puts its second widget right after its first, so the pairs must be chained from
    // front to back.
    setTabOrder(edHex, tvChunkList);
    setTabOrder(tvChunkList, tvBone);
    setTabOrder(tvBone, txtChunk);
    txtBone->setFocus();

    FClient->resize(DesignClientWidth, DesignClientHeight);
    // The menu bar takes its height out of the window, so it is added to leave the client area its
    // full 594 pixels.
    resize(DesignClientWidth, DesignClientHeight + mmMain->sizeHint().height());
    move(192, 115);
}

QFileDialog* TForm1::OpenDialog()
{
    if (!od) {
        // Assigned before SetupOpenDialog runs, which works on od. The window is its parent and
        // deletes it.
        od = new QFileDialog(this);
        SetupOpenDialog();
    }
    return od;
}

void TForm1::SetupOpenDialog()
{
    // Qt's own dialog, so that the patterns match in any letter case everywhere.
    od->setOption(QFileDialog::DontUseNativeDialog);
    // AnyFile also lets through a typed name that does not exist; OpenFile returns quietly for
    // such a name.
    od->setFileMode(QFileDialog::AnyFile);
    od->setAcceptMode(QFileDialog::AcceptOpen);
    od->setNameFilter(QString::fromUtf8(OpenFilter));
    od->selectFile(QString::fromUtf8(OpenInitialName));
    // The description is shown as designed; the patterns are set on the file list itself,
    // whose matching ignores letter case.
    auto applyPatterns = [this] {
        // The file list's model is a child of Qt's own dialog; a native dialog would have none to
        // find, hence the option set above.
        if (auto* files = od->findChild<QFileSystemModel*>()) {
            QStringList patterns;
            for (const char* p : OpenPatterns)
                patterns << QString::fromLatin1(p);
            files->setNameFilters(patterns);
        }
    };
    applyPatterns();
    // Queued, so that the patterns are set after the dialog has finished handling the new filter
    // and put that filter's own patterns on the list.
    connect(od, &QFileDialog::filterSelected, this, applyPatterns, Qt::QueuedConnection);
}

void TForm1::ApplyAnchors()
{
    FLayout.Apply(FClient->size());
    // FitTreeColumn makes the column at least as wide as the viewport, so a tree that has grown
    // needs fitting again.
    for (QTreeView* tree : {tvChunkList, tvBone})
        FitTreeColumn(tree);
}

// Qt does not support exceptions that leave a slot or event handler, so they end here. Calls may
// nest: the inner one shows its error and returns normally, and the outer action carries on as if
// nothing was raised. Code that must undo something on failure therefore needs its own catch
// inside the action, as OpenFile has.
void TForm1::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromStdString(ErrorText(e)));
    } catch (...) {
        // Reached by thrown objects that do not derive from std::exception and so carry no text to
        // show.
        ShowErrorBox(this, QStringLiteral("Unknown error"));
    }
}

void TForm1::LoadSettings()
{
    {
        const TIniFile ini(FSettingsFile);
        // The current coordinate is the default, so without a stored value the window stays where
        // PlaceControls put it, at 192, 115. The two moves are independent: one stored key is
        // enough to change its own axis.
        move(ini.ReadInteger("app", "left", x()), y());
        move(x(), ini.ReadInteger("app", "top", y()));
        {
            // A preview left open comes after the window's first paint (WindowPainted).
            const QSignalBlocker later(miPreview);
            FPreviewDock->LoadSettings(ini);
        }
    }
    RecentMenu1->LoadFromIni(FSettingsFile, "files");
    FByteTools->LoadSettings(FSettingsFile);
    FProblems->LoadSettings(FSettingsFile);
}

void TForm1::SaveSettings()
{
    ForceFileFolder(FSettingsFile);  // the user's configuration folder may not exist yet
    {
        // One object for every section: the file is written once per exit.
        TIniFile ini(FSettingsFile);
        ini.WriteInteger("app", "left", x());
        ini.WriteInteger("app", "top", y());
        FPreviewDock->SaveSettings(ini);
        // Null until the preview is first shown, in which case there is no tool window to save.
        if (dkPreview)
            dkPreview->SaveToIni(ini);
        RecentMenu1->SaveToIni(ini, "files");
        FByteTools->SaveSettings(ini);
        FProblems->SaveSettings(ini);
        ini.UpdateFile();
    }
    // Comes after UpdateFile, so the settings are on disk before a box waits for the user. If
    // writing fails, the exception skips this loop and the destructor's Guarded reports that error
    // instead.
    for (const std::string& fileName : RecentMenu1->Files())
        if (!TRecentMenu::CanBeStored(fileName))
            ShowErrorBox(this,
                         QString::fromUtf8("ファイル名 %1 は改行を含むので履歴に保存できません")
                             .arg(FromLocalPath(fileName)));
}

void TForm1::miOpenClick()
{
    Guarded([this] {
        if (!RunOpenDialog(*OpenDialog()))
            return;
        const QStringList chosen = od->selectedFiles();
        if (chosen.isEmpty())
            return;
        // The next Open starts in this file's folder with its name filled in.
        od->setDirectory(QFileInfo(chosen.first()).absolutePath());
        od->selectFile(chosen.first());
        OpenFile(ToLocalPath(chosen.first()));
    });
}

void TForm1::miExitClick()
{
    // Settings are not saved here; the destructor does that, so the window must still be destroyed
    // after the event loop ends.
    QCoreApplication::quit();
}

void TForm1::RecentMenu1Click(TRecentMenu*, const std::string& fileName)
{
    Guarded([&] { OpenFile(fileName); });
}

// Order matters: the views let go of the old chunks before Load replaces them, and the caption
// changes after both trees are built, so a failed open keeps the old caption. Errors are passed on
// after the clean-up, and callers wrap the call in Guarded.
void TForm1::OpenFile(const std::string& fileName)
{
    // A file that is gone changes nothing: the open model, the views and the recent list stay as
    // they are.
    if (!FileExists(fileName))
        return;
    // Until the tree has been painted again, a finished preview scene is to wait in
    // FPreviewWaiting.
    FPainted = false;
    FProblems->FileChanged();
    try {
        // Added before the load, so a file that fails to load is in the recent list as well.
        RecentMenu1->AddFile(fileName);
        DropModel();
        FByteTools->ChunksDropped();
        FModel->Load(fileName);
        ShowModel();
        // For a file named A.TMD the caption reads "Velmaro 1.0 - [A.TMD]".
        const std::string caption =
            Format("%s - [%s]", {std::string_view(Title), ExtractFileName(fileName)});
        setWindowTitle(FromLocalPath(caption));
    } catch (...) {
        // Whatever failed (running out of memory included), the window is left as a failed
        // load leaves it.
        DropModel();
        FModel->Unload();
        throw;
    }
    // Outside the try block: an error raised here reaches the caller but leaves the loaded model
    // and its trees in place.
    FByteTools->FileOpened();
}

void TForm1::DropModel()
{
    FModelOpen = false;
    ClearPreview();
    FChunkModel->Clear();
    FBoneModel->Clear();
    // Needed here because tvChunkListChange returns for a missing node before it touches the box,
    // so the old chunk's lines would stay.
    txtChunk->clear();
    txtBone->clear();
}

void TForm1::ShowModel()
{
    FChunkModel->Build(FModel->Tmd().Chunks());
    // A model without chunks has no first row to expand. Just the first root is opened; its
    // descendants stay collapsed.
    if (FChunkModel->rowCount() > 0)
        tvChunkList->expand(FChunkModel->index(0, 0));
    BuildBoneTree();
    // Set once both trees are built, so an exception from either leaves it false, as DropModel set
    // it.
    FModelOpen = true;
    ShowInPreview();
}

void TForm1::OutOfMemory()
{
    Guarded([this] {
        FProblems->FileChanged();
        DropModel();
        FByteTools->ChunksDropped();
        // No file is open any more, so the problems list checks none.
        FModel->Close();
        // The exception object is made for its text alone and is not thrown.
        ShowErrorBox(this, QString::fromStdString(EOutOfMemory().Message()));
    });
}

void TForm1::BuildBoneTree()
{
    // The leading :: picks the free function; without it the name would mean this method, which
    // takes no argument.
    FBoneModel->SetTree(::BuildBoneTree(FModel->Tmd()));
    if (FBoneModel->rowCount() > 0)
        tvBone->expand(FBoneModel->index(0, 0));
}

void TForm1::ShowLines(QPlainTextEdit* box, const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines and not after the last: "a" and "b" give "a\nb", and an
        // empty list empties the box.
        if (i)
            text += '\n';
        text += lines[i];
    }
    box->setPlainText(QString::fromStdString(text));
}

void TForm1::tvChunkListChange(const QModelIndex& node)
{
    Guarded([&] {
        TTmdChunk* chunk = FChunkModel->ChunkAt(node);
        if (!chunk)
            return;
        HighlightInPreview(node);
        std::vector<std::string> lines = ChunkHeaderLines(*chunk);
        // Shown before the payload is decoded, so if ShowChunk or the decoding raises an error,
        // the header lines are still there to read. The second ShowLines replaces them with the
        // same lines plus the decoded ones.
        ShowLines(txtChunk, lines);
        FByteTools->ShowChunk(*chunk);
        AppendChunkDecodedLines(*chunk, lines);
        ShowLines(txtChunk, lines);
    });
}

QModelIndex TForm1::ChunkNode(const TTmdChunk& chunk) const
{
    // The chunk index, when built, finds the node without a walk over every chunk.
    if (FModel->HasIndex()) {
        const TChunkIndex& index = FModel->Index();
        const std::int32_t span = index.Find(chunk.HeaderOffset());
        // Find goes by header offset, so the address is compared to make sure the span is this
        // very chunk. On a mismatch the tree model is searched instead.
        if (span >= 0 && index.Spans()[std::size_t(span)].Chunk == &chunk) {
            QModelIndex node;
            // Walks down from the invisible root, one row per level: a path of 0, 2 ends at the
            // third child of the first root.
            for (const int row : index.PathOf(span))
                node = FChunkModel->index(row, 0, node);
            return node;
        }
    }
    return FChunkModel->IndexOf(&chunk);
}

void TForm1::SelectChunk(const TTmdChunk& chunk, std::int64_t offset)
{
    const QModelIndex node = ChunkNode(chunk);
    if (!node.isValid())
        return;
    // Expanded from the top down, one level at a time.
    std::vector<QModelIndex> ancestors;
    // Climbing yields the nearest parent first, so the list is walked backwards below to open the
    // outermost one first.
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        ancestors.push_back(p);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        tvChunkList->expand(*it);
    tvChunkList->setCurrentIndex(node);  // shows the chunk as a click on it does
    tvChunkList->scrollTo(node);
    // Must follow setCurrentIndex, whose change signal has by now run tvChunkListChange and passed
    // the chunk to the byte tools. If the node was current already, no signal comes and this call
    // alone moves the caret.
    FByteTools->ShowFileOffset(offset);
}

void TForm1::tvBoneChange(const QModelIndex& node)
{
    Guarded([&] {
        // Cleared before the lookup, so an invalid node leaves an empty box rather than the
        // previous bone's lines.
        txtBone->clear();
        const TBoneNode* bone = FBoneModel->NodeAt(node);
        // The preview widget may not have been made yet, and its scene may still be missing, so
        // both are checked. Without a bone the key is null.
        if (TPreviewWidget* preview = Preview(); preview && FPreviewScene)
            preview->HighlightJointKey(bone ? bone->XFormObject : nullptr);
        if (!bone)
            return;
        ShowLines(txtBone, BoneInspectorLines(*bone));
    });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // The first URL decides; a drag that starts with a web address is not accepted, and no drop
    // follows from it.
    if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::string fileName = DroppedFileName(*event->mimeData());
    if (fileName.empty())
        return;
    event->acceptProposedAction();
    Guarded([&] { OpenFile(fileName); });
}
