// Driving the hex view as a person does: the key table, typing and the editing keys, the
// clipboard, clicks and drags, the wheel and the scroll bars.
#include "WidgetSupport.h"

#include "OrnClipboard.h"

#include <QClipboard>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <cctype>

namespace {

struct TStroke {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

// --- The key table: moves and the selection ---

TEST_F(EditorTest, MovementKeys)
{
    struct TCase {
        const char* name;
        std::int32_t size;
        std::int32_t start;  // caret byte before the keys
        std::vector<TStroke> keys;
        TOrnCell caret;
        std::int32_t selStart, selEnd;
    };
    const TCase cases[] = {
        {"Left on the first byte", 40, 0, {{Qt::Key_Left}}, {2, 1}, 0, -1},
        {"Backspace on the first byte", 40, 0, {{Qt::Key_Backspace}}, {2, 1}, 0, -1},
        {"Backspace moves left only", 40, 9, {{Qt::Key_Backspace}}, {10, 1}, 8, -1},
        {"Left wraps to the row above", 40, 16, {{Qt::Key_Left}}, {17, 1}, 15, -1},
        {"Right wraps to the next row", 40, 15, {{Qt::Key_Right}}, {2, 2}, 16, -1},
        {"Up in row 1", 40, 5, {{Qt::Key_Up}}, {7, 1}, 5, -1},
        {"Up in row 1 at column 17", 40, 15, {{Qt::Key_Up}}, {2, 1}, 0, -1},
        {"Down", 40, 5, {{Qt::Key_Down}}, {7, 2}, 21, -1},
        {"Right onto the end position", 10, 9, {{Qt::Key_Right}}, {12, 1}, 9, -1},
        {"Right on the end position", 10, 9, {{Qt::Key_Right}, {Qt::Key_Right}}, {12, 1}, 9, -1},
        {"Down past the end is refused", 20, 10, {{Qt::Key_Down}}, {12, 1}, 19, -1},
        {"Ctrl+End", 40, 5, {{Qt::Key_End, Ctrl}}, {10, 3}, 39, -1},
        {"End in a full row", 40, 18, {{Qt::Key_End}}, {17, 2}, 31, -1},
        {"End in the last row", 40, 33, {{Qt::Key_End}}, {10, 3}, 39, -1},
        {"Home", 40, 37, {{Qt::Key_Home}}, {2, 3}, 32, -1},
        {"Ctrl+Home", 40, 37, {{Qt::Key_Home, Ctrl}}, {2, 1}, 0, -1},
        {"Shift+Right twice",
         40,
         5,
         {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}},
         {9, 1},
         5,
         7},
        {"then Shift+Left",
         40,
         5,
         {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}, {Qt::Key_Left, Shift}},
         {8, 1},
         5,
         6},
        {"then Left ends it",
         40,
         5,
         {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}, {Qt::Key_Left}},
         {8, 1},
         6,
         -1},
        {"Shift+Ctrl+End", 40, 5, {{Qt::Key_End, Shift | Ctrl}}, {10, 3}, 5, 39},
        {"Shift+Down past the end", 20, 10, {{Qt::Key_Down, Shift}}, {12, 1}, 10, 19},
        {"Shift+Up above row 1", 40, 20, {{Qt::Key_Up, Shift}, {Qt::Key_Up, Shift}}, {6, 1}, 20, 4},
        {"Tab", 40, 5, {{Qt::Key_Tab}}, {8, 1}, 6, -1},
        {"Shift+Tab moves left, selecting nothing",
         40,
         5,
         {{Qt::Key_Backtab, Shift}},
         {6, 1},
         4,
         -1},
        {"Insert moves nothing", 40, 5, {{Qt::Key_Insert}, {Qt::Key_Insert}}, {7, 1}, 5, -1},
        {"Delete without Ctrl does nothing", 40, 5, {{Qt::Key_Delete}}, {7, 1}, 5, -1},
        {"No data: every move stays",
         0,
         0,
         {{Qt::Key_Right},
          {Qt::Key_Down},
          {Qt::Key_End},
          {Qt::Key_End, Ctrl},
          {Qt::Key_PageDown},
          {Qt::Key_Right, Shift},
          {Qt::Key_Up}},
         {2, 1},
         -1,
         -1},
    };
    for (const TCase& c : cases) {
        Load(PatternBytes(static_cast<std::size_t>(c.size)));
        MoveTo(c.start);
        for (const TStroke& k : c.keys)
            Key(k.key, k.modifiers);
        EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), c.caret) << c.name;
        EXPECT_EQ(Ed->SelStart(), c.selStart) << c.name;
        EXPECT_EQ(Ed->SelEnd(), c.selEnd) << c.name;
        EXPECT_EQ(Ed->FileSize(), c.size) << c.name;  // no key here changes the data
    }
}

