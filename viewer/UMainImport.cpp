// ファイル > インポート: the meshes of a glTF put into a copy of the open model, written as a new
// model file (never the open one), which is then opened.
#include "UMain.h"

#include "Errors.h"
#include "Import.h"
#include "LocalPaths.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnMessageBox.h"
#include "SaveBytesTool.h"
#include "zeltmdlib.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace {

// Limits the warnings only; the lists of mesh names in the summary are written out in full.
constexpr std::size_t SummaryLines = 10;

// Joins the names behind the caption, with a space before the first and a comma before each later
// one: "a" and "b" give "caption a, b". The caller leaves out empty lists, which would give a bare
// caption.
QString Names(const char* caption, const std::vector<std::string>& names)
{
    QString line = QString::fromUtf8(caption);
    for (std::size_t i = 0; i < names.size(); ++i)
        line += (i ? QStringLiteral(", ") : QStringLiteral(" ")) + QString::fromStdString(names[i]);
    return line;
}

}  // namespace

// An empty result means that the user cancelled, here and in AskImportTarget; miImportClick then
// ends with nothing written.
std::function<QString(QWidget*, const QString&)> TForm1::AskImportSource =
    [](QWidget* owner, const QString& folder) {
        return QFileDialog::getOpenFileName(owner, QString::fromUtf8("インポート"), folder,
                                            QString::fromUtf8("glTF (*.glb *.gltf)"));
    };

std::function<QString(QWidget*, const QString&)> TForm1::AskImportTarget =
    [](QWidget* owner, const QString& proposed) {
        return QFileDialog::getSaveFileName(owner, QString::fromUtf8("インポート先"), proposed,
                                            QString::fromUtf8("3D関連ファイル (*.TMD *.PRT)"));
    };

std::function<void(QWidget*, const QString&)> TForm1::ShowImportSummary = [](QWidget* owner,
                                                                             const QString& text) {
    ShowTextBox(owner, QMessageBox::Information, QCoreApplication::applicationName(), text,
                QMessageBox::Ok);
};

void TForm1::AddImportMenu()
{
    // The meshes go into a copy of the loaded model.
    miImport = AddModelFileItem("インポート(&I)…", &TForm1::miImportClick);
}

void TForm1::miImportClick()
{
    Guarded([this] {
        // The menu item is only brought up to date when the menu opens, so the model is tested for
        // again.
        if (!FModel->Tmd().Main())
            return;
        const QFileInfo model(FromLocalPath(FModel->FileName()));
        const QString source = AskImportSource(this, model.absolutePath());
        if (source.isEmpty())
            return;
        // Only the last suffix is taken off and the open model's own suffix is used: "a.b.glb"
        // with a .TMD model open proposes "a.b-imported.TMD".
        const QFileInfo gltf(source);
        // Beside the glTF, never proposing the model it came from.
        const QString proposed =
            QDir(gltf.absolutePath())
                .filePath(gltf.completeBaseName() + QStringLiteral("-imported.") + model.suffix());
        const QString target = AskImportTarget(this, proposed);
        if (target.isEmpty())
            return;
        const std::string out = ToLocalPath(target);
        // Must come before ImportModel, which writes the file. No result is looked at, so a
        // refusal can stop the import only by an exception that Guarded receives.
        TSaveBytesTool::RefuseOpenFiles(out, *FModel, *edHex);

        // The model as the window shows it: the file, or the bytes read again from the view.
        TImportReport report;
        // The report is filled in by the call and belongs to this function, so it can still be
        // read after OpenFile has replaced the model.
        ImportModel(FModel->BytesPath(), ToLocalPath(source), out, {}, report);
        // The new file is on disk by now. If opening it throws, the file stays there and the
        // summary is not shown.
        OpenFile(out);

        QString text = QString::fromUtf8("%1 に書き出しました。").arg(target);
        // Each of the three lists gets a line of its own only if it has names, so a plain import
        // gives a short text.
        if (!report.Replaced.empty())
            text += QStringLiteral("\n") + Names("置き換えたメッシュ:", report.Replaced);
        if (!report.Kept.empty())
            text += QStringLiteral("\n") + Names("そのままのメッシュ:", report.Kept);
        if (!report.LeftOut.empty())
            text += QStringLiteral("\n") + Names("取り込まなかったメッシュ:", report.LeftOut);
        const std::vector<std::string>& lines = report.Warnings;
        if (!lines.empty()) {
            text += QString::fromUtf8("\n\n警告 %1 件:").arg(lines.size());
            for (std::size_t i = 0; i < lines.size() && i < SummaryLines; ++i)
                text += QStringLiteral("\n") + QString::fromStdString(lines[i]);
            if (lines.size() > SummaryLines)
                text += QString::fromUtf8("\nほか %1 件").arg(lines.size() - SummaryLines);
        }
        ShowImportSummary(this, text);
    });
}
