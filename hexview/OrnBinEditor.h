#pragma once
// TOrnBinEditor: the hex view. A grid that shows a block of bytes as offset, hex and
// character columns and lets a person move, select, type over, insert, delete, copy, cut
// and paste in its own copy of them (a temporary file behind a 32768-byte cache).
#include "OrnByteBands.h"
#include "OrnCharCode.h"
#include "OrnGrid.h"
#include "OrnLayout.h"
#include "OrnSelection.h"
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
using TOrnNotifyEvent = std::function<void(TOrnBinEditor* sender)>;
using TOrnChangeUndoEvent = std::function<void(TOrnBinEditor* sender, std::int32_t undoCount)>;
using TOrnKeyPressEvent = std::function<void(TOrnBinEditor* sender, QChar& key)>;
using TOrnKeyEvent =
    std::function<void(TOrnBinEditor* sender, int& key, Qt::KeyboardModifiers shift)>;
using TOrnMouseWheelUpDownEvent = std::function<void(
    TOrnBinEditor* sender, Qt::KeyboardModifiers shift, QPoint mousePos, bool& handled)>;

// Number under which the "CRROWSELECT" cursor is registered with the screen.
inline constexpr int crRowSelect = 1;
// The "CRROWSELECT" cursor: a 32 x 32 monochrome arrow pointing up and to the right, hot
// spot (31, 0).
QCursor MakeRowSelectCursor();

// The designed colours of the hex view that have no name of their own.
inline constexpr TColor clOrnAddress = 9981440;    // red 0, green 78, blue 152
inline constexpr TColor clOrnSelectBG = 16772812;  // red 204, green 238, blue 255

// The colours of the hex view's cells and caret, each as designed until it is set.
struct TOrnEditorColors {
    TColor Address = clOrnAddress;  // offset column and header row
    TColor AddressBG = clWhite;
    TColor CurrentLine = clMaroon;  // the caret's row
    TColor CurrentLineBG = clWhite;
    TColor Select = clBlack;
    TColor SelectBG = clOrnSelectBG;
    TColor Caret = clWhite;
    TColor UnderLine = clBlue;
};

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
    bool LoadFromStream(TStream& source, std::int64_t count);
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
    TColor AddressColor() const { return FColors.Address; }
    void SetAddressColor(TColor value);
    TColor AddressBGColor() const { return FColors.AddressBG; }
    void SetAddressBGColor(TColor value);
    TColor CurrentLineColor() const { return FColors.CurrentLine; }
    void SetCurrentLineColor(TColor value);
    TColor CurrentLineBGColor() const { return FColors.CurrentLineBG; }
    void SetCurrentLineBGColor(TColor value);
    TColor SelectColor() const { return FColors.Select; }
    void SetSelectColor(TColor value);
    TColor SelectBGColor() const { return FColors.SelectBG; }
    void SetSelectBGColor(TColor value);
    TColor CaretColor() const { return FColors.Caret; }
    void SetCaretColor(TColor value);
    bool ViewUnderLine() const { return FViewUnderLine; }
    void SetViewUnderLine(bool value);
    TColor UnderLineColor() const { return FColors.UnderLine; }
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
    std::int32_t SelStart() const { return FSel.SelStart(); }
    std::int32_t SelEnd() const { return FSel.SelEnd(); }
    std::int32_t SelLength() const;
    bool IsSelected(std::int32_t index) const;
    std::int32_t EndCol() const { return FEndCol; }
    std::int32_t CharWidth() const { return FCharWidth; }
    std::int32_t GapWidth() const { return FGapWidth; }
    bool CaretShown() const { return FCaretShown; }
    bool NibblePending() const { return FSel.NibblePending(); }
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
    void MoveCaret(std::int32_t col, std::int32_t row);
    void SetSelection(std::int32_t start, std::int32_t end);
    void CopyToClipboard(std::int32_t a, std::int32_t b);
    void CutToClipboard(std::int32_t a, std::int32_t b);
    void PasteFromClipboard(std::int32_t at);
    // Writes bytes over the data from index (all of them inside it) as one undoable edit; the
    // caret stays on index. Nothing in read-only mode.
    void WriteBytes(std::int32_t index, const std::string& bytes);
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
    void MoveCaretToIndex(std::int32_t index);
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
    void DrawCell(QPainter& canvas, std::int32_t col, std::int32_t row, const QRect& rect) override;

    // --- Caret, selection, scrolling ---
    bool SelectCell(std::int32_t col, std::int32_t row) override;
    void UpdateCaret();
    void UpdateScrollBars();
    void CreateEditCaret();
    void ShowEditCaret(bool show);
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
    void DeleteRange(std::int32_t a, std::int32_t b);
    void InsertBytes(std::int32_t at, std::int32_t count, const std::uint8_t* bytes);
    void ReplaceRange(std::int32_t a, std::int32_t b, const std::uint8_t* bytes,
                      std::int32_t count);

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
    void AddUndo(TOrnUndoKind kind, std::int32_t start, std::int32_t end, std::uint8_t oldByte = 0,
                 std::vector<std::uint8_t> saved = {}, std::int32_t savedCount = 0);
    void ClearUndo();
    void RestoreEditState(const TOrnEditState& state);
    // Stores a colour; false when it is the one there already.
    bool StoreColor(TColor TOrnEditorColors::*color, TColor value);
    // The caret and the selection as the undo history keeps them.
    TOrnEditState EditState() const;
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

    // The operations of the key table (OrnKeys.h).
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
    bool FReadOnlyMode = false;
    TOrnColumnBytes FColumnBytes = cb1byte;
    std::int32_t FGapWidth = 10;
    std::int32_t FCharWidth = 8;
    bool FHideOffsetHeader = false;
    bool FHideByteView = false;
    bool FInsertMode = false;
    TOrnSelection FSel;
    TOrnEditorColors FColors;
    TOrnCharCode FCharCode = ccASCII;
    QImage FCaretBitmap;
    std::uint8_t FEndCol = 2;
    std::string FFileName;
    std::unique_ptr<TOrnByteStore> FStore;      // the buffer file and the cache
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
