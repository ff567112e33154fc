#pragma once
// The main window: the chunk tree with its inspector and hex view, the bone tree with its
// inspector, the File menu with the recent files, and the settings file.
#include "AnchoredLayout.h"
#include "SettingsPath.h"

#include <QMainWindow>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QModelIndex;
class QPlainTextEdit;
class QTreeView;
class TOrnBinEditor;
class TRecentMenu;
class TTmd;
class TChunkTreeModel;
class TBoneTreeModel;
class TByteTools;
class TPreviewBuilder;
class TPreviewDock;
class TPreviewWidget;
class TOpenModel;
class TProblemsView;
class TShownBytes;
class TTmdChunk;
class TToolDock;
struct TPreviewBuilt;

// The main window, under the name its form designer gave it.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* Title = "Velmaro 1.0";
    static constexpr int DesignClientWidth = 855;
    static constexpr int DesignClientHeight = 594;

    // The standard error box; tests replace it so that nothing waits for a person.
    static std::function<void(QWidget* owner, const QString& message)> ShowErrorBox;
    // Runs the open dialog modally; true when the user chose a file.
    static std::function<bool(QFileDialog& dialog)> RunOpenDialog;
    // File > Export: the save dialog, and the box that sums up the warnings afterwards.
    static std::function<bool(QFileDialog& dialog)> RunExportDialog;
    static std::function<void(QWidget* owner, const QString& text)> ShowExportSummary;
    // File > Import: the glTF to read (empty: cancelled), then where the new model goes.
    static std::function<QString(QWidget* owner, const QString& folder)> AskImportSource;
    static std::function<QString(QWidget* owner, const QString& proposed)> AskImportTarget;
    static std::function<void(QWidget* owner, const QString& text)> ShowImportSummary;
    // File > Save As: where the bytes go (empty: cancelled), and whether to save them although
    // the check found errors in them.
    static std::function<QString(QWidget* owner, const QString& proposed)> AskSaveModelName;
    static std::function<bool(QWidget* owner, const QString& errors)> ConfirmSaveWithErrors;

    // Runs FormCreate: caption, empty model, settings from settingsFile.
    explicit TForm1(std::string settingsFile = SettingsFileOf(DefaultExeName()),
                    QWidget* parent = nullptr);
    // Runs FormDestroy: writes the settings.
    ~TForm1() override;

    // The parts of the window, in their designed order; owned by the window.
    QMenuBar* mmMain = nullptr;
    QMenu* miFile = nullptr;
    QAction* miOpen = nullptr;
    QFileDialog* od = nullptr;  // the open dialog, under its form designer name; see OpenDialog
    QPlainTextEdit* txtBone = nullptr;
    TOrnBinEditor* edHex = nullptr;
    QTreeView* tvChunkList = nullptr;
    QTreeView* tvBone = nullptr;
    QPlainTextEdit* txtChunk = nullptr;
    QMenu* miRecent = nullptr;
    QAction* N2 = nullptr;  // the separator before Exit, numbered by the form designer
    QAction* miExit = nullptr;
    TRecentMenu* RecentMenu1 = nullptr;  // the list under 履歴, numbered by the form designer
    QAction* miExport = nullptr;         // added after the designed items, before Exit
    QAction* miImport = nullptr;         // after Export
    QAction* miSaveAs = nullptr;         // after 保存 of the bytes, before the separator
    QAction* miReparse = nullptr;        // 表示 > 再解析, last of 表示
    // 表示 > 3Dプレビュー and the preview's tool window, which is made when it is first shown.
    QAction* miPreview = nullptr;
    TPreviewDock* dkPreview = nullptr;

    const std::string& FileName() const;
    const std::string& SettingsFile() const { return FSettingsFile; }
    TTmd& Tmd() const;
    // The open model and what is derived from it.
    TOpenModel& Model() const { return *FModel; }
    // What the hex view shows.
    TShownBytes& Shown() const { return *FShown; }
    // The 編集 and 表示 menus, after ファイル: further items are appended to them.
    QMenu* EditMenu() const { return FEditMenu; }
    QMenu* ViewMenu() const { return FViewMenu; }
    // Whole file, data inspector, search, undo and saving bytes around the hex view.
    TByteTools& ByteTools() const { return *FByteTools; }
    // The problems list under 表示 > 問題.
    TProblemsView& Problems() const { return *FProblems; }

    // Event handlers. Each catches every error at its boundary and shows it in the error box.
    void miOpenClick();
    void miExitClick();
    void RecentMenu1Click(TRecentMenu* sender, const std::string& fileName);
    void tvChunkListChange(const QModelIndex& node);
    void tvBoneChange(const QModelIndex& node);
    void miExportClick();
    void miImportClick();
    // The whole-file view's bytes, edited or not, read as the model / written as a model file.
    void miReparseClick();
    void miSaveAsClick();

    // Loads a file and shows it; errors of the load propagate.
    void OpenFile(const std::string& fileName);
    // The open dialog, made when it is first used: its file list watches folders on a
    // thread of its own, which nothing needs before the user opens a file.
    QFileDialog* OpenDialog();
    // An allocation failed where no handler of ours could catch it: the model is let go, as
    // a failed load leaves the window, and the error box says "Out of memory".
    void OutOfMemory();
    // Selects the chunk's node in the chunk tree, expanding down to it, and puts the hex
    // view's caret on the file offset when the payload shown holds it (the whole file, in
    // the whole-file view).
    void SelectChunk(const TTmdChunk& chunk, std::int64_t offset);
    // Runs action; an error it raises is shown in the error box.
    void Guarded(const std::function<void()>& action);

    // The designed font of the window and of the bone text box, with their stand-ins.
    static QFont WindowFont();
    static QFont BoneTextFont();
    static QFont HexFont();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static std::string DefaultExeName();

    // The window's parts, made in their designed order.
    void CreateControls();
    void CreateMenus();
    void CreateHexView();
    void CreateTrees();
    void PlaceControls();
    void AddExportMenu();
    void AddImportMenu();
    // An item of File before Exit that runs click, enabled while a model is loaded.
    QAction* AddModelFileItem(const char* caption, void (TForm1::*click)());
    void AddEditedMenus();
    // Shows the open model in both trees and the preview.
    void ShowModel();
    void SetupOpenDialog();
    void ApplyAnchors();
    void LoadSettings();
    void SaveSettings();
    void BuildBoneTree();
    // Both trees and both text boxes empty, the caption unchanged.
    void DropModel();
    void ShowLines(QPlainTextEdit* box, const std::vector<std::string>& lines);
    // The preview follows the open model and both trees; a click in it selects in them.
    void CreatePreview();
    TPreviewDock* MakePreviewDock();
    TPreviewWidget* Preview() const;
    void ClearPreview();
    void ShowInPreview();
    void PreviewBuilt(std::shared_ptr<TPreviewBuilt> built, std::exception_ptr error);
    void ShowBuiltScene(std::shared_ptr<TPreviewBuilt> built);
    void WindowPainted();
    void HighlightInPreview(const QModelIndex& chunkNode);
    void PreviewMeshClick(int mesh);
    void PreviewJointClick(int joint);

    // The chunk's node in the chunk tree, or none.
    QModelIndex ChunkNode(const TTmdChunk& chunk) const;

    std::string FSettingsFile;
    std::unique_ptr<TOpenModel> FModel;
    std::unique_ptr<TShownBytes> FShown;
    QWidget* FClient = nullptr;
    TChunkTreeModel* FChunkModel = nullptr;  // owned by the window
    TBoneTreeModel* FBoneModel = nullptr;    // owned by the window
    QMenu* FEditMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    TByteTools* FByteTools = nullptr;    // owned by the window
    TProblemsView* FProblems = nullptr;  // owned by the window
    TToolDock* FPreviewDock = nullptr;   // owned by the window
    TAnchoredLayout FLayout{QSize(DesignClientWidth, DesignClientHeight)};
    bool FModelOpen = false;  // the last open succeeded
    // The preview's scene is built off this thread, shown once the window has painted.
    std::unique_ptr<TPreviewBuilder> FPreviewBuilder;
    std::shared_ptr<TPreviewBuilt> FPreviewScene;    // what the preview shows
    std::shared_ptr<TPreviewBuilt> FPreviewWaiting;  // built before the open was painted
    bool FPainted = false;  // the chunk tree was painted since the last open
};
