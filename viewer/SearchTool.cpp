/*
 * Asks for a query, keeps the answers and moves the hex view's caret and selection to the hit.
 * FindClick fills the dialog from the kept fields, copies them back when it is accepted and hands
 * over to FindAgain, which the next and previous items call directly. FindAgain parses the kept
 * text on every run, so a query loaded from the settings works without the dialog. Hits and ranges
 * are indexes into what the hex view holds at that moment, payload or whole file.
 */
#include "SearchTool.h"

#include "Errors.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnByteStore.h"
#include "OrnMessageBox.h"
#include "ShownBytes.h"
#include "TmdChunk.h"
#include "ToolSettings.h"
#include "WholeFileView.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

const char* const MsgNotFound = "見つかりませんでした";

}  // namespace

TSearchDialog::TSearchDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(U("検索"));
    cbKind = new QComboBox(this);
    // The index is cast to the kind and saved as a number, so an item inserted in the middle would
    // change what stored settings mean.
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
        // The buddy makes the caption's Alt key move the focus to the field.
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
    // addItems chose the first item before the signal was connected, so the tolerance field's
    // first state is set by hand.
    kindChanged(cbKind->currentIndex());
}

std::function<void(QWidget*, const QString&)> TSearchTool::ShowNotice = [](QWidget* owner,
                                                                           const QString& message) {
    ShowTextBox(owner, QMessageBox::Information, QCoreApplication::applicationName(), message,
                QMessageBox::Ok);
};

std::function<bool(TSearchDialog&)> TSearchTool::RunSearchDialog = [](TSearchDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
};

TSearchTool::TSearchTool(const TToolTarget& target, TWholeFileView& wholeFile, QMenu* editMenu)
    : QObject(&target.Window), FTarget(target), FWholeFile(wholeFile)
{
    miFind = editMenu->addAction(U("検索(&F)"));
    miFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    miFindNext = editMenu->addAction(U("次を検索(&N)"));
    miFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    miFindPrev = editMenu->addAction(U("前を検索(&P)"));
    miFindPrev->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    // FindAgain throws on a query it cannot parse, and Qt does not support exceptions leaving a
    // slot, so all three items run through Guarded.
    connect(miFind, &QAction::triggered, this,
            [this] { FTarget.Guarded([this] { FindClick(); }); });
    connect(miFindNext, &QAction::triggered, this,
            [this] { FTarget.Guarded([this] { FindAgain(true); }); });
    connect(miFindPrev, &QAction::triggered, this,
            [this] { FTarget.Guarded([this] { FindAgain(false); }); });
}

void TSearchTool::LoadSettings(const TIniFile& ini)
{
    const std::int32_t kind = ini.ReadInteger(SectionSearch, "kind", 0);
    // Checked before the cast, since the file may hold any number; one outside the known kinds
    // reads as hex bytes.
    SearchKind = kind >= skHexBytes && kind <= skFloat32 ? TOrnSearchKind(kind) : skHexBytes;
    SearchText = ini.ReadString(SectionSearch, "text", "");
    SearchTolerance = ini.ReadString(SectionSearch, "tolerance", "");
    SearchForwardDir = ReadFlag(ini, SectionSearch, "forward", true);
    SearchWholeFile = ReadFlag(ini, SectionSearch, "wholefile", false);
}

void TSearchTool::SaveSettings(TIniFile& ini) const
{
    // The last arguments repeat the defaults LoadSettings reads with; change both together.
    WriteSetting(ini, SectionSearch, "kind", std::to_string(int(SearchKind)), "0");
    WriteSetting(ini, SectionSearch, "text", SearchText, "");
    WriteSetting(ini, SectionSearch, "tolerance", SearchTolerance, "");
    WriteSetting(ini, SectionSearch, "forward", Flag(SearchForwardDir), "1");
    WriteSetting(ini, SectionSearch, "wholefile", Flag(SearchWholeFile), "0");
}

