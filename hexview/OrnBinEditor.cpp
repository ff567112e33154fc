/*
 * Shows a byte buffer as a grid of offsets, hex cells and a text column, and edits it. The bytes
 * live in FStore, the selection and a half-typed byte in FSel, and the undo steps in FHistory. Key
 * and mouse events run inside Guarded and end in editing methods that change the store, record an
 * undo step with the view state from before the edit, and move the caret through MoveCaretTo,
 * which keeps FSel in step with it. Painting reads the bytes back from the store, and the store
 * calls UpdateRowCount to fit the grid to its size. Search text comes from a shared memory block,
 * reread when a message says that it changed.
 */
#include "OrnBinEditor.h"

#include "OrnByteStore.h"
#include "OrnCaret.h"
#include "OrnClipboard.h"
#include "OrnDisplayFont.h"
#include "OrnEditOps.h"
#include "OrnGlyphs.h"
#include "OrnKeys.h"
#include "OrnMessageBox.h"
#include "OrnMessagePort.h"
#include "OrnRowCount.h"
#include "OrnShareMemStream.h"
#include "OrnTempFile.h"

#include <QApplication>
#include <QBitmap>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace OrnGeom;

// --- Unit-level helpers ---

QCursor MakeRowSelectCursor()
{
    // An arrow with its tip in the top right corner, its tail towards the bottom left.
    const QPolygon arrow({QPoint(31, 0), QPoint(31, 16), QPoint(27, 12), QPoint(24, 19),
                          QPoint(22, 18), QPoint(25, 11), QPoint(20, 11)});
    // QCursor combines the two bitmaps per pixel: set in both is black, set in the mask only is
    // white, set in neither is transparent. Both therefore start out cleared.
    QBitmap shape(32, 32);
    QBitmap mask(32, 32);
    shape.fill(Qt::color0);
    mask.fill(Qt::color0);
    {
        // Each painter has its own block so that it has finished with its bitmap before the cursor
        // is made from the two.
        QPainter painter(&mask);
        painter.setPen(QPen(Qt::color1, 1));
        painter.setBrush(Qt::color1);
        painter.drawPolygon(arrow);  // outline and inside are opaque
    }
    {
        QPainter painter(&shape);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawPolygon(arrow);  // the inside is black, the outline stays white
    }
    // The hot spot is the arrow's tip, the polygon's first point.
    return QCursor(shape, mask, 31, 0);
}

namespace {

// The shared search-text block, or, when it cannot be used (say, a block of that name that
// another user made), a private block of the same size: the view works, only the sharing
// is off. Standard error says so once per process.
std::unique_ptr<TStream> OpenSearchTextBlock(bool& shared)
{
    try {
        auto block =
            std::make_unique<TOrnShareMemStream>(OrnSearchTextBlockName, OrnSearchTextBlockSize);
        // Set only once the block is open. Only the open error leads to the private block below;
        // any other exception goes to the caller.
        shared = true;
        return block;
    } catch (const EOrnShareMemOpenError& e) {
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr, "%s: %s (%s: %s): search-text sharing is off\n",
                         program_invocation_short_name, e.what(), e.BlockName().c_str(),
                         e.Reason().c_str());
        }
    }
    shared = false;
    auto block = std::make_unique<TMemoryStream>();
    const std::uint8_t zeros[OrnSearchTextBlockSize] = {};  // a new block reads as no text
    block->WriteBuffer(zeros, OrnSearchTextBlockSize);
    return block;
}

}  // namespace

// Runs body and turns any exception into an error box, since exceptions must not travel through
// Qt's event dispatch. A return inside body leaves only the body, not the method that called
// Guarded.
template <class F> void TOrnBinEditor::Guarded(F&& body)
{
    try {
        body();
    } catch (...) {
        ShowErrorBox(this, ErrorText(std::current_exception()));
    }
}

void TOrnBinEditor::ReportLater(const QString& message)
{
    // One report at a time: a box that opens and closes causes repaints, and if each of them
    // failed again, each would queue another box. The flag is cleared only after the box has
    // returned.
    if (FErrorPending)
        return;
    FErrorPending = true;
    // The zero timer lets the current paint finish first. With this as its context object, the
    // timer does not fire once the editor is destroyed.
    QTimer::singleShot(0, this, [this, message] {
        ShowErrorBox(this, message);
        FErrorPending = false;
    });
}

// --- Construction and destruction ---

TOrnBinEditor::TOrnBinEditor(QWidget* parent) : TOrnGrid(parent)
{
    FSearchStream = OpenSearchTextBlock(FSearchTextShared);
    ReadSearchText();

    RegisterScreenCursor(crRowSelect, MakeRowSelectCursor());

    // The store has to exist before setFont below, because changeEvent ignores a font change as
    // long as FStore is null. Its callback is set before NewBuffer, so no change of size goes
    // unnoticed.
    FStore = std::make_unique<TOrnByteStore>();
    FStore->OnUpdateRowCount = [this] { UpdateRowCount(); };
    FUndoList = std::make_unique<TOrnUndoJournal>();
    // OnChangeUndo is looked up at each call, so an owner can assign it at any time after
    // construction.
    FUndoList->OnChangeUndo = [this](std::int32_t count) {
        if (OnChangeUndo)
            OnChangeUndo(this, count);
    };
    // Works on the store and the journal by reference, so both are made first.
    FHistory = std::make_unique<TOrnUndoHistory>(*FStore, *FUndoList);

    SetColCount(OrnGeom::ColCount);
    // The header row and one data row: even an empty buffer needs a cell for the caret to stand
    // on.
    SetRowCount(2);
    SetFixedRows(1);
    SetFixedCols(2);
    SetCurrentCell(FirstHexCol, 1);
    SetTopRow(1);
    SetLeftCol(FirstHexCol);
    QFont font(QStringLiteral("FixedSys"));
    font.setPointSize(14);
    setFont(font);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    SetFontColor(clBlack);
    SetColor(clWhite);

    try {
        NewBuffer();
    } catch (const EOSError&) {
        // No temporary folder to put a file in: the view starts empty, and whatever needs
        // the file later says why it cannot have one.
    }

    FMessagePort = std::make_unique<TOrnMessagePort>();
    if (FMessagePort->Handle() >= 0) {
        // Incoming messages wake the event loop through the port's handle. With no valid handle
        // there is no notifier, and the view runs without messages.
        FMessageNotifier = new QSocketNotifier(FMessagePort->Handle(), QSocketNotifier::Read, this);
        connect(FMessageNotifier, &QSocketNotifier::activated, this,
                [this] { Guarded([this] { HandleMessages(); }); });
    }

    // The layout measures with FDisplayFont, so the font is resolved first.
    ApplyFont();
    FStore->LoadCache(0);
    UpdateLayout();
    UpdateRowCount();
}

