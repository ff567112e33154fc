#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the terminal) end the program as File > Exit
// does, so that it closes as it always does: settings written, the hex view's temporary copy
// let go. Every event loop is left, an error box's too; a second signal ends the program at
// once, should the first not get through, and so does the first after ten seconds, should the
// loop not answer at all (its thread stuck waiting on another).
#include <functional>

class QObject;

// Installs the handlers; the watcher it makes belongs to owner. beforeQuit, if set, runs
// when a signal has come, before the loops are left. Call once, after the application
// object exists.
void QuitOnSignals(QObject* owner, std::function<void()> beforeQuit = {});