TEST_F(EditorTest, PagingKeys)
{
    Load(PatternBytes(650));  // 41 full rows and one of 10 bytes: rows 1..41, end column 12
    ASSERT_EQ(Ed->RowCount(), 42);
    const std::int32_t page = Ed->VisibleRowCount();
    ASSERT_GT(page, 3);
    MoveTo(5);
    Key(Qt::Key_PageDown);
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{7, 1 + page}));
    Key(Qt::Key_Space);  // Space pages down
    EXPECT_EQ(Ed->Row(), 1 + 2 * page);
    Key(Qt::Key_Space, Shift);  // Shift+Space pages up and selects nothing
    EXPECT_EQ(Ed->Row(), 1 + page);
    EXPECT_EQ(Ed->SelEnd(), -1);
    Key(Qt::Key_PageUp);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Ed->Row(), 1);
    // The caret row stays in view: the grid scrolls with it.
    Key(Qt::Key_End, Ctrl);
    EXPECT_GE(Ed->Row(), Ed->TopRow());
    EXPECT_LT(Ed->Row(), Ed->TopRow() + Ed->VisibleRowCount());
    EXPECT_EQ(Ed->verticalScrollBar()->value(), Ed->TopRow());

    // Page Down on the last page lands in the last row unless the column lies past the end.
    MoveTo(39 * 16 + 4);
    Key(Qt::Key_PageDown);
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{6, 41}));
    MoveTo(39 * 16 + 14);
    Key(Qt::Key_PageDown);
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{16, 40}));
    EXPECT_EQ(Ed->SelStart(), 649);
    // Shift+Page Down selects a page.
    MoveTo(20);
    Key(Qt::Key_PageDown, Shift);
    EXPECT_EQ(Ed->SelStart(), 20);
    EXPECT_EQ(Ed->SelEnd(), 20 + 16 * page);
}

TEST_F(EditorTest, InsertTogglesTheEditMode)
{
    int changes = 0;
    Ed->OnChangeEditMode = [&](TOrnBinEditor*) { ++changes; };
    Key(Qt::Key_Insert);
    EXPECT_TRUE(Ed->InsertMode());
    Key(Qt::Key_Insert);
    EXPECT_FALSE(Ed->InsertMode());
    EXPECT_EQ(changes, 2);
}

// What the screen shows (not a fresh rendering): the cells a key repainted.
QImage OnScreen(QWidget& w)
{
    QApplication::processEvents();
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(EditorTest, AShiftMoveThatKeepsTheCaretShowsTheByteItSelects)
{
    const QColor selectBG(204, 238, 255);
    struct TCase {
        const char* name;
        std::int32_t size;
        std::int32_t start;
        TStroke key;
        std::int32_t selected;  // the one byte selected
    };
    const TCase cases[] = {
        {"Shift+End on the end position", 10, 10, {Qt::Key_End, Shift}, 9},
        {"Shift+Up in row 1", 40, 5, {Qt::Key_Up, Shift}, 5},
        {"Shift+Home on a row's first byte", 40, 16, {Qt::Key_Home, Shift}, 16},
        {"Shift+Down in the last row", 40, 36, {Qt::Key_Down, Shift}, 36},
    };
    for (const TCase& c : cases) {
        Load(PatternBytes(static_cast<std::size_t>(c.size)));
        MoveTo(c.start);
        const TOrnCell before{Ed->Col(), Ed->Row()};
        OnScreen(*Ed);
        Key(c.key.key, c.key.modifiers);
        ASSERT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), before) << c.name;
        ASSERT_EQ(Ed->SelLength(), 1) << c.name;
        ASSERT_TRUE(Ed->IsSelected(c.selected)) << c.name;
        const QImage screen = OnScreen(*Ed);
        const TOrnCell cell = IndexToCell(c.selected);
        const QPoint at = Ed->viewport()->mapTo(
            Ed.get(), Ed->CellRect(cell.Col, cell.Row).bottomRight() - QPoint(1, 1));
        EXPECT_EQ(Pixel(screen, at.x(), at.y()), selectBG) << c.name;
    }
}

TEST_F(EditorTest, EveryMoveRaisesOnMoveCell)
{
    Load(PatternBytes(40));
    int moves = 0;
    Ed->OnMoveCell = [&](TOrnBinEditor*) { ++moves; };
    Key(Qt::Key_Right);
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);  // could not move: raised all the same
    Ed->SetSelection(3, 4);
    EXPECT_EQ(moves, 4);
}

