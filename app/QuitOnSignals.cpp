#include "QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

int QuitPipe[2] = {-1, -1};
volatile std::sig_atomic_t QuitSignal = 0;
constexpr unsigned EndWithinSeconds = 10;

// All a signal handler may do: wake the message loop, and set an alarm in case it does not
// wake (its thread waiting on one that never came).
void OnQuitSignal(int sig)
{
    QuitSignal = sig;
    ::alarm(EndWithinSeconds);
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(QuitPipe[1], &c, 1);
}

// The loop did not end the program in time: the signal ends it as it would without a handler.
void OnQuitTimeout(int)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(QuitSignal, &sa, nullptr);
    ::raise(QuitSignal);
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
    sa.sa_handler = OnQuitTimeout;
    ::sigaction(SIGALRM, &sa, nullptr);
}
