// The viewer: one main window; "velmaro FILE" opens FILE once the window is shown.
#include "Files.h"
#include "ProgramInfo.h"
#include "SettingsPath.h"
#include "UMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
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
        QApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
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
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const std::string fileName = QFile::encodeName(QFileInfo(args.at(1)).absoluteFilePath()).toStdString();
        QTimer::singleShot(0, &form, [&form, fileName] { form.Guarded([&] { form.OpenFile(fileName); }); });
    }
    return QApplication::exec();
}
