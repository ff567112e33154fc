// File > Export: the loaded model as glTF 2.0 or OBJ, through the scene that the export,
// the check and the preview share.
#include "UMain.h"

#include "Errors.h"
#include "Export.h"
#include "Files.h"
#include "LocalPaths.h"
#include "OpenModel.h"
#include "OrnMessageBox.h"
#include "zeltmdlib.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include <filesystem>

namespace {

// Text is both the line the dialog offers and the key by which the chosen filter is found again,
// so no two entries may share it.
struct TExportFilter {
    const char* Text;
    TExportFormat Format;
};

// The dialog starts on the first entry, so GLB stays first to agree with the .glb name proposed in
// miExportClick and with the format used when no filter matches.
const TExportFilter ExportFilters[] = {
    {"glTF バイナリ (*.glb)", efGlb},
    {"glTF (*.gltf)", efGltf},
    {"OBJ (*.obj)", efObj},
};

constexpr std::size_t SummaryLines = 10;

}  // namespace

std::function<bool(QFileDialog&)> TForm1::RunExportDialog = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
};

std::function<void(QWidget*, const QString&)> TForm1::ShowExportSummary = [](QWidget* owner,
                                                                             const QString& text) {
    ShowTextBox(owner, QMessageBox::Information, QCoreApplication::applicationName(), text,
                QMessageBox::Ok);
};

// Puts an item above miExit whose click runs the given member function on this window. The export
// and the import items are both made here, so they follow the same rule for being enabled.
QAction* TForm1::AddModelFileItem(const char* caption, void (TForm1::*click)())
{
    auto* item = new QAction(QString::fromUtf8(caption), miFile);
    miFile->insertAction(miExit, item);
    connect(item, &QAction::triggered, this, [this, click] { (this->*click)(); });
    // The state is worked out when the menu is about to show, and once below for the time before
    // that. It can be out of date in between, so the click handlers test for a model again.
    auto update = [this, item] { item->setEnabled(FModel->Tmd().Main()); };
    connect(miFile, &QMenu::aboutToShow, this, update);
    update();
    return item;
}

void TForm1::AddExportMenu()
{
    // Only a loaded model can be exported.
    miExport = AddModelFileItem("エクスポート(&E)…", &TForm1::miExportClick);
}

void TForm1::miExportClick()
{
    Guarded([this] {
        if (!FModel->Tmd().Main())
            return;
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        QStringList filters;
        for (const TExportFilter& f : ExportFilters)
            filters << QString::fromUtf8(f.Text);
        dialog.setNameFilters(filters);
        const QFileInfo model(FromLocalPath(FModel->FileName()));
        dialog.setDirectory(model.absolutePath());
        dialog.selectFile(model.completeBaseName() + QStringLiteral(".glb"));
        if (!RunExportDialog(dialog) || dialog.selectedFiles().isEmpty())
            return;

        // The dialog hands back the filter as text, which is compared with the table; with no
        // match the format stays GLB.
        TExportFormat format = efGlb;
        for (const TExportFilter& f : ExportFilters)
            if (dialog.selectedNameFilter() == QString::fromUtf8(f.Text))
                format = f.Format;
        // The extension is added, not exchanged: with the OBJ filter, a name typed as "a.glb"
        // keeps its ".glb" and gets the OBJ extension after it.
        std::filesystem::path target(ToLocalPath(dialog.selectedFiles().first()));
        if (target.extension() != ExportExtension(format))
            target += ExportExtension(format);

        TExportOptions options;
        options.Format = format;
        // An exception here leaves the lambda, so the summary below is shown only after the export
        // has returned.
        const TExportResult result = ExportScene(FModel->Scene(), target.string(), options);

        const std::vector<std::string> lines = result.Report.Lines();
        QString text =
            QString::fromUtf8("%1 に書き出しました。").arg(FromLocalPath(target.string()));
        // The heading gives the full count, but at most SummaryLines warnings follow: of 13, ten
        // are listed and the last line counts the other 3.
        if (!lines.empty()) {
            text += QString::fromUtf8("\n\n警告 %1 件:").arg(lines.size());
            for (std::size_t i = 0; i < lines.size() && i < SummaryLines; ++i)
                text += QStringLiteral("\n") + QString::fromStdString(lines[i]);
            if (lines.size() > SummaryLines)
                text += QString::fromUtf8("\nほか %1 件").arg(lines.size() - SummaryLines);
        }
        ShowExportSummary(this, text);
    });
}
