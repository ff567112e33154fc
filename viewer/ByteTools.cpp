/*
 * Builds the tools around the hex view, hooks them to its caret and undo events, and passes the
 * window's calls on to them. Caret moves, undo changes, chunk selection, offset jumps and a reread
 * of the model all queue a refresh of the data inspector. The undo and redo items take their
 * enabled state from the hex view itself.
 */
#include "ByteTools.h"

#include "DataInspectorView.h"
#include "IniFile.h"
#include "OrnBinEditor.h"
#include "SaveBytesTool.h"
#include "SearchTool.h"
#include "ShownBytes.h"
#include "WholeFileView.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

TByteTools::TByteTools(const TToolTarget& target, QMenu* fileMenu, QAction* saveBefore,
                       QMenu* editMenu, QMenu* viewMenu)
    : QObject(&target.Window), FTarget(target)
{
    FSaveBytes = new TSaveBytesTool(target, fileMenu, saveBefore);
    FSaveBytes->setParent(this);

    miUndo = editMenu->addAction(QString::fromUtf8("元に戻す(&U)"));
    miUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    miRedo = editMenu->addAction(QString::fromUtf8("やり直し(&R)"));
    miRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    editMenu->addSeparator();

    // Built before the search tool, which takes a reference to it.
    FWholeFile = new TWholeFileView(target, viewMenu);
    FWholeFile->setParent(this);
    FSearch = new TSearchTool(target, *FWholeFile, editMenu);
    FSearch->setParent(this);
    FData = new TDataInspectorView(target, viewMenu);
    FData->setParent(this);

    // The inspector follows the view into and out of the whole file.
    connect(FWholeFile->miWholeFile, &QAction::toggled, this, [this] { FData->RefreshLater(); });

    TOrnBinEditor* hex = &target.Shown.Hex();
    connect(miUndo, &QAction::triggered, this,
            [this, hex] { FTarget.Guarded([hex] { hex->Undo(); }); });
    connect(miRedo, &QAction::triggered, this,
            [this, hex] { FTarget.Guarded([hex] { hex->Redo(); }); });

    // The handler already set is kept and called first, so its owner still hears of caret moves;
    // OnChangeUndo below is chained the same way.
    TOrnNotifyEvent moved = hex->OnMoveCell;
    hex->OnMoveCell = [this, moved](TOrnBinEditor* sender) {
        if (moved)
            moved(sender);
        // Queued rather than run here, so a burst of caret moves costs one refresh.
        FData->RefreshLater();
        FTarget.Guarded([this] { FWholeFile->CaretMoved(); });
    };
    TOrnChangeUndoEvent changed = hex->OnChangeUndo;
    hex->OnChangeUndo = [this, changed](TOrnBinEditor* sender, std::int32_t count) {
        if (changed)
            changed(sender, count);
        UpdateEditActions();
        // An edit can change the bytes under a caret that stays put, which OnMoveCell alone would
        // not report.
        FData->RefreshLater();
    };
    // No undo event has come yet, so the items get their first state here.
    UpdateEditActions();
}

TByteTools::~TByteTools()
{
    // The hex view outlives nothing of ours: its handlers must not call back into us.
    FTarget.Shown.Hex().OnMoveCell = nullptr;
    FTarget.Shown.Hex().OnChangeUndo = nullptr;
}

void TByteTools::ChunksDropped()
{
    FWholeFile->ChunksDropped();
}

void TByteTools::FileOpened()
{
    FWholeFile->FileOpened();
}

void TByteTools::ShowChunk(const TTmdChunk& chunk)
{
    FWholeFile->ShowChunk(chunk);
    FData->RefreshLater();
}

void TByteTools::ShowFileOffset(std::int64_t offset)
{
    FWholeFile->ShowFileOffset(offset);
    FData->RefreshLater();
}

void TByteTools::ModelReread()
{
    FWholeFile->ModelReread();
    FData->RefreshLater();
}

void TByteTools::LoadSettings(const std::string& iniFile)
{
    // Parsed once and shared by the three tools that keep settings.
    const TIniFile ini(iniFile);
    FWholeFile->LoadSettings(ini);
    FData->LoadSettings(ini);
    FSearch->LoadSettings(ini);
}

void TByteTools::SaveSettings(TIniFile& ini) const
{
    FWholeFile->SaveSettings(ini);
    FData->SaveSettings(ini);
    FSearch->SaveSettings(ini);
}

void TByteTools::UpdateEditActions()
{
    miUndo->setEnabled(FTarget.Shown.Hex().CanUndo());
    miRedo->setEnabled(FTarget.Shown.Hex().CanRedo());
}
