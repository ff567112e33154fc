/*
 * Adds byte tools to the main window: undo and redo, search, a data inspector, saving bytes, and a
 * mode that shows the whole file in place of one chunk's payload. FWholeFile and FCurrent decide
 * which bytes the hex view holds and how a caret index turns into a file offset. In whole-file
 * mode the caret and the chunk tree follow each other, and FSyncing keeps one from setting off the
 * other. ChunksDropped has to run when the chunks go away, since FCurrent and the spans of FIndex
 * point at them.
 */
#include "ByteTools.h"

#include "ChunkIndex.h"
#include "DataInspector.h"
#include "Errors.h"
#include "IniFile.h"
#include "LocalPaths.h"
#include "OrnBinEditor.h"
#include "OrnByteStore.h"
#include "OrnSaveBytes.h"
#include "Streams.h"
#include "TmdChunk.h"
#include "UMain.h"
#include "zeltmdlib.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// The same file by identity where both exist, else by their absolute, normal paths.
bool SameFile(const std::string& a, const std::string& b)
{
    // With no model open the file name is empty, and that must match no target.
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    // This recognises the model under another name, such as a link to it. The error_code form does
    // not throw where a path does not exist yet, as for a new file, and the names are compared
    // instead.
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// The buffer file has no name; a path can still reach it (/proc/self/fd/N).
bool IsOpenFile(const std::string& path, int handle)
{
    struct stat file {
    }, buffer{};
    // Device and inode together identify a file whatever path leads to it. A negative handle or a
    // failed stat counts as no match.
    return handle >= 0 && ::stat(path.c_str(), &file) == 0 && ::fstat(handle, &buffer) == 0 &&
           file.st_dev == buffer.st_dev && file.st_ino == buffer.st_ino;
}

const char* const SectionView = "view";
const char* const SectionSearch = "search";
const char* const MsgNotFound = "見つかりませんでした";
const char* const MsgModelFile = "開いているモデルファイルには保存できません";

}  // namespace

// ---- The search dialog ----

