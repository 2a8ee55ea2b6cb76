#pragma once
// TMainForm, the main window: the PPS TI & EFC chart, the status bar of seven panels, the menu, and
// the 100 ms dispatcher Timer1Timer through which every answer of the polling thread reaches the
// windows. It owns the serial port, the hand-off state, the polling thread, the kept values
// (TMonitor) and the sample pipeline (series models, satellite table, data files); its collaborators
// do the work, the window wires them.
//
// Construction is FormCreate: caption, settings, history reload, port, polling thread (held at its
// start gate until the Debug window exists), Timer1. Closing is FormClose: settings saved, the
// polling thread stopped (bounded join), then FormClosed is emitted and the program ends.
//
// Hooking up the other windows (src/app/main.cpp creates them in their fixed order):
// - Menu items whose window does not exist yet are shown disabled. After creating a window, call
//   AttachWindow(TMenuItem::..., window): the item is enabled (subject to its own rule: "&Time
//   Stabililty Measures" also needs the identification, "Clock Display" a valid time code) and
//   shows the window. "&Write Comment to Log" takes an action instead: AttachAction.
// - Signals, all emitted on the UI thread inside Timer1Timer (direct connections run in the fixed
//   order of the tick):
//   ErrorAnswer / ReceiverStateAnswer: steps 2 and 6 (the error log and the status log handle them;
//     the sample's time stamp is HandOff().SampleTime);
//   StatusScreen: step 2 of HandleStatus (the Receiver Status window shows it);
//   SatellitesChanged: step 4 of HandleStatus (sky plot, C/N chart read the table);
//   SampleHandled: after each HandleStatus (holdover chart replots, EFC statistics may refresh);
//   SeriesReloaded: after a history reload (start-up reload happens before any connection);
//   ClockTick: once per wall-clock second with the receiver time minus one second (clock window);
//   TimeStabEnabledChanged: the identification decided the stability item's state;
//   ManualOutput: receiver text for the manual command window's console, in order.
//   SettingsSaving: just before the settings are written (FormClose, Parameters Ok).
//   AlarmRaised: after an alarm's status-log line was written (whether or not it was shown).
// - Shared state for other windows: Monitor() (kept values), Pipeline() (Series.PpsTi/Efc/Hud/Sats,
//   Satellites, SpanMinutes), Chart() (the main chart binder, BottomRange for the EFC statistics),
//   HandOff() (trace, flags), Comport().
// UI thread only, except what THandOff documents.

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/Alarms.h"
#include "core/ErrorLog.h"
#include "core/MainDispatch.h"
#include "core/Monitor.h"
#include "core/SamplePipeline.h"
#include "core/Settings.h"
#include "core/StatusLog.h"
#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "link/HandOff.h"

class QAction;
class QCustomPlot;
class QLabel;
class QTimer;

