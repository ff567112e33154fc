#include "UMain.h"

#include "BoneInspector.h"
#include "BoneTree.h"
#include "ByteTools.h"
#include "ChunkInspector.h"
#include "ErrorText.h"
#include "Files.h"
#include "Format.h"
#include "IniFile.h"
#include "OrnBinEditor.h"
#include "OrnLayout.h"
#include "PreviewScene.h"
#include "PreviewWidget.h"
#include "ProblemsView.h"
#include "RecentMenu.h"
#include "Scene.h"
#include "ShownTree.h"
#include "Streams.h"
#include "TmdChunk.h"
#include "zeltmdlib.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <filesystem>

// ---- Tree models: the trees mirror their node tables without copying them ----
// Each model builds its new table before it resets, so a failed build (out of memory)
// leaves the model and its view as they were.

// The chunk tree, node for node. Nodes are numbered so that the children of a node have
// consecutive numbers: the table is filled breadth first, without recursion, and is
// allocated once at its final size.
class TChunkTreeModel : public QAbstractItemModel {
    // The reader refuses deeper nesting, so the tree view never lays out more levels than
    // it can (the bone tree caps its levels for the same reason).
    static_assert(TTmdChunkList::MaxDepth <= TShownTree::MaxDepth);

public:
    using QAbstractItemModel::QAbstractItemModel;

    void Clear()
    {
        beginResetModel();
        FNodes = {};
        FTopCount = 0;
        endResetModel();
    }

    void Build(const TTmdChunkList& top)
    {
        std::vector<TNode> nodes = NodesOf(top);
        beginResetModel();
        FNodes.swap(nodes);
        FTopCount = top.Count();
        endResetModel();
    }

    TTmdChunk* ChunkAt(const QModelIndex& index) const
    {
        return index.isValid() ? FNodes[index.internalId()].Chunk : nullptr;
    }

    // The node of a chunk, or none; a walk over the table, for a click.
    QModelIndex IndexOf(const TTmdChunk* chunk) const
    {
        for (std::size_t n = 0; n < FNodes.size(); ++n)
            if (FNodes[n].Chunk == chunk)
                return createIndex(FNodes[n].Row, 0, quintptr(n));
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (column != 0 || row < 0 || row >= rowCount(parent))
            return {};
        if (!parent.isValid())
            return createIndex(row, 0, quintptr(row));
        return createIndex(row, 0, quintptr(FNodes[parent.internalId()].FirstChild + row));
    }

    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        const std::int32_t p = FNodes[child.internalId()].Parent;
        if (p < 0)
            return {};
        return createIndex(FNodes[std::size_t(p)].Row, 0, quintptr(p));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (!parent.isValid())
            return FTopCount;
        if (parent.column() != 0)
            return 0;
        return FNodes[parent.internalId()].Chunk->Children().Count();
    }

    int columnCount(const QModelIndex& = {}) const override { return 1; }

    bool hasChildren(const QModelIndex& parent = {}) const override { return rowCount(parent) > 0; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const TTmdChunk* chunk = FNodes[index.internalId()].Chunk;
        return QString::fromStdString(GetChunkName(std::int32_t(chunk->Id())));
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    struct TNode {
        TTmdChunk* Chunk;          // not owned
        std::int32_t Parent;       // node number, -1 at the top level
        std::int32_t Row;          // position among its siblings
        std::int32_t FirstChild;   // node number of its first child, -1 without children
    };

    static std::size_t CountChunks(const TTmdChunkList& top)
    {
        std::size_t count = 0;
        std::vector<const TTmdChunkList*> pending{&top};
        while (!pending.empty()) {
            const TTmdChunkList* list = pending.back();
            pending.pop_back();
            count += std::size_t(list->Count());
            for (const auto& chunk : *list)
                if (chunk->Children().Count() > 0)
                    pending.push_back(&chunk->Children());
        }
        return count;
    }

    static std::vector<TNode> NodesOf(const TTmdChunkList& top)
    {
        std::vector<TNode> nodes;
        nodes.reserve(CountChunks(top));
        for (std::int32_t row = 0; row < top.Count(); ++row)
            nodes.push_back({top.Items(row), -1, row, -1});
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const TTmdChunkList& children = nodes[n].Chunk->Children();
            if (children.Count() == 0)
                continue;
            nodes[n].FirstChild = std::int32_t(nodes.size());
            std::int32_t row = 0;
            for (const auto& child : children)
                nodes.push_back({child.get(), std::int32_t(n), row++, -1});
        }
        return nodes;
    }

    std::vector<TNode> FNodes;
    int FTopCount = 0;
};