TOrnBinEditor::~TOrnBinEditor()
{
    // The notifier watches the port's handle, so it goes before the port does.
    delete FMessageNotifier;
    FMessageNotifier = nullptr;
    FMessagePort.reset();
    FStore.reset();
    try {
        ClearUndo();
    } catch (...) {
        // An exception must not leave a destructor. The box gets no parent, as this widget is
        // already being torn down.
        ShowErrorBox(nullptr, ErrorText(std::current_exception()));
    }
    FUndoList.reset();
    FSearchStream.reset();
}

// --- Buffer and loading ---

std::int32_t TOrnBinEditor::FileSize() const
{
    return FStore->FileSize();
}

int TOrnBinEditor::TempHandle() const
{
    return FStore->TempHandle();
}

std::int64_t TOrnBinEditor::CacheFills() const
{
    return FStore->CacheFills();
}

std::string TOrnBinEditor::ReadBytes(std::int32_t index, std::int32_t count)
{
    return FStore->ReadBytes(index, count);
}

void TOrnBinEditor::NewBuffer()
{
    try {
        FStore->NewBuffer();
    } catch (...) {
        UpdateRowCount();  // the old data is gone either way
        throw;
    }
    VScrollRequest(scTop, 0);
    // -1 for both ends means no selection.
    SetSelection(-1, -1);
}

// Replaces the whole buffer with count bytes of source. The result is true or an exception, never
// false; after an exception the view is reset and the caret stands on the first cell.
bool TOrnBinEditor::LoadFromStream(TStream& source, std::int64_t count)
{
    try {
        NewBuffer();
        FStore->CopyFromStream(source, count);
    } catch (...) {
        // An empty view that takes typing at its end position.
        FSel.StopExtending();
        MoveCaretTo(FirstHexCol, 1, srIgnoreShift);
        throw;
    }
    // Steps recorded against the old bytes make no sense for the new ones.
    ClearUndo();
    FStore->TakeBufferLength();
    FFileName.clear();
    // The row count comes before the caret move, because MoveCaretTo clamps its target to the rows
    // the grid has.
    UpdateRowCount();
    MoveCaretTo(FirstHexCol, 1, srIgnoreShift);
    FSel.Drop();
    InvalidateGrid();
    if (OnFileOpen)
        OnFileOpen(this);
    UpdateScrollBars();
    if (OnChangeFileSize)
        OnChangeFileSize(this);
    return true;
}

void TOrnBinEditor::UpdateRowCount()
{
    // RowCount includes the header row. FEndCol is the column, in the last row, of the position
    // just past the last byte, where typing appends.
    const TOrnRowCount rows = OrnRowCountOf(FStore->FileSize());
    SetRowCount(rows.RowCount);
    FEndCol = rows.EndCol;
    UpdateScrollBars();
    if (OnChangeFileSize)
        OnChangeFileSize(this);
}

// --- Layout and drawing ---

void TOrnBinEditor::ApplyFont()
{
    // The font for drawing is resolved separately from the widget's own font(); drawing and
    // measuring must both use this one, or glyphs and cells drift apart.
    FDisplayFont = ResolveDisplayFont(font());
}

void TOrnBinEditor::UpdateLayout()
{
    const TOrnCellMetrics metrics = CellMetricsOf(font(), FDisplayFont);
    TOrnLayoutInput in;
    in.TextHeight = metrics.TextHeight;
    in.CharWidth = metrics.CharWidth;
    in.GapWidth = FGapWidth;
    in.ColumnBytes = FColumnBytes;
    in.HideOffsetHeader = FHideOffsetHeader;
    in.HideByteView = FHideByteView;
    // Kept because the text column is drawn, and mouse hits in it are resolved, in units of this
    // width.
    FCharWidth = in.CharWidth;
    const TOrnLayoutWidths widths = ComputeLayoutWidths(in);
    SetDefaultRowHeight(widths.DefaultRowHeight);
    SetDefaultColWidth(widths.DefaultColWidth);
    SetRowHeights(0, widths.HeaderRowHeight);
    for (std::int32_t c = 0; c < OrnGeom::ColCount; ++c)
        SetColWidths(c, widths.ColWidths[c]);
    UpdateScrollBars();
}

// Fills the cell and draws text over it. x is the left edge of the text, or its right edge with
// alignRight, and y its top. The underline appears only in the caret's row and only while nothing
// is selected.
void TOrnBinEditor::DrawCellText(QPainter& canvas, const QRect& cell, std::int32_t row,
                                 TColor textColor, TColor backColor, int x, int y, bool alignRight,
                                 const QString& text)
{
    canvas.fillRect(cell, ColorToRGB(backColor));
    if (!text.isEmpty()) {
        canvas.setFont(FDisplayFont);
        canvas.setPen(ColorToRGB(textColor));
        const QFontMetrics metrics(FDisplayFont);
        // Right alignment moves the start back by the text's width: for x = 80 and a text 64
        // pixels wide it starts at 16.
        const int left = alignRight ? x - metrics.horizontalAdvance(text) : x;
        // drawText takes the baseline, so the ascent is added to the top.
        canvas.drawText(left, y + metrics.ascent(), text);
    }
    if (FViewUnderLine && row == Row() && FSel.SelEnd() == -1)
        canvas.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1),
                        ColorToRGB(FColors.UnderLine));
}

void TOrnBinEditor::DrawCell(QPainter& canvas, std::int32_t col, std::int32_t row,
                             const QRect& rect)
{
    // The header row is settled first, then the columns that are not bytes; only hex cells reach
    // the code after them.
    if (row == 0) {
        DrawCellText(canvas, rect, row, FColors.Address, FColors.AddressBG, rect.left(), rect.top(),
                     false, QString::fromLatin1(HeaderText(col)));
        return;
    }
    if (col == OffsetCol) {
        DrawCellText(
            canvas, rect, row, FColors.Address, FColors.AddressBG, rect.left() + rect.width(),
            rect.top(), true,
            QString::fromLatin1(FOffsetBase == 0 ? OffsetText(row)
                                                 : OffsetTextAt(RowFirstIndex(row) + FOffsetBase)));
        return;
    }
    if (col == 1 || col == RightGapCol) {
        DrawCellText(canvas, rect, row, FontColor(), Color(), rect.left(), rect.top(), false,
                     QString());
        return;
    }
    if (col == CharCol) {
        DrawCharCell(canvas, row, rect);
        return;
    }
    // A hex cell.
    if (col == Col() && row == Row() && FCaretShown)
        Caret().SetPos(rect.topLeft());
    QString text;
    bool selected = false;
    const std::int32_t fileSize = FStore->FileSize();
    if (fileSize != 0) {
        // Cells after the last byte have an index too. They fail this range check, stay blank and
        // never reach ByteAt.
        const std::int32_t index = CellToIndex(col, row);
        selected = IsSelected(index);
        if (index >= 0 && index < fileSize)
            text = QString::fromLatin1(ByteHexText(FStore->ByteAt(index)));
    }
    TColor textColor = FontColor();
    TColor backColor = Color();
    // The selection's colours win over those of the caret's row. A band, further down, replaces
    // the caret row's background but not that of a selected byte.
    if (selected) {
        textColor = FColors.Select;
        backColor = FColors.SelectBG;
    } else if (row == Row()) {
        textColor = FColors.CurrentLine;
        backColor = FColors.CurrentLineBG;
    }
    const std::int32_t index = CellToIndex(col, row);
    // Cells past the end of the data get no band, so the colour stops with the last byte.
    if (!selected && FByteBands && index < fileSize) {
        const std::int32_t band = FByteBands->BandAt(index);
        if (band != NoBand)
            backColor = BandColor(band);
    }
    DrawCellText(canvas, rect, row, textColor, backColor, rect.left(), rect.top(), false, text);
    // Drawn last, over background and text.
    if (FOutlineFirst >= 0 && index < fileSize)
        DrawOutline(canvas, index, rect);
}

