// TOrnBinEditor as a whole: construction, loading and its events, the temporary files,
// what a paint shows, the property setters, the search-text block and its messages.
#include "WidgetSupport.h"
#include "FileSupport.h"
#include "StderrCapture.h"

#include "Files.h"
#include "OrnCaret.h"
#include "OrnClipboard.h"
#include "OrnMessagePort.h"
#include "OrnShareMemStream.h"
#include "OrnTempFile.h"

#include <QBitmap>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

namespace {

// Counts the events of one editor.
struct TEventLog {
    int FileOpen = 0, ChangeFileSize = 0, MoveCell = 0, ChangeEditMode = 0, ChangeReadOnly = 0;
    int ChangeSearchText = 0, FileOpenAnyInstance = 0;
    std::vector<std::int32_t> UndoCounts;
    std::vector<std::string> Order;

    // Events raised while an editor dies (its journal is emptied) find no dead log.
    ~TEventLog()
    {
        if (FEditor) {
            FEditor->OnFileOpen = nullptr;
            FEditor->OnChangeFileSize = nullptr;
            FEditor->OnMoveCell = nullptr;
            FEditor->OnChangeEditMode = nullptr;
            FEditor->OnChangeReadOnlyMode = nullptr;
            FEditor->OnChangeSearchText = nullptr;
            FEditor->OnFileOpenAnyInstance = nullptr;
            FEditor->OnChangeUndo = nullptr;
        }
    }

    QPointer<TOrnBinEditor> FEditor;

