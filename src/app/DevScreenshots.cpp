/*
 * Saves PNG grabs of named windows into a folder for development: the folder and interval come
 * from the environment, and a timer owned by owner writes name.png for each non-null window on
 * every tick.
 */
#include "app/DevScreenshots.h"

#include <QDir>
#include <QTimer>
#include <QWidget>

namespace kavrel::app {

void StartDevScreenshots(QObject* owner, const QList<QPair<QString, QWidget*>>& windows) {
  const QString folder = qEnvironmentVariable("KAVREL_DEV_SCREENSHOTS");
  if (folder.isEmpty()) return;
  bool ok = false;
  int seconds = qEnvironmentVariableIntValue("KAVREL_DEV_SCREENSHOT_SECONDS", &ok);
  // For example, an unset value, "abc" or "0" all give 60 seconds.
  if (!ok || seconds <= 0) seconds = 60;
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, [folder, windows] {
    QDir().mkpath(folder);
    for (const auto& [name, window] : windows) {
      if (window) window->grab().save(folder + "/" + name + ".png");
    }
  });
  timer->start(seconds * 1000);
}

}  // namespace kavrel::app