void TOrnBinEditor::DrawOutline(QPainter& canvas, std::int32_t index, const QRect& rect)
{
    // Each cell draws only its own share of the frame; OutlineEdges says which of its sides lie on
    // the border of the run from FOutlineFirst to FOutlineLast.
    const TOrnOutlineEdges edges = OutlineEdges(index, FOutlineFirst, FOutlineLast);
    const QColor color(200, 0, 0);
    if (edges.Left)
        canvas.fillRect(QRect(rect.left(), rect.top(), 2, rect.height()), color);
    // QRect::right() is the last pixel column inside the rectangle, so starting one before it
    // gives a 2-pixel line that stays in the cell. The bottom edge works the same way.
    if (edges.Right)
        canvas.fillRect(QRect(rect.right() - 1, rect.top(), 2, rect.height()), color);
    if (edges.Top)
        canvas.fillRect(QRect(rect.left(), rect.top(), rect.width(), 2), color);
    if (edges.Bottom)
        canvas.fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), color);
}

void TOrnBinEditor::DrawCharCell(QPainter& canvas, std::int32_t row, const QRect& rect)
{
    // The run may begin before the row's first byte, so that a character of several bytes split
    // between two rows is decoded whole.
    const TOrnCharRun run = CharRunOfRow(row);
    const std::string text =
        CharCodeToText(FStore->ReadBytes(run.Start, run.Count), FCharCode, false);
    const bool caretRow = row == Row();
    canvas.fillRect(rect, ColorToRGB(caretRow ? FColors.CurrentLineBG : Color()));
    // Shifts the text left by the bytes that belong to the row above: with Leading 1 and a width
    // of 8, drawing starts 8 pixels left of the cell, and the row's own bytes fall into their
    // places.
    const int originX = rect.left() - run.Leading * FCharWidth;
    canvas.setFont(FDisplayFont);
    canvas.setPen(ColorToRGB(caretRow ? FColors.CurrentLine : FontColor()));
    const int baseline = rect.top() + QFontMetrics(FDisplayFont).ascent();
    // Each glyph is placed by its slot and not by the widths of those before it, which keeps the
    // text aligned with the byte columns, the selection and the caret frame.
    for (const TOrnGlyph& glyph : CharColumnGlyphs(text, FCharCode))
        canvas.drawText(originX + glyph.Slot * FCharWidth, baseline, glyph.Text);
    if (FViewUnderLine && caretRow && FSel.SelEnd() == -1)
        canvas.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                        ColorToRGB(FColors.UnderLine));

    const TOrnRowSpan span = SelectedSpanOfRow(row, FSel.SelStart(), FSel.SelEnd());
    if (span.FirstCol != -1) {
        // The selected columns become pixels: a span that starts four columns after FirstHexCol
        // starts 4 * FCharWidth into the cell. The right edge is counted back from LastHexCol in
        // the same way.
        const int left = rect.left() + (span.FirstCol - FirstHexCol) * FCharWidth;
        const int right = rect.left() + rect.width() - (LastHexCol - span.LastCol) * FCharWidth;
        canvas.save();
        // XOR with white inverts what is already drawn, so the selection needs no second pass over
        // the text. Save and restore keep the mode from reaching later cells.
        canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        canvas.fillRect(QRect(left, rect.top(), right - left, rect.height()), Qt::white);
        canvas.restore();
    }
    if (caretRow) {
        // Frames the character under the caret, after the inversion so that the frame keeps its
        // own colour.
        const QRect frame(rect.left() + (Col() - FirstHexCol) * FCharWidth, rect.top(), FCharWidth,
                          rect.height());
        const QColor color = ColorToRGB(FColors.Caret);
        canvas.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), color);
        canvas.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), color);
        canvas.fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), color);
        canvas.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), color);
    }
}

// --- Properties ---

bool TOrnBinEditor::StoreColor(TColor TOrnEditorColors::*color, TColor value)
{
    // Returns whether the colour changed, so the setters repaint only when there is something new
    // to show.
    if (FColors.*color == value)
        return false;
    FColors.*color = value;
    return true;
}

void TOrnBinEditor::SetAddressColor(TColor value)
{
    if (StoreColor(&TOrnEditorColors::Address, value))
        InvalidateGrid();
}

void TOrnBinEditor::SetAddressBGColor(TColor value)
{
    if (StoreColor(&TOrnEditorColors::AddressBG, value))
        InvalidateGrid();
}

void TOrnBinEditor::SetCurrentLineColor(TColor value)
{
    if (StoreColor(&TOrnEditorColors::CurrentLine, value))
        InvalidateGrid();
}

void TOrnBinEditor::SetCurrentLineBGColor(TColor value)
{
    if (StoreColor(&TOrnEditorColors::CurrentLineBG, value))
        InvalidateGrid();
}

void TOrnBinEditor::SetSelectColor(TColor value)
{
    if (StoreColor(&TOrnEditorColors::Select, value))
        InvalidateGrid();
}

void TOrnBinEditor::SetSelectBGColor(TColor value)
{
    if (StoreColor(&TOrnEditorColors::SelectBG, value))
        InvalidateGrid();
}

void TOrnBinEditor::SetCaretColor(TColor value)
{
    // This colour is part of the caret's image, so the caret is rebuilt and the grid is left
    // alone.
    if (StoreColor(&TOrnEditorColors::Caret, value))
        RebuildCaret();
}

void TOrnBinEditor::SetUnderLineColor(TColor value)
{
    // The underline exists only in the caret's row, so that row alone is repainted.
    if (StoreColor(&TOrnEditorColors::UnderLine, value))
        InvalidateGridRange(0, Row(), CharCol, Row());
}

