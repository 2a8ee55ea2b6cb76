#pragma once
// Running the Qt event loop in widget tests until something has happened. Header-only, so that the
// Qt-free test support library stays free of Qt.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace kavrel::test {

// Processes events until condition holds (true) or timeoutMs have passed (false).
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Processes events for ms milliseconds (queued replots, timers).
inline void ProcessEventsFor(int ms) {
  ProcessEventsUntil([] { return false; }, ms);
}

}  // namespace kavrel::test
