// The window's additions around the hex view, driven through its menus, keys and mouse:
// the whole file with colour bands and the chunk tree in step, file offsets, the data
// inspector, search, undo and redo, saving bytes, and their settings.
#include "ByteTools.h"
#include "DataInspectorView.h"
#include "SaveBytesTool.h"
#include "SearchTool.h"
#include "ShownBytes.h"
#include "WholeFileView.h"
#include "Errors.h"
#include "Files.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnLayout.h"
#include "ProblemsView.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <unistd.h>

namespace {

using namespace tmdwrite;

// MAIN at 25 { NOTEBLOCK at 33 { STARTOBJECTID 7 at 41, payload 49..52 } CAMERA at 53 "abc" }.
std::string SmallModel()
{
    // A chunk header takes 8 bytes and the file header 25, so MAIN's payload starts at 33,
    // NOTEBLOCK's at 41 and the number's at 49, where its 4 bytes end at 52. CAMERA's header fills
    // 53..60 and its 3 bytes 61..63, which makes a file of 64 bytes. The tests use these offsets
    // as plain numbers, so a change here shifts them.
    return Bytes([](TTmdWriter& w) {
        w.Header()
            .Begin(ID_MAIN)
            .Begin(ID_NOTEBLOCK)
            .Number(ID_STARTOBJECTID, 7)
            .End()
            .Chunk(ID_CAMERA, "abc")
            .End();
    });
}

class ByteToolsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        FSavedNotice = TSearchTool::ShowNotice;
        FSavedDialog = TSearchTool::RunSearchDialog;
        FSavedAsk = TSaveBytesTool::AskSaveFileName;
        TSearchTool::ShowNotice = [this](QWidget*, const QString& text) {
            Notices.push_back(text.toStdString());
        };
        TSearchTool::RunSearchDialog = [this](TSearchDialog& dialog) {
            if (!Answer)
                return false;
            Answer(dialog);
            return true;
        };
        TSaveBytesTool::AskSaveFileName = [this](QWidget*) {
            return QString::fromStdString(SaveAs);
        };
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        TSearchTool::ShowNotice = FSavedNotice;
        TSearchTool::RunSearchDialog = FSavedDialog;
        TSaveBytesTool::AskSaveFileName = FSavedAsk;
    }

    TForm1& Open(const std::string& bytes)
    {
        Model = WriteModel("m.TMD", bytes);
        TForm1& form = MakeForm();
        form.OpenFile(Model);
        return form;
    }
    TByteTools& Tools() { return Form->ByteTools(); }
    QModelIndex Current() { return Form->tvChunkList->currentIndex(); }
    QModelIndex Node(const std::vector<int>& rows)
    {
        return NodeAt(Form->tvChunkList->model(), rows);
    }
    std::string Cell(const std::string& name, int column)
    {
        QApplication::processEvents();
        QTableWidget* table = Tools().Data().tbData;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text().toStdString() == name)
                return table->item(r, column)->text().toStdString();
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    // A search as the dialog would set it.
    void AnswerWith(TOrnSearchKind kind, const char* text, bool wholeFile, bool forward = true)
    {
        Answer = [=](TSearchDialog& d) {
            d.cbKind->setCurrentIndex(kind);
            d.edText->setText(QString::fromUtf8(text));
            d.cbScope->setCurrentIndex(wholeFile ? 1 : 0);
            (forward ? d.rbForward : d.rbBackward)->setChecked(true);
        };
    }

    std::string Model;
    std::vector<std::string> Notices;
    std::function<void(TSearchDialog&)> Answer;
    std::string SaveAs;

private:
    std::function<void(QWidget*, const QString&)> FSavedNotice;
    std::function<bool(TSearchDialog&)> FSavedDialog;
    std::function<QString(QWidget*)> FSavedAsk;
};