// The bone tree over the presenters' node table, its levels capped as TShownTree says.
class TBoneTreeModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    void SetTree(TBoneTree tree)
    {
        TShownTree shown(std::move(tree));
        beginResetModel();
        std::swap(FShown, shown);
        endResetModel();
    }

    void Clear() { SetTree({}); }

    // The node's bone, or nullptr for none and for a "…" node.
    const TBoneNode* NodeAt(const QModelIndex& index) const
    {
        return index.isValid() ? FShown.NodeOf(IdOf(index)) : nullptr;
    }

    // The node of a transform object, or none.
    QModelIndex IndexOfObject(const void* object) const
    {
        const std::vector<TBoneNode>& nodes = FShown.Tree().Nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (object && nodes[i].XFormObject == object)
                return createIndex(FShown.Row(TShownTree::TId(i)), 0, quintptr(i));
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (column != 0 || row < 0 || row >= rowCount(parent))
            return {};
        return createIndex(row, 0, quintptr(FShown.Child(IdOf(parent), row)));
    }

    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        const TShownTree::TId p = FShown.Parent(IdOf(child));
        if (p == TShownTree::None)
            return {};
        return createIndex(FShown.Row(p), 0, quintptr(p));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return FShown.RowCount(IdOf(parent));
    }

    int columnCount(const QModelIndex& = {}) const override { return 1; }

    bool hasChildren(const QModelIndex& parent = {}) const override { return rowCount(parent) > 0; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const TBoneNode* node = FShown.NodeOf(IdOf(index));
        return node ? QString::fromStdString(node->Text) : QString::fromUtf8(TShownTree::MarkerText);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    static TShownTree::TId IdOf(const QModelIndex& index)
    {
        return index.isValid() ? TShownTree::TId(index.internalId()) : TShownTree::None;
    }

    TShownTree FShown;
};

// ---- The client area: places the controls by their anchors on every resize ----

class TClientArea : public QWidget {
public:
    explicit TClientArea(TForm1* form) : QWidget(form), FForm(form) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        FForm->ApplyAnchors();
    }

private:
    TForm1* FForm;
};

// ---- Free helpers ----

QRect AnchoredRect(const QRect& designed, unsigned anchors, QSize designClient, QSize client)
{
    auto axis = [](int pos, int size, int designExtent, int extent, bool nearEdge, bool farEdge) {
        const int farDistance = designExtent - (pos + size);
        if (nearEdge && farEdge)
            return std::pair(pos, extent - farDistance - pos);
        if (farEdge)
            return std::pair(extent - farDistance - size, size);
        return std::pair(pos, size);
    };
    const auto [x, w] = axis(designed.x(), designed.width(), designClient.width(), client.width(),
                             anchors & akLeft, anchors & akRight);
    const auto [y, h] = axis(designed.y(), designed.height(), designClient.height(), client.height(),
                             anchors & akTop, anchors & akBottom);
    return QRect(x, y, std::max(w, 0), std::max(h, 0));
}

namespace {

QFont DesignedFont(const QStringList& families, int pixelHeight)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    return font;
}