TSearchDialog::TSearchDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(U("検索"));
    cbKind = new QComboBox(this);
    // The items stand in the order of TOrnSearchKind, because FindClick casts the index straight
    // to it and LoadSettings stores it as a number. Moving an item here means changing the enum
    // too.
    cbKind->addItems(
        {U("16進のバイト列"), U("CP932の文字列"), U("ASCIIの文字列"), U("int32"), U("float32")});
    edText = new QLineEdit(this);
    edTolerance = new QLineEdit(this);
    rbForward = new QRadioButton(U("後ろへ(&D)"), this);
    rbBackward = new QRadioButton(U("前へ(&U)"), this);
    rbForward->setChecked(true);
    cbScope = new QComboBox(this);
    cbScope->addItems({U("ペイロード"), U("ファイル全体")});

    auto* form = new QFormLayout;
    auto row = [&](const char* caption, QWidget* field) {
        auto* label = new QLabel(U(caption), this);
        // The buddy is what makes the access key in the caption, such as K, move the focus to the
        // field.
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row("種類(&K):", cbKind);
    row("値(&V):", edText);
    row("許容差(&T):", edTolerance);
    row("範囲(&S):", cbScope);
    auto* direction = new QHBoxLayout;
    direction->addWidget(rbForward);
    direction->addWidget(rbBackward);
    form->addRow(U("方向:"), direction);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(U("検索(&F)"));
    buttons->button(QDialogButtonBox::Cancel)->setText(U("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    auto kindChanged = [this](int kind) { edTolerance->setEnabled(kind == skFloat32); };
    connect(cbKind, &QComboBox::currentIndexChanged, this, kindChanged);
    // No change signal comes for the index that is already set, so the tolerance field gets its
    // first state by hand.
    kindChanged(cbKind->currentIndex());
}

// ---- TByteTools ----

std::function<void(QWidget*, const QString&)> TByteTools::ShowNotice = [](QWidget* owner,
                                                                          const QString& message) {
    QMessageBox::information(owner, QCoreApplication::applicationName(), message, QMessageBox::Ok);
};

// Like the other two hooks this can be replaced: a function that fills in the dialog's fields and
// returns true has the same effect in FindClick as a user pressing OK.
std::function<bool(TSearchDialog&)> TByteTools::RunSearchDialog = [](TSearchDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
};

std::function<QString(QWidget*)> TByteTools::AskSaveFileName = [](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, U("バイト列を保存"));
};

// The form must already have miFile, N2 and edHex, which are used here at once. As the QObject
// parent, the form also owns this object.
TByteTools::TByteTools(TForm1& form, QMenu* editMenu, QMenu* viewMenu) : QObject(&form), FForm(form)
{
    miSaveBytes = new QAction(U("バイト列を保存(&B)…"), this);
    // Inserting before N2 keeps the item above the separator, and Exit last.
    form.miFile->insertAction(form.N2, miSaveBytes);

    miUndo = editMenu->addAction(U("元に戻す(&U)"));
    miUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    miRedo = editMenu->addAction(U("やり直し(&R)"));
    miRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    editMenu->addSeparator();
    miFind = editMenu->addAction(U("検索(&F)"));
    miFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    miFindNext = editMenu->addAction(U("次を検索(&N)"));
    miFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    miFindPrev = editMenu->addAction(U("前を検索(&P)"));
    miFindPrev->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));

    miWholeFile = viewMenu->addAction(U("ファイル全体(&W)"));
    miWholeFile->setCheckable(true);
    miFileOffsets = viewMenu->addAction(U("ファイル上の位置(&O)"));
    miFileOffsets->setCheckable(true);
    miData = viewMenu->addAction(U("データ(&D)"));
    miData->setCheckable(true);

    dkData = new QDockWidget(U("データ"), &form);
    dkData->setObjectName(QStringLiteral("dkData"));
    tbData = new QTableWidget(0, 3, dkData);
    tbData->setHorizontalHeaderLabels({U("型"), U("リトルエンディアン"), U("ビッグエンディアン")});
    tbData->verticalHeader()->setVisible(false);
    tbData->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbData->setWordWrap(false);
    // Whole numbers, never cut short: the columns follow their texts and the dock follows them.
    tbData->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbData->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    dkData->setWidget(tbData);
    form.addDockWidget(Qt::RightDockWidgetArea, dkData);
    // The dock is hidden before its signals are connected, so it starts in agreement with the
    // unchecked menu item.
    dkData->hide();

    connect(miSaveBytes, &QAction::triggered, this,
            [this] { Guarded([this] { SaveBytesClick(); }); });
    connect(miUndo, &QAction::triggered, this,
            [this] { Guarded([this] { FForm.edHex->Undo(); }); });
    connect(miRedo, &QAction::triggered, this,
            [this] { Guarded([this] { FForm.edHex->Redo(); }); });
    connect(miFind, &QAction::triggered, this, [this] { Guarded([this] { FindClick(); }); });
    connect(miFindNext, &QAction::triggered, this,
            [this] { Guarded([this] { FindAgain(true); }); });
    connect(miFindPrev, &QAction::triggered, this,
            [this] { Guarded([this] { FindAgain(false); }); });
    // toggled also fires when code sets the check mark, so LoadSettings switches the mode on in
    // the same way as a click. Code that only wants to move the mark has to block the signal.
    connect(miWholeFile, &QAction::toggled, this,
            [this](bool on) { Guarded([this, on] { SetWholeFile(on); }); });
    connect(miFileOffsets, &QAction::toggled, this,
            [this] { Guarded([this] { ApplyOffsetBase(); }); });
    connect(miData, &QAction::toggled, this, [this](bool on) {
        // The dock is shown first, because RefreshInspectorLater does nothing while it is hidden.
        dkData->setVisible(on);
        RefreshInspectorLater();
    });
    // The dock's own close button unchecks the item.
    connect(dkData->toggleViewAction(), &QAction::toggled, miData, &QAction::setChecked);

    TOrnBinEditor* hex = form.edHex;
    // A handler that is already set is kept and called first; assigning alone would cut it off.
    // OnChangeUndo is chained in the same way below.
    TOrnNotifyEvent moved = hex->OnMoveCell;
    hex->OnMoveCell = [this, moved](TOrnBinEditor* sender) {
        if (moved)
            moved(sender);
        Guarded([this] { CaretMoved(); });
    };
    TOrnChangeUndoEvent changed = hex->OnChangeUndo;
    hex->OnChangeUndo = [this, changed](TOrnBinEditor* sender, std::int32_t count) {
        if (changed)
            changed(sender, count);
        UpdateEditActions();
        RefreshInspectorLater();
    };
    // The handler runs only on a change, so the first enabled state of undo and redo is set here.
    UpdateEditActions();
}

