// The viewer: one main window; "velmaro FILE" opens FILE once the window is shown.
#include "Files.h"
#include "ProcessMemory.h"
#include "ProgramInfo.h"
#include "QuitOnSignals.h"
#include "SettingsPath.h"
#include "UMain.h"
#include "ViewerApplication.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

std::string Usage()
{
    return "usage: velmaro [FILE]\n"
           "       velmaro --help | --version\n"
           "Shows a model (.TMD) or parts file (.PRT): its chunk tree, the chunks' values and bytes,\n"
           "and its bones.\n"
           "Settings file: " +
           SettingsFileOf(ApplicationExeName()) + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    TuneProcessMemory();  // before any thread starts
    // Before the application object, so that neither needs a display.
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro", Usage()))
        return *status;
    TViewerApplication app(argc, argv);
    // The toolkit has taken its own options out of argv.
    if (const auto status = RefuseOptions(argc, argv, "velmaro", Usage()))
        return *status;
    // Nobody is there to answer a box once a signal came: the settings' write error goes to
    // standard error.
    QuitOnSignals(&app, [] {
        TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                         qPrintable(message));
        };
    });
    // A save beyond RLIMIT_FSIZE then fails with EFBIG and shows its error.
    std::signal(SIGXFSZ, SIG_IGN);
    TForm1 form;
    form.show();
    // The name as the system gave it, bytes and all (Qt's own options are gone from argv).
    if (argc > 1) {
        std::error_code ec;
        const std::string fileName =
            std::filesystem::absolute(argv[1], ec).lexically_normal().string();
        QTimer::singleShot(0, &form,
                           [&form, fileName] { form.Guarded([&] { form.OpenFile(fileName); }); });
    }
    return QApplication::exec();
}