    void Attach(TOrnBinEditor& e)
    {
        FEditor = &e;
        e.OnFileOpen = [this](TOrnBinEditor*) {
            ++FileOpen;
            Order.push_back("FileOpen");
        };
        e.OnChangeFileSize = [this](TOrnBinEditor*) {
            ++ChangeFileSize;
            Order.push_back("FileSize");
        };
        e.OnMoveCell = [this](TOrnBinEditor*) { ++MoveCell; };
        e.OnChangeEditMode = [this](TOrnBinEditor*) { ++ChangeEditMode; };
        e.OnChangeReadOnlyMode = [this](TOrnBinEditor*) { ++ChangeReadOnly; };
        e.OnChangeSearchText = [this](TOrnBinEditor*) { ++ChangeSearchText; };
        e.OnFileOpenAnyInstance = [this](TOrnBinEditor*) { ++FileOpenAnyInstance; };
        e.OnChangeUndo = [this](TOrnBinEditor*, std::int32_t n) {
            UndoCounts.push_back(n);
            Order.push_back("Undo" + std::to_string(n));
        };
    }
};

// Remembers which cells a paint drew.
class TRecordingEditor : public TOrnBinEditor {
public:
    std::set<std::pair<int, int>> Drawn;

protected:
    void DrawCell(QPainter& canvas, std::int32_t col, std::int32_t row, const QRect& rect) override
    {
        Drawn.insert({col, row});
        TOrnBinEditor::DrawCell(canvas, col, row, rect);
    }
};

// --- Construction ---

TEST(WidgetConstruction, StartsEmptyWithTheDesignedDefaults)
{
    TOrnBinEditor ed;
    EXPECT_EQ(ed.FileSize(), 0);
    EXPECT_EQ(ed.FileName(), "");
    EXPECT_EQ(ed.RowCount(), 2);
    EXPECT_EQ(ed.ColCount(), 20);
    EXPECT_EQ(ed.FixedRows(), 1);
    EXPECT_EQ(ed.FixedCols(), 2);
    EXPECT_EQ(ed.EndCol(), 2);
    EXPECT_EQ(ed.Col(), 2);
    EXPECT_EQ(ed.Row(), 1);
    EXPECT_EQ(ed.SelStart(), -1);
    EXPECT_EQ(ed.SelEnd(), -1);
    EXPECT_FALSE(ed.CaretShown());
    EXPECT_EQ(ed.GapWidth(), 10);
    EXPECT_GE(ed.TempHandle(), 0);
    ExpectDesignedSettings(ed);
}

TEST(WidgetConstruction, RegistersTheRowSelectCursor)
{
    TOrnBinEditor ed;
    ASSERT_TRUE(HasScreenCursor(crRowSelect));
    const QCursor cursor = ScreenCursor(crRowSelect);
    EXPECT_EQ(cursor.hotSpot(), QPoint(31, 0));
    const QImage mask = cursor.mask().toImage();
    const QImage shape = cursor.bitmap().toImage();
    ASSERT_EQ(mask.size(), QSize(32, 32));
    // Opaque at the tip in the top right corner and along the right edge, clear in the
    // bottom left; black inside, white on the outline.
    EXPECT_TRUE(mask.pixelIndex(31, 0) == 1 || QColor(mask.pixel(31, 0)) == QColor(Qt::black));
    EXPECT_EQ(QColor(mask.pixel(30, 8)), QColor(mask.pixel(31, 0)));
    EXPECT_NE(QColor(mask.pixel(2, 29)), QColor(mask.pixel(31, 0)));
    EXPECT_NE(QColor(mask.pixel(15, 3)), QColor(mask.pixel(31, 0)));  // above the arrow
    EXPECT_NE(QColor(shape.pixel(29, 8)), QColor(shape.pixel(31, 8)));
    // Nothing selects it.
    EXPECT_NE(ed.cursor().shape(), Qt::BitmapCursor);
    EXPECT_NE(ed.viewport()->cursor().shape(), Qt::BitmapCursor);
}

TEST(WidgetConstruction, DestructionDeletesTheBufferFileAndEmptiesTheJournal)
{
    std::vector<std::int32_t> undoCounts;
    const int before = OpenFilesIn(TempFolder());
    {
        TOrnBinEditor ed;
        LoadBytes(ed, PatternBytes(100));
        ed.OnChangeUndo = [&](TOrnBinEditor*, std::int32_t n) { undoCounts.push_back(n); };
        ed.MoveCaret(3, 1);
        ASSERT_EQ(OpenFilesIn(TempFolder()), before + 1);
    }
    EXPECT_EQ(OpenFilesIn(TempFolder()), before);
    EXPECT_EQ(undoCounts, std::vector<std::int32_t>{0});
}

// Without a temporary folder the view still starts; what needs the file names the folder.
TEST(WidgetConstruction, StartsWithoutATemporaryFolder)
{
    TTmpDirScope missing("/nonexistent-velmaro-folder");
    TOrnBinEditor ed;
    EXPECT_EQ(ed.TempHandle(), -1);
    EXPECT_EQ(ed.FileSize(), 0);
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(0);
    try {
        ed.LoadFromStream(stream, 3);
        ADD_FAILURE() << "loaded without a folder";
    } catch (const ETempFileError& e) {
        EXPECT_NE(e.Message().find("/nonexistent-velmaro-folder/"), std::string::npos)
            << e.Message();
    }
}

// --- Loading ---

TEST(WidgetLoad, RowsFollowTheCount)
{
    struct TCase {
        std::int64_t count;
        std::int32_t fileSize, rows, endCol;
    };
    const TCase cases[] = {
        {0, 0, 2, 2},   {-5, 0, 2, 2},  {10, 10, 2, 12},
        {16, 16, 3, 2}, {17, 17, 3, 3}, {1000, 1000, 64, 10},
    };
    TOrnBinEditor ed;
    const std::vector<std::uint8_t> source = PatternBytes(2000);
    for (const TCase& c : cases) {
        TMemoryStream stream;
        stream.WriteBuffer(source.data(), 2000);
        stream.SetPosition(5);
        EXPECT_TRUE(ed.LoadFromStream(stream, c.count)) << c.count;
        EXPECT_EQ(ed.FileSize(), c.fileSize) << c.count;
        EXPECT_EQ(ed.RowCount(), c.rows) << c.count;
        EXPECT_EQ(ed.EndCol(), c.endCol) << c.count;
        const std::vector<std::uint8_t> expected(source.begin() + 5,
                                                 source.begin() + 5 + c.fileSize);
        EXPECT_EQ(DataOf(ed), expected) << c.count;
    }
}

TEST(WidgetLoad, RaisesItsEventsInOrder)
{
    TOrnBinEditor ed;
    TEventLog log;
    log.Attach(ed);
    LoadBytes(ed, PatternBytes(40));
    EXPECT_EQ(log.FileOpen, 1);
    EXPECT_EQ(log.ChangeFileSize, 3);
    EXPECT_EQ(log.MoveCell, 2);
    EXPECT_EQ(log.UndoCounts, std::vector<std::int32_t>{0});
    const std::vector<std::string> order = {"FileSize", "Undo0", "FileSize", "FileOpen",
                                            "FileSize"};
    EXPECT_EQ(log.Order, order);
    EXPECT_EQ(ed.Col(), 2);
    EXPECT_EQ(ed.Row(), 1);
    EXPECT_EQ(ed.SelStart(), 0);
    EXPECT_EQ(ed.SelEnd(), -1);
    EXPECT_EQ(ed.TopRow(), 1);
}

TEST(WidgetLoad, EachLoadReplacesTheTemporaryFile)
{
    const int before = OpenFilesIn(TempFolder());
    TOrnBinEditor ed;
    LoadBytes(ed, PatternBytes(10));
    EXPECT_EQ(HandleBytes(ed.TempHandle()), PatternBytes(10));
    LoadBytes(ed, PatternBytes(20));
    EXPECT_EQ(HandleBytes(ed.TempHandle()), PatternBytes(20));
    // One file in the temporary folder, without a name.
    EXPECT_EQ(OpenFilesIn(TempFolder()), before + 1);
    EXPECT_TRUE(std::filesystem::is_empty(TempFolder()));
}

TEST_F(EditorTest, AShortSourceLeavesAnEmptyViewThatTakesTyping)
{
    Load(PatternBytes(100));
    MoveTo(37);
    TEventLog log;
    log.Attach(*Ed);
    TMemoryStream stream;
    const auto bytes = PatternBytes(30);
    stream.WriteBuffer(bytes.data(), 30);
    stream.SetPosition(0);
    EXPECT_THROW(Ed->LoadFromStream(stream, 50), EReadError);
    EXPECT_EQ(Ed->FileSize(), 0);
    EXPECT_EQ(Ed->RowCount(), 2);
    EXPECT_EQ(log.FileOpen, 0);
    EXPECT_TRUE(log.UndoCounts.empty());  // the journal is left as it was
    EXPECT_EQ(Ed->SelEnd(), -1);
    // Draws, and typing appends at the end position.
    Shot();
    Type("AB");
    EXPECT_EQ(Data(), std::vector<std::uint8_t>{0xAB});
    // One temporary file only, gone with the editor.
    const int held = OpenFilesIn(TempFolder());
    Ed.reset();
    EXPECT_EQ(OpenFilesIn(TempFolder()), held - 1);
}

TEST_F(EditorTest, ANewBufferThatCannotBeMadeFailsTheLoad)
{
    Load(PatternBytes(100));
    const int held = OpenFilesIn(TempFolder());
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(0);
    {
        TTmpDirScope missing("/nonexistent-velmaro-folder");
        EXPECT_THROW(Ed->LoadFromStream(stream, 3), EOSError);
    }
    EXPECT_EQ(OpenFilesIn(TempFolder()), held - 1);  // the previous data is gone
    EXPECT_EQ(Ed->FileSize(), 0);
    EXPECT_EQ(Ed->RowCount(), 2);
    Shot();
    Type("7");
    EXPECT_EQ(Data(), std::vector<std::uint8_t>{0x07});
}

// --- Painting ---

QRect Inner(const QRect& r)
{
    return r.adjusted(1, 1, -1, -1);
}

// Pixels of rect that differ from the background: the text's ink.
int InkPixels(const QImage& image, const QRect& rect, const QColor& background)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += QColor(image.pixel(x, y)) != background;
    return n;
}