// --- Typing ---

TEST_F(EditorTest, TypingHexDigits)
{
    struct TCase {
        const char* name;
        std::vector<std::uint8_t> data;
        bool insertMode;
        std::int32_t start;
        const char* typed;
        std::vector<std::uint8_t> after;
        std::int32_t caret;
        std::vector<TOrnUndoKind> kinds;
    };
    const TCase cases[] = {
        {"overwrite two digits",
         {0x00, 0x11, 0x22},
         false,
         0,
         "41",
         {0x41, 0x11, 0x22},
         1,
         {ukOverwrite}},
        {"one digit writes the low half",
         {0x00, 0x11, 0x22},
         false,
         1,
         "D",
         {0x00, 0x0D, 0x22},
         1,
         {ukOverwrite}},
        {"lower case letters", {0x00, 0x11}, false, 0, "af", {0xAF, 0x11}, 1, {ukOverwrite}},
        {"other characters change nothing", {0x00, 0x11}, false, 0, "g- Zx", {0x00, 0x11}, 0, {}},
        {"a character between digits is ignored",
         {0x00, 0x11},
         false,
         0,
         "4q1",
         {0x41, 0x11},
         1,
         {ukOverwrite}},
        {"insert mode", {0xAA, 0xBB}, true, 1, "41", {0xAA, 0x41, 0xBB}, 2, {ukInsertByte}},
        {"several bytes",
         {0, 0, 0, 0},
         false,
         1,
         "123456",
         {0, 0x12, 0x34, 0x56},
         4,
         {ukOverwrite, ukOverwrite, ukOverwrite}},
        {"overwrite appends at the end", {0xAA}, false, 1, "7F", {0xAA, 0x7F}, 2, {ukInsertByte}},
        {"insert appends at the end", {0xAA}, true, 1, "7F", {0xAA, 0x7F}, 2, {ukInsertByte}},
        {"typing into empty data",
         {},
         false,
         0,
         "0102",
         {0x01, 0x02},
         2,
         {ukInsertByte, ukInsertByte}},
    };
    for (const TCase& c : cases) {
        Load(c.data);
        Ed->SetInsertMode(c.insertMode);
        MoveTo(c.start);
        Type(c.typed);
        EXPECT_EQ(Data(), c.after) << c.name;
        EXPECT_EQ(CaretIndex(), c.caret) << c.name;
        std::vector<TOrnUndoKind> kinds;
        for (std::int32_t i = 0; i < Ed->UndoList().UndoCount(); ++i)
            kinds.push_back(Ed->UndoList().Items(i).Kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST_F(EditorTest, TypingRecordsTheFirstDigitOnly)
{
    Load({0x00, 0x11, 0x22});
    std::vector<std::int32_t> counts;
    Ed->OnChangeUndo = [&](TOrnBinEditor*, std::int32_t n) { counts.push_back(n); };
    Type("41");
    ASSERT_EQ(Ed->UndoList().UndoCount(), 1);
    ExpectRecord(Ed->UndoList(), 0, {ukOverwrite, 0, 0, 0x00});
    EXPECT_EQ(counts, std::vector<std::int32_t>{1});

    // A digit then a move leaves the one-digit value; the next digit starts a new byte.
    Type("4");
    Key(Qt::Key_Right);
    Type("5");
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0x41, 0x04, 0x05}));
    EXPECT_EQ(Ed->UndoList().Items(1).OldByte, 0x11);
}

TEST_F(EditorTest, AppendingAtTheEndAddsARowWhenItFills)
{
    Load(PatternBytes(15));
    std::vector<std::string> events;
    Ed->OnChangeUndo = [&](TOrnBinEditor*, std::int32_t) { events.push_back("undo"); };
    Ed->OnChangeFileSize = [&](TOrnBinEditor*) { events.push_back("size"); };
    Key(Qt::Key_End, Ctrl);
    ASSERT_EQ(Ed->RowCount(), 2);
    Type("EE");
    EXPECT_EQ(Ed->FileSize(), 16);
    EXPECT_EQ(Ed->RowCount(), 3);
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{2, 2}));  // the new end position
    EXPECT_EQ(Data().back(), 0xEE);
    // The record comes before the size change.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "undo");
    EXPECT_EQ(events[1], "size");
}