void TOrnBinEditor::SetViewUnderLine(bool value)
{
    if (value == FViewUnderLine)
        return;
    FViewUnderLine = value;
    InvalidateGridRange(0, Row(), CharCol, Row());
}

void TOrnBinEditor::SetColumnBytes(TOrnColumnBytes value)
{
    if (value == FColumnBytes)
        return;
    FColumnBytes = value;
    UpdateLayout();
}

void TOrnBinEditor::SetHideByteView(bool value)
{
    if (value == FHideByteView)
        return;
    FHideByteView = value;
    UpdateLayout();
    InvalidateGrid();
}

void TOrnBinEditor::SetHideOffsetHeader(bool value)
{
    if (value == FHideOffsetHeader)
        return;
    FHideOffsetHeader = value;
    UpdateLayout();
    // The header's height changed, so the same cell now lies elsewhere on the screen; the caret
    // has to follow although its cell stays the same.
    MoveCaret(Col(), Row());
    UpdateCaret();
}

void TOrnBinEditor::SetCharCode(TOrnCharCode value)
{
    if (value == FCharCode)
        return;
    FCharCode = value;
    // Pending edits are flushed before the cache is forgotten; the other way round they would be
    // lost. The cache is then loaded again around the caret.
    FStore->FlushCache();
    FStore->ForgetCache();
    FStore->LoadCache(CellToIndex(Col(), Row()));
    InvalidateGridRange(CharCol, TopRow(), CharCol, TopRow() + VisibleRowCount());
}

void TOrnBinEditor::SetReadOnlyMode(bool value)
{
    if (value == FReadOnlyMode)
        return;
    FReadOnlyMode = value;
    // The caret's shape depends on this mode, as it does on the insert mode below.
    RebuildCaret();
    if (OnChangeReadOnlyMode)
        OnChangeReadOnlyMode(this);
}

void TOrnBinEditor::SetInsertMode(bool value)
{
    if (value == FInsertMode)
        return;
    FInsertMode = value;
    RebuildCaret();
    if (OnChangeEditMode)
        OnChangeEditMode(this);
}

// --- Caret, selection, scrolling ---

std::int32_t TOrnBinEditor::SelLength() const
{
    return FSel.SelLength();
}

bool TOrnBinEditor::IsSelected(std::int32_t index) const
{
    return FSel.IsSelected(index);
}

bool TOrnBinEditor::IsEndCell(std::int32_t col, std::int32_t row) const
{
    return ::IsEndCell({col, row}, RowCount(), FEndCol);
}

bool TOrnBinEditor::SelectCell(std::int32_t col, std::int32_t row)
{
    // Refuses cells behind the end position, which the base grid knows nothing about.
    return IsValidCaretCell({col, row}, RowCount(), FEndCol) && TOrnGrid::SelectCell(col, row);
}

// While an input event is handled, the keys are those the event was made with.
struct TOrnBinEditor::TEventKeyState {
    // Sets the modifiers for as long as the object lives. The destructor takes them back even when
    // the handler throws, so a later KeyState call never sees keys from an old event.
    TEventKeyState(TOrnBinEditor& editor, Qt::KeyboardModifiers modifiers) : FEditor(editor)
    {
        FEditor.FEventModifiers = modifiers;
    }
    ~TEventKeyState() { FEditor.FEventModifiers.reset(); }
    TOrnBinEditor& FEditor;
};

Qt::KeyboardModifiers TOrnBinEditor::KeyState() const
{
    // Outside an event the keyboard is asked directly. During one, that answer could differ from
    // the event's, as a key may have been released while the event waited in the queue.
    return FEventModifiers ? *FEventModifiers : QGuiApplication::queryKeyboardModifiers();
}

bool TOrnBinEditor::ShiftExtends() const
{
    // Shift is ignored while Tab or Space is held: Shift+Tab arrives with Shift down but is not a
    // request to extend the selection.
    const bool shift = KeyState() & Qt::ShiftModifier;
    return shift && !FTabDown && !FSpaceDown;
}

void TOrnBinEditor::MoveCaret(std::int32_t col, std::int32_t row)
{
    MoveCaretTo(col, row, srKeyboardState);
}

// The caret moves of keys, mouse and edits all pass through here. The target is clamped, FSel is
// told of it, and only then does the grid move. With srIgnoreShift the held keys play no part, as
// edits need: typing must not extend a selection. OnMoveCell is raised even when the cell stays
// the same.
void TOrnBinEditor::MoveCaretTo(std::int32_t col, std::int32_t row, TShiftRule rule)
{
    const TOrnCell cell = ClampCaretTarget({col, row}, RowCount());
    const bool endChanged = FSel.FollowCaret(cell, RowCount(), FEndCol, FStore->FileSize(),
                                             rule == srKeyboardState && ShiftExtends());
    if (cell.Col != Col() || cell.Row != Row()) {
        FocusCell(cell.Col, cell.Row);
        UpdateCaret();
    } else if (endChanged) {
        // The caret stays, but a selection ended, began or changed: show it.
        RepaintVisibleRows(FirstHexCol, CharCol);
    }
    UpdateScrollBars();
    if (OnMoveCell)
        OnMoveCell(this);
}

void TOrnBinEditor::SetSelection(std::int32_t start, std::int32_t end)
{
    // Changes the selection only; the caret keeps its cell.
    FSel.Set(start, end);
    if (OnMoveCell)
        OnMoveCell(this);
    InvalidateGrid();
}

void TOrnBinEditor::RepaintVisibleRows(std::int32_t firstCol, std::int32_t lastCol)
{
    InvalidateGridRange(firstCol, TopRow(), lastCol, TopRow() + VisibleRowCount());
}

void TOrnBinEditor::UpdateCaret()
{
    if (!hasFocus())
        return;
    const QRect rect = CellRect(Col(), Row());
    // An empty rectangle means that the cell is scrolled out of view. The caret is then hidden but
    // keeps its cell, and it shows again once the cell is back.
    if (!rect.isEmpty()) {
        Caret().SetPos(rect.topLeft());
        ShowEditCaret(true);
    } else {
        ShowEditCaret(false);
    }
    RepaintVisibleRows(0, CharCol);
}

void TOrnBinEditor::CreateEditCaret()
{
    ShowEditCaret(false);
    // At least one pixel each way, because a QImage with a zero side is null and cannot be painted
    // on.
    FCaretBitmap =
        QImage(std::max(1, FCharWidth), std::max(1, DefaultRowHeight()), QImage::Format_RGB32);
    FCaretBitmap.fill(Qt::black);
    const QColor color = ColorToRGB(FColors.Caret);
    // A full block when typing overwrites or is not allowed, a bar 2 pixels wide at the left edge
    // when typing inserts.
    if (!FInsertMode || FReadOnlyMode) {
        FCaretBitmap.fill(color);
    } else {
        QPainter painter(&FCaretBitmap);
        painter.fillRect(QRect(0, 0, 2, FCaretBitmap.height()), color);
    }
    Caret().Create(FCaretBitmap);
}