QString FromLocalPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The file system's bytes of a path that Qt shows as text. Names that are not valid in
// the locale's encoding do not survive the trip through text, so a part that does not
// come back exactly is looked up among the entries of its folder by the text it shows.
std::string ToLocalPath(const QString& path)
{
    const std::string direct = QFile::encodeName(path).toStdString();
    if (QFile::decodeName(QByteArray::fromStdString(direct)) == path && !path.contains(QChar(0xFFFD)))
        return direct;
    std::string resolved = path.startsWith(QLatin1Char('/')) ? "/" : "";
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        std::string bytes = QFile::encodeName(part).toStdString();
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(resolved + bytes), ec)) {
            std::string match;
            int matches = 0;
            const std::filesystem::path folder = resolved.empty() ? "." : resolved;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                const std::string name = entry.path().filename().string();
                if (FromLocalPath(name) == part) {
                    match = name;
                    ++matches;
                }
            }
            if (matches == 1)
                bytes = match;
        }
        if (!resolved.empty() && resolved.back() != '/')
            resolved += '/';
        resolved += bytes;
    }
    return resolved;
}

// The first local file a drop names. Its URL carries the name's bytes percent-encoded,
// which QUrl turns into text (losing the bytes that are no UTF-8), so the URL list is read
// as it came where it can be.
std::string DroppedFileName(const QMimeData& data)
{
    const QByteArray list = data.data(QStringLiteral("text/uri-list"));
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (!url.isLocalFile())
            break;
        // The path starts at the first '/' after "file://" and the host.
        const qsizetype path = line.indexOf('/', line.indexOf("://") + 3);
        if (path >= 0)
            return QByteArray::fromPercentEncoding(line.mid(path)).toStdString();
        break;
    }
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return ToLocalPath(urls.first().toLocalFile());
}

void SetupTree(QTreeView* tree)
{
    tree->setHeaderHidden(true);
    tree->setIndentation(19);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setUniformRowHeights(true);
    // Deep nodes show their whole text; a tree too narrow for them scrolls sideways.
    tree->setTextElideMode(Qt::ElideNone);
    tree->header()->setStretchLastSection(false);
    tree->header()->setResizeContentsPrecision(0);   // measure the rows in view: big trees stay fast
    // The selection keeps its highlight when the tree loses focus.
    QPalette palette = tree->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    tree->setPalette(palette);
}

// Widens the column to the rows in view, never narrower than the tree; it narrows again
// only when the tree is rebuilt.
void FitTreeColumn(QTreeView* tree)
{
    const int before = tree->columnWidth(0);
    tree->resizeColumnToContents(0);
    const int want = std::max({before, tree->columnWidth(0), tree->viewport()->width()});
    if (tree->columnWidth(0) != want)
        tree->setColumnWidth(0, want);
}

void FollowTreeContents(QTreeView* tree)
{
    QObject::connect(tree->model(), &QAbstractItemModel::modelReset, tree, [tree] {
        tree->setColumnWidth(0, 0);
        FitTreeColumn(tree);
    });
    // Expanding a branch reports each node it opens: the column is fitted once, after them all.
    auto* fit = new QTimer(tree);
    fit->setSingleShot(true);
    fit->setInterval(0);
    QObject::connect(fit, &QTimer::timeout, tree, [tree] { FitTreeColumn(tree); });
    QObject::connect(tree, &QTreeView::expanded, fit, qOverload<>(&QTimer::start));
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, tree, [tree] { FitTreeColumn(tree); });
}

void SetupTextBox(QPlainTextEdit* box)
{
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    // Files dropped here open in the window rather than pasting their names.
    box->setAcceptDrops(false);
    box->viewport()->setAcceptDrops(false);
}

const char* const OpenFilter = "3D関連ファイル (*TMD; *.PRT)";
const char* const OpenPatterns[] = {"*.TMD", "*.PRT"};
const char* const OpenInitialName = "*.TMD;*.PRT";

}  // namespace

// ---- TForm1 ----

std::function<void(QWidget*, const QString&)> TForm1::ShowErrorBox = [](QWidget* owner, const QString& message) {
    QMessageBox::critical(owner, QCoreApplication::applicationName(), message, QMessageBox::Ok);
};

std::function<bool(QFileDialog&)> TForm1::RunOpenDialog = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
};

std::string TForm1::DefaultExeName() { return ApplicationExeName(); }

