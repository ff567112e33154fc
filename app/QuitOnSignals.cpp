#include "QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

int QuitPipe[2] = {-1, -1};

// All a signal handler may do: wake the message loop.
void OnQuitSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(QuitPipe[1], &c, 1);
}

}  // namespace

void QuitOnSignals(QObject* owner, std::function<void()> beforeQuit)
{
    if (::pipe2(QuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(QuitPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, [beforeQuit = std::move(beforeQuit)] {
        char buf[16];
        while (::read(QuitPipe[0], buf, sizeof buf) > 0) {
        }
        if (beforeQuit)
            beforeQuit();
        // exit() leaves every event loop, also that of a box already up, where quit() would
        // do nothing.
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
