#pragma once
// TOrnBinEditor: the hex view. A grid that shows a block of bytes as offset, hex and
// character columns and lets a person move, select, type over, insert, delete, copy, cut
// and paste in its own copy of them (a temporary file behind a 32768-byte cache).
#include "OrnByteBands.h"
#include "OrnCharCode.h"
#include "OrnGrid.h"
#include "OrnLayout.h"
#include "OrnUndoHistory.h"
#include "OrnUndoJournal.h"
#include "Streams.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class TOrnBinEditor;
class TOrnByteStore;
class TOrnMessagePort;

// Event types: the sender first, then the event's own arguments.
using TOrnNotifyEvent = std::function<void(TOrnBinEditor* Sender)>;
using TOrnChangeUndoEvent = std::function<void(TOrnBinEditor* Sender, std::int32_t UndoCount)>;
using TOrnKeyPressEvent = std::function<void(TOrnBinEditor* Sender, QChar& Key)>;
using TOrnKeyEvent =
    std::function<void(TOrnBinEditor* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
using TOrnMouseWheelUpDownEvent = std::function<void(
    TOrnBinEditor* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos, bool& Handled)>;

// Number under which the "CRROWSELECT" cursor is registered with the screen.
inline constexpr int crRowSelect = 1;
// The "CRROWSELECT" cursor: a 32 x 32 monochrome arrow pointing up and to the right, hot
// spot (31, 0).
QCursor MakeRowSelectCursor();

// Message box with the application's title: flags as the system's style flags (0: one OK
// button; 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No; 0x10 error, 0x20 question, 0x30 warning,
// 0x40 information icon). Returns the button's code (1 OK, 2 Cancel, 6 Yes, 7 No).
int ShowMessageBox(const QString& text, int flags);
// The standard error box: the message, an error icon and OK.
void ShowErrorBox(QWidget* parent, const QString& message);

class TOrnBinEditor : public TOrnGrid {
    Q_OBJECT
public:
    // Raises the error of the temporary file or of the shared search-text block.
    explicit TOrnBinEditor(QWidget* parent = nullptr);
    ~TOrnBinEditor() override;

    // --- Loading ---
    // Replaces the data by count bytes from source's position (none for count <= 0).
    // Always true when it returns; a short source raises the stream's read error and
    // leaves an empty view.
    bool LoadFromStream(TStream& Source, std::int64_t Count);
    std::int32_t FileSize() const;
    const std::string& FileName() const { return FFileName; }
    // count bytes of the data from index (cut at its end).
    std::string ReadBytes(std::int32_t index, std::int32_t count);

    // --- Stored only: nothing reads them ---
    bool SaveBackup() const { return FSaveBackup; }
    void SetSaveBackup(bool value) { FSaveBackup = value; }
    std::int32_t SaveBackupCount() const { return FSaveBackupCount; }
    void SetSaveBackupCount(std::int32_t value) { FSaveBackupCount = value; }

    // --- Display properties ---
    TColor AddressColor() const { return FAddressColor; }
    void SetAddressColor(TColor value);
    TColor AddressBGColor() const { return FAddressBGColor; }
    void SetAddressBGColor(TColor value);
    TColor CurrentLineColor() const { return FCurrentLineColor; }
    void SetCurrentLineColor(TColor value);
    TColor CurrentLineBGColor() const { return FCurrentLineBGColor; }
    void SetCurrentLineBGColor(TColor value);
    TColor SelectColor() const { return FSelectColor; }
    void SetSelectColor(TColor value);
    TColor SelectBGColor() const { return FSelectBGColor; }
    void SetSelectBGColor(TColor value);
    TColor CaretColor() const { return FCaretColor; }
    void SetCaretColor(TColor value);
    bool ViewUnderLine() const { return FViewUnderLine; }
    void SetViewUnderLine(bool value);
    TColor UnderLineColor() const { return FUnderLineColor; }
    void SetUnderLineColor(TColor value);
    TOrnColumnBytes ColumnBytes() const { return FColumnBytes; }
    void SetColumnBytes(TOrnColumnBytes value);
    bool HideByteView() const { return FHideByteView; }
    void SetHideByteView(bool value);
    bool HideOffsetHeader() const { return FHideOffsetHeader; }
    void SetHideOffsetHeader(bool value);
    TOrnCharCode CharCode() const { return FCharCode; }
    void SetCharCode(TOrnCharCode value);
    // The control's Font is QWidget::font(); "FixedSys" is shown by the system's fixed
    // font at the size whose "W" is 8 pixels wide, as that raster font has one size only.
    // The control's Color and font colour are TOrnGrid's.

    // --- Editing modes ---
    bool ReadOnlyMode() const { return FReadOnlyMode; }
    void SetReadOnlyMode(bool value);
    bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool value);

    // --- State for the host ---
    std::int32_t SelStart() const { return FSelStart; }
    std::int32_t SelEnd() const { return FSelEnd; }
    std::int32_t SelLength() const;
    bool IsSelected(std::int32_t index) const;
    std::int32_t EndCol() const { return FEndCol; }
    std::int32_t CharWidth() const { return FCharWidth; }
    std::int32_t GapWidth() const { return FGapWidth; }
    bool CaretShown() const { return FCaretShown; }
    bool NibblePending() const { return FNibblePending; }
    const std::string& SearchText() const { return FSearchText; }
    std::uint8_t SearchFlags() const { return FSearchFlags; }
    const TOrnUndoJournal& UndoList() const { return *FUndoList; }
    // False when the shared search-text block could not be used: the view then reads a
    // private block of its own.
    bool SearchTextShared() const { return FSearchTextShared; }
    // The buffer file's descriptor (it has no name), -1 while there is none.
    int TempHandle() const;
    // Reads of the buffer file made to fill the cache so far.
    std::int64_t CacheFills() const;
    // The font the cells are drawn with (see Font above).
    const QFont& DisplayFont() const { return FDisplayFont; }

    // --- Operations a host may call ---
    // The one way the caret moves; raises OnMoveCell.
    void MoveCaret(std::int32_t Col, std::int32_t Row);
    void SetSelection(std::int32_t Start, std::int32_t End);
    void CopyToClipboard(std::int32_t A, std::int32_t B);
    void CutToClipboard(std::int32_t A, std::int32_t B);
    void PasteFromClipboard(std::int32_t At);
    void DeleteSelection();

    // --- Undo and redo over the journal; each restores the bytes, the caret and the
    // selection. A load starts a new history. ---
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();

    // --- What the host shows beside the bytes ---
    // Background bands by byte index (none: the designed colours); the selection's colours
    // stay on top.
    void SetByteBands(std::shared_ptr<const TOrnByteBands> bands);
    // A frame around the hex cells of bytes first..last (first -1: none).
    void SetOutline(std::int64_t first, std::int64_t last);
    // The offset column shows byte index + base (0: the byte index, as designed).
    void SetOffsetBase(std::int64_t base);
    std::int64_t OffsetBase() const { return FOffsetBase; }
    // Byte index of the caret's cell (FileSize on the end position).
    std::int32_t CaretIndex() const;
    // Moves the caret to a byte (cut to the end position) and scrolls it into view; the
    // Shift key does not extend the selection here, and a selection ends.
    void MoveCaretToIndex(std::int32_t Index);
    // The data behind the view, for searching and saving.
    TOrnByteStore& Store() { return *FStore; }

    // --- Events ---
    TOrnNotifyEvent OnFileOpen;
    TOrnNotifyEvent OnFileOpenAnyInstance;
    TOrnNotifyEvent OnChangeSearchText;
    TOrnNotifyEvent OnChangeFileSize;
    TOrnNotifyEvent OnChangeReadOnlyMode;
    TOrnNotifyEvent OnMoveCell;
    TOrnNotifyEvent OnChangeEditMode;
    TOrnChangeUndoEvent OnChangeUndo;
    TOrnKeyPressEvent OnKeyPress;
    TOrnKeyEvent OnKeyUp;
    TOrnMouseWheelUpDownEvent OnMouseWheelDown;
    TOrnMouseWheelUpDownEvent OnMouseWheelUp;

protected:
    // --- Buffer ---
    void NewBuffer();
    void UpdateRowCount();

    // --- Layout and drawing ---
    void UpdateLayout();
    void DrawCell(QPainter& canvas, std::int32_t col, std::int32_t row,
                  const QRect& rect) override;

    // --- Caret, selection, scrolling ---
    bool SelectCell(std::int32_t col, std::int32_t row) override;
    void UpdateCaret();
    void UpdateScrollBars();
    void CreateEditCaret();
    void ShowEditCaret(bool Show);
    bool IsEndCell(std::int32_t col, std::int32_t row) const;
    void VScrollRequest(TScrollCode code, std::int32_t trackPos) override;
    void HScrollRequest(TScrollCode code, std::int32_t trackPos) override;

    // --- Editing ---
    void KeyPress(QChar c);
    void WriteByteAt(std::int32_t col, std::int32_t row, std::uint8_t value, bool record);
    void OverwriteByte(std::int32_t index, std::uint8_t value, bool record);
    void InsertByte(std::int32_t index, std::uint8_t value, bool record);
    void DeleteByte(std::int32_t index, bool record);
    void DeleteByteAt(std::int32_t col, std::int32_t row, bool record);
    void DeleteRange(std::int32_t A, std::int32_t B);
    void InsertBytes(std::int32_t At, std::int32_t Count, const std::uint8_t* Data);
    void ReplaceRange(std::int32_t A, std::int32_t B, const std::uint8_t* Data,
                      std::int32_t Count);

    // --- Qt events; each catches every error and shows the error box ---
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // How a caret move treats the Shift key: the keys and the mouse extend the selection
    // with it; the moves an edit makes never do.
    enum TShiftRule { srKeyboardState, srIgnoreShift };
    void MoveCaretTo(std::int32_t col, std::int32_t row, TShiftRule rule);
    void AddUndo(TOrnUndoKind kind, std::int32_t start, std::int32_t end,
                 std::uint8_t oldByte = 0, std::vector<std::uint8_t> saved = {},
                 std::int32_t savedCount = 0);
    void ClearUndo();
    void RestoreEditState(const TOrnEditState& state);
    // Keeps the caret and the selection as a range edit finds them, for its undo record:
    // the size change moves the grid's current cell before the edit records itself.
    struct TEditStart;
    void DrawOutline(QPainter& canvas, std::int32_t index, const QRect& rect);
    void ReadSearchText();
    void HandleMessages();
    void RebuildCaret();
    void RepaintVisibleRows(std::int32_t firstCol, std::int32_t lastCol);
    void DrawCellText(QPainter& canvas, const QRect& cell, std::int32_t row, TColor textColor,
                      TColor backColor, int x, int y, bool alignRight, const QString& text);
    void DrawCharCell(QPainter& canvas, std::int32_t row, const QRect& rect);
    void ApplyFont();
    // The modifier keys as they were for the event being handled, or as they are now
    // outside event handlers.
    Qt::KeyboardModifiers KeyState() const;
    bool ShiftExtends() const;
    struct TEventKeyState;
    // Runs a handler body, showing any error in the error box.
    template <class F> void Guarded(F&& body);
    // An error met while painting is shown once the paint is over.
    void ReportLater(const QString& message);

    // Key table operations.
    void KeyCopy();
    void KeyCut();
    void KeyPaste();
    void KeyPrevCell();
    void KeyNextCell();
    void KeyPageUp();
    void KeyPageDown();
    void KeyEnd(bool ctrl);
    void KeyHome(bool ctrl);
    void KeyLineUp();
    void KeyLineDown();
    void KeyToggleInsert();
    void KeyDelete(bool ctrl);
    void KeyDown(int key);

    std::unique_ptr<TStream> FSearchStream;
    bool FSearchTextShared = false;
    bool FCaretShown = false;
    std::string FSearchText;
    std::uint8_t FSearchFlags = 0;
    std::unique_ptr<TOrnUndoJournal> FUndoList;
    bool FSaveBackup = false;
    std::int32_t FSaveBackupCount = 10;
    bool FViewUnderLine = false;
    TColor FUnderLineColor = clBlue;
    bool FReadOnlyMode = false;
    TOrnColumnBytes FColumnBytes = cb1byte;
    QChar FFirstDigit;
    bool FNibblePending = false;
    TColor FCurrentLineColor = clMaroon;
    TColor FCurrentLineBGColor = clWhite;
    TColor FSelectColor = clBlack;
    TColor FSelectBGColor = 16772812;
    std::int32_t FGapWidth = 10;
    std::int32_t FCharWidth = 8;
    bool FHideOffsetHeader = false;
    bool FHideByteView = false;
    bool FInsertMode = false;
    bool FDragging = false;
    bool FSelecting = false;
    std::int32_t FSelStart = -1;
    std::int32_t FSelEnd = -1;
    TOrnCharCode FCharCode = ccASCII;
    QImage FCaretBitmap;
    std::uint8_t FEndCol = 2;
    std::string FFileName;
    TColor FAddressColor = 9981440;
    TColor FAddressBGColor = clWhite;
    TColor FCaretColor = clWhite;
    std::unique_ptr<TOrnByteStore> FStore;  // the buffer file and the cache
    std::unique_ptr<TOrnUndoHistory> FHistory;  // over FStore and FUndoList
    std::shared_ptr<const TOrnByteBands> FByteBands;
    std::int64_t FOutlineFirst = -1;
    std::int64_t FOutlineLast = -1;
    std::int64_t FOffsetBase = 0;
    std::optional<TOrnEditState> FEditStart;

    std::unique_ptr<TOrnMessagePort> FMessagePort;
    QSocketNotifier* FMessageNotifier = nullptr;  // Qt child
    QFont FDisplayFont;
    std::optional<Qt::KeyboardModifiers> FEventModifiers;
    bool FTabDown = false;
    bool FSpaceDown = false;
    int FWheelAccumulator = 0;
    bool FErrorPending = false;
};