TEST_F(EditorTest, KeyPressHandlerSeesAndChangesTheCharacter)
{
    Load({0x00, 0x00});
    std::vector<QChar> seen;
    Ed->OnKeyPress = [&](TOrnBinEditor*, QChar& key) {
        seen.push_back(key);
        if (key == QLatin1Char('x'))
            key = QLatin1Char('9');  // a replacement digit is typed
        else if (key == QLatin1Char('3'))
            key = QLatin1Char('z');  // a replaced digit types nothing
    };
    Type("x3");
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0x09, 0x00}));
    // Raised even in read-only mode.
    Ed->SetReadOnlyMode(true);
    Type("5");
    EXPECT_EQ(seen, (std::vector<QChar>{QLatin1Char('x'), QLatin1Char('3'), QLatin1Char('5')}));
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0x09, 0x00}));
}

TEST_F(EditorTest, KeysWithCtrlOrAltTypeNoDigit)
{
    Load({0x00, 0x00});
    std::vector<QChar> seen;
    Ed->OnKeyPress = [&](TOrnBinEditor*, QChar& key) { seen.push_back(key); };
    // Whatever text the platform attaches, Ctrl+A is the control code 1 and Alt+4 is no
    // character at all.
    QTest::keyClick(Ed.get(), 'a', Qt::ControlModifier);
    QTest::keyClick(Ed.get(), '4', Qt::AltModifier);
    QTest::keyClick(Ed.get(), '5', Qt::ControlModifier);
    // With Shift too the letter is upper case, or already its control code.
    for (const char* text : {"B", "\x02"}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier,
                        QString::fromLatin1(text));
        QApplication::sendEvent(Ed.get(), &press);
    }
    ReleaseModifiers();
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(seen, (std::vector<QChar>{QChar(1), QChar(2), QChar(2)}));
    EXPECT_FALSE(Ed->NibblePending());
}

TEST_F(EditorTest, AFirstDigitReplacesTheSelection)
{
    Load({0, 1, 2, 3, 4, 5, 6});
    MoveTo(2);
    Key(Qt::Key_Right, Shift);
    Key(Qt::Key_Right, Shift);
    ASSERT_EQ(Ed->SelLength(), 3);
    Type("7");
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0, 1, 7, 5, 6}));
    EXPECT_EQ(CaretIndex(), 2);
    EXPECT_EQ(Ed->SelEnd(), -1);
    ASSERT_EQ(Ed->UndoList().UndoCount(), 1);
    ExpectRecord(Ed->UndoList(), 0, {ukReplaceRange, 2, 2, 0, {2, 3, 4}, 3});
    Type("F");
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0, 1, 0x7F, 5, 6}));
    EXPECT_EQ(CaretIndex(), 3);
    EXPECT_EQ(Ed->UndoList().UndoCount(), 1);
}

TEST_F(EditorTest, UpperCaseDigitsTypedWithShiftSelectNothing)
{
    Load({0x00, 0x11, 0x22, 0x33});
    for (const char c : std::string("4FAB")) {
        QTest::keyClick(Ed.get(), c,
                        std::isalpha(static_cast<unsigned char>(c)) ? Shift : Qt::NoModifier);
        ReleaseModifiers();
    }
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0x4F, 0xAB, 0x22, 0x33}));
    EXPECT_EQ(Ed->SelEnd(), -1);
    EXPECT_EQ(CaretIndex(), 2);
}

TEST_F(EditorTest, CtrlDelete)
{
    Load({0, 1, 2, 3, 4, 5, 6, 7});
    // On the end position without a selection nothing happens.
    Key(Qt::Key_End, Ctrl);
    Key(Qt::Key_Delete, Ctrl);
    EXPECT_EQ(Ed->FileSize(), 8);
    EXPECT_EQ(Ed->UndoList().UndoCount(), 0);
    // On byte 5 it removes byte 5; the caret stays on the cell, now the next byte.
    MoveTo(5);
    Key(Qt::Key_Delete, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(CaretIndex(), 5);
    ASSERT_EQ(Ed->UndoList().UndoCount(), 1);
    ExpectRecord(Ed->UndoList(), 0, {ukDeleteByte, 5, 5, 5});
    // With a selection the range goes and the caret stands on its start.
    MoveTo(1);
    Key(Qt::Key_Right, Shift);
    Key(Qt::Key_Right, Shift);
    Key(Qt::Key_Delete, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0, 4, 6, 7}));
    EXPECT_EQ(CaretIndex(), 1);
    EXPECT_EQ(Ed->SelEnd(), -1);
    ExpectRecord(Ed->UndoList(), 1, {ukDeleteRange, 1, 3, 0, {1, 2, 3}});
}