// Show and Hide reach the caret only when the state really changes, so repeated requests do no
// harm and the two calls stay paired.
void TOrnBinEditor::ShowEditCaret(bool show)
{
    if (show && !FCaretShown)
        Caret().Show();
    else if (!show && FCaretShown)
        Caret().Hide();
    FCaretShown = show;
}

void TOrnBinEditor::RebuildCaret()
{
    // The caret belongs to the control with the focus; one made now would show in a
    // control that does not have it. Gaining the focus builds it with these settings.
    if (!hasFocus())
        return;
    ShowEditCaret(false);
    Caret().Destroy();
    CreateEditCaret();
    ShowEditCaret(true);
    // A new caret starts in the corner; put it on its cell at once.
    UpdateCaret();
}

void TOrnBinEditor::UpdateScrollBars()
{
    const std::int32_t visibleRows = VisibleRowCount();
    if (visibleRows < RowCount()) {
        // The range starts at 1 because row 0 is the fixed header.
        SetScrollInfo(Qt::Vertical, 1, RowCount() - 1, visibleRows, TopRow());
    } else {
        SetScrollInfo(Qt::Vertical, 0, 0, 0, 0);
        InvalidateGrid();
    }
    SetScrollInfo(Qt::Horizontal, FirstHexCol, CharCol, VisibleColCount(), LeftCol());
}

// Works out the wanted top row for the request and clamps it. With 20 visible rows, a page up from
// row 5 asks for 5 - 20 = -15, which ClampTopRow brings into range. Errors are shown here, so
// callers such as NewBuffer do not see them.
void TOrnBinEditor::VScrollRequest(TScrollCode code, std::int32_t trackPos)
{
    Guarded([&] {
        std::int32_t v = 0;
        switch (code) {
        case scLineUp: v = TopRow() - 1; break;
        case scLineDown: v = TopRow() + 1; break;
        case scPageUp: v = TopRow() - VisibleRowCount(); break;
        case scPageDown: v = TopRow() + VisibleRowCount(); break;
        case scThumbPosition:
        case scThumbTrack: v = trackPos; break;
        case scTop: v = 0; break;
        default: return;
        }
        SetTopRow(ClampTopRow(v, RowCount(), VisibleRowCount()));
        // Back at the first data row, range and position are set anew; otherwise moving the
        // position is enough.
        if (TopRow() == 1)
            UpdateScrollBars();
        else
            SetScrollPos(Qt::Vertical, v);
        UpdateCaret();
    });
}

void TOrnBinEditor::HScrollRequest(TScrollCode code, std::int32_t trackPos)
{
    // The same scheme as for rows, with FirstHexCol as the leftmost position. There is no case for
    // scTop, so that request does nothing here.
    Guarded([&] {
        std::int32_t v = 0;
        switch (code) {
        case scLineUp: v = LeftCol() - 1; break;
        case scLineDown: v = LeftCol() + 1; break;
        case scPageUp: v = LeftCol() - VisibleColCount(); break;
        case scPageDown: v = LeftCol() + VisibleColCount(); break;
        case scThumbPosition:
        case scThumbTrack: v = trackPos; break;
        default: return;
        }
        SetLeftCol(ClampLeftCol(v, ColCount(), VisibleColCount()));
        if (LeftCol() == FirstHexCol)
            UpdateScrollBars();
        else
            SetScrollPos(Qt::Horizontal, v);
        UpdateCaret();
    });
}

// --- Keys ---

void TOrnBinEditor::KeyCopy()
{
    if (SelLength() > 0)
        CopyToClipboard(FSel.SelStart(), FSel.SelEnd());
}

void TOrnBinEditor::KeyCut()
{
    if (SelLength() > 0)
        CutToClipboard(FSel.SelStart(), FSel.SelEnd());
}

void TOrnBinEditor::KeyPaste()
{
    const std::int32_t start = FSel.SelStart();
    // A start on the last byte pastes behind it: with 10 bytes, start 9 becomes 10. In an empty
    // buffer a start of -1 becomes 0. The position counts only if nothing is selected, as
    // PasteFromClipboard replaces a selection.
    PasteFromClipboard(start == FStore->FileSize() - 1 ? start + 1 : start);
}

void TOrnBinEditor::KeyPrevCell()
{
    // As in the other movement keys, extending is stopped first, so that MoveCaret decides by the
    // Shift key alone whether this move extends the selection.
    FSel.StopExtending();
    const TOrnCell cell = PrevCell({Col(), Row()});
    MoveCaret(cell.Col, cell.Row);
}

void TOrnBinEditor::KeyNextCell()
{
    FSel.StopExtending();
    const TOrnCell cell = NextCell({Col(), Row()});
    MoveCaret(cell.Col, cell.Row);
}

void TOrnBinEditor::KeyPageUp()
{
    FSel.StopExtending();
    // Row 1 is the first data row: from row 5 with 20 rows visible, max(-15, 1) gives 1.
    MoveCaret(Col(), std::max(Row() - VisibleRowCount(), 1));
}

void TOrnBinEditor::KeyPageDown()
{
    FSel.StopExtending();
    MoveCaret(Col(), std::min(Row() + VisibleRowCount(), RowCount() - 1));
}

void TOrnBinEditor::KeyEnd(bool ctrl)
{
    FSel.StopExtending();
    // With Ctrl the caret goes to the end position of the data. Without it, it goes to the end of
    // its row, which in the last row is the end position and not the last column.
    if (ctrl)
        MoveCaret(FEndCol, RowCount() - 1);
    else
        MoveCaret(Row() == RowCount() - 1 ? FEndCol : LastHexCol, Row());
}

void TOrnBinEditor::KeyHome(bool ctrl)
{
    FSel.StopExtending();
    MoveCaret(FirstHexCol, ctrl ? 1 : Row());
}

void TOrnBinEditor::KeyLineUp()
{
    FSel.StopExtending();
    // May ask for row 0 or, in KeyLineDown, for a row past the last; the clamp in MoveCaretTo
    // deals with both.
    MoveCaret(Col(), Row() - 1);
}

void TOrnBinEditor::KeyLineDown()
{
    FSel.StopExtending();
    MoveCaret(Col(), Row() + 1);
}

void TOrnBinEditor::KeyToggleInsert()
{
    SetInsertMode(!FInsertMode);
}