QFont TForm1::WindowFont() { return DesignedFont({"ＭＳ Ｐゴシック", "IPAPGothic"}, 12); }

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
    : QMainWindow(parent), FSettingsFile(std::move(settingsFile))
{
    CreateControls();
    // FormCreate
    Guarded([this] {
        setWindowTitle(QString::fromUtf8(Title));
        FTmd = std::make_unique<TTmd>();
        LoadSettings();
    });
}

TForm1::~TForm1()
{
    // FormDestroy
    Guarded([this] { SaveSettings(); });
    ClearPreview();
    delete FByteTools;   // before the hex view, whose handlers it set
    FByteTools = nullptr;
    // No node may outlive the chunks it refers to.
    FChunkModel->Clear();
    FBoneModel->Clear();
    FTmd.reset();
}

void TForm1::CreateControls()
{
    setFont(WindowFont());
    setAcceptDrops(true);

    mmMain = menuBar();
    miFile = mmMain->addMenu(QString::fromUtf8("ファイル(&F)"));
    miOpen = miFile->addAction(QString::fromUtf8("開く(&O)"));
    FEditMenu = mmMain->addMenu(QString::fromUtf8("編集(&E)"));
    FViewMenu = mmMain->addMenu(QString::fromUtf8("表示(&V)"));
    od = new QFileDialog(this);
    SetupOpenDialog();

    FClient = new TClientArea(this);
    FClient->setAutoFillBackground(true);
    QPalette face = FClient->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    FClient->setPalette(face);
    setCentralWidget(FClient);

    txtBone = new QPlainTextEdit(FClient);
    SetupTextBox(txtBone);
    txtBone->setFont(BoneTextFont());

    edHex = new TOrnBinEditor(FClient);
    edHex->SetHideByteView(false);
    edHex->SetHideOffsetHeader(false);
    edHex->SetCaretColor(clWhite);
    edHex->SetCharCode(ccASCII);
    edHex->SetAddressColor(9981440);
    edHex->SetAddressBGColor(clWhite);
    edHex->SetCurrentLineColor(clMaroon);
    edHex->SetCurrentLineBGColor(clWhite);
    edHex->SetSelectColor(clBlack);
    edHex->SetSelectBGColor(16772812);
    edHex->SetColumnBytes(cb1byte);
    edHex->SetSaveBackup(false);
    edHex->SetSaveBackupCount(10);
    edHex->SetReadOnlyMode(false);
    edHex->SetInsertMode(false);
    edHex->SetViewUnderLine(false);
    edHex->SetUnderLineColor(clBlue);
    edHex->SetColor(clWhite);
    edHex->SetFontColor(clBlack);
    edHex->setFont(HexFont());   // the column widths and row heights follow from it

    tvChunkList = new QTreeView(FClient);
    SetupTree(tvChunkList);
    FChunkModel = new TChunkTreeModel(this);
    tvChunkList->setModel(FChunkModel);
    FollowTreeContents(tvChunkList);

    tvBone = new QTreeView(FClient);
    SetupTree(tvBone);
    FBoneModel = new TBoneTreeModel(this);
    tvBone->setModel(FBoneModel);
    FollowTreeContents(tvBone);

    txtChunk = new QPlainTextEdit(FClient);
    SetupTextBox(txtChunk);

    miRecent = miFile->addMenu(QString::fromUtf8("履歴(&R)"));
    miRecent->menuAction()->setVisible(false);
    N2 = miFile->addSeparator();
    miExit = miFile->addAction(QString::fromUtf8("終了(&X)"));

    RecentMenu1 = new TRecentMenu(this);
    RecentMenu1->SetParent(miRecent);
    RecentMenu1->SetOnClick([this](TRecentMenu* sender, const std::string& fileName) {
        RecentMenu1Click(sender, fileName);
    });

    FByteTools = new TByteTools(*this, FEditMenu, FViewMenu);

    connect(miOpen, &QAction::triggered, this, [this] { miOpenClick(); });
    connect(miExit, &QAction::triggered, this, [this] { miExitClick(); });
    AddExportMenu();
    // A tree entered with the keyboard makes its first node current; it is then selected
    // too, so that the highlighted node is always the one the inspector shows.
    auto followCurrent = [](QTreeView* tree, const QModelIndex& current) {
        if (current.isValid() && !tree->selectionModel()->isSelected(current))
            tree->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    };
    connect(tvChunkList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, followCurrent](const QModelIndex& current) {
                followCurrent(tvChunkList, current);
                tvChunkListChange(current);
            });
    connect(tvBone->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, followCurrent](const QModelIndex& current) {
                followCurrent(tvBone, current);
                tvBoneChange(current);
            });
    // Nor does a click below the nodes, or a Ctrl+click, leave the tree without a selection.
    // Collapsing a node that holds the selected node selects the collapsed node.
    for (QTreeView* tree : {tvChunkList, tvBone}) {
        connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [tree, followCurrent] { followCurrent(tree, tree->currentIndex()); });
        connect(tree, &QTreeView::collapsed, this, [tree](const QModelIndex& node) {
            for (QModelIndex i = tree->currentIndex().parent(); i.isValid(); i = i.parent())
                if (i == node) {
                    tree->setCurrentIndex(node);
                    return;
                }
        });
    }

    FPlacements = {
        {tvChunkList, QRect(0, 0, 217, 594), akLeft | akTop | akBottom},
        {edHex, QRect(220, 0, 631, 285), akLeft | akTop | akRight},
        {tvBone, QRect(220, 288, 345, 303), akLeft | akTop | akBottom},
        {txtChunk, QRect(568, 288, 283, 165), akLeft | akTop | akRight},
        {txtBone, QRect(568, 456, 283, 135), akLeft | akTop | akRight | akBottom},
    };
    for (const TPlacement& p : FPlacements)
        p.Control->setGeometry(p.Designed);

    // Tab order: txtBone, edHex, tvChunkList, tvBone, txtChunk.
    setTabOrder(txtBone, edHex);
    setTabOrder(edHex, tvChunkList);
    setTabOrder(tvChunkList, tvBone);
    setTabOrder(tvBone, txtChunk);
    txtBone->setFocus();

    FClient->resize(DesignClientWidth, DesignClientHeight);
    resize(DesignClientWidth, DesignClientHeight + mmMain->sizeHint().height());
    move(192, 115);

    CreatePreview();
    FProblems = new TProblemsView(*this, FViewMenu);   // its item after the others of 表示
}

