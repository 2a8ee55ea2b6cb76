#pragma once
// TMainForm, the main window: the PPS TI & EFC chart, the status bar of seven panels and the link's
// health, the menu, and the 100 ms timer Timer1Timer that lets the session (core/Session.h)
// dispatch what the polling thread handed over. The running parts (port, polling thread, values,
// pipeline, settings, logs) belong to the session; the window drives it through its control role,
// shows it through its monitor view (core/SessionRoles.h) and listens to the session's signals
// (core/ui/SessionSignals.h) for what it uses itself. It relays nothing: the other windows connect to the same signals
// (src/app/main.cpp).
//
// Closing is FormClose: the session stops (settings saved, polling thread stopped with a bounded
// wait), then FormClosed is emitted and the program ends.
//
// Hooking up the other windows (src/app/main.cpp creates them in their fixed order):
// - Menu items whose window does not exist yet are shown disabled. After creating a window, call
//   AttachWindow(TMenuItem::..., window): the item is enabled (subject to its own rule: "&Time
//   Stabililty Measures" also needs the identification, "Clock Display" a valid time code) and
//   shows the window centred on this one the first time. "&Write Comment to Log" and the other
//   actions without a window of their own take an action instead: AttachAction.
// - The window connects to the session's signals in its constructor, so its own handlers run
//   before those of any window created after it (the chart is redrawn before the other windows
//   hear of a sample).
// UI thread only.

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SessionRoles.h"
#include "core/ui/SessionSignals.h"
#include "core/ui/StatusRow.h"

class QAction;
class QCustomPlot;
class QLabel;
class QTimer;

namespace kavrel::charts {
class TChartExportMenu;
class TChartOverlay;
class TTimeChart;
class TTimeChartOverlay;
}  // namespace kavrel::charts

namespace kavrel::core {

class TAlarmNotifier;

enum class TMenuItem {
  Parameters,
  SatelliteAzimuthElevationChart,
  SatelliteCNLevelChart,
  HoldoverSats,
  TimeStab,
  ClockDisplay,
  EfcStatistics,
  ReceiverStatus,
  StatusLog,
  ErrorLog,
  ManualCommandEntry,
  WriteCommentToLog,
  ChartEditor,
  DebugWindow,
  About,
  Count
};

// Width and height after the pixels-per-inch rule: scaled by screen/96 in integers, product first.
QSize ScaleForPixelsPerInch(QSize designSize, int screenPixelsPerInch);

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // The session's roles and its signals must outlive the window.
  TMainForm(TSessionControl& session, const TMonitorView& view, TSessionSignals& hub, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The 100 ms dispatcher: the session's tick, then the chart and the status bar.
  void Timer1Timer();
  // First showing only: scales the window by screen/96 pixels per inch.
  void FixPixelsPerInch(int screenPixelsPerInch);

  void AttachWindow(TMenuItem item, QWidget* window);
  void AttachAction(TMenuItem item, std::function<void()> action);
  QAction* MenuAction(TMenuItem item) const { return m_actions[static_cast<std::size_t>(item)]; }
  // Shows an auxiliary window: centred on this window the first time, then raised.
  void ShowWindow(QWidget* window);

  charts::TTimeChart& Chart() const { return *m_chart; }
  QCustomPlot* Chart1() const { return m_chart1; }
  // The chart over its EFC axis, for a window that draws there (the EFC statistics' fit line).
  charts::TChartOverlay& EfcOverlay() const;
  charts::TChartExportMenu* Export() const { return m_export; }
  // Alarms (core/Alarms.h): each one is a status-log line and, unless switched off in the
  // Parameters dialog, a desktop notification.
  TAlarmNotifier& Notifier() const { return *m_notifier; }
  TPanelLabel* StatusPanel(int index) const { return m_panels[static_cast<std::size_t>(index)]; }
  // The link-health indicator (lamp and short text; details in their tooltips).
  QLabel* HealthLamp() const { return m_healthLamp; }
  TPanelLabel* HealthText() const { return m_healthText; }
  // Shows the health when it changed; the timer calls it every tick.
  void UpdateLinkHealth();

 signals:
  void FormClosed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void BuildChart();
  void BuildStatusBar();
  void ConnectSession();
  void ReportHistory();
  void UpdateMenuStates();
  void UpdatePanels();
  void AfterSample();
  void Charteditor1Click();

  TSessionControl& m_session;
  const TMonitorView& m_view;
  TSessionSignals& m_signals;
  QCustomPlot* m_chart1 = nullptr;
  charts::TTimeChart* m_chart = nullptr;
  std::unique_ptr<charts::TTimeChartOverlay> m_efcOverlay;
  charts::TChartExportMenu* m_export = nullptr;
  TAlarmNotifier* m_notifier = nullptr;
  std::array<TPanelLabel*, kPanelCount> m_panels{};
  QLabel* m_healthLamp = nullptr;
  TPanelLabel* m_healthText = nullptr;
  std::uint64_t m_healthRevision = ~std::uint64_t{0};
  unsigned long m_panelRevision = ~0UL;
  QTimer* m_timer1 = nullptr;

  std::array<QAction*, static_cast<std::size_t>(TMenuItem::Count)> m_actions{};
  std::array<QWidget*, static_cast<std::size_t>(TMenuItem::Count)> m_windows{};
  std::array<std::function<void()>, static_cast<std::size_t>(TMenuItem::Count)> m_itemActions{};
  bool m_timeStabAllowed = false;
  bool m_efcAxisDecimals = false;
  bool m_clockAllowed = false;
  bool m_shown = false;
  bool m_closed = false;
};

}  // namespace kavrel::core
