#pragma once
// Shows an alarm (core/Alarms.h) on the desktop: as a system tray message where the desktop has a
// tray, otherwise as a note in the window's status bar that stays until the next one replaces it
// (never a dialog that would wait for a click). Switched off, it shows nothing.
//
// UI thread only; the window must outlive the notifier.

#include <QObject>
#include <QString>
#include <functional>

#include "core/Alarms.h"

class QMainWindow;
class QLabel;
class QSystemTrayIcon;

namespace kavrel::core {

class TAlarmNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TAlarmNotifier(QMainWindow* window);

  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }
  // Whether a tray is there (QSystemTrayIcon::isSystemTrayAvailable unless replaced).
  void SetTrayCheck(std::function<bool()> available) { m_trayAvailable = std::move(available); }

  enum class TShown { Nothing, TrayMessage, StatusNote };
  TShown Notify(const TAlarm& alarm);

  // The status-bar note (created on first use) and the tray icon (created on first tray message).
  QLabel* StatusNote() const { return m_note; }
  QSystemTrayIcon* TrayIcon() const { return m_tray; }

 signals:
  void Notified(const QString& title, const QString& message);

 private:
  QMainWindow* m_window;
  bool m_enabled = true;
  std::function<bool()> m_trayAvailable;
  QLabel* m_note = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
};

}  // namespace kavrel::core
