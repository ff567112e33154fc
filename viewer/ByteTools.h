#pragma once
// What the window adds around the hex view: the whole file with colour bands by chunk depth
// and the selected chunk outlined, caret and chunk tree in step, file offsets in the payload
// view, the data inspector, search, undo and redo, and saving the bytes. The designed window
// stays as it is until a person turns one of these on; their states live in the INI file.
#include "OrnSearch.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QDockWidget;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableWidget;
class TChunkIndex;
class TIniFile;
class TForm1;
class TTmdChunk;

// Edit > 検索: what to find, which way and where.
class TSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSearchDialog(QWidget* parent);
    QComboBox* cbKind = nullptr;  // in the order of TOrnSearchKind
    QLineEdit* edText = nullptr;
    QLineEdit* edTolerance = nullptr;  // float32 only
    QRadioButton* rbForward = nullptr;
    QRadioButton* rbBackward = nullptr;
    QComboBox* cbScope = nullptr;  // 0 the payload, 1 the whole file
};

class TByteTools : public QObject {
    Q_OBJECT
public:
    // Adds the items to the window's menus and the data inspector's dock (hidden).
    TByteTools(TForm1& form, QMenu* editMenu, QMenu* viewMenu);
    ~TByteTools() override;

    // Tests answer these instead of a person.
    static std::function<void(QWidget* owner, const QString& message)> ShowNotice;
    static std::function<bool(TSearchDialog& dialog)> RunSearchDialog;
    static std::function<QString(QWidget* owner)> AskSaveFileName;

    // --- Called by the window ---
    // The chunks are about to be replaced: forget everything that points at them.
    void ChunksDropped();
    // A file was opened; in whole-file mode the hex view shows it.
    void FileOpened();
    // A chunk was selected. True when this took care of the hex view (whole-file mode: the
    // caret went to the chunk's header); false when the window loads the payload as designed.
    bool ShowChunk(const TTmdChunk& chunk);
    // The window loaded the selected chunk's payload.
    void PayloadShown();
    // Puts the caret on a file offset of the chunk selected, which stays selected. False when
    // the hex view shows the payload (the window places the caret itself).
    bool ShowFileOffset(std::int64_t offset);
    void LoadSettings(const std::string& iniFile);
    // Into the settings file the window writes at exit.
    void SaveSettings(TIniFile& ini) const;

    // --- What a person uses (public for tests) ---
    QAction* miSaveBytes = nullptr;
    QAction* miUndo = nullptr;
    QAction* miRedo = nullptr;
    QAction* miFind = nullptr;
    QAction* miFindNext = nullptr;
    QAction* miFindPrev = nullptr;
    QAction* miWholeFile = nullptr;
    QAction* miFileOffsets = nullptr;
    QAction* miData = nullptr;
    QDockWidget* dkData = nullptr;
    QTableWidget* tbData = nullptr;

    bool WholeFile() const { return FWholeFile; }
    const TTmdChunk* CurrentChunk() const { return FCurrent; }
    // The query a search uses: what the dialog last said.
    TOrnSearchKind SearchKind = skHexBytes;
    std::string SearchText;
    std::string SearchTolerance;
    bool SearchForwardDir = true;
    bool SearchWholeFile = false;

private:
    void SetWholeFile(bool on);
    // Shows the whole file with the caret on a byte; on failure the mode is off again.
    void TryEnterWholeFile(std::int64_t caret);
    void EnterWholeFile(std::int64_t caret);
    void LeaveWholeFile();
    void LoadPayloadOf(const TTmdChunk& chunk);
    const TChunkIndex& Index();
    void ShowOutline();
    void ApplyOffsetBase();
    void CaretMoved();
    void SelectChunkNode(std::int32_t span);
    void UpdateEditActions();
    void RefreshInspectorLater();
    void RefreshInspector();
    void FindClick();
    void FindAgain(bool forward);
    void SaveBytesClick();
    void Guarded(const std::function<void()>& action);

    TForm1& FForm;
    std::unique_ptr<TChunkIndex> FIndex;  // built when first needed after a load
    const TTmdChunk* FCurrent = nullptr;  // the selected chunk; not owned
    bool FWholeFile = false;
    bool FSyncing = false;  // the caret or the tree is being moved by the other
    bool FRefreshPending = false;
};