// The ink pixel nearest to color (by the sum of channel differences).
int NearestInk(const QImage& image, const QRect& rect, const QColor& color)
{
    int best = 1000;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c(image.pixel(x, y));
            best = std::min(best, std::abs(c.red() - color.red()) +
                                      std::abs(c.green() - color.green()) +
                                      std::abs(c.blue() - color.blue()));
        }
    return best;
}

TEST_F(EditorTest, PaintsHeaderOffsetsAndHexTexts)
{
    Load(PatternBytes(40));
    Ed->SetAddressColor(clRed);
    Ed->SetAddressBGColor(0xC0FFC0);  // light green
    const QImage shot = Shot();
    const QColor addressBG(0xC0, 0xFF, 0xC0);
    // Header row: "+0".."+F" and the character header carry ink in the address colour;
    // columns 0, 1 and 18 of the header are empty.
    for (int col : {2, 9, 17, 19}) {
        const QRect r = Ed->CellRect(col, 0);
        EXPECT_GT(InkPixels(shot, r, addressBG), 0) << col;
        EXPECT_LT(NearestInk(shot, r, QColor(255, 0, 0)), 60) << col;
    }
    EXPECT_EQ(InkPixels(shot, Ed->CellRect(0, 0), addressBG), 0);
    EXPECT_EQ(InkPixels(shot, Ed->CellRect(18, 0), addressBG), 0);
    // Different texts, different pixels: "+0" is not "+1".
    EXPECT_NE(shot.copy(Ed->CellRect(2, 0)), shot.copy(Ed->CellRect(3, 0)));
    // The offset column is right-aligned: its ink ends near the cell's right edge.
    const QRect offset = Ed->CellRect(0, 2);
    EXPECT_GT(InkPixels(shot, offset.adjusted(offset.width() - 10, 0, 0, 0), addressBG), 0);
    EXPECT_EQ(InkPixels(shot, offset.adjusted(0, 0, -offset.width() + 8, 0), addressBG), 0);
    // Hex cells of the data have ink; cells past the end of the data do not.
    EXPECT_GT(InkPixels(shot, Ed->CellRect(2, 3), QColor(Qt::white)), 0);
    EXPECT_EQ(InkPixels(shot, Ed->CellRect(10, 3), QColor(Qt::white)), 0);  // byte 40
}

