// 表示 > 再解析 and ファイル > 名前を付けて保存: the whole-file view's bytes, edited or not, read
// as the window's model, or written as a new model file. The open file is never written.
#include "UMain.h"

#include "ByteTools.h"
#include "ChunkTreeModel.h"
#include "Errors.h"
#include "LocalPaths.h"
#include "ModelCheck.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnByteStore.h"
#include "OrnMessageBox.h"
#include "OrnSaveBytes.h"
#include "ProblemsView.h"
#include "SaveBytesTool.h"
#include "ShownBytes.h"
#include "WholeFileView.h"
#include "zeltmdlib.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace {

constexpr int ErrorLines = 10;

// A name beside the file that is not taken yet, "NAME (2).TMD" on: the file's own name would
// only be refused.
QString FreeNameBeside(const QFileInfo& file)
{
    const QString suffix = file.suffix().isEmpty() ? QString() : "." + file.suffix();
    for (int n = 2;; ++n) {
        // One pass of arg, so that a '%' in the name stays as it is.
        const QFileInfo free(
            file.dir(),
            QStringLiteral("%1 (%2)%3").arg(file.completeBaseName(), QString::number(n), suffix));
        if (!free.exists() && !free.isSymLink())
            return free.absoluteFilePath();
    }
}

}  // namespace

std::function<QString(QWidget*, const QString&)> TForm1::AskSaveModelName =
    [](QWidget* owner, const QString& proposed) {
        return QFileDialog::getSaveFileName(owner, QString::fromUtf8("名前を付けて保存"), proposed,
                                            QString::fromUtf8("3D関連ファイル (*.TMD *.PRT)"));
    };

std::function<bool(QWidget*, const QString&)> TForm1::ConfirmSaveWithErrors =
    [](QWidget* owner, const QString& errors) {
        return ShowTextBox(owner, QMessageBox::Warning, QCoreApplication::applicationName(), errors,
                           QMessageBox::Save | QMessageBox::Cancel,
                           QMessageBox::Cancel) == QMessageBox::Save;
    };

void TForm1::AddEditedMenus()
{
    miSaveAs = new QAction(QString::fromUtf8("名前を付けて保存(&A)…"), miFile);
    miFile->insertAction(N2, miSaveAs);
    connect(miSaveAs, &QAction::triggered, this, [this] { miSaveAsClick(); });
    miReparse = FViewMenu->addAction(QString::fromUtf8("再解析(&R)"));
    connect(miReparse, &QAction::triggered, this, [this] { miReparseClick(); });
    // Both work on the bytes of the whole-file view.
    auto update = [this] {
        const bool on = FShown->WholeFile() && !FModel->FileName().empty();
        miSaveAs->setEnabled(on);
        miReparse->setEnabled(on);
    };
    connect(miFile, &QMenu::aboutToShow, this, update);
    connect(FViewMenu, &QMenu::aboutToShow, this, update);
    connect(FByteTools->WholeFile().miWholeFile, &QAction::toggled, this, update);
    update();
}

void TForm1::miReparseClick()
{
    Guarded([this] {
        if (!FShown->WholeFile() || FModel->FileName().empty())
            return;
        edHex->Store().FlushCache();
        bool replaced = false;
        try {
            FModel->Reread(edHex->TempHandle(), [&] {
                FProblems->FileChanged();
                DropModel();
                FByteTools->ChunksDropped();
                replaced = true;
            });
            ShowModel();
        } catch (...) {
            // A read that fails leaves the model shown; a failure after the new one replaced
            // it leaves the window as a failed open does.
            if (replaced) {
                DropModel();
                FModel->Unload();
            }
            throw;
        }
        FByteTools->ModelReread();
    });
}

void TForm1::miSaveAsClick()
{
    Guarded([this] {
        if (!FShown->WholeFile() || FModel->FileName().empty())
            return;
        const QFileInfo model(FromLocalPath(FModel->FileName()));
        const QString chosen = AskSaveModelName(this, FreeNameBeside(model));
        if (chosen.isEmpty())
            return;
        const std::string path = ToLocalPath(chosen);
        TSaveBytesTool::RefuseOpenFiles(path, *FModel, *edHex);
        TOrnByteStore& store = edHex->Store();
        store.FlushCache();
        TTmd checked;
        const TCheckReport report = CheckModelFile(checked, HandlePath(edHex->TempHandle()));
        if (const int errors = report.Count(svError); errors > 0) {
            QString text = QString::fromUtf8("検査でエラーが %1 件見つかりました:").arg(errors);
            int shown = 0;
            for (const TCheckFinding& f : report.Findings)
                if (f.Severity == svError && shown < ErrorLines) {
                    ++shown;
                    text += QString::fromStdString("\n" + HexOffset(f.Offset) + " " + f.Code +
                                                   ": " + f.Message);
                }
            if (errors > shown)
                text += QString::fromUtf8("\nほか %1 件").arg(errors - shown);
            text += QString::fromUtf8("\n\nこのまま保存しますか?");
            if (!ConfirmSaveWithErrors(this, text))
                return;
        }
        TReplaceRules rules;
        rules.AddInput(FModel->FileName());
        SaveStoreBytes(store, 0, store.FileSize() - 1, path, rules);
    });
}