TEST_F(EditorTest, EditsOnDataLongerThanTheCache)
{
    std::vector<std::uint8_t> model = PatternBytes(100000);
    Load(model);
    // Typing near the start, then far away (which flushes the cache), then deleting.
    MoveTo(10);
    Ed->SetInsertMode(true);
    Type("AB");
    model.insert(model.begin() + 10, 0xAB);
    Key(Qt::Key_End, Ctrl);
    Type("CD");
    model.push_back(0xCD);
    MoveTo(50000);
    Key(Qt::Key_Delete, Ctrl);
    model.erase(model.begin() + 50000);
    EXPECT_EQ(Data(), model);
    EXPECT_EQ(Ed->FileSize(), 100001);
}

// --- The clipboard ---

TEST_F(EditorTest, CopyPutsTextAndTheRawBlock)
{
    Load({0x30, 0x00, 0x41, 0x0D, 0x0A, 0x39});
    MoveTo(1);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Right, Shift);
    Key(Qt::Key_C, Ctrl);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral(".A\r\n"));
    EXPECT_EQ(data->data(QStringLiteral("CF_ORNBINARY")), QByteArray("\x00\x41\x0D\x0A", 4));
    EXPECT_EQ(Ed->FileSize(), 6);  // a copy changes nothing
    EXPECT_EQ(Ed->SelLength(), 4);

    // Pasting inserts the same four bytes at the anchor when nothing is selected.
    Key(Qt::Key_Home, Ctrl);
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0x00, 0x41, 0x0D, 0x0A, 0x30, 0x00, 0x41, 0x0D,
                                                 0x0A, 0x39}));
    EXPECT_EQ(CaretIndex(), 4);  // just after the pasted bytes
    ExpectRecord(Ed->UndoList(), 0, {ukInsertRange, 0, 3});
}

TEST_F(EditorTest, CutAndPasteOverASelection)
{
    Load({1, 2, 3, 4, 5, 6, 7, 8});
    MoveTo(2);
    Key(Qt::Key_Right, Shift);
    Key(Qt::Key_X, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("CF_ORNBINARY")),
              QByteArray("\x03\x04", 2));
    ExpectRecord(Ed->UndoList(), 0, {ukDeleteRange, 2, 3, 0, {3, 4}});
    // Paste replaces a selection of three bytes by the two.
    MoveTo(3);
    Key(Qt::Key_Right, Shift);
    Key(Qt::Key_Right, Shift);
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{1, 2, 5, 3, 4}));
    EXPECT_EQ(CaretIndex(), 5);
    ExpectRecord(Ed->UndoList(), 1, {ukReplaceRange, 3, 4, 0, {6, 7, 8}, 3});
}

TEST_F(EditorTest, APasteThatEndsOnTheCaretShowsTheNewBytes)
{
    // Bytes 8 and 9 selected with the caret on 9; one byte pasted over them leaves the
    // caret's cell where it was, now the end position.
    Load(PatternBytes(10));
    Ed->SetSelectBGColor(0x00FFFF);  // yellow
    MoveTo(8);
    Key(Qt::Key_Right, Shift);
    const TOrnCell caret{Ed->Col(), Ed->Row()};
    const QPoint byte8 =
        Ed->viewport()->mapTo(Ed.get(), Ed->CellRect(10, 1).topLeft() + QPoint(1, 1));
    ASSERT_EQ(Pixel(OnScreen(*Ed), byte8.x(), byte8.y()), QColor(255, 255, 0));
    ClipboardPutTextAndBlock(QStringLiteral("."), QByteArray("\xAB", 1));
    Key(Qt::Key_V, Ctrl);
    ASSERT_EQ(Ed->FileSize(), 9);
    ASSERT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), caret);
    EXPECT_EQ(Pixel(OnScreen(*Ed), byte8.x(), byte8.y()), QColor(Qt::white));  // not selected
}

TEST_F(EditorTest, PasteTakesTheBlockOnly)
{
    Load({1, 2, 3});
    // Text from any program is never pasted.
    QGuiApplication::clipboard()->setText(QStringLiteral("41 42"));
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{1, 2, 3}));
    // The count is the text's length, but never more than the block holds.
    ClipboardPutTextAndBlock(QStringLiteral("wxyz"), QByteArray("\xAA\xBB", 2));
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0xAA, 0xBB, 1, 2, 3}));
    ClipboardPutTextAndBlock(QStringLiteral("w"), QByteArray("\xCC\xDD", 2));
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 1, 2, 3}));
    ClipboardPutTextAndBlock(QString(), QByteArray("\xEE", 1));  // empty text: nothing
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Ed->FileSize(), 6);
    // With the anchor on the last byte the paste goes after it.
    ClipboardPutTextAndBlock(QStringLiteral("q"), QByteArray("\x77", 1));
    MoveTo(5);
    Key(Qt::Key_V, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 1, 2, 3, 0x77}));
}