TEST_F(EditorTest, PaintsEmptyDataWithTheUnderline)
{
    Ed->clearFocus();  // no caret over the first cell
    Ed->SetViewUnderLine(true);
    const QImage shot = Shot();
    const QRect offset = Ed->CellRect(0, 1);
    EXPECT_GT(InkPixels(shot, Inner(offset), QColor(Qt::white)), 0);  // "0000000:"
    for (int col = 2; col <= 17; ++col) {
        const QRect r = Ed->CellRect(col, 1);
        EXPECT_TRUE(AllPixelsAre(shot, r.adjusted(0, 0, 0, -1), QColor(Qt::white))) << col;
        EXPECT_TRUE(
            AllPixelsAre(shot, QRect(r.left(), r.bottom(), r.width(), 1), QColor(0, 0, 255)))
            << col;
    }
    // The character cell is underlined too, but for the caret's frame over its first place.
    const QRect chars = Ed->CellRect(19, 1);
    const int cw = Ed->CharWidth();
    EXPECT_TRUE(AllPixelsAre(shot, QRect(chars.left() + cw, chars.bottom(), chars.width() - cw, 1),
                             QColor(0, 0, 255)));
    EXPECT_EQ(Pixel(shot, chars.left() + 1, chars.bottom()), QColor(Qt::white));
}

TEST_F(EditorTest, PaintsTheSelectionInBothColumns)
{
    Load(std::vector<std::uint8_t>(48, 'A'));
    Ed->SetSelectBGColor(0x00FFFF);  // yellow
    Ed->SetSelectColor(clBlue);
    MoveTo(40);  // the caret's row (3) is away from the selection
    Ed->SetSelection(5, 20);
    const QImage shot = Shot();
    const QColor yellow(255, 255, 0);
    for (int i = 0; i < 32; ++i) {
        const TOrnCell cell = IndexToCell(i);
        const QRect r = Ed->CellRect(cell.Col, cell.Row);
        const bool selected = i >= 5 && i <= 20;
        EXPECT_EQ(Pixel(shot, r.left() + 1, r.top() + 1), selected ? yellow : QColor(Qt::white))
            << i;
        if (selected) {
            EXPECT_LT(NearestInk(shot, r, QColor(0, 0, 255)), 60) << i;
        }
        // Characters 5..15 of row 1 and 0..4 of row 2 are inverted: white becomes black.
        const QRect chars = Ed->CellRect(19, cell.Row);
        const int x = chars.left() + (cell.Col - 2) * Ed->CharWidth();
        EXPECT_EQ(Pixel(shot, x, chars.top() + 1), selected ? QColor(Qt::black) : QColor(Qt::white))
            << i;
    }
    // The inverted area covers exactly the selected characters.
    const QRect row1 = Ed->CellRect(19, 1);
    EXPECT_EQ(Pixel(shot, row1.left() + 5 * 8 - 1, row1.top() + 1), QColor(Qt::white));
    EXPECT_EQ(Pixel(shot, row1.left() + 5 * 8, row1.top() + 1), QColor(Qt::black));
    EXPECT_EQ(Pixel(shot, row1.right(), row1.top() + 1), QColor(Qt::black));
}

