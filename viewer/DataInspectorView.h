#pragma once
// 表示 > データ: the data inspector's dock, the bytes at the caret read as numbers, text and
// offsets (the rows are DataInspector's). Hidden until a person opens it. A value typed into
// a number row and confirmed with Enter is written at the caret in that row's byte order.
#include "ToolTarget.h"

#include <QObject>

class QAction;
class QDockWidget;
class QMenu;
class QTableWidget;
class TIniFile;
class TToolDock;

class TDataInspectorView : public QObject {
    Q_OBJECT
public:
    TDataInspectorView(const TToolTarget& target, QMenu* viewMenu);

    QAction* miData = nullptr;
    QDockWidget* dkData = nullptr;
    QTableWidget* tbData = nullptr;

    // The rows follow the caret and the bytes once events are handled.
    void RefreshLater();
    // Writes text as the value of the number row at the caret (column 1 little endian, 2 big
    // endian), as one undoable edit; a value that is no number of the row or does not fit
    // raises its message.
    void WriteValue(int row, int column, const std::string& text);

    void LoadSettings(const TIniFile& ini);
    void SaveSettings(TIniFile& ini) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRows();
    void SizeColumns();
    void Refresh();

    TToolTarget FTarget;
    TToolDock* FDock = nullptr;
    bool FRefreshPending = false;
};