TByteTools::~TByteTools()
{
    // The hex view outlives nothing of ours: its handlers must not call back into us.
    FForm.edHex->OnMoveCell = nullptr;
    FForm.edHex->OnChangeUndo = nullptr;
}

void TByteTools::Guarded(const std::function<void()>& action)
{
    FForm.Guarded(action);
}

// ---- The window's hooks ----

void TByteTools::ChunksDropped()
{
    // Index() builds a new one on its next use, from the chunks loaded by then.
    FIndex.reset();
    FCurrent = nullptr;
    // The bands were taken from the index just released, so the hex view must let go of them too.
    FForm.edHex->SetByteBands(nullptr);
    FForm.edHex->SetOutline(-1, -1);
}

void TByteTools::FileOpened()
{
    // The mode can be on before there is a file, for example from the settings. The bytes to show
    // are loaded only now.
    if (FWholeFile)
        TryEnterWholeFile(0);
}

// Returns true when the whole file is on show, so that no payload has to be loaded for the chunk.
// The chunk is remembered by address in both modes and must stay alive until ChunksDropped.
bool TByteTools::ShowChunk(const TTmdChunk& chunk)
{
    FCurrent = &chunk;
    if (!FWholeFile)
        return false;
    ShowOutline();
    // FSyncing is already set when the caret itself caused the selection. Moving the caret then
    // would pull it from the byte the user chose to the start of the chunk.
    if (!FSyncing) {
        FSyncing = true;
        // Offset() is where the payload starts, and the chunk begins 8 bytes earlier: with an
        // offset of 108 the caret goes to 100.
        FForm.edHex->MoveCaretToIndex(static_cast<std::int32_t>(std::int64_t(chunk.Offset()) - 8));
        FSyncing = false;
    }
    RefreshInspectorLater();
    return true;
}

// The result tells the mode and not whether the caret moved: an offset outside the file leaves the
// caret alone and still gives true.
bool TByteTools::ShowFileOffset(std::int64_t offset)
{
    if (!FWholeFile)
        return false;
    TOrnBinEditor* hex = FForm.edHex;
    if (offset >= 0 && offset < hex->FileSize()) {
        // The finding belongs to the chunk selected, not to a child that holds the byte.
        FSyncing = true;
        hex->MoveCaretToIndex(static_cast<std::int32_t>(offset));
        FSyncing = false;
        RefreshInspectorLater();
    }
    return true;
}

void TByteTools::PayloadShown()
{
    // The base depends on the current chunk, so it is set again for each payload shown.
    ApplyOffsetBase();
    RefreshInspectorLater();
}