TEST_F(EditorTest, PaintsTheCaretRowFrameAndUnderline)
{
    Load(std::vector<std::uint8_t>(48, ' '));
    Ed->SetCaretColor(0x00FF00);  // green
    Ed->SetCurrentLineBGColor(0xF0E0D0);
    Ed->SetViewUnderLine(true);
    MoveTo(16 + 3);  // byte 3 of row 2
    QImage shot = Shot();
    const QRect chars = Ed->CellRect(19, 2);
    const int frameLeft = chars.left() + 3 * Ed->CharWidth();
    const QColor green(0, 255, 0);
    const QColor lineBG(0xD0, 0xE0, 0xF0);
    // A frame one character wide around the fourth character.
    EXPECT_EQ(Pixel(shot, frameLeft, chars.top() + 5), green);
    EXPECT_EQ(Pixel(shot, frameLeft + Ed->CharWidth() - 1, chars.top() + 5), green);
    EXPECT_EQ(Pixel(shot, frameLeft + 3, chars.top()), green);
    EXPECT_EQ(Pixel(shot, frameLeft + 3, chars.top() + 5), lineBG);
    EXPECT_EQ(Pixel(shot, frameLeft - 1, chars.top() + 5), lineBG);
    // The caret's row uses the current-line background, the other rows the control's.
    const QRect caretRowCell = Ed->CellRect(9, 2);
    EXPECT_EQ(Pixel(shot, caretRowCell.left() + 2, caretRowCell.top() + 2), lineBG);
    EXPECT_EQ(Pixel(shot, caretRowCell.left() + 2, caretRowCell.bottom()), QColor(0, 0, 255));
    const QRect otherRow = Ed->CellRect(9, 3);
    EXPECT_EQ(Pixel(shot, otherRow.left() + 2, otherRow.bottom()), QColor(Qt::white));
    // With a selection there is no underline.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    shot = Shot();
    EXPECT_NE(Pixel(shot, caretRowCell.left() + 2, caretRowCell.bottom()), QColor(0, 0, 255));
}

TEST_F(EditorTest, TheCaretInvertsItsCellByExclusiveOr)
{
    Load(std::vector<std::uint8_t>(32, 0));
    Ed->SetCurrentLineBGColor(0x202020);
    MoveTo(18);
    ASSERT_TRUE(Ed->CaretShown());
    const QImage shot = Shot();
    const QRect cell = Ed->CellRect(4, 2);
    EXPECT_EQ(Ed->Caret().Rect(), QRect(cell.topLeft(), QSize(8, Ed->DefaultRowHeight())));
    // A white caret turns the dark background light over one character width.
    EXPECT_EQ(Pixel(shot, cell.left(), cell.bottom()), QColor(0xDF, 0xDF, 0xDF));
    EXPECT_EQ(Pixel(shot, cell.left() + 7, cell.top()), QColor(0xDF, 0xDF, 0xDF));
    EXPECT_EQ(Pixel(shot, cell.left() + 8, cell.top()), QColor(0x20, 0x20, 0x20));
    // In insert mode it is a bar of two pixels.
    Ed->SetInsertMode(true);
    const QImage bar = Shot();
    EXPECT_EQ(Pixel(bar, cell.left() + 1, cell.top()), QColor(0xDF, 0xDF, 0xDF));
    EXPECT_EQ(Pixel(bar, cell.left() + 2, cell.top()), QColor(0x20, 0x20, 0x20));
    // Read-only mode makes it a block again.
    Ed->SetReadOnlyMode(true);
    const QImage block = Shot();
    EXPECT_EQ(Pixel(block, cell.left() + 5, cell.top()), QColor(0xDF, 0xDF, 0xDF));
    // Losing the focus takes it away.
    Ed->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(Ed->CaretShown());
    EXPECT_FALSE(Ed->Caret().Exists());
    const QImage unfocused = Shot();
    EXPECT_EQ(Pixel(unfocused, cell.left() + 5, cell.top()), QColor(0x20, 0x20, 0x20));
}

TEST_F(EditorTest, GainingTheFocusPutsTheCaretOnItsCellAtTheNextPaint)
{
    Load(std::vector<std::uint8_t>(32, 0));
    MoveTo(18);
    Ed->clearFocus();
    QApplication::processEvents();
    ASSERT_FALSE(Ed->Caret().Exists());
    Ed->setFocus();
    ASSERT_TRUE(Ed->Caret().Exists());
    EXPECT_EQ(Ed->Caret().Pos(), QPoint(-100, -100)) << "out of sight until painted";
    Ed->viewport()->repaint();
    EXPECT_EQ(Ed->Caret().Pos(), Ed->CellRect(4, 2).topLeft());
    EXPECT_TRUE(Ed->Caret().IsShown());
}