// ---- The 3D preview ----

void TForm1::CreatePreview()
{
    miPreview = FViewMenu->addAction(QString::fromUtf8("3Dプレビュー(&3)"));
    miPreview->setCheckable(true);
    connect(miPreview, &QAction::toggled, this, [this](bool on) { Guarded([&] { ShowPreview(on); }); });
}

void TForm1::ShowPreview(bool show)
{
    if (show && !dkPreview) {
        dkPreview = new TPreviewDock(this);
        addDockWidget(Qt::RightDockWidgetArea, dkPreview);
        // A window of its own beside the main window, so the designed layout keeps its size.
        dkPreview->setFloating(true);
        QRect place(x() + width() + 16, y(), 520, 420);
        if (const QScreen* screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveRight(std::min(place.right(), room.right()));
            place.moveBottom(std::min(place.bottom(), room.bottom()));
        }
        dkPreview->setGeometry(place);
        dkPreview->LoadFromIni(TIniFile(FSettingsFile));
        dkPreview->AddPreview();   // floating already, so the main window stays as it is
        dkPreview->OnClose = [this](TPreviewDock*) {
            const QSignalBlocker quiet(miPreview);
            miPreview->setChecked(false);
        };
        if (TPreviewWidget* preview = Preview()) {
            preview->OnMeshClick = [this](TPreviewWidget*, int mesh) { Guarded([&] { PreviewMeshClick(mesh); }); };
            preview->OnJointClick = [this](TPreviewWidget*, int joint) { Guarded([&] { PreviewJointClick(joint); }); };
        }
    }
    if (!dkPreview)
        return;
    dkPreview->setVisible(show);
    if (show && !FScene && FModelOpen)
        ShowInPreview();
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
    FScene.reset();
}