void TByteTools::LoadSettings(const std::string& iniFile)
{
    const TIniFile ini(iniFile);
    // A stored 1 changes the check mark and so takes effect at once through the toggled handlers.
    // The actions must therefore be connected before the settings are loaded.
    miFileOffsets->setChecked(ini.ReadInteger(SectionView, "fileoffsets", 0) != 0);
    miWholeFile->setChecked(ini.ReadInteger(SectionView, "wholefile", 0) != 0);
    miData->setChecked(ini.ReadInteger(SectionView, "data", 0) != 0);
    const std::int32_t kind = ini.ReadInteger(SectionSearch, "kind", 0);
    // A number outside the enum falls back to skHexBytes instead of being cast to a kind that does
    // not exist.
    SearchKind = kind >= skHexBytes && kind <= skFloat32 ? TOrnSearchKind(kind) : skHexBytes;
    SearchText = ini.ReadString(SectionSearch, "text", "");
    SearchTolerance = ini.ReadString(SectionSearch, "tolerance", "");
    SearchForwardDir = ini.ReadInteger(SectionSearch, "forward", 1) != 0;
    SearchWholeFile = ini.ReadInteger(SectionSearch, "wholefile", 0) != 0;
}

void TByteTools::SaveSettings(TIniFile& ini) const
{
    // A setting nobody changed is not written, so the designed file stays as it was.
    auto write = [&ini](const char* section, const char* key, const std::string& value,
                        const std::string& def) {
        // This serves as a default that no ordinary value equals, so getting it back means the key
        // is absent. A key that is present is written even at its default; otherwise a setting
        // turned off again would keep its old 1.
        const char* const absent = "\x01";
        if (value != def || ini.ReadString(section, key, absent) != absent)
            ini.WriteString(section, key, value);
    };
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    write(SectionView, "wholefile", flag(FWholeFile), "0");
    write(SectionView, "fileoffsets", flag(miFileOffsets->isChecked()), "0");
    write(SectionView, "data", flag(miData->isChecked()), "0");
    write(SectionSearch, "kind", std::to_string(int(SearchKind)), "0");
    write(SectionSearch, "text", SearchText, "");
    write(SectionSearch, "tolerance", SearchTolerance, "");
    write(SectionSearch, "forward", flag(SearchForwardDir), "1");
    write(SectionSearch, "wholefile", flag(SearchWholeFile), "0");
}

// ---- Whole-file mode ----

const TChunkIndex& TByteTools::Index()
{
    // The index is built on first use and kept until ChunksDropped, so payload mode alone never
    // pays for it.
    if (!FIndex)
        FIndex = std::make_unique<TChunkIndex>(FForm.Tmd().Chunks());
    return *FIndex;
}

void TByteTools::SetWholeFile(bool on)
{
    // Asking for the mode that is already on must not load the file again or move the caret.
    if (on == FWholeFile)
        return;
    if (on)
        TryEnterWholeFile(FCurrent ? std::int64_t(FCurrent->Offset()) - 8 : 0);
    else
        LeaveWholeFile();
}

void TByteTools::TryEnterWholeFile(std::int64_t caret)
{
    try {
        EnterWholeFile(caret);
    } catch (...) {
        // The file could not be shown (gone, or too big): the mode stays off.
        FWholeFile = false;
        // The mark only follows the mode here, so its signal is held back and asks for no change
        // of its own.
        const QSignalBlocker quiet(miWholeFile);
        miWholeFile->setChecked(false);
        // The failure still has to reach the caller; only the mode is put right here.
        throw;
    }
}

void TByteTools::EnterWholeFile(std::int64_t caret)
{
    // Set before the loading, because ShowOutline and CaretMoved below both look at it. It also
    // stays set when there is no file yet.
    FWholeFile = true;
    if (FForm.FileName().empty())
        return;  // shown once a file is opened
    TOrnBinEditor* hex = FForm.edHex;
    // Caret moves during the loading must not select chunks, as the view and the bands do not
    // belong together until all of them are set.
    FSyncing = true;
    try {
        TFileStream stream(FForm.FileName());
        hex->LoadFromStream(stream, stream.Size());
    } catch (...) {
        FSyncing = false;
        hex->SetByteBands(nullptr);
        throw;
    }
    hex->SetByteBands(Index().Bands());
    // A caret index is already a file offset here, so nothing is added to it.
    hex->SetOffsetBase(0);
    ShowOutline();
    hex->MoveCaretToIndex(static_cast<std::int32_t>(caret));
    FSyncing = false;
    // The moves above were muted, so the tree is brought in line once, with the final caret.
    CaretMoved();
}