TEST_F(EditorTest, HiddenColumnsTakeNoRoom)
{
    Load(PatternBytes(64));
    Ed->SetHideByteView(true);
    EXPECT_EQ(Ed->ColWidths(19), 0);
    EXPECT_TRUE(Ed->CellRect(19, 1).isNull());
    Ed->SetHideByteView(false);
    EXPECT_EQ(Ed->ColWidths(19), 128);

    MoveTo(20);
    TEventLog log;
    log.Attach(*Ed);
    Ed->SetHideOffsetHeader(true);
    EXPECT_EQ(Ed->ColWidths(0), 0);
    EXPECT_EQ(Ed->RowHeights(0), 0);
    EXPECT_EQ(Ed->ColWidths(1), 10);
    EXPECT_EQ(Ed->ColWidths(18), 24);
    EXPECT_EQ(log.MoveCell, 1);  // the caret is moved to the cell it is on
    EXPECT_EQ(CaretIndex(), 20);
    EXPECT_EQ(Ed->CellRect(2, 1).topLeft(), QPoint(10, 0));
    Ed->SetHideOffsetHeader(true);
    EXPECT_EQ(log.MoveCell, 1);  // unchanged value: nothing happens

    Ed->SetColumnBytes(cb4byte);
    const std::array<int, 4> group = {16, 16, 16, 24};
    for (int c = 2; c <= 17; ++c)
        EXPECT_EQ(Ed->ColWidths(c), group[(c - 2) % 4]) << c;
}

TEST(WidgetPaint, ChangingTheCharCodeRepaintsOnlyTheCharacterColumn)
{
    TRecordingEditor ed;
    ASSERT_TRUE(ShowAt(ed, 700, 300));
    LoadBytes(ed, PatternBytes(4000));
    QApplication::processEvents();
    ed.Drawn.clear();
    ed.SetCharCode(ccASCII);  // the same value
    QApplication::processEvents();
    EXPECT_TRUE(ed.Drawn.empty());
    ed.SetCharCode(ccSJIS);
    QApplication::processEvents();
    ASSERT_FALSE(ed.Drawn.empty());
    std::set<int> rows;
    for (const auto& [col, row] : ed.Drawn) {
        EXPECT_EQ(col, 19) << row;
        rows.insert(row);
    }
    // All visible rows (the partly visible one included), starting at the top row.
    EXPECT_EQ(*rows.begin(), ed.TopRow());
    EXPECT_GE(*rows.rbegin(), ed.TopRow() + ed.VisibleRowCount() - 1);
}

TEST_F(EditorTest, TheCharacterCodeDecidesWhatTheCharactersShow)
{
    // Row 1: printable ASCII; row 2: half-width katakana; row 3: a two-byte character.
    std::vector<std::uint8_t> bytes(48, 'a');
    std::fill(bytes.begin() + 16, bytes.begin() + 32, 0xB1);
    bytes[32] = 0x82;
    bytes[33] = 0xA0;
    Load(bytes);
    MoveTo(47);
    const auto charCell = [&](int row) { return Shot().copy(Ed->CellRect(19, row)); };
    const QImage asciiRow1 = charCell(1);
    const QImage asciiRow2 = charCell(2);
    const QImage asciiRow3 = charCell(3);
    Ed->SetCharCode(ccSJIS);
    EXPECT_EQ(charCell(1), asciiRow1);  // ASCII looks the same
    EXPECT_NE(charCell(2), asciiRow2);  // "." became katakana
    EXPECT_NE(charCell(3), asciiRow3);  // ".." became one character
    Ed->SetCharCode(ccASCII);
    EXPECT_EQ(charCell(2), asciiRow2);
}

TEST(WidgetPaint, PaintingChangesNoState)
{
    TOrnBinEditor ed;
    ASSERT_TRUE(ShowAt(ed, 700, 300));
    LoadBytes(ed, PatternBytes(5000));
    ed.MoveCaret(9, 100);
    TEventLog log;
    log.Attach(ed);
    const auto before = std::make_tuple(ed.Col(), ed.Row(), ed.TopRow(), ed.SelStart(), ed.SelEnd(),
                                        ed.FileSize(), ed.RowCount());
    for (int i = 0; i < 3; ++i)
        ed.viewport()->grab();
    EXPECT_EQ(before, std::make_tuple(ed.Col(), ed.Row(), ed.TopRow(), ed.SelStart(), ed.SelEnd(),
                                      ed.FileSize(), ed.RowCount()));
    EXPECT_EQ(log.MoveCell + log.ChangeFileSize + log.FileOpen, 0);
}