void TSearchTool::FindClick()
{
    TSearchDialog dialog(&FTarget.Window);
    dialog.cbKind->setCurrentIndex(SearchKind);
    dialog.edText->setText(QString::fromStdString(SearchText));
    dialog.edTolerance->setText(QString::fromStdString(SearchTolerance));
    (SearchForwardDir ? dialog.rbForward : dialog.rbBackward)->setChecked(true);
    dialog.cbScope->setCurrentIndex(SearchWholeFile ? 1 : 0);
    // Nothing has been copied back yet, so cancelling leaves the previous query for the next and
    // previous items.
    if (!RunSearchDialog(dialog))
        return;
    // A combo box without a selection reports -1, which the clamp turns into the first kind.
    SearchKind = TOrnSearchKind(std::clamp(dialog.cbKind->currentIndex(), 0, int(skFloat32)));
    SearchText = dialog.edText->text().toStdString();
    SearchTolerance = dialog.edTolerance->text().toStdString();
    SearchForwardDir = dialog.rbForward->isChecked();
    SearchWholeFile = dialog.cbScope->currentIndex() == 1;
    FindAgain(SearchForwardDir);
}

void TSearchTool::FindAgain(bool forward)
{
    // Nothing to repeat yet: the dialog asks, and the direction chosen there replaces forward.
    // Accepting it with no text comes back here and asks again; cancelling ends it.
    if (SearchText.empty()) {
        FindClick();
        return;
    }
    TOrnSearchQuery query;
    std::string error;
    // Parsed before anything else, so a bad query leaves the view, caret and selection as they
    // were.
    if (!ParseSearchQuery(SearchKind, SearchText, SearchTolerance, query, error))
        throw Exception(error);
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    const TTmdChunk* chunk = FTarget.Shown.Current();
    // A caret at 20 in a payload that starts at offset 1000 becomes 1020. Without an open file
    // there is nothing to switch to, and the search stays in what is shown.
    if (SearchWholeFile && !FTarget.Shown.WholeFile() && !FTarget.Model.FileName().empty())
        // The search goes on from the same byte, now counted from the file's start.
        FWholeFile.EnterAt((chunk ? std::int64_t(chunk->Offset()) : 0) + hex.CaretIndex());
    // The size here, and the caret, selection and store below, are read only after the possible
    // switch, because it changes what they refer to.
    TOrnSearchRange range{0, hex.FileSize()};
    // The payload view holds just the payload, so only the whole-file view needs narrowing. A
    // chunk from 1000 to 1500 in a view of 1200 bytes gives 1000 to 1200.
    if (!SearchWholeFile && FTarget.Shown.WholeFile() && chunk) {
        range.Begin = std::min<std::int64_t>(chunk->Offset(), range.End);
        range.End = std::min<std::int64_t>(range.End, chunk->PayloadEndOffset());
    }
    const std::int32_t caret = hex.CaretIndex();
    // The selection's ends may come in either order; -1 stands for no selection.
    const std::int32_t selFirst = hex.SelLength() > 0 ? std::min(hex.SelStart(), hex.SelEnd()) : -1;
    const TOrnByteReader reader = StoreReader(hex.Store());
    // A hit stays selected, so going forward starts one byte after its first byte, not after its
    // end, and overlapping hits are found: 00 00 in 00 00 00 is met at 0 and then at 1.
    const std::int64_t hit =
        forward ? SearchForward(reader, range, selFirst >= 0 ? selFirst + 1 : caret, query)
                : SearchBackward(reader, range, selFirst >= 0 ? selFirst : caret, query);
    if (hit < 0) {
        ShowNotice(&FTarget.Window, U(MsgNotFound));
        return;
    }
    hex.MoveCaretToIndex(static_cast<std::int32_t>(hit));
    // The end is inclusive: a hit at 16 for a query of 4 bytes selects 16 to 19.
    hex.SetSelection(static_cast<std::int32_t>(hit),
                     static_cast<std::int32_t>(hit + query.Length() - 1));
}