void TByteTools::LeaveWholeFile()
{
    // Cleared first, since ApplyOffsetBase below adds the chunk's offset only outside this mode.
    FWholeFile = false;
    TOrnBinEditor* hex = FForm.edHex;
    hex->SetByteBands(nullptr);
    hex->SetOutline(-1, -1);
    if (FCurrent) {
        LoadPayloadOf(*FCurrent);
    } else {
        // With no chunk selected the view is emptied, or it would go on showing the whole file.
        TMemoryStream none;
        hex->LoadFromStream(none, 0);
    }
    ApplyOffsetBase();
    RefreshInspectorLater();
}

void TByteTools::LoadPayloadOf(const TTmdChunk& chunk)
{
    TFileStream stream(FForm.FileName());
    stream.SetPosition(chunk.Offset());
    // Size() counts the 8 bytes in front of the payload as well, so a chunk of size 24 loads 16
    // bytes from Offset().
    FForm.edHex->LoadFromStream(stream, std::int64_t(chunk.Size()) - 8);
}

void TByteTools::ShowOutline()
{
    if (!FWholeFile || !FCurrent) {
        FForm.edHex->SetOutline(-1, -1);
        return;
    }
    const std::int64_t start = std::int64_t(FCurrent->Offset()) - 8;
    // With an offset of 108 and a size of 24, start is 100 and end is 108 + 16 = 124, so the
    // outline covers bytes 100 to 123. A size below 8 counts as an empty payload and leaves just
    // the 8 bytes in front.
    const std::int64_t end = std::int64_t(FCurrent->Offset()) +
                             std::max<std::int64_t>(std::int64_t(FCurrent->Size()) - 8, 0);
    FForm.edHex->SetOutline(start, end - 1);
}

void TByteTools::ApplyOffsetBase()
{
    // Only a payload needs a base: its byte 0 lies at Offset() in the file. In whole-file mode, or
    // with no chunk, the base is 0.
    const bool fileOffsets = miFileOffsets->isChecked() && !FWholeFile && FCurrent;
    FForm.edHex->SetOffsetBase(fileOffsets ? std::int64_t(FCurrent->Offset()) : 0);
}

void TByteTools::CaretMoved()
{
    RefreshInspectorLater();
    // A move made by this class is skipped, as the selection is settled by whoever made it. The
    // inspector is still refreshed, because its values depend on the caret in both modes.
    if (!FWholeFile || FSyncing || FForm.FileName().empty())
        return;
    const std::int32_t span = Index().Find(FForm.edHex->CaretIndex());
    // Nothing is selected for a byte outside the spans, or while the caret stays in the same
    // chunk. Without the second test each step of the caret would select the node again.
    if (span < 0 || Index().Spans()[std::size_t(span)].Chunk == FCurrent)
        return;
    FSyncing = true;
    try {
        SelectChunkNode(span);
    } catch (...) {
        // Left set after a failure, the flag would stop the tree from following the caret from
        // then on.
        FSyncing = false;
        throw;
    }
    FSyncing = false;
}

void TByteTools::SelectChunkNode(std::int32_t span)
{
    QTreeView* tree = FForm.tvChunkList;
    const QAbstractItemModel* model = tree->model();
    QModelIndex node;
    // The path lists row numbers from the root down. Each node is expanded before the step to its
    // child, so the target ends up visible but is not expanded itself.
    for (const int row : Index().PathOf(span)) {
        if (node.isValid())
            tree->expand(node);
        node = model->index(row, 0, node);
    }
    if (!node.isValid())
        return;
    tree->setCurrentIndex(node);
    tree->scrollTo(node);
}