// --- Setters ---

TEST_F(EditorTest, SettersActOnlyOnAChange)
{
    TEventLog log;
    log.Attach(*Ed);
    Ed->SetInsertMode(false);
    Ed->SetReadOnlyMode(false);
    EXPECT_EQ(log.ChangeEditMode + log.ChangeReadOnly, 0);
    Ed->SetInsertMode(true);
    Ed->SetReadOnlyMode(true);
    Ed->SetInsertMode(true);
    EXPECT_EQ(log.ChangeEditMode, 1);
    EXPECT_EQ(log.ChangeReadOnly, 1);
    // The caret is rebuilt with the control's focus only.
    EXPECT_TRUE(Ed->Caret().Exists());
    Ed->clearFocus();
    QApplication::processEvents();
    Ed->SetCaretColor(clRed);
    EXPECT_FALSE(Ed->Caret().Exists());
    Ed->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(Ed->Caret().Exists());
    EXPECT_EQ(QColor(Ed->Caret().Bitmap().pixel(0, 0)), QColor(255, 0, 0));
}

TEST_F(EditorTest, TheStoredOnlyPropertiesKeepTheirValues)
{
    Ed->SetSaveBackup(true);
    Ed->SetSaveBackupCount(3);
    Load(PatternBytes(10));
    EXPECT_TRUE(Ed->SaveBackup());
    EXPECT_EQ(Ed->SaveBackupCount(), 3);
}

// --- The search text ---

void WriteBlock(const std::vector<std::uint8_t>& bytes)
{
    TOrnShareMemStream block(OrnSearchTextBlockName, OrnSearchTextBlockSize);
    block.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

TEST(WidgetSearchText, ReadAtCreationAndOnTheMessage)
{
    WriteBlock({0, 0, 0, 0, 0, 0, 0, 0});
    TOrnBinEditor ed;
    TEventLog log;
    log.Attach(ed);
    EXPECT_EQ(ed.SearchText(), "");
    EXPECT_EQ(ed.SearchFlags(), 0);

    WriteBlock({5, 3, 'a', 'b', 0, 'c', 'd'});
    ASSERT_GE(OrnSendToAllHexViews(OrnMsgSearchTextChanged), 1);
    EXPECT_TRUE(WaitUntil([&] { return log.ChangeSearchText == 1; }, 5000));
    EXPECT_EQ(ed.SearchText(), "ab");
    EXPECT_EQ(ed.SearchFlags(), 3);
    EXPECT_EQ(log.FileOpenAnyInstance, 0);

    ASSERT_GE(OrnSendToAllHexViews(OrnMsgFileOpenAnyInstance), 1);
    EXPECT_TRUE(WaitUntil([&] { return log.FileOpenAnyInstance == 1; }, 5000));
    EXPECT_EQ(log.ChangeSearchText, 1);

    // A later editor starts with the text in the block, raising nothing.
    TOrnBinEditor later;
    EXPECT_EQ(later.SearchText(), "ab");

    // Without a handler the message only reads the text again.
    WriteBlock({2, 0, 'x', 'y'});
    ed.OnChangeSearchText = nullptr;
    OrnSendToAllHexViews(OrnMsgSearchTextChanged);
    EXPECT_TRUE(WaitUntil([&] { return ed.SearchText() == std::string("xy"); }, 5000));
}

// A block in the shared block's place that is not ours (another user's, or a link that
// could lead anywhere) is never read or written; the views work without sharing, and say
// so once.
TEST(WidgetSearchText, ABlockThatIsNotOursLeavesSharingOff)
{
    const std::string path =
        std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + OrnSearchTextBlockName;
    const std::string target = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/elsewhere";
    struct TCase {
        const char* Name;
        std::function<bool()> Make;
    };
    const auto foreignFile = [&] {
        std::ofstream(path, std::ios::binary) << std::string(
                                                     "\x03\x09"
                                                     "bad")
                                              << std::string(255, '\0');
        return ::chown(path.c_str(), 65534, 65534) == 0;  // needs the rights to give it away
    };
    const auto link = [&] {
        std::ofstream(target, std::ios::binary) << std::string(
                                                       "\x03\x09"
                                                       "bad")
                                                << std::string(255, '\0');
        return ::symlink(target.c_str(), path.c_str()) == 0;
    };
    const TCase cases[] = {{"another user's block", foreignFile}, {"a link", link}};
    int told = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove(path.c_str());
        if (!c.Make())
            continue;
        TStderrCapture err;
        {
            TOrnBinEditor ed;
            TOrnBinEditor second;
            EXPECT_FALSE(ed.SearchTextShared());
            EXPECT_EQ(ed.SearchText(), "");
            EXPECT_EQ(ed.SearchFlags(), 0);
            LoadBytes(ed, PatternBytes(40));
            EXPECT_EQ(DataOf(ed), PatternBytes(40));
        }
        const std::string text = err.Text();
        told += Occurrences(text, "search-text sharing is off");
        if (!text.empty()) {
            EXPECT_NE(text.find("共有メモリ[ORN_SHAREMEM_SEARCHTEXT]を開けません"),
                      std::string::npos)
                << text;
        }
    }
    std::remove(path.c_str());
    EXPECT_EQ(told, 1) << "said once per process";
    std::ifstream other(target, std::ios::binary);
    EXPECT_EQ(other.get(), 3) << "the other block is untouched";
    TOrnBinEditor ours;
    EXPECT_TRUE(ours.SearchTextShared());
}