TEST_F(EditorTest, ACopyPastesBackWhole)
{
    // One character per byte in every character code, so that a paste takes every byte.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    for (TOrnCharCode code : {ccASCII, ccSJIS, ccJIS, ccEUC, ccUNICODE}) {
        Load(all);
        Ed->SetCharCode(code);
        Ed->SetSelection(0, 255);
        Key(Qt::Key_C, Ctrl);
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text().size(), 256) << int(code);
        Key(Qt::Key_End, Ctrl);
        Key(Qt::Key_V, Ctrl);
        std::vector<std::uint8_t> twice = all;
        twice.insert(twice.end(), all.begin(), all.end());
        EXPECT_EQ(Data(), twice) << int(code);
    }
}

TEST_F(EditorTest, ReadOnlyModeChangesNothingButCopies)
{
    Load({1, 2, 3, 4});
    ClipboardPutTextAndBlock(QStringLiteral("z"), QByteArray("\x09", 1));
    Ed->SetReadOnlyMode(true);
    MoveTo(1);
    Key(Qt::Key_Right, Shift);
    Type("5");
    Key(Qt::Key_X, Ctrl);
    Key(Qt::Key_V, Ctrl);
    Key(Qt::Key_Delete, Ctrl);
    Ed->SetSelection(-1, -1);
    MoveTo(2);
    Key(Qt::Key_Delete, Ctrl);
    EXPECT_EQ(Data(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Ed->UndoList().UndoCount(), 0);
    Ed->SetSelection(1, 2);
    Key(Qt::Key_C, Ctrl);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("CF_ORNBINARY")),
              QByteArray("\x02\x03", 2));
}

TEST_F(EditorTest, ALoadEmptiesTheJournal)
{
    Load({1, 2, 3});
    Type("44");
    ASSERT_EQ(Ed->UndoList().UndoCount(), 1);
    std::vector<std::int32_t> counts;
    Ed->OnChangeUndo = [&](TOrnBinEditor*, std::int32_t n) { counts.push_back(n); };
    Load({9});
    EXPECT_EQ(Ed->UndoList().UndoCount(), 0);
    EXPECT_EQ(counts, std::vector<std::int32_t>{0});
    // An edit after the load changes the new data in that byte only.
    Type("5");
    EXPECT_EQ(Data(), std::vector<std::uint8_t>{0x05});
}

// --- The mouse ---

class MouseTest : public EditorTest {
protected:
    QPoint CellPoint(std::int32_t col, std::int32_t row, int dx = 3)
    {
        const QRect r = Ed->CellRect(col, row);
        return QPoint(r.left() + dx, r.center().y());
    }
    void Click(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(Ed->viewport(), Qt::LeftButton, modifiers, p);
        ReleaseModifiers();
    }
    void Move(QPoint p)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), Ed->viewport()->mapToGlobal(QPointF(p)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Ed->viewport(), &move);
    }
};

TEST_F(MouseTest, ClicksAimAtBytes)
{
    Load(PatternBytes(200));
    struct TCase {
        const char* name;
        QPoint point;
        std::int32_t index;
    };
    const int charLeft = Ed->CellRect(19, 2).left();
    const TCase cases[] = {
        {"offset column of row 4", CellPoint(0, 4), 48},
        {"gap column", CellPoint(1, 3), 32},
        {"hex cell", CellPoint(9, 3), 39},
        {"right gap", CellPoint(18, 3), 47},
        {"6th character of row 2", QPoint(charLeft + 5 * 8 + 4, CellPoint(19, 2).y()), 21},
        {"header row at the top", CellPoint(9, 0), 7},
    };
    for (const TCase& c : cases) {
        Click(c.point);
        EXPECT_EQ(CaretIndex(), c.index) << c.name;
        EXPECT_EQ(Ed->SelStart(), c.index) << c.name;
        EXPECT_EQ(Ed->SelEnd(), -1) << c.name;
    }
    // With the view scrolled, the header row aims at the row above the top.
    Load(PatternBytes(2000));
    Ed->verticalScrollBar()->setSliderPosition(5);
    ASSERT_EQ(Ed->TopRow(), 5);
    Click(CellPoint(4, 0));
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{4, 4}));
    // Clicks past the data are refused by the grid; the anchor stops at the last byte.
    Load(PatternBytes(20));
    Click(CellPoint(10, 2));
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{2, 1}));
    EXPECT_EQ(Ed->SelStart(), 19);
}