void TOrnBinEditor::KeyDown(int key)
{
    // Copying works in read-only mode too. Cut, paste and delete check the mode in the methods
    // they call, so no check is needed here.
    switch (KeyOpOf(key, KeyState())) {
    case koCopy: KeyCopy(); break;
    case koCut: KeyCut(); break;
    case koPaste: KeyPaste(); break;
    case koPrevCell: KeyPrevCell(); break;
    case koNextCell: KeyNextCell(); break;
    case koPageUp: KeyPageUp(); break;
    case koPageDown: KeyPageDown(); break;
    case koEnd: KeyEnd(false); break;
    case koCtrlEnd: KeyEnd(true); break;
    case koHome: KeyHome(false); break;
    case koCtrlHome: KeyHome(true); break;
    case koLineUp: KeyLineUp(); break;
    case koLineDown: KeyLineDown(); break;
    case koToggleInsert: KeyToggleInsert(); break;
    case koDeleteSelection: DeleteSelection(); break;
    case koNone: break;
    }
}

// --- Editing ---

void TOrnBinEditor::KeyPress(QChar c)
{
    // The handler gets each character, also in read-only mode and when it is no hex digit.
    if (OnKeyPress)
        OnKeyPress(this, c);
    if (FReadOnlyMode)
        return;
    const std::uint8_t digit = HexDigitValue(c.unicode());
    if (digit > 15)
        return;
    if (FSel.NibblePending()) {
        FSel.StopExtending();
        // Not recorded, because the first digit's undo step already covers this byte. The digit
        // must still be pending here: that is what makes WriteByteAt overwrite in insert mode
        // instead of inserting a second byte.
        WriteByteAt(Col(), Row(), FSel.ByteWith(digit), false);
        FSel.ForgetDigit();
        const TOrnCell next = NextCell({Col(), Row()});
        MoveCaretTo(next.Col, next.Row, srIgnoreShift);
    } else {
        if (SelLength() > 0) {
            const auto [s, e] = OrderPair(FSel.SelStart(), FSel.SelEnd());
            FSel.StopExtending();
            ReplaceRange(s, e, &digit, 1);
            // ReplaceRange leaves the caret behind the new byte; it goes back to that byte for the
            // second digit.
            const TOrnCell cell = IndexToCell(s);
            MoveCaretTo(cell.Col, cell.Row, srIgnoreShift);
        } else {
            FSel.StopExtending();
            WriteByteAt(Col(), Row(), digit, true);
        }
        if (FInsertMode)
            RepaintVisibleRows(FirstHexCol, CharCol);
        // Comes last, so that the write above still found no digit pending and could insert.
        FSel.AwaitSecondDigit(digit);
    }
    InvalidateCell(Col(), Row());
    InvalidateCell(CharCol, Row());
}

void TOrnBinEditor::WriteByteAt(std::int32_t col, std::int32_t row, std::uint8_t value, bool record)
{
    if (col < FirstHexCol || col > LastHexCol || row < 1)
        return;
    const std::int32_t index = CellToIndex(col, row);
    if (index < 0 || index > FStore->FileSize())
        return;
    // At the end position there is nothing to overwrite, so a byte is appended in either mode.
    if ((FInsertMode && !FSel.NibblePending()) || index == FStore->FileSize())
        InsertByte(index, value, record);
    else
        OverwriteByte(index, value, record);
}

void TOrnBinEditor::OverwriteByte(std::int32_t index, std::uint8_t value, bool record)
{
    if (index < 0 || index > FStore->FileSize())
        return;
    FSel.StopExtending();
    // Brings the block with this byte into the cache, which the next step indexes relative to
    // CacheStart: with a start of 4096, byte 5000 is entry 904. The old value is recorded before
    // it is overwritten.
    FStore->LoadCache(index);
    if (record)
        AddUndo(ukOverwrite, index, index, FStore->Cache()[index - FStore->CacheStart()]);
    FStore->OverwriteCacheByte(index, value);
}

void TOrnBinEditor::InsertByte(std::int32_t index, std::uint8_t value, bool record)
{
    if (index < 0 || index > FStore->FileSize())
        return;
    FSel.StopExtending();
    if (record)
        FStore->InsertCacheByte(index, value, [&] { AddUndo(ukInsertByte, index, index); });
    else
        FStore->InsertCacheByte(index, value);
}

void TOrnBinEditor::DeleteByte(std::int32_t index, bool record)
{
    // The end position is refused here, although InsertByte accepts it: there is no byte to
    // delete.
    if (index < 0 || index >= FStore->FileSize())
        return;
    // Read before the deletion, as undo needs the value to put it back.
    const std::uint8_t old = FStore->ByteAt(index);
    if (record)
        AddUndo(ukDeleteByte, index, index, old);
    FStore->DeleteCacheByte(index);
}

void TOrnBinEditor::DeleteByteAt(std::int32_t col, std::int32_t row, bool record)
{
    if (col < FirstHexCol || col > LastHexCol || row < 1)
        return;
    DeleteByte(CellToIndex(col, row), record);
}

void TOrnBinEditor::DeleteSelection()
{
    if (FReadOnlyMode)
        return;
    if (SelLength() > 0) {
        DeleteRange(FSel.SelStart(), FSel.SelEnd());
    } else if (!IsEndCell(Col(), Row())) {
        // Without a selection the byte under the caret goes and the caret stays, so the next byte
        // moves under it. On the end cell nothing happens.
        DeleteByteAt(Col(), Row(), true);
        UpdateCaret();
    }
}

// Holds the caret and selection from before an edit while the edit runs. AddUndo is called after
// bytes and selection have changed and would otherwise record the wrong state. It must not be
// nested: the inner one's destructor would clear the state that the outer one still needs.
struct TOrnBinEditor::TEditStart {
    explicit TEditStart(TOrnBinEditor& editor) : FEditor(editor)
    {
        FEditor.FEditStart = editor.EditState();
    }
    ~TEditStart() { FEditor.FEditStart.reset(); }
    TOrnBinEditor& FEditor;
};

// Removes the bytes from a to b, both included and in either order, and hands the removed bytes to
// the undo step.
void TOrnBinEditor::DeleteRange(std::int32_t a, std::int32_t b)
{
    const TEditStart start(*this);
    const auto [s, e] = OrderPair(a, b);
    std::vector<std::uint8_t> saved = FStore->DeleteRange(s, e);
    FSel.Drop();
    AddUndo(ukDeleteRange, s, e, 0, std::move(saved));
    const TOrnCell cell = IndexToCell(s);
    MoveCaretTo(cell.Col, cell.Row, srIgnoreShift);
    UpdateCaret();
}

void TOrnBinEditor::InsertBytes(std::int32_t at, std::int32_t count, const std::uint8_t* bytes)
{
    const TEditStart start(*this);
    // When the store refuses the insertion, selection, caret and undo list stay as they were.
    if (!FStore->InsertBytes(at, bytes, count))
        return;
    FSel.Drop();
    // The end is inclusive: 4 bytes inserted at 10 are recorded as 10 to 13, and the caret goes to
    // 14.
    AddUndo(ukInsertRange, at, at + count - 1);
    const TOrnCell cell = IndexToCell(at + count);
    MoveCaretTo(cell.Col, cell.Row, srIgnoreShift);
}