// ---- Undo, redo and the inspector ----

void TByteTools::UpdateEditActions()
{
    miUndo->setEnabled(FForm.edHex->CanUndo());
    miRedo->setEnabled(FForm.edHex->CanRedo());
}

void TByteTools::RefreshInspectorLater()
{
    // Several changes in a row lead to one refresh when control returns to the event loop. Nothing
    // is queued for a hidden dock, since showing it through miData asks for a refresh.
    if (FRefreshPending || dkData->isHidden())
        return;
    FRefreshPending = true;
    // With this as the context, the timer is dropped if the object is destroyed before it fires.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a refresh that throws does not block all later ones.
        FRefreshPending = false;
        Guarded([this] { RefreshInspector(); });
    });
}

void TByteTools::RefreshInspector()
{
    TOrnBinEditor* hex = FForm.edHex;
    const std::int32_t caret = hex->CaretIndex();
    TInspectorInput in;
    in.Bytes = hex->ReadBytes(caret, InspectorTextBytes);
    in.SelLength = hex->SelLength();
    // The caret counts from the start of the file here. With a PayloadStart of 108, caret 110
    // gives payload offset 2, while caret 103 lies before the payload and leaves the offset unset.
    if (FWholeFile) {
        in.FileOffset = caret;
        const std::int32_t span = FForm.FileName().empty() ? -1 : Index().Find(caret);
        if (span >= 0 && caret >= Index().Spans()[std::size_t(span)].PayloadStart)
            in.PayloadOffset = caret - Index().Spans()[std::size_t(span)].PayloadStart;
    } else if (FCurrent) {
        // In payload mode it is the other way round: caret 2 in a chunk with offset 108 is byte
        // 110 of the file.
        in.FileOffset = std::int64_t(FCurrent->Offset()) + caret;
        in.PayloadOffset = caret;
    }
    const std::vector<TInspectorRow> rows = DataInspectorRows(in);
    tbData->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const TInspectorRow& row = rows[std::size_t(r)];
        const std::string texts[] = {row.Name, row.Little, row.Big};
        for (int c = 0; c < 3; ++c) {
            // Cells are made once and then reused; the table owns them after setItem and deletes
            // those of rows that are cut off.
            QTableWidgetItem* item = tbData->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                tbData->setItem(r, c, item);
            }
            item->setText(QString::fromStdString(texts[c]));
        }
    }
}

// ---- Search ----

void TByteTools::FindClick()
{
    TSearchDialog dialog(&FForm);
    dialog.cbKind->setCurrentIndex(SearchKind);
    dialog.edText->setText(QString::fromStdString(SearchText));
    dialog.edTolerance->setText(QString::fromStdString(SearchTolerance));
    (SearchForwardDir ? dialog.rbForward : dialog.rbBackward)->setChecked(true);
    dialog.cbScope->setCurrentIndex(SearchWholeFile ? 1 : 0);
    // The search settings are touched only after OK, so a cancelled dialog leaves the last search
    // ready for repeating.
    if (!RunSearchDialog(dialog))
        return;
    // A combo box without a selection reports -1, which the clamp turns into a valid kind.
    SearchKind = TOrnSearchKind(std::clamp(dialog.cbKind->currentIndex(), 0, int(skFloat32)));
    SearchText = dialog.edText->text().toStdString();
    SearchTolerance = dialog.edTolerance->text().toStdString();
    SearchForwardDir = dialog.rbForward->isChecked();
    SearchWholeFile = dialog.cbScope->currentIndex() == 1;
    FindAgain(SearchForwardDir);
}