TEST_F(MouseTest, ClicksOffTheCellsLeaveTheCaret)
{
    // Ten bytes: one data row, and empty space below it.
    Load(PatternBytes(10));
    Click(CellPoint(5, 1));
    ASSERT_EQ(CaretIndex(), 3);
    const QPoint belowData(CellPoint(9, 1).x(), Ed->viewport()->height() - 2);
    ASSERT_EQ(Ed->MouseCoord(belowData).Row, -1);
    Click(belowData);
    EXPECT_EQ(CaretIndex(), 3);
    EXPECT_EQ(Ed->SelStart(), 3);
    // A drag that leaves the cells keeps the caret where the cells last put it.
    QTest::mousePress(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(4, 1));
    Move(CellPoint(7, 1));
    Move(belowData);
    QTest::mouseRelease(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, belowData);
    EXPECT_EQ(CaretIndex(), 5);
    EXPECT_EQ(Ed->SelStart(), 2);
    EXPECT_EQ(Ed->SelEnd(), 5);
}

TEST_F(MouseTest, DragsAndShiftClicksSelect)
{
    Load(PatternBytes(100));
    QTest::mousePress(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(5, 1));
    Move(CellPoint(10, 2));
    Move(CellPoint(6, 3));
    QTest::mouseRelease(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(6, 3));
    EXPECT_EQ(Ed->SelStart(), 3);
    EXPECT_EQ(Ed->SelEnd(), 36);
    EXPECT_EQ(CaretIndex(), 36);
    // Dragging back into the header row climbs one row per move.
    QTest::mousePress(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(7, 4));
    Move(CellPoint(7, 0));
    EXPECT_EQ(Ed->Row(), 1);  // the top row is 1: no row above it
    QTest::mouseRelease(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(7, 0));
    EXPECT_EQ(Ed->SelStart(), 53);
    EXPECT_EQ(Ed->SelEnd(), 5);
    // Moving without the button selects nothing more; a click ends the selection.
    QMouseEvent hover(QEvent::MouseMove, QPointF(CellPoint(9, 5)),
                      Ed->viewport()->mapToGlobal(QPointF(CellPoint(9, 5))), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Ed->viewport(), &hover);
    EXPECT_EQ(Ed->SelEnd(), 5);
    Click(CellPoint(4, 2));
    EXPECT_EQ(Ed->SelEnd(), -1);
    EXPECT_EQ(Ed->SelStart(), 18);
    // Shift+click extends from the anchor.
    Click(CellPoint(8, 3), Shift);
    EXPECT_EQ(Ed->SelStart(), 18);
    EXPECT_EQ(Ed->SelEnd(), 38);
    // The second press of a double click moves nothing.
    Click(CellPoint(2, 1));
    const QPoint elsewhere = CellPoint(9, 1);
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(elsewhere),
                       Ed->viewport()->mapToGlobal(QPointF(elsewhere)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Ed->viewport(), &second);
    EXPECT_EQ(CaretIndex(), 0);
}

TEST_F(MouseTest, DraggingOverNoDataSelectsNothing)
{
    QTest::mousePress(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(2, 1));
    Move(CellPoint(9, 1));
    QTest::mouseRelease(Ed->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(9, 1));
    EXPECT_EQ(Ed->SelStart(), -1);
    EXPECT_EQ(Ed->SelEnd(), -1);
    EXPECT_EQ((TOrnCell{Ed->Col(), Ed->Row()}), (TOrnCell{2, 1}));
}

// --- Wheel and scroll bars ---

