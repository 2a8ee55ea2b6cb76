#pragma once
// SIGTERM, SIGINT and SIGHUP as bytes on a socket, so that an event loop can close the program the
// normal way (settings and files saved as on a normal close). The handler does only an
// async-signal-safe write; the reader drains the socket and acts.

namespace kavrel::app {

// Installs the handlers. The descriptor to watch for reading, or -1 when no socket could be made
// (the signals then keep their default action).
int InstallStopSignals();
// Reads every byte that is waiting (non-blocking).
void DrainStopSignals(int fd);

}  // namespace kavrel::app