void TOrnBinEditor::ReplaceRange(std::int32_t a, std::int32_t b, const std::uint8_t* bytes,
                                 std::int32_t count)
{
    const TEditStart start(*this);
    const auto [s, e] = OrderPair(a, b);
    TOrnByteStore::TReplaced replaced = FStore->ReplaceRange(s, e, bytes, count);
    // Taken before Saved is moved into the undo step, after which its size would no longer be
    // known.
    const auto removed = static_cast<std::int32_t>(replaced.Saved.size());
    // Replacing 10 to 19 with 3 bytes records the range 10 to 12 and the 10 bytes saved from it.
    // With a count of 0 there is no new range, so the step is recorded as a plain deletion.
    if (count != 0)
        AddUndo(ukReplaceRange, s, s + count - 1, 0, std::move(replaced.Saved), removed);
    else
        AddUndo(ukDeleteRange, s, replaced.EndIndex, 0, std::move(replaced.Saved));
    FSel.Drop();
    // The bytes from s on have changed; the caret may not move, so show them here.
    RepaintVisibleRows(FirstHexCol, CharCol);
    const TOrnCell cell = IndexToCell(s + count);
    MoveCaretTo(cell.Col, cell.Row, srIgnoreShift);
}

void TOrnBinEditor::WriteBytes(std::int32_t index, const std::string& bytes)
{
    const auto count = static_cast<std::int32_t>(bytes.size());
    // The data keeps its length, so bytes must fit before the end. Comparing with FileSize() -
    // count avoids an overflow of index + count, and turns negative, refusing any index, when
    // bytes is longer than the data.
    if (FReadOnlyMode || count == 0 || index < 0 || index > FileSize() - count)
        return;
    ReplaceRange(index, index + count - 1, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 count);
    // ReplaceRange has put the caret behind the written bytes; this moves it to the first of them.
    MoveCaretToIndex(index);
}

void TOrnBinEditor::CopyToClipboard(std::int32_t a, std::int32_t b)
{
    const auto [s, e] = OrderPair(a, b);
    // Edits still in the cache are flushed before the range is read.
    FStore->FlushCache();
    const std::vector<std::uint8_t> bytes = FStore->ReadRange(s, e);
    const std::string raw(bytes.begin(), bytes.end());
    const std::u16string text = CopyTextOf(raw, FCharCode);
    // The clipboard gets the text form and the raw bytes together, and pasting looks at both.
    ClipboardPutTextAndBlock(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
                             QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
}

void TOrnBinEditor::CutToClipboard(std::int32_t a, std::int32_t b)
{
    if (FReadOnlyMode)
        return;
    // Copying comes first: if it throws, nothing has been deleted.
    CopyToClipboard(a, b);
    DeleteRange(a, b);
}

void TOrnBinEditor::PasteFromClipboard(std::int32_t at)
{
    if (FReadOnlyMode)
        return;
    const TOrnClipboardContent content = ClipboardGetTextAndBlock();
    // Text alone is not pasted; the raw block has to be there.
    if (!content.HasBlock)
        return;
    const std::int32_t n = PasteCount(content.Text.length(), content.Block.size());
    if (n <= 0)
        return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.Block.constData());
    // The position at is used only without a selection; otherwise the selected bytes are replaced.
    if (SelLength() == 0) {
        InsertBytes(at, n, bytes);
    } else {
        const auto [s, e] = OrderPair(FSel.SelStart(), FSel.SelEnd());
        ReplaceRange(s, e, bytes, n);
    }
}

void TOrnBinEditor::AddUndo(TOrnUndoKind kind, std::int32_t start, std::int32_t end,
                            std::uint8_t oldByte, std::vector<std::uint8_t> saved,
                            std::int32_t savedCount)
{
    // The range edits have stored their starting state in FEditStart. Single-byte edits have not,
    // and use the state of this moment, before the caret moves on.
    const TOrnEditState before = FEditStart ? *FEditStart : EditState();
    FHistory->Add(before, kind, start, end, oldByte, std::move(saved), savedCount);
}

void TOrnBinEditor::ClearUndo()
{
    FHistory->Clear();
}

bool TOrnBinEditor::CanUndo() const
{
    return !FReadOnlyMode && FHistory->CanUndo();
}

bool TOrnBinEditor::CanRedo() const
{
    return !FReadOnlyMode && FHistory->CanRedo();
}

void TOrnBinEditor::Undo()
{
    if (!CanUndo())
        return;
    // Hands in the present caret and selection and puts back the state it gets in return. Redo
    // does the same.
    RestoreEditState(FHistory->Undo(EditState()));
}

void TOrnBinEditor::Redo()
{
    if (!CanRedo())
        return;
    RestoreEditState(FHistory->Redo(EditState()));
}

void TOrnBinEditor::RestoreEditState(const TOrnEditState& state)
{
    const std::int32_t fileSize = FStore->FileSize();
    // The caret goes first, because moving it also updates the selection and would undo a
    // selection set before it.
    MoveCaretToIndex(state.Caret);
    // Both ends must lie inside the data as it is now. This also passes over a state without a
    // selection, whose ends are -1.
    if (state.SelEnd >= 0 && state.SelEnd < fileSize && state.SelStart >= 0 &&
        state.SelStart < fileSize) {
        SetSelection(state.SelStart, state.SelEnd);
        FSel.StopExtending();
    }
    // The bytes changed under a caret that may not have moved.
    InvalidateGrid();
    UpdateCaret();
}

std::int32_t TOrnBinEditor::CaretIndex() const
{
    return CellToIndex(Col(), Row());
}

TOrnEditState TOrnBinEditor::EditState() const
{
    return {CaretIndex(), FSel.SelStart(), FSel.SelEnd()};
}

void TOrnBinEditor::MoveCaretToIndex(std::int32_t index)
{
    FSel.StopExtending();
    // The clamp allows FileSize() itself, the end position after the last byte.
    const TOrnCell cell = IndexToCell(std::clamp(index, 0, FStore->FileSize()));
    MoveCaretTo(cell.Col, cell.Row, srIgnoreShift);
}

void TOrnBinEditor::SetByteBands(std::shared_ptr<const TOrnByteBands> bands)
{
    // Compares the pointers and not the contents, so new bands must come as a new object to be
    // shown.
    if (bands == FByteBands)
        return;
    FByteBands = std::move(bands);
    InvalidateGrid();
}

void TOrnBinEditor::SetOutline(std::int64_t first, std::int64_t last)
{
    // Any negative first means no outline. Making both ends -1 lets the comparison below see that,
    // say, (-5, 40) and (-1, -1) are the same.
    if (first < 0)
        first = last = -1;
    if (first == FOutlineFirst && last == FOutlineLast)
        return;
    FOutlineFirst = first;
    FOutlineLast = last;
    InvalidateGrid();
}