namespace kavrel::core {

class TimeChart;
class ChartExportMenu;
class AlarmNotifier;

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

struct TMainFormOptions {
  // Folder of the program file: data files, logs and the debug file live here.
  std::string Folder;
  // The settings file (the program's path with ".ini").
  std::string IniPath;
  // Open the port and start the polling thread (tests of the window alone switch this off).
  bool StartPolling = true;
  // Another program records in this folder: this window only shows the history and leaves the
  // settings file (and the horizon the recorder learns into it) alone on close.
  bool Viewer = false;
  // Decimal separator of the regional settings for the status bar (read once by the caller).
  char DecimalSeparator = '.';
};

// Width and height after the pixels-per-inch rule: scaled by screen/96 in integers, product first.
QSize ScaleForPixelsPerInch(QSize designSize, int screenPixelsPerInch);

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(TMainFormOptions options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The 100 ms dispatcher: UI effects of the polling thread, then the hand-off pairs in their fixed
  // order (TMainDispatch), then the chart and the status bar.
  void Timer1Timer();
  // A file write's outcome to the health and, when it failed, to the trace.
  void ReportWrite(link::TWriteTarget target, const std::string& path, const std::string& error);
  // First showing only: scales the window by screen/96 pixels per inch.
  void FixPixelsPerInch(int screenPixelsPerInch);

  void AttachWindow(TMenuItem item, QWidget* window);
  void AttachAction(TMenuItem item, std::function<void()> action);
  QAction* MenuAction(TMenuItem item) const { return m_actions[static_cast<std::size_t>(item)]; }
  // Shows an auxiliary window: centred on this window the first time, then raised.
  void ShowWindow(QWidget* window);

  // Empties the main chart series and refills them from the data files (start-up, span enlarged).
  void ReloadHistory();

  link::THandOff& HandOff() { return m_handOff; }
  link::T_AdvCom32& Comport() { return m_comport; }
  link::TComThread* ComThread() const { return m_comThread.get(); }
  const TMonitor& Monitor() const { return m_monitor; }
  TSamplePipeline& Pipeline() { return m_pipeline; }
  const TSamplePipeline& Pipeline() const { return m_pipeline; }
  TimeChart& Chart() const { return *m_chart; }
  QCustomPlot* Chart1() const { return m_chart1; }
  ChartExportMenu* Export() const { return m_export; }
  // Alarms (core/Alarms.h): each one is a status-log line and, unless switched off in the
  // Parameters dialog (SettingsValues().notifications), a desktop notification.
  AlarmNotifier& Notifier() const { return *m_notifier; }
  const AlarmWatch& Alarms() const { return m_alarms; }
  QLabel* StatusPanel(int index) const { return m_panels[static_cast<std::size_t>(index)]; }
  // The link-health indicator (lamp and short text; details in their tooltips).
  QLabel* HealthLamp() const { return m_healthLamp; }
  QLabel* HealthText() const { return m_healthText; }
  // Shows the health when it changed; the timer calls it every tick.
  void UpdateLinkHealth();
  const std::string& Folder() const { return m_options.Folder; }
  // The settings as loaded at start and saved at close: the EFC scale and the horizon line live
  // here; the span is Pipeline().SpanMinutes and the serial values are in Comport().
  TSettings& SettingsValues() { return m_settings; }
  // SaveSettings: the serial values from the port, the span from the pipeline, then the file
  // (written only when a value changed). Also for the Parameters dialog and the sky plot window.
  void SaveSettings();
  // The receiver state log and the error log (their windows show them).
  StatusLog& StatusLogFile() { return m_statusLog; }
  ErrorLog& ErrorLogFile() { return m_errorLog; }

 signals:
  void ErrorAnswer(const std::string& text);
  void ReceiverStateAnswer(const std::string& text);
  void StatusScreen(const std::vector<std::string>& lines);
  void SatellitesChanged(const kavrel::core::TTrackedSatTable& table);
  void SampleHandled();
  void SeriesReloaded();
  void ClockTick(double receiverTime);
  void TimeStabEnabledChanged(bool enabled);
  void ManualOutput(const std::string& text);
  void SettingsSaving();
  void AlarmRaised(const kavrel::core::TAlarm& alarm);
  void FormClosed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void BuildChart();
  void BuildStatusBar();
  void LoadSettings();
  void UpdateMenuStates();
  void UpdatePanels();
  void DrainUiEffects();

  void AfterSample();
  void RaiseAlarm(const std::optional<TAlarm>& alarm, base::TDateTime sampleTime);
  void Charteditor1Click();

  TMainFormOptions m_options;
  link::THandOff m_handOff;
  link::T_AdvCom32 m_comport;
  std::unique_ptr<link::TComThread> m_comThread;
  TMonitor m_monitor;
  TSamplePipeline m_pipeline;
  TMainDispatch m_dispatch{m_handOff, m_monitor, m_pipeline};
  TTimerHooks m_hooks;
  Settings m_settingsFile{m_options.IniPath};
  TSettings m_settings;
  StatusLog m_statusLog{m_options.Folder};
  ErrorLog m_errorLog{m_options.Folder};

  QCustomPlot* m_chart1 = nullptr;
  TimeChart* m_chart = nullptr;
  ChartExportMenu* m_export = nullptr;
  AlarmNotifier* m_notifier = nullptr;
  AlarmWatch m_alarms;
  std::array<QLabel*, kPanelCount> m_panels{};
  QLabel* m_healthLamp = nullptr;
  QLabel* m_healthText = nullptr;
  std::uint64_t m_healthRevision = ~std::uint64_t{0};
  unsigned long m_panelRevision = ~0UL;
  QTimer* m_timer1 = nullptr;

  std::array<QAction*, static_cast<std::size_t>(TMenuItem::Count)> m_actions{};
  std::array<QWidget*, static_cast<std::size_t>(TMenuItem::Count)> m_windows{};
  std::array<std::function<void()>, static_cast<std::size_t>(TMenuItem::Count)> m_itemActions{};
  bool m_timeStabAllowed = false;
  bool m_efcAxisDecimals = false;
  bool m_clockAllowed = false;
  std::optional<base::TDateTime> m_pendingClockTime;
  bool m_shown = false;
  bool m_closed = false;
};

}  // namespace kavrel::core
