/*
 * Notify decides per alarm where it goes. Switched off, it shows nothing. Otherwise the Notified
 * signal fires, then a tray balloon is shown if the tray check says yes, else a status-bar label.
 * The tray icon and the label are created on first need, owned by the notifier and the window, and
 * reused for every later alarm.
 */
#include "core/ui/AlarmNotifier.h"

#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTime>

namespace kavrel::core {
namespace {

// Passed as the tray message's timeout in milliseconds, so ten seconds.
constexpr int kTrayMessageMs = 10000;

// A tray icon needs a picture; the program has none of its own, so it draws a small lamp.
QIcon AlarmIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(120, 0, 0), 2));
  painter.setBrush(QColor(230, 40, 40));
  painter.drawEllipse(QRectF(4, 4, 24, 24));
  return QIcon(pixmap);
}

}  // namespace

TAlarmNotifier::TAlarmNotifier(QMainWindow* window)
    : QObject(window), m_window(window), m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {}

TAlarmNotifier::TShown TAlarmNotifier::Notify(const TAlarm& alarm) {
  if (!m_enabled) return TShown::Nothing;
  const QString title = QString::fromStdString(alarm.title);
  const QString message = QString::fromStdString(alarm.message);
  emit Notified(title, message);
  // SetTrayCheck may leave the check empty; an empty check counts as no tray.
  if (m_trayAvailable && m_trayAvailable()) {
    if (!m_tray) {
      // The window's own icon is preferred; the drawn lamp is used only when the window has none.
      m_tray = new QSystemTrayIcon(m_window->windowIcon().isNull() ? AlarmIcon() : m_window->windowIcon(), this);
      m_tray->setToolTip(m_window->windowTitle());
      connect(m_tray, &QSystemTrayIcon::messageClicked, m_window, [w = m_window] {
        w->showNormal();
        w->raise();
        w->activateWindow();
      });
    }
    m_tray->show();
    const QSystemTrayIcon::MessageIcon icon =
        alarm.kind == TAlarmKind::ReturnedToLock ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning;
    m_tray->showMessage(title, message, icon, kTrayMessageMs);
    return TShown::TrayMessage;
  }
  if (!m_note) {
    // A permanent widget at the right end, so that the seven panels keep their places.
    m_note = new QLabel(m_window);
    m_note->setObjectName("AlarmNote");
    m_note->setTextFormat(Qt::PlainText);
    m_note->setStyleSheet("QLabel { color: #a00000; font-weight: bold; padding: 0 4px; }");
    m_window->statusBar()->addPermanentWidget(m_note);
  }
  m_note->setText(QTime::currentTime().toString("hh:mm:ss") + "  " + message);
  m_note->setToolTip(title);
  m_note->show();
  return TShown::StatusNote;
}

}  // namespace kavrel::core