void Wheel(QWidget* target, int delta)
{
    QWheelEvent wheel(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST_F(EditorTest, TheWheelScrollsARowPerNotch)
{
    Load(PatternBytes(2000));
    MoveTo(40);
    std::vector<std::string> log;
    Ed->OnMouseWheelDown = [&](TOrnBinEditor* e, Qt::KeyboardModifiers, QPoint, bool&) {
        log.push_back("down at " + std::to_string(e->TopRow()));
    };
    Ed->OnMouseWheelUp = [&](TOrnBinEditor* e, Qt::KeyboardModifiers, QPoint, bool&) {
        log.push_back("up at " + std::to_string(e->TopRow()));
    };
    Wheel(Ed->viewport(), 120);  // up at the top: stays
    EXPECT_EQ(Ed->TopRow(), 1);
    Wheel(Ed->viewport(), -120);
    Wheel(Ed->viewport(), -240);  // two notches
    EXPECT_EQ(Ed->TopRow(), 4);
    Wheel(Ed->viewport(), -60);  // half a notch waits for the other half
    EXPECT_EQ(Ed->TopRow(), 4);
    Wheel(Ed->viewport(), -60);
    EXPECT_EQ(Ed->TopRow(), 5);
    EXPECT_EQ(Ed->verticalScrollBar()->value(), 5);
    const std::vector<std::string> expected = {"up at 1", "down at 1", "down at 2", "down at 3",
                                               "down at 4"};
    EXPECT_EQ(log, expected);     // each raised before its notch scrolls
    EXPECT_EQ(CaretIndex(), 40);  // the caret stays on its byte
    // The wheel over the scroll bar scrolls the same way.
    Wheel(Ed->verticalScrollBar(), 120);
    EXPECT_EQ(Ed->TopRow(), 4);
}

TEST_F(EditorTest, TheScrollBarsCarryRowAndColumnNumbers)
{
    Load(PatternBytes(16 * 1000));  // rows 1..1000 and the end row
    QScrollBar* vbar = Ed->verticalScrollBar();
    const std::int32_t page = Ed->VisibleRowCount();
    EXPECT_EQ(vbar->minimum(), 1);
    EXPECT_EQ(vbar->maximum(), 1002 - page);
    EXPECT_EQ(vbar->pageStep(), page);
    EXPECT_FALSE(Ed->horizontalScrollBar()->isVisible());  // every column fits

    MoveTo(20);
    ASSERT_TRUE(Ed->CaretShown());
    // Dragging the thumb scrolls without moving the caret, hiding it while out of view.
    vbar->setSliderPosition(500);
    EXPECT_EQ(Ed->TopRow(), 500);
    EXPECT_EQ(vbar->value(), 500);
    EXPECT_EQ(CaretIndex(), 20);
    EXPECT_FALSE(Ed->CaretShown());
    vbar->setSliderPosition(1);
    EXPECT_TRUE(Ed->CaretShown());

    struct TCase {
        QAbstractSlider::SliderAction action;
        std::int32_t top;
    };
    const TCase cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 2},
        {QAbstractSlider::SliderPageStepAdd, 2 + page},
        {QAbstractSlider::SliderPageStepSub, 2},
        {QAbstractSlider::SliderSingleStepSub, 1},
        {QAbstractSlider::SliderSingleStepSub, 1},
        {QAbstractSlider::SliderToMaximum, 1},  // "bottom" does nothing
        {QAbstractSlider::SliderPageStepAdd, 1 + page},
        {QAbstractSlider::SliderToMinimum, 1},
    };
    for (const TCase& c : cases) {
        vbar->triggerAction(c.action);
        EXPECT_EQ(Ed->TopRow(), c.top) << c.action;
        EXPECT_EQ(vbar->value(), c.top) << c.action;
    }
    // At the bottom the top row stops where the last row is the last whole one.
    vbar->setSliderPosition(vbar->maximum());
    vbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Ed->TopRow(), 1002 - page);
    EXPECT_EQ(CaretIndex(), 20);
}

TEST(WidgetScroll, TheHorizontalBarMovesTheLeftColumn)
{
    TOrnBinEditor ed;
    ASSERT_TRUE(ShowAt(ed, 300, 200));
    LoadBytes(ed, PatternBytes(500));
    QScrollBar* hbar = ed.horizontalScrollBar();
    const std::int32_t visible = ed.VisibleColCount();
    ASSERT_LT(visible, 18);
    EXPECT_TRUE(hbar->isVisible());
    EXPECT_EQ(hbar->minimum(), 2);
    EXPECT_EQ(hbar->maximum(), 19 - visible + 1);
    hbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(ed.LeftCol(), 3);
    hbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(ed.LeftCol(), std::min(3 + visible, 20 - visible));
    hbar->triggerAction(QAbstractSlider::SliderToMinimum);  // no "left end" code: nothing
    EXPECT_NE(ed.LeftCol(), 2);
    hbar->setSliderPosition(2);
    EXPECT_EQ(ed.LeftCol(), 2);
    // Moving the caret past the right edge scrolls the columns with it.
    ed.MoveCaret(17, 1);
    EXPECT_GT(ed.LeftCol(), 2);
    EXPECT_EQ(hbar->value(), ed.LeftCol());
}

}  // namespace
