#pragma once
// The problems list of the window: the model check's findings for the file shown, in a dock
// that 表示 > 問題 opens (hidden until then). A double click or Enter on a finding selects its
// chunk in the chunk tree and puts the hex view's caret on the finding's offset.
#include "ModelCheck.h"
#include "ToolTarget.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QDockWidget;
class QMenu;
class QModelIndex;
class QTreeView;
class TIniFile;
class TProblemsModel;
class TToolDock;

class TProblemsView : public QObject {
public:
    // Adds the dock to the target's window and its item to viewMenu.
    TProblemsView(const TToolTarget& target, QMenu* viewMenu);
    ~TProblemsView() override;

    QDockWidget* Dock() const { return FDock; }
    QTreeView* List() const { return FList; }
    QAction* MenuItem() const { return FMenuItem; }
    const std::vector<TCheckFinding>& Findings() const;

    // The window starts opening a file: the findings of the file before are gone.
    void FileChanged();
    // Checks the file shown (or the failed load) when the dock is open; else when it opens.
    // While the model's scene is built off the window's thread, when called again after.
    void Refresh();

    // Shows the finding's chunk and offset in the window (the list's activation).
    void ShowFinding(const TCheckFinding& finding);

    // The dock's state, in a section of its own.
    void LoadSettings(const std::string& fileName);
    // Into the settings file the window writes at exit.
    void SaveSettings(TIniFile& ini) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activated(const QModelIndex& index);

    TToolTarget FTarget;
    QDockWidget* FDock = nullptr;
    QTreeView* FList = nullptr;
    QAction* FMenuItem = nullptr;
    TToolDock* FShape = nullptr;
    TProblemsModel* FModel = nullptr;
    bool FStale = true;  // the list is not the file's yet
};