TEST_F(ByteToolsTest, WholeFileViewAndTheChunkTreeFollowEachOther)
{
    TForm1& form = Open(SmallModel());
    TOrnBinEditor* hex = form.edHex;
    Select(form.tvChunkList, {0, 0, 0});
    ASSERT_EQ(hex->FileSize(), 4);

    Tools().WholeFile().miWholeFile->trigger();
    ASSERT_TRUE(Tools().WholeFile().On());
    EXPECT_EQ(hex->FileSize(), 64);
    EXPECT_EQ(hex->ReadBytes(0, 8), "KORVEDAN");
    EXPECT_EQ(hex->CaretIndex(), 41);  // the selected chunk's header
    EXPECT_EQ(Current(), Node({0, 0, 0}));

    // A byte of the camera's payload selects the camera, and its lines are shown.
    hex->MoveCaretToIndex(62);
    EXPECT_EQ(Current(), Node({0, 1}));
    EXPECT_EQ(Form->Shown().Current(), ChunkAt({0, 1}));
    EXPECT_EQ(Lines(form.txtChunk)[0], "ChunkID: 3A00");
    EXPECT_EQ(hex->CaretIndex(), 62);  // the caret stays on its byte
    // The file header belongs to no chunk: the tree keeps its selection.
    hex->MoveCaretToIndex(3);
    EXPECT_EQ(Current(), Node({0, 1}));

    // Selecting a chunk moves the caret to its header; keys move it on into the child.
    Select(form.tvChunkList, {0, 0});
    EXPECT_EQ(hex->CaretIndex(), 33);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(hex, Qt::Key_Right);
    EXPECT_EQ(hex->CaretIndex(), 41);
    EXPECT_EQ(Current(), Node({0, 0, 0}));
    QTest::keyClick(hex, Qt::Key_Up);  // 25: MAIN's header
    EXPECT_EQ(Current(), Node({0}));

    // Turning the mode off shows the selected chunk's payload as designed.
    Tools().WholeFile().miWholeFile->trigger();
    EXPECT_FALSE(Tools().WholeFile().On());
    EXPECT_EQ(hex->FileSize(), 31);
    EXPECT_EQ(hex->ReadBytes(0, 4), std::string("\x00\x80\x00\x00", 4));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(ByteToolsTest, BandsByDepthAndTheSelectedChunkOutlinedOnScreen)
{
    TForm1& form = Open(SmallModel());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Tools().WholeFile().miWholeFile->trigger();
    Select(form.tvChunkList, {0, 0, 0});
    QApplication::processEvents();
    const QImage shot = form.edHex->viewport()->grab().toImage();
    auto cellOf = [&](std::int32_t index) {
        const TOrnCell c = IndexToCell(index);
        return form.edHex->CellRect(c.Col, c.Row);
    };
    auto rgb = [](std::int32_t color) {
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    };
    struct TProbe {
        std::int32_t Index;
        std::int32_t Band;
    };
    // The blank third of each cell (after its two digits) shows the band.
    for (const TProbe& p :
         {TProbe{28, HeaderBand(0)}, TProbe{36, HeaderBand(1)}, TProbe{50, PayloadBand(2)},
          TProbe{58, HeaderBand(1)}, TProbe{62, PayloadBand(1)}}) {
        const QRect r = cellOf(p.Index);
        EXPECT_EQ(shot.pixelColor(r.right() - 3, r.center().y()), rgb(BandColor(p.Band)))
            << p.Index;
    }
    const QRect plain = cellOf(5);  // the file header: no band
    EXPECT_EQ(shot.pixelColor(plain.right() - 3, plain.center().y()), QColor(Qt::white));
    // The outline runs round bytes 41..52: on the left of 41, along the bottom of 52.
    const QRect first = cellOf(41), last = cellOf(52);
    EXPECT_EQ(shot.pixelColor(first.left(), first.center().y()), QColor(200, 0, 0));
    EXPECT_EQ(shot.pixelColor(last.center().x(), last.bottom()), QColor(200, 0, 0));
    EXPECT_NE(shot.pixelColor(cellOf(40).left(), cellOf(40).center().y()), QColor(200, 0, 0));
}

TEST_F(ByteToolsTest, TheDeepestChunkTheFormatAllowsIsFoundAndShownInTheTree)
{
    TForm1& form = Open(Bytes([](TTmdWriter& w) {
        w.Header().Begin(ID_MAIN);
        WriteNestingBomb(w, 250);
        w.End();
    }));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Tools().WholeFile().miWholeFile->trigger();
    // MAIN at 25, then a header every 8 bytes: the 250th container's header is at 25 + 8 * 250.
    form.edHex->MoveCaretToIndex(25 + 8 * 250);
    const QModelIndex node = Current();
    int depth = 0;
    for (QModelIndex i = node; i.parent().isValid(); i = i.parent())
        ++depth;
    EXPECT_EQ(depth, 250);
    form.tvChunkList->viewport()->repaint();
    EXPECT_FALSE(form.tvChunkList->visualRect(node).isEmpty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(ByteToolsTest, AFileThatIsGoneLeavesTheModeOff)
{
    TForm1& form = Open(SmallModel());
    std::filesystem::remove(Model);
    Tools().WholeFile().miWholeFile->trigger();
    EXPECT_FALSE(Tools().WholeFile().On());
    EXPECT_FALSE(Tools().WholeFile().miWholeFile->isChecked());
    EXPECT_EQ(Errors, (std::vector<std::string>{"ファイル " + Model + " は開けません"}));
    EXPECT_EQ(form.edHex->FileSize(), 0);
}

TEST_F(ByteToolsTest, FileOffsetsInThePayloadView)
{
    TForm1& form = Open(SmallModel());
    Select(form.tvChunkList, {0, 0, 0});
    EXPECT_EQ(form.edHex->OffsetBase(), 0);
    Tools().WholeFile().miFileOffsets->trigger();
    EXPECT_EQ(form.edHex->OffsetBase(), 49);
    Select(form.tvChunkList, {0, 1});
    EXPECT_EQ(form.edHex->OffsetBase(), 61);
    Tools().WholeFile().miWholeFile->trigger();  // the whole file counts from 0 anyway
    EXPECT_EQ(form.edHex->OffsetBase(), 0);
    Tools().WholeFile().miWholeFile->trigger();
    EXPECT_EQ(form.edHex->OffsetBase(), 61);
    Tools().WholeFile().miFileOffsets->trigger();
    EXPECT_EQ(form.edHex->OffsetBase(), 0);
}

TEST_F(ByteToolsTest, DataInspectorShowsTheValuesAtTheCaret)
{
    TForm1& form = Open(SmallModel());
    form.show();
    EXPECT_TRUE(Tools().Data().dkData->isHidden());
    Tools().Data().miData->trigger();
    EXPECT_FALSE(Tools().Data().dkData->isHidden());
    Select(form.tvChunkList, {0, 0, 0});
    EXPECT_EQ(Cell("int32", 1), "7");
    EXPECT_EQ(Cell("int32", 2), "117440512");
    EXPECT_EQ(Cell("int64", 1), "");  // runs past the 4 bytes
    EXPECT_EQ(Cell("ファイル上の位置", 1), "00000031 (49)");
    EXPECT_EQ(Cell("ペイロード内の位置", 1), "00000000 (0)");
    Tools().WholeFile().miWholeFile->trigger();
    form.edHex->MoveCaretToIndex(62);
    EXPECT_EQ(Cell("uint8", 1), "98");  // 'b'
    EXPECT_EQ(Cell("CP932", 1), "bc");
    EXPECT_EQ(Cell("ファイル上の位置", 1), "0000003E (62)");
    EXPECT_EQ(Cell("ペイロード内の位置", 1), "00000001 (1)");
    form.edHex->MoveCaretToIndex(55);  // in the camera's header
    EXPECT_EQ(Cell("ペイロード内の位置", 1), "");
    form.edHex->SetSelection(55, 60);
    EXPECT_EQ(Cell("選択の長さ", 1), "6");
}

TEST_F(ByteToolsTest, SearchFindsValuesForwardBackwardAndInTheWholeFile)
{
    TForm1& form = Open(SmallModel());
    TOrnBinEditor* hex = form.edHex;
    Select(form.tvChunkList, {0, 0});  // the NOTEBLOCK's payload: the number chunk, 7 at 8
    AnswerWith(skInt32, "7", false);
    Tools().Search().miFind->trigger();
    EXPECT_EQ(hex->CaretIndex(), 8);
    EXPECT_EQ(hex->SelStart(), 8);
    EXPECT_EQ(hex->SelEnd(), 11);
    Tools().Search().miFindNext->trigger();
    Tools().Search().miFindPrev->trigger();
    EXPECT_EQ(Notices, (std::vector<std::string>{"見つかりませんでした", "見つかりませんでした"}));
    EXPECT_EQ(hex->SelStart(), 8);  // a search that finds nothing moves nothing

    // Text in the whole file, from the payload view: the view turns to the whole file.
    AnswerWith(skASCIIText, "abc", true);
    Tools().Search().miFind->trigger();
    EXPECT_TRUE(Tools().WholeFile().On());
    EXPECT_EQ(hex->SelStart(), 61);
    EXPECT_EQ(hex->SelEnd(), 63);
    EXPECT_EQ(Current(), Node({0, 1}));
    // Backward from there in the whole file: the magic word.
    AnswerWith(skHexBytes, "4B 4F", true, false);
    Tools().Search().miFind->trigger();
    EXPECT_EQ(hex->SelStart(), 0);
    // A value that does not parse says why.
    AnswerWith(skHexBytes, "4B 4", true);
    Tools().Search().miFind->trigger();
    EXPECT_EQ(Errors, (std::vector<std::string>{"16進のバイト列として読めません"}));
}

TEST_F(ByteToolsTest, UndoAndRedoWithTheKeysAndTheEditMenu)
{
    TForm1& form = Open(SmallModel());
    form.show();
    // Qt acts on menu shortcuts only in the active window, so Ctrl+Z below depends on this wait.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TOrnBinEditor* hex = form.edHex;
    Select(form.tvChunkList, {0, 1});  // "abc"
    EXPECT_FALSE(Tools().miUndo->isEnabled());
    hex->setFocus();
    // Two digits make one byte: 61, 'a', becomes 41, 'A'. A single undo takes back both keystrokes
    // and returns the caret to that byte.
    QTest::keyClicks(hex, "41");
    ASSERT_EQ(hex->ReadBytes(0, 3), "Abc");
    EXPECT_TRUE(Tools().miUndo->isEnabled());
    QTest::keyClick(hex, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(hex->ReadBytes(0, 3), "abc");
    EXPECT_EQ(hex->CaretIndex(), 0);
    EXPECT_TRUE(Tools().miRedo->isEnabled());
    QTest::keyClick(hex, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(hex->ReadBytes(0, 3), "Abc");
    // A selection deleted and taken back comes back selected.
    hex->SetSelection(1, 2);
    // Removes bytes 1..2, so one byte is left and ReadBytes returns fewer than the 3 asked for.
    QTest::keyClick(hex, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(hex->ReadBytes(0, 3), "A");
    Tools().miUndo->trigger();
    EXPECT_EQ(hex->ReadBytes(0, 3), "Abc");
    EXPECT_EQ(hex->SelStart(), 1);
    EXPECT_EQ(hex->SelEnd(), 2);
    // The second redo shortcut must do the same as Ctrl+Y.
    QTest::keyClick(hex, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(hex->ReadBytes(0, 3), "A");
    // Another chunk is a new load: a new history.
    Select(form.tvChunkList, {0, 0});
    EXPECT_FALSE(Tools().miUndo->isEnabled());
    EXPECT_FALSE(Tools().miRedo->isEnabled());
}

TEST_F(ByteToolsTest, SavingWritesTheBytesOrTheSelectionButNeverTheModelFile)
{
    TForm1& form = Open(SmallModel());
    Select(form.tvChunkList, {0, 1});
    QTest::keyClicks(form.edHex, "41");
    SaveAs = Dir.File("bytes.bin");
    Tools().SaveBytes().miSaveBytes->trigger();
    EXPECT_EQ(ReadTextFile(SaveAs), "Abc");
    form.edHex->SetSelection(2, 1);
    Tools().SaveBytes().miSaveBytes->trigger();
    EXPECT_EQ(ReadTextFile(SaveAs), "bc");
    const std::string before = ReadTextFile(Model);
    SaveAs = Model;
    Tools().SaveBytes().miSaveBytes->trigger();
    SaveAs = Dir.File("./m.TMD");
    Tools().SaveBytes().miSaveBytes->trigger();
    EXPECT_EQ(Errors, (std::vector<std::string>(2, "開いているモデルファイルには保存できません")));
    EXPECT_EQ(ReadTextFile(Model), before);
    SaveAs.clear();  // cancelled
    Tools().SaveBytes().miSaveBytes->trigger();
    EXPECT_EQ(Errors.size(), 2u);
}

TEST_F(ByteToolsTest, ViewStatesLiveInSectionsOfTheirOwn)
{
    Open(SmallModel());
    Tools().WholeFile().miWholeFile->trigger();
    Tools().Data().miData->trigger();
    CloseForm();
    const std::string ini = ReadTextFile(SettingsFile());
    EXPECT_NE(ini.find("[view]\nwholefile=1\ndata=1\n"), std::string::npos) << ini;

    TForm1& form = ShownForm();
    EXPECT_TRUE(Tools().WholeFile().miWholeFile->isChecked());
    EXPECT_TRUE(Tools().Data().miData->isChecked());
    EXPECT_FALSE(Tools().Data().dkData->isHidden());
    form.OpenFile(Model);
    EXPECT_EQ(form.edHex->FileSize(), 64);  // opening in whole-file mode shows the file
}

TEST_F(ByteToolsTest, MenusAndAccessKeys)
{
    TForm1& form = MakeForm();
    EXPECT_EQ(form.EditMenu()->title(), QString::fromUtf8("編集(&E)"));
    EXPECT_EQ(form.ViewMenu()->title(), QString::fromUtf8("表示(&V)"));
    const QList<QAction*> file = form.miFile->actions();
    ASSERT_GT(file.indexOf(form.N2), 0);
    // Saving bytes and saving them as a model just before the separator.
    EXPECT_EQ(file[file.indexOf(form.N2) - 2], Tools().SaveBytes().miSaveBytes);
    EXPECT_EQ(file[file.indexOf(form.N2) - 1], form.miSaveAs);
    for (QMenu* menu : {form.EditMenu(), form.ViewMenu()}) {
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                EXPECT_TRUE(a->text().contains(QLatin1Char('&'))) << a->text().toStdString();
            }
        }
    }
    EXPECT_EQ(Tools().Search().miFind->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(Tools().Search().miFindNext->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(Tools().Search().miFindPrev->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    EXPECT_EQ(Tools().miUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(Tools().miRedo->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
}

// 表示 > 再解析: the whole file's bytes, edited, become the window's model; the file stays.
TEST_F(ByteToolsTest, RereadingTheWholeFileShowsWhatTheEditsDid)
{
    TForm1& form = Open(SmallModel());
    TOrnBinEditor* hex = form.edHex;
    Tools().WholeFile().miWholeFile->trigger();
    hex->WriteBytes(49, std::string("\x09\x00\x00\x00", 4));  // STARTOBJECTID 7 -> 9
    hex->WriteBytes(53, std::string("\x77\x77\x00\x00", 4));  // CAMERA -> an unnamed chunk
    form.Problems().MenuItem()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form.Problems().Findings().empty());
    emit form.ViewMenu()->aboutToShow();
    form.miReparse->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    EXPECT_TRUE(form.Model().Reread());
    EXPECT_EQ(ReadTextFile(Model), SmallModel());
    EXPECT_EQ(hex->FileSize(), 64);
    EXPECT_EQ(hex->ReadBytes(49, 4), std::string("\x09\x00\x00\x00", 4));
    EXPECT_TRUE(hex->CanUndo());  // the edits stay in the view, undoable

    // The tree, the model and the problems list are the edited bytes'.
    EXPECT_EQ(ChunkAt({0, 1})->Id(), 0x7777u);
    const TCheckFinding* unknown = nullptr;
    for (const TCheckFinding& f : form.Problems().Findings())
        if (f.Code == "unknown-chunk")
            unknown = &f;
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Chunk, ChunkAt({0, 1}));
    EXPECT_EQ(Current(), Node({0, 1}));  // the chunk at the caret
    Select(form.tvChunkList, {0, 0, 0});
    EXPECT_EQ(hex->CaretIndex(), 41);
    const auto* number = dynamic_cast<const TTmdNumber*>(ChunkAt({0, 0, 0}));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->Value(), 9);
    // Out of the whole-file view the payload is the edited one, not the file's.
    Tools().WholeFile().miWholeFile->trigger();
    EXPECT_EQ(hex->ReadBytes(0, 4), std::string("\x09\x00\x00\x00", 4));
}

TEST_F(ByteToolsTest, ARereadThatFailsShowsTheReadersErrorAndKeepsTheTree)
{
    TForm1& form = Open(SmallModel());
    Tools().WholeFile().miWholeFile->trigger();
    const TTmdChunk* camera = ChunkAt({0, 1});
    form.edHex->WriteBytes(0, "X");  // the file header's magic
    emit form.ViewMenu()->aboutToShow();
    form.miReparse->trigger();
    std::string edited = SmallModel();
    edited[0] = 'X';
    std::string expected;
    try {
        TTmd tmd;
        tmd.LoadFromFile(WriteModel("edited.TMD", edited));
    } catch (const std::exception& e) {
        expected = ErrorText(e);
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], expected);
    EXPECT_FALSE(form.Model().Reread());
    EXPECT_EQ(ChunkAt({0, 1}), camera);
    EXPECT_EQ(form.tvChunkList->model()->rowCount(), 1);
    EXPECT_EQ(form.edHex->ReadBytes(0, 8), "XORVEDAN");
}

// ファイル > 名前を付けて保存: the view's bytes into a new file; the open file never.
TEST_F(ByteToolsTest, SaveAsWritesTheViewsBytesButNeverOverTheOpenFile)
{
    TForm1& form = Open(SmallModel());
    std::vector<std::string> confirms;
    bool confirm = false;
    std::string target;
    std::vector<std::string> proposed;
    const auto savedAsk = TForm1::AskSaveModelName;
    const auto savedConfirm = TForm1::ConfirmSaveWithErrors;
    TForm1::AskSaveModelName = [&](QWidget*, const QString& name) {
        proposed.push_back(name.toStdString());
        return QString::fromStdString(target);
    };
    TForm1::ConfirmSaveWithErrors = [&](QWidget*, const QString& text) {
        confirms.push_back(text.toStdString());
        return confirm;
    };
    Tools().WholeFile().miWholeFile->trigger();
    form.edHex->WriteBytes(49, std::string("\x09\x00\x00\x00", 4));
    std::string edited = SmallModel();
    edited.replace(49, 4, std::string("\x09\x00\x00\x00", 4));

    target = Dir.File("new.TMD");
    emit form.miFile->aboutToShow();
    form.miSaveAs->trigger();
    EXPECT_EQ(ReadTextFile(target), edited);
    EXPECT_TRUE(confirms.empty());

    // The name proposed is beside the open file's and not taken yet.
    target = Dir.File("m (2).TMD");
    form.miSaveAs->trigger();
    form.miSaveAs->trigger();
    EXPECT_EQ(proposed, (std::vector<std::string>{target, target, Dir.File("m (3).TMD")}));
    EXPECT_EQ(ReadTextFile(target), edited);

    // By its name or through another link to it, the open file is refused.
    const std::string link = Dir.File("link.TMD");
    ASSERT_EQ(::link(Model.c_str(), link.c_str()), 0);
    for (const std::string& path : {Model, link}) {
        target = path;
        form.miSaveAs->trigger();
    }
    EXPECT_EQ(Errors, std::vector<std::string>(2, "開いているモデルファイルには保存できません"));
    EXPECT_EQ(ReadTextFile(Model), SmallModel());

    // The check's errors come first; saving goes on only when the person says so.
    form.edHex->WriteBytes(57, std::string("\x00\x01\x00\x00", 4));  // the camera past the end
    edited.replace(57, 4, std::string("\x00\x01\x00\x00", 4));
    target = Dir.File("damaged.TMD");
    form.miSaveAs->trigger();
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_EQ(confirms[0].rfind("検査でエラーが 1 件見つかりました:", 0), 0u) << confirms[0];
    EXPECT_NE(confirms[0].find("chunk-past-file"), std::string::npos) << confirms[0];
    EXPECT_FALSE(FileExists(target));
    confirm = true;
    form.miSaveAs->trigger();
    EXPECT_EQ(ReadTextFile(target), edited);
    EXPECT_EQ(Errors.size(), 2u);
    TForm1::AskSaveModelName = savedAsk;
    TForm1::ConfirmSaveWithErrors = savedConfirm;
}

// A value typed into a number row goes to the bytes at the caret when Enter confirms it.
TEST_F(ByteToolsTest, NumberRowsWriteATypedValueAsOneUndoableEdit)
{
    TForm1& form = Open(SmallModel());
    form.show();
    Tools().Data().miData->trigger();
    Select(form.tvChunkList, {0, 0, 0});  // the four bytes of 7
    TOrnBinEditor* hex = form.edHex;
    QTableWidget* table = Tools().Data().tbData;
    auto type = [&](const std::string& name, int column, const char* text, int key) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // editors closed
        int row = 0;
        while (row < table->rowCount() && table->item(row, 0)->text().toStdString() != name)
            ++row;
        ASSERT_LT(row, table->rowCount());
        table->editItem(table->item(row, column));
        auto* editor = table->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->clear();
        QTest::keyClicks(editor, QString::fromUtf8(text));
        QTest::keyClick(editor, Qt::Key(key));
        QApplication::processEvents();
    };
    const std::string seven("\x07\x00\x00\x00", 4);
    type("int32", 1, "258", Qt::Key_Return);
    EXPECT_EQ(hex->ReadBytes(0, 4), std::string("\x02\x01\x00\x00", 4));
    EXPECT_EQ(hex->CaretIndex(), 0);
    EXPECT_EQ(Cell("int32", 1), "258");
    Tools().miUndo->trigger();  // one edit
    EXPECT_EQ(hex->ReadBytes(0, 4), seven);
    EXPECT_FALSE(hex->CanUndo());
    type("uint16", 2, "258", Qt::Key_Enter);
    EXPECT_EQ(hex->ReadBytes(0, 4), std::string("\x01\x02\x00\x00", 4));
    Tools().miUndo->trigger();
    type("int32", 1, "5", Qt::Key_Escape);  // not confirmed
    EXPECT_EQ(hex->ReadBytes(0, 4), seven);
    EXPECT_TRUE(Errors.empty());

    type("int8", 1, "200", Qt::Key_Return);
    type("float32", 2, "x1", Qt::Key_Return);
    hex->MoveCaretToIndex(2);
    type("int32", 1, "1", Qt::Key_Return);
    EXPECT_EQ(Errors, (std::vector<std::string>{"200 は int8 に収まりません (-128〜127)",
                                                "「x1」は float32 の値ではありません",
                                                "int32 の 4 バイトがデータの終わりを越えます"}));
    EXPECT_EQ(hex->ReadBytes(0, 4), seven);
    // Names, offsets and text take no value.
    for (const char* name : {"2進", "CP932", "ファイル上の位置"}) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QString::fromUtf8(name)) {
                EXPECT_FALSE(table->item(row, 1)->flags() & Qt::ItemIsEditable) << name;
            }
    }
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
}

}  // namespace