void TByteTools::FindAgain(bool forward)
{
    // With no text to repeat the dialog is opened instead, and the direction chosen there counts
    // rather than the one passed in.
    if (SearchText.empty()) {
        FindClick();
        return;
    }
    TOrnSearchQuery query;
    std::string error;
    // A text that does not parse stops the search here, before the mode, the caret or the
    // selection has changed.
    if (!ParseSearchQuery(SearchKind, SearchText, SearchTolerance, query, error))
        throw Exception(error);
    TOrnBinEditor* hex = FForm.edHex;
    if (SearchWholeFile && !FWholeFile && !FForm.FileName().empty()) {
        // The search goes on from the same byte, now counted from the file's start.
        const std::int64_t caret =
            (FCurrent ? std::int64_t(FCurrent->Offset()) : 0) + hex->CaretIndex();
        {
            // The mark is set without its signal, because SetWholeFile would enter the mode at the
            // start of the chunk and lose the caret worked out above.
            const QSignalBlocker quiet(miWholeFile);
            miWholeFile->setChecked(true);
        }
        TryEnterWholeFile(caret);
    }
    TOrnSearchRange range{0, hex->FileSize()};
    // Payload scope inside the whole-file view means the current chunk only: an offset of 108 and
    // a size of 24 give the range 108 to 124, with the end not included. Both ends are cut to the
    // length of the view. Without a current chunk the whole view is searched.
    if (!SearchWholeFile && FWholeFile && FCurrent) {
        range.Begin = std::min<std::int64_t>(FCurrent->Offset(), range.End);
        range.End = std::min<std::int64_t>(
            range.End, std::int64_t(FCurrent->Offset()) + std::max(FCurrent->Size() - 8, 0));
    }
    const std::int32_t caret = hex->CaretIndex();
    // A selection can run backwards, so its first byte is the smaller end; -1 stands for no
    // selection.
    const std::int32_t selFirst =
        hex->SelLength() > 0 ? std::min(hex->SelStart(), hex->SelEnd()) : -1;
    const TOrnByteReader reader = StoreReader(hex->Store());
    // The last hit is still selected, so a forward search goes on one byte after its start: a hit
    // at 10 continues from 11, which also finds matches that overlap it. Without a selection the
    // caret is the starting point.
    const std::int64_t hit =
        forward ? SearchForward(reader, range, selFirst >= 0 ? selFirst + 1 : caret, query)
                : SearchBackward(reader, range, selFirst >= 0 ? selFirst : caret, query);
    if (hit < 0) {
        ShowNotice(&FForm, U(MsgNotFound));
        return;
    }
    hex->MoveCaretToIndex(static_cast<std::int32_t>(hit));
    // The end of a selection is included, so a hit at 10 with a length of 4 selects 10 to 13.
    hex->SetSelection(static_cast<std::int32_t>(hit),
                      static_cast<std::int32_t>(hit + query.Length() - 1));
}

// ---- Saving the bytes ----

void TByteTools::SaveBytesClick()
{
    const QString chosen = AskSaveFileName(&FForm);
    if (chosen.isEmpty())
        return;
    const std::string path = ToLocalPath(chosen);
    TOrnBinEditor* hex = FForm.edHex;
    // Checked before anything is written, since the chosen path may lead to the open model or to
    // the hex view's own buffer under another name.
    if (SameFile(path, FForm.FileName()) || IsOpenFile(path, hex->TempHandle()))
        throw Exception(MsgModelFile);
    std::int32_t first = 0;
    // Both ends are included. An empty view gives last = -1, so the range passed on then holds no
    // byte.
    std::int32_t last = hex->FileSize() - 1;
    // A selection takes the place of the whole view, and its ends are put in order because it may
    // have been made backwards.
    if (hex->SelLength() > 0) {
        first = std::min(hex->SelStart(), hex->SelEnd());
        last = std::max(hex->SelStart(), hex->SelEnd());
    }
    SaveStoreBytes(hex->Store(), first, last, path);
}
