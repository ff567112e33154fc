// The viewer: one main window; "velmaro FILE" opens FILE once the window is shown.
#include "Files.h"
#include "ProgramInfo.h"
#include "QuitOnSignals.h"
#include "SettingsPath.h"
#include "UMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

std::string Usage()
{
    return "usage: velmaro [FILE]\n"
           "       velmaro --help | --version\n"
           "Shows a model (.TMD) or parts file (.PRT): its chunk tree, the chunks' values and bytes,\n"
           "and its bones.\n"
           "Settings file: " + SettingsFileOf(ApplicationExeName()) + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // Before the application object, so that neither needs a display.
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro", Usage()))
        return *status;
    QApplication app(argc, argv);
    // The toolkit has taken its own options out of argv.
    if (const auto status = RefuseOptions(argc, argv, "velmaro", Usage()))
        return *status;
    QuitOnSignals(&app);
    TForm1 form;
    form.show();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const std::string fileName = QFile::encodeName(QFileInfo(args.at(1)).absoluteFilePath()).toStdString();
        QTimer::singleShot(0, &form, [&form, fileName] { form.Guarded([&] { form.OpenFile(fileName); }); });
    }
    return QApplication::exec();
}