TEST(WidgetSearchText, TwoProcessesShareTheText)
{
    TOrnBinEditor own;  // this process's editor hears the messages too
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARO_HEXWIDGET_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    const auto readUntil = [&](const char* marker) {
        for (int i = 0; i < 400 && !out.contains(marker); ++i) {
            child.waitForReadyRead(50);
            out += child.readAllStandardOutput();
        }
        return out.contains(marker);
    };
    ASSERT_TRUE(readUntil("READY")) << out.toStdString();

    WriteBlock({5, 1, 'h', 'e', 'l', 'l', 'o'});
    EXPECT_GE(OrnSendToAllHexViews(OrnMsgSearchTextChanged), 2);  // the child's and ours
    EXPECT_TRUE(readUntil("TEXT[hello]")) << out.toStdString();
    WriteBlock({3, 0, 'f', 'o', 'o'});
    OrnSendToAllHexViews(OrnMsgSearchTextChanged);
    EXPECT_TRUE(readUntil("TEXT[foo]")) << out.toStdString();
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return own.SearchText() == std::string("foo"); }, 5000));
}

// --- Errors at the boundary ---

TEST_F(EditorTest, AFailedRangeEditShowsTheErrorAndChangesNothing)
{
    const auto bytes = PatternBytes(200);
    Load(bytes);
    MoveTo(10);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(Ed->SelLength(), 3);
    const auto state = std::make_tuple(Ed->Col(), Ed->Row(), Ed->SelStart(), Ed->SelEnd());
    const std::size_t undo = Ed->UndoList().UndoCount();
    TMessageBoxWatcher boxes;
    {
        TTmpDirScope missing("/nonexistent-velmaro-folder");
        Key(Qt::Key_X, Qt::ControlModifier);
        Key(Qt::Key_Delete, Qt::ControlModifier);
        Type("5");  // a first digit replaces the selection
        ClipboardPutTextAndBlock(QStringLiteral("ab"), QByteArray("\x01\x02", 2));
        Key(Qt::Key_V, Qt::ControlModifier);  // a paste replaces it too
    }
    ASSERT_EQ(boxes.Texts().size(), 4u);
    EXPECT_EQ(boxes.Texts()[0], ETempFileError(ENOENT, "/nonexistent-velmaro-folder/").what());
    EXPECT_EQ(Data(), bytes);
    EXPECT_EQ(state, std::make_tuple(Ed->Col(), Ed->Row(), Ed->SelStart(), Ed->SelEnd()));
    EXPECT_EQ(static_cast<std::size_t>(Ed->UndoList().UndoCount()), undo);
    // With room again the same key works.
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Ed->FileSize(), 197);
}

}  // namespace

// The child half of the two-process test (WidgetMain runs it in place of the tests): an
// editor that prints every search text it is told about and ends after the second one.
int RunSearchTextChild()
{
    TOrnBinEditor ed;
    int seen = 0;
    ed.OnChangeSearchText = [&](TOrnBinEditor* sender) {
        std::printf("TEXT[%s]\n", sender->SearchText().c_str());
        std::fflush(stdout);
        ++seen;
    };
    std::printf("READY\n");
    std::fflush(stdout);
    const bool done = WaitUntil([&] { return seen == 2; }, 20000);
    ed.OnChangeSearchText = nullptr;
    return done ? 0 : 1;
}
