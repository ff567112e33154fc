#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the terminal) end the message loop as
// File > Exit does, so that the program closes as it always does: settings written, the hex
// view's temporary copy let go.
class QObject;

// Installs the handlers; the watcher it makes belongs to owner. Call once, after the
// application object exists.
void QuitOnSignals(QObject* owner);
