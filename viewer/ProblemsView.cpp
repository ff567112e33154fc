/*
 * Lists the model check's findings in a dock and leads from a row to its chunk. FileChanged
 * empties the list, marks it stale and queues a Refresh; opening the dock calls Refresh too.
 * Refresh runs the check only when the list is stale, a file is named, the menu item is checked
 * and no scene build is pending, and then fills TProblemsModel. A double click or Enter goes
 * through Activated to ShowFinding, which moves the window's selection.
 */
#include "ProblemsView.h"

#include "IniFile.h"
#include "OpenModel.h"
#include "ToolDock.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTreeView>

// The findings as rows: severity, code, message, chunk path, offset.
class TProblemsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetFindings(std::vector<TCheckFinding> findings)
    {
        // The reset makes the view discard its indexes, which could otherwise name rows beyond the
        // end of a shorter list.
        beginResetModel();
        FFindings = std::move(findings);
        endResetModel();
    }

    const std::vector<TCheckFinding>& Findings() const { return FFindings; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent is a cell, and cells have no children; without this the tree view would
        // find the whole list again under each row.
        return parent.isValid() ? 0 : int(FFindings.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        // This count, the cases in data and the titles in headerData must change together.
        return parent.isValid() ? 0 : 5;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        // The row is used unchecked, which holds because FFindings changes only inside a model
        // reset.
        const TCheckFinding& f = FFindings[std::size_t(index.row())];
        switch (index.column()) {
        case 0: return QString::fromUtf8(SeverityName(f.Severity));
        case 1: return QString::fromStdString(f.Code);
        case 2: return QString::fromStdString(f.Message);
        case 3: return QString::fromStdString(f.Path);
        default: return QString::fromStdString(HexOffset(f.Offset));
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const Titles[] = {"Severity", "Code", "Message", "Chunk", "Offset"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
            return {};
        return QString::fromUtf8(Titles[section]);
    }

private:
    std::vector<TCheckFinding> FFindings;
};

TProblemsView::TProblemsView(const TToolTarget& target, QMenu* viewMenu)
    : QObject(&target.Window), FTarget(target)
{
    QMainWindow& form = target.Window;
    FDock = new QDockWidget(QString::fromUtf8("問題"), &form);
    FDock->setObjectName(QStringLiteral("ProblemsDock"));
    FList = new QTreeView(FDock);
    FModel = new TProblemsModel(FList);
    FList->setModel(FModel);
    FList->setRootIsDecorated(false);
    // Lets the view measure one row for all of them, which keeps long lists quick.
    FList->setUniformRowHeights(true);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->header()->setStretchLastSection(false);
    FDock->setWidget(FList);

    FMenuItem = new QAction(QString::fromUtf8("問題(&P)"), this);
    viewMenu->addAction(FMenuItem);
    FShape = new TToolDock(form, FMenuItem, Qt::BottomDockWidgetArea, {"problems", "visible"},
                           FTarget.Guarded);
    FShape->SetDock(FDock);
    // Catches up on a file that changed while the dock was closed; FStale has remembered it.
    FShape->OnToggled = [this](bool open) {
        if (open)
            Refresh();
    };
    // A double click or Enter shows a row's finding; a single click only selects the row,
    // whatever the platform's activation rule.
    connect(FList, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Activated(index); });
    // The filter sees Enter before the list does.
    FList->installEventFilter(this);
}

TProblemsView::~TProblemsView() = default;

const std::vector<TCheckFinding>& TProblemsView::Findings() const
{
    return FModel->Findings();
}

void TProblemsView::FileChanged()
{
    // The findings point into the model about to be read again.
    FModel->SetFindings({});
    // Stays set until a Refresh gets as far as the check, so calls that return early lose nothing.
    FStale = true;
    // The load that follows fails or succeeds within the same event; look afterwards.
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
}

void TProblemsView::Refresh()
{
    if (!FStale || FTarget.Model.FileName().empty() || !FMenuItem->isChecked())
        return;
    // The scene is being built off the window's thread: checked when it comes.
    if (FTarget.Model.Loaded() && FTarget.Model.SceneBuilding())
        return;
    FTarget.Guarded([this] {
        // Cleared before the check: if Check throws, later calls do not repeat it until
        // FileChanged sets the flag again.
        FStale = false;
        FModel->SetFindings(FTarget.Model.Check().Findings);
        // Widths are fitted after the rows are in, as they depend on the new texts.
        for (int c = 0; c < FModel->columnCount(); ++c)
            FList->resizeColumnToContents(c);
    });
}

bool TProblemsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With no current row the index is invalid, and Activated ignores it.
            Activated(FList->currentIndex());
            // Ends the key press here, so that the list's own handling cannot activate the row a
            // second time.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TProblemsView::Activated(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // A copy, so the finding stays whole even if showing it causes the list to be refilled.
    const TCheckFinding finding = Findings()[std::size_t(index.row())];
    ShowFinding(finding);
}

void TProblemsView::ShowFinding(const TCheckFinding& finding)
{
    // Chunks of a failed load are not the window's.
    if (FTarget.Model.Loaded() && finding.Chunk)
        FTarget.Guarded([&] { FTarget.SelectChunk(*finding.Chunk, finding.Offset); });
}

void TProblemsView::LoadSettings(const std::string& fileName)
{
    FShape->LoadSettings(TIniFile(fileName));
}

void TProblemsView::SaveSettings(TIniFile& ini) const
{
    // Open as the user left it, also when the window itself is closing.
    FShape->SaveSettings(ini);
}
