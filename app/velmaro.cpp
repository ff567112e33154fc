// The viewer: one main window; "velmaro FILE" opens FILE once the window is shown.
#include "Files.h"
#include "ProgramInfo.h"
#include "SettingsPath.h"
#include "UMain.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Usage()
{
    return "usage: velmaro [FILE]\n"
           "       velmaro --help | --version\n"
           "Shows a model (.TMD) or parts file (.PRT): its chunk tree, the chunks' values and bytes,\n"
           "and its bones.\n"
           "Settings file: " + SettingsFileOf(ApplicationExeName()) + "\n";
}

int QuitPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(QuitPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the terminal) end the message loop as
// File > Exit does, so the settings are written and the hex view's temporary copy is deleted.
void QuitOnSignals(QObject* owner)
{
    if (::pipe2(QuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(QuitPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        while (::read(QuitPipe[0], buf, sizeof buf) > 0) {
        }
        // Nobody is there to answer a box any more: the settings' write error goes to
        // standard error. exit() leaves every event loop, also that of a box already up
        // (at an exit whose settings could not be written), where quit() would do nothing.
        TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
        };
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    // A second signal ends the program at once, should the first not get through.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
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
    // The name as the system gave it, bytes and all (Qt's own options are gone from argv).
    if (argc > 1) {
        std::error_code ec;
        const std::string fileName = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
        QTimer::singleShot(0, &form, [&form, fileName] { form.Guarded([&] { form.OpenFile(fileName); }); });
    }
    return QApplication::exec();
}