void TOrnBinEditor::SetOffsetBase(std::int64_t base)
{
    if (base == FOffsetBase)
        return;
    FOffsetBase = base;
    InvalidateGridRange(OffsetCol, TopRow(), OffsetCol, TopRow() + VisibleRowCount());
}

// --- Search text and messages ---

void TOrnBinEditor::ReadSearchText()
{
    // The event is raised only when the read reports success.
    if (!::ReadSearchText(*FSearchStream, FSearchText, FSearchFlags))
        return;
    if (OnChangeSearchText)
        OnChangeSearchText(this);
}

void TOrnBinEditor::HandleMessages()
{
    // One wake-up may stand for several messages, so all that have arrived are handled.
    for (const std::uint32_t message : FMessagePort->Drain()) {
        if (message == OrnMsgSearchTextChanged)
            ReadSearchText();
        else if (message == OrnMsgFileOpenAnyInstance && OnFileOpenAnyInstance)
            OnFileOpenAnyInstance(this);
    }
}

// --- Qt events ---

void TOrnBinEditor::paintEvent(QPaintEvent* event)
{
    try {
        TOrnGrid::paintEvent(event);
    } catch (...) {
        // Not Guarded, which would open its box in the middle of painting.
        ReportLater(ErrorText(std::current_exception()));
    }
}

void TOrnBinEditor::keyPressEvent(QKeyEvent* event)
{
    const TEventKeyState keys(*this, event->modifiers());
    Guarded([&] {
        const int key = event->key();
        // Noted before KeyDown runs, because ShiftExtends looks at these flags during the caret
        // move.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            FTabDown = true;
        else if (key == Qt::Key_Space)
            FSpaceDown = true;
        KeyDown(key);
        // After its action the key's typed characters go to KeyPress one by one.
        for (const QChar c : TypedCharacters(event->modifiers(), event->text()))
            KeyPress(c);
    });
    event->accept();
}

void TOrnBinEditor::keyReleaseEvent(QKeyEvent* event)
{
    Guarded([&] {
        // A held key sends releases between its repeats; only the real one clears the flags.
        if (!event->isAutoRepeat()) {
            if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
                FTabDown = false;
            else if (event->key() == Qt::Key_Space)
                FSpaceDown = false;
        }
        if (OnKeyUp) {
            int key = event->key();
            OnKeyUp(this, key, event->modifiers());
        }
    });
    event->accept();
}

void TOrnBinEditor::mousePressEvent(QMouseEvent* event)
{
    const TEventKeyState keys(*this, event->modifiers());
    Guarded([&] {
        TOrnGrid::mousePressEvent(event);
        // The base grid sees every button, but only the left one moves the caret or starts a drag.
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint point = event->position().toPoint();
        const TOrnCell hit = MouseCoord(point);
        // A hit in the text column is turned into a byte's cell from the pixel distance to the
        // column's left edge and the character width.
        const TOrnCell target = ResolveMouseCell(
            {hit.Col, hit.Row, Col(), Row(), TopRow(), point.x(), ColumnLeft(CharCol), FCharWidth});
        FSel.BeginDrag();
        MoveCaret(target.Col, target.Row);
        UpdateCaret();
    });
}

void TOrnBinEditor::mouseMoveEvent(QMouseEvent* event)
{
    const TEventKeyState keys(*this, event->modifiers());
    Guarded([&] {
        TOrnGrid::mouseMoveEvent(event);
        if (!FSel.Dragging() || FStore->FileSize() <= 0)
            return;
        // Before the move, so that FSel treats it as part of the drag and extends the selection.
        FSel.ExtendByDrag();
        const QPoint point = event->position().toPoint();
        const TOrnCell hit = MouseCoord(point);
        const TOrnCell target = ResolveMouseCell(
            {hit.Col, hit.Row, Col(), Row(), TopRow(), point.x(), ColumnLeft(CharCol), FCharWidth});
        MoveCaret(target.Col, target.Row);
        UpdateCaret();
    });
}

void TOrnBinEditor::mouseReleaseEvent(QMouseEvent* event)
{
    Guarded([&] {
        FSel.EndDrag();
        TOrnGrid::mouseReleaseEvent(event);
    });
}

void TOrnBinEditor::wheelEvent(QWheelEvent* event)
{
    Guarded([&] {
        // One notch is 120 units. Finer devices send less at a time, so the rest is kept: three
        // events of 50 make 150, which scrolls one row and leaves 30.
        FWheelAccumulator += event->angleDelta().y();
        const Qt::KeyboardModifiers shift = event->modifiers();
        const QPoint mousePos = event->globalPosition().toPoint();
        while (std::abs(FWheelAccumulator) >= 120) {
            const bool down = FWheelAccumulator < 0;
            FWheelAccumulator += down ? 120 : -120;
            bool handled = false;
            const TOrnMouseWheelUpDownEvent& handler = down ? OnMouseWheelDown : OnMouseWheelUp;
            if (handler)
                handler(this, shift, mousePos, handled);
            const std::int32_t v = TopRow() + (down ? 1 : -1);
            SetScrollPos(Qt::Vertical, v);
            SetTopRow(ClampTopRow(v, RowCount(), VisibleRowCount()));
            UpdateCaret();
        }
    });
    event->accept();
}

void TOrnBinEditor::focusInEvent(QFocusEvent* event)
{
    Guarded([&] {
        TOrnGrid::focusInEvent(event);
        CreateEditCaret();
        // Starts outside the view. Painting the caret's cell, or the next UpdateCaret, puts it in
        // place.
        Caret().SetPos(QPoint(-100, -100));
        ShowEditCaret(true);
    });
}

void TOrnBinEditor::focusOutEvent(QFocusEvent* event)
{
    Guarded([&] {
        // The release of a key still held now goes to another control, so its flag would stay set.
        FTabDown = false;
        FSpaceDown = false;
        ShowEditCaret(false);
        // Qt sends a second focus-out without a focus-in between when a menu opens and
        // the menu bar then takes the keys: the caret is already gone, which is no error.
        Caret().Destroy();
        TOrnGrid::focusOutEvent(event);
    });
}

void TOrnBinEditor::resizeEvent(QResizeEvent* event)
{
    Guarded([&] {
        TOrnGrid::resizeEvent(event);
        UpdateScrollBars();
        // The new size may bring the caret's cell into view or push it out.
        UpdateCaret();
    });
}

void TOrnBinEditor::changeEvent(QEvent* event)
{
    TOrnGrid::changeEvent(event);
    // The base class can report changes while the constructor has not made the store yet.
    if (event->type() != QEvent::FontChange || !FStore)
        return;
    Guarded([&] {
        // The order matters: the layout needs the new font, and the caret's image takes its size
        // from the layout.
        ApplyFont();
        UpdateLayout();
        RebuildCaret();
    });
}