void TForm1::ShowInPreview()
{
    ClearPreview();
    TPreviewWidget* preview = Preview();
    if (!preview || dkPreview->isHidden())
        return;   // built when the preview is shown
    FScene = std::make_unique<TScene>(BuildScene(*FTmd, FFileName));
    FPreviewScene = std::make_unique<TPreviewScene>(PreviewSceneOf(*FScene));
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
    const QModelIndex node = FChunkModel->IndexOf(FPreviewScene->Meshes[std::size_t(mesh)].Geometry);
    if (!node.isValid())
        return;
    tvChunkList->scrollTo(node);
    tvChunkList->setCurrentIndex(node);
}

void TForm1::PreviewJointClick(int joint)
{
    if (!FPreviewScene || joint < 0 || std::size_t(joint) >= FPreviewScene->Joints.size())
        return;
    const QModelIndex node = FBoneModel->IndexOfObject(FPreviewScene->Joints[std::size_t(joint)].Key);
    if (!node.isValid())
        return;
    tvBone->scrollTo(node);
    tvBone->setCurrentIndex(node);
}

void TForm1::SetupOpenDialog()
{
    // Qt's own dialog, so that the patterns match in any letter case everywhere.
    od->setOption(QFileDialog::DontUseNativeDialog);
    od->setFileMode(QFileDialog::AnyFile);
    od->setAcceptMode(QFileDialog::AcceptOpen);
    od->setNameFilter(QString::fromUtf8(OpenFilter));
    od->selectFile(QString::fromUtf8(OpenInitialName));
    // The description is shown as designed; the patterns are set on the file list itself,
    // whose matching ignores letter case.
    auto applyPatterns = [this] {
        if (auto* files = od->findChild<QFileSystemModel*>()) {
            QStringList patterns;
            for (const char* p : OpenPatterns)
                patterns << QString::fromLatin1(p);
            files->setNameFilters(patterns);
        }
    };
    applyPatterns();
    connect(od, &QFileDialog::filterSelected, this, applyPatterns, Qt::QueuedConnection);
}

void TForm1::ApplyAnchors()
{
    const QSize designClient(DesignClientWidth, DesignClientHeight);
    for (const TPlacement& p : FPlacements)
        p.Control->setGeometry(AnchoredRect(p.Designed, p.Anchors, designClient, FClient->size()));
    for (QTreeView* tree : {tvChunkList, tvBone})
        FitTreeColumn(tree);
}

void TForm1::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromStdString(ErrorText(e)));
    } catch (...) {
        ShowErrorBox(this, QStringLiteral("Unknown error"));
    }
}

void TForm1::LoadSettings()
{
    {
        const TIniFile ini(FSettingsFile);
        move(ini.ReadInteger("app", "left", x()), y());
        move(x(), ini.ReadInteger("app", "top", y()));
        if (ini.ReadInteger(TPreviewDock::Section, "visible", 0) != 0)
            miPreview->setChecked(true);
    }
    RecentMenu1->LoadFromIni(FSettingsFile, "files");
    FByteTools->LoadSettings(FSettingsFile);
    FProblems->LoadSettings(FSettingsFile);
}

void TForm1::SaveSettings()
{
    ForceFileFolder(FSettingsFile);   // the user's configuration folder may not exist yet
    {
        // One object for every section: the file is written once per exit.
        TIniFile ini(FSettingsFile);
        ini.WriteInteger("app", "left", x());
        ini.WriteInteger("app", "top", y());
        if (dkPreview)
            dkPreview->SaveToIni(ini, miPreview->isChecked());
        RecentMenu1->SaveToIni(ini, "files");
        FByteTools->SaveSettings(ini);
        FProblems->SaveSettings(ini);
        ini.UpdateFile();
    }
    for (const std::string& fileName : RecentMenu1->Files())
        if (!TRecentMenu::CanBeStored(fileName))
            ShowErrorBox(this, QString::fromUtf8("ファイル名 %1 は改行を含むので履歴に保存できません")
                                   .arg(FromLocalPath(fileName)));
}

void TForm1::miOpenClick()
{
    Guarded([this] {
        if (!RunOpenDialog(*od))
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
    QCoreApplication::quit();
}

void TForm1::RecentMenu1Click(TRecentMenu*, const std::string& FileName)
{
    Guarded([&] { OpenFile(FileName); });
}

void TForm1::OpenFile(const std::string& FileName)
{
    if (!FileExists(FileName))
        return;
    FFileName = FileName;
    FProblems->FileChanged();
    try {
        RecentMenu1->AddFile(FFileName);
        FModelOpen = false;
        ClearPreview();
        FChunkModel->Clear();
        FByteTools->ChunksDropped();
        txtChunk->clear();
        txtBone->clear();
        FBoneModel->Clear();
        FTmd->LoadFromFile(FFileName);
        FChunkModel->Build(FTmd->Chunks());
        if (FChunkModel->rowCount() > 0)
            tvChunkList->expand(FChunkModel->index(0, 0));
        BuildBoneTree();
        FModelOpen = true;
        ShowInPreview();
        const std::string caption = Format("%s - [%s]", {std::string_view(Title), ExtractFileName(FFileName)});
        setWindowTitle(FromLocalPath(caption));
        FProblems->ModelLoaded();
    } catch (...) {
        // Whatever failed (running out of memory included), the window is left as a failed
        // load leaves it: both trees and both text boxes empty, the caption unchanged, and
        // no model held that nothing shows.
        FModelOpen = false;
        ClearPreview();
        FChunkModel->Clear();
        FBoneModel->Clear();
        txtChunk->clear();
        txtBone->clear();
        FTmd->Clear();
        throw;
    }
    FByteTools->FileOpened();
}

void TForm1::BuildBoneTree()
{
    FBoneModel->SetTree(::BuildBoneTree(*FTmd));
    if (FBoneModel->rowCount() > 0)
        tvBone->expand(FBoneModel->index(0, 0));
}

void TForm1::ShowLines(QPlainTextEdit* box, const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    box->setPlainText(QString::fromStdString(text));
}

void TForm1::tvChunkListChange(const QModelIndex& Node)
{
    Guarded([&] {
        TTmdChunk* chunk = FChunkModel->ChunkAt(Node);
        if (!chunk)
            return;
        HighlightInPreview(Node);
        std::vector<std::string> lines = ChunkHeaderLines(*chunk);
        ShowLines(txtChunk, lines);
        if (!FByteTools->ShowChunk(*chunk)) {
            // Read-only, and closed again on every path before the handler returns.
            TFileStream stream(FFileName);
            stream.SetPosition(chunk->Offset());
            edHex->LoadFromStream(stream, std::int64_t(chunk->Size()) - 8);
            FByteTools->PayloadShown();
        }
        AppendChunkDecodedLines(*chunk, lines);
        ShowLines(txtChunk, lines);
    });
}

void TForm1::SelectChunk(const TTmdChunk& Chunk, std::int64_t Offset)
{
    const QModelIndex node = FChunkModel->IndexOf(&Chunk);
    if (!node.isValid())
        return;
    // Expanded from the top down, one level at a time.
    std::vector<QModelIndex> ancestors;
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        ancestors.push_back(p);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        tvChunkList->expand(*it);
    tvChunkList->setCurrentIndex(node);   // shows the chunk as a click on it does
    tvChunkList->scrollTo(node);
    if (FByteTools->ShowFileOffset(Offset))
        return;
    const std::int64_t first = Chunk.Offset();
    if (Offset >= first && Offset < first + std::int64_t(Chunk.Size()) - 8) {
        const TOrnCell cell = IndexToCell(std::int32_t(Offset - first));
        edHex->MoveCaret(cell.Col, cell.Row);
    }
}

void TForm1::tvBoneChange(const QModelIndex& Node)
{
    Guarded([&] {
        txtBone->clear();
        const TBoneNode* node = FBoneModel->NodeAt(Node);
        if (TPreviewWidget* preview = Preview(); preview && FPreviewScene)
            preview->HighlightJointKey(node ? node->XFormObject : nullptr);
        if (!node)
            return;
        ShowLines(txtBone, BoneInspectorLines(*node));
    });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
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
