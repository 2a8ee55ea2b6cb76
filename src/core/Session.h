#pragma once
// TSession: the running monitor, without any window. It owns the serial port, the hand-off, the
// polling thread, the kept values, the sample pipeline, the settings and both logs, and runs the
// 100 ms dispatch that turns the polling thread's answers into samples, log lines and alarms. The
// desktop program and `kavrel-tool record` each run one. It also owns the time-server outputs
// (chrony's socket, the NTP shared memory) the rules in force name, and hands them each sample. Nobody else gets at its
// parts: windows and the recorder see it through its roles (core/SessionRoles.h, core/Horizon.h, link/ManualLink.h),
// are told what happens through its hooks (TSessionHooks), and ask it for changes through the
// members below.
//
// Life:
// - construction reads the settings file and the data files (once, into all four series) and
//   restores the last receiver state from the status log; nothing is opened yet;
// - Start opens the port and starts the polling thread (the desktop program calls it once its
//   windows exist, so the trace has its reader); a port that does not open stays wanted and the
//   polling thread tries it again once per cycle;
// - Tick, every 100 ms on the owner's thread, dispatches what the polling thread handed over, learns
//   the horizon from each satellite table and hands the trace drained from the hand-off to the
//   Trace hook;
// - Stop saves the settings (not in a viewer), stops the polling thread (bounded wait) and closes
//   the port. The destructor stops a session that is still running.
//
// A viewer (another program records into the folder, or this user may not write there) never
// opens the port, never polls and writes nothing into the folder: its own settings go to a file of
// its own (ViewerIniPath, in the user's data folder), or nowhere. It follows what the writer adds
// (data lines, log lines) and shows the writer's health and status bar from the state file the
// writer replaces every cycle (record/FolderFollower.h).
//
// Settings have one owner and one home: this object's TSettings. The line settings go into the
// port whole; every other value (the span, the horizon line, the export folder, the notifications
// switch, ...) is read from here when it is needed. Settings() reads them in place (no copy of the
// whole, horizon line and all, per read), CommitSettings takes an edited copy back, and the
// SettingsChanged hook tells who shows a value.
//
// Threads: everything belongs to the thread that calls Tick. The polling thread shares only the
// hand-off (thread-safe on its own) and the port (locked on its own), both kept inside.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/AlarmProgram.h"
#include "core/Alarms.h"
#include "core/Horizon.h"
#include "core/MainDispatch.h"
#include "core/Monitor.h"
#include "core/SamplePipeline.h"
#include "core/SessionRoles.h"
#include "core/Settings.h"
#include "core/TimeFeed.h"
#include "link/ComThread.h"
#include "link/HandOff.h"
#include "link/LinePort.h"
#include "link/ManualLink.h"
#include "link/SerialPort.h"
#include "net/TimeServerOutputs.h"
#include "record/DataFile.h"
#include "record/ErrorLog.h"
#include "record/FolderFollower.h"
#include "record/StatusLog.h"

namespace kavrel::core {

struct TSessionOptions {
  // Data files, logs and the debug file live here.
  std::string Folder;
  // The settings file.
  std::string IniPath;
  // A viewer's own settings file, outside the folder: read when it exists (IniPath otherwise, the
  // recording program's settings as the start) and the only file a viewer writes. Empty: a viewer
  // writes no settings.
  std::string ViewerIniPath;
  // Another program records in the folder: history only (see the class comment).
  bool Viewer = false;
  // Decimal separator of the regional settings for the status-bar panels.
  char DecimalSeparator = '.';
  // Line settings for this run only (a recorder's command line); the settings file keeps its own.
  std::optional<TSerialSettings> LineForRun;
  // UTC time and sleeping for the port, the polling thread and the loaders; null: the system clock.
  base::TClock* Clock = nullptr;
  // Called now and then while the data files are read, so a window can let events run.
  std::function<void()> Progress;
  // The program run on every alarm for this run only (a recorder's --on-alarm); unset: the settings
  // file's, empty: none.
  std::optional<std::string> AlarmProgram;
  // A line to poll instead of the serial port (a scripted receiver in long tests). The session never
  // opens, reconfigures or closes it; it must outlive the session.
  link::TSerialPort* Line = nullptr;
  // Time-server rules for this run only (a recorder's command line); the settings file keeps its own.
  std::optional<TTimeServerSettings> TimeServerForRun;
};

// What the owner shows or does; every member may be empty. All are called inside Tick (or
// ReloadHistory), on the owner's thread.
struct TSessionHooks {
  std::function<void(const std::string& text)> ErrorAnswer;          // after its error-log line
  std::function<void(const std::string& text)> ReceiverStateAnswer;  // after its status-log line
  std::function<void(const std::vector<std::string>& lines)> StatusScreen;
  std::function<void(const sky::TTrackedSatTable& table)> Satellites;
  // After each time code: whether the receiver's time is known (TMonitor::ReceiverTimeKnown).
  std::function<void(bool known)> ReceiverTimeKnown;
  // Once per wall-clock second, after the sample of the tick: the receiver time to show.
  std::function<void(base::TDateTime receiverTime)> ClockTime;
  std::function<void(bool enabled)> TimeStabEnabled;
  std::function<void(const std::string& text)> ManualOutput;
  // After the alarm's status-log line was written.
  std::function<void(const TAlarm& alarm)> Alarm;
  // After every handled sample, once it is in the series (a viewer: every data line the writer
  // added). It carries nothing: the sample is in the view, its values and outcome in the result
  // Tick returns.
  std::function<void()> SampleHandled;
  // After the series were refilled from the data files.
  std::function<void()> HistoryReloaded;
  // After every handled sample, once the time-server outputs had it: whether its cycle gives a
  // time-server sample, and the sample (core/TimeFeed.h).
  std::function<void(const TFeedDecision& decision)> TimeSample;
  // Just before the settings file is written.
  std::function<void()> SettingsSaving;
  // After CommitSettings took an edited copy (the values now in force).
  std::function<void(const TSettings& values)> SettingsChanged;
  // Every tick: the trace items drained from the hand-off, oldest first (none: not called). Without
  // a listener they are dropped, so the list does not grow.
  std::function<void(const std::vector<std::string>& items)> Trace;
};

// What CommitSettings did.
struct TSettingsCommit {
  bool PortReopened = false;  // a line setting changed and the port was (re)opened
  bool PortOpen = false;      // the port is open afterwards (a viewer's never is)
  std::string PortError;      // why it did not open ("/dev/ttyUSB0: no such device: ...")
  bool HistoryReloaded = false;
  bool Saved = false;
};

class TSession final : public TSessionControl {
 public:
  explicit TSession(TSessionOptions options);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void SetHooks(TSessionHooks hooks) { m_hooks = std::move(hooks); }

  // Opens the port and starts the polling thread; nothing in a viewer. Once only.
  void Start();
  // Ordered stop (see the class comment); nothing after the first call.
  void Stop() override;
  bool Started() const { return m_started; }
  bool Stopped() const { return m_stopped; }

  // One 100 ms dispatch. wallClockSecond: the second (0 to 59) of the local wall clock now. Does
  // nothing while the history is being read (the owner's events run during a reload). The result
  // is the tick's: the sample it handled, if any, with its values and outcome (the hooks only tell
  // that it happened). A viewer's result says only whether the panels changed: its samples are the
  // writer's lines, in the series.
  TTickResult Tick(int wallClockSecond) override;

  // The settings as they stand, read in place on the owner's thread. The reference stays valid as
  // long as the session; what it shows changes with CommitSettings, SetExportFolder and the horizon.
  const TSettings& Settings() const override { return m_settings; }
  // Takes an edited copy: the line settings into the port (reopened at most once, and only when one
  // of them changed; a wanted port that is not open is tried once more), the span (the history is
  // read again when it grew; a smaller span takes effect at the next sample), the rest; then the
  // file. Before Start the port is only configured. A viewer keeps its line settings and writes no
  // file.
  TSettingsCommit CommitSettings(const TSettings& values);
  // The folder the export dialogs open in next (saved with the settings).
  void SetExportFolder(const std::string& folder) { m_settings.exportFolder = folder; }
  // Writes the settings file when a value changed; a failure goes to the health and the trace.
  // A viewer writes only its own file (ViewerIniPath), if any. True when the file on disk is up to
  // date.
  bool SaveSettings();

  // Empties all four series and refills them from the data files in one pass.
  record::TLoadStats ReloadHistory();
  // The figures of the last history pass.
  const record::TLoadStats& LastHistoryLoad() const override { return m_lastLoad; }

  // The roles (see the class comment).
  const TMonitorView& View() const { return m_view; }
  link::TManualLink& ManualLink() { return m_manualLink; }
  TCommentLog& CommentLog() { return m_commentLog; }
  THorizon& Horizon() { return m_horizon; }
  TLogView& StatusLogView() { return m_statusLogView; }
  TLogView& ErrorLogView() { return m_errorLogView; }
  // The Debug window's "&Hold": trace lines that obey it are dropped at their source.
  void HoldTrace(bool hold) { m_handOff.TraceHold.store(hold); }
  // The time-server outputs as they stand after the last sample (none before the first, or when
  // the rules name none), one by one and in one line.
  std::vector<net::TTimeServerOutputState> TimeServerStates() const;
  std::string TimeServerSummary() const;

  const std::string& Folder() const { return m_options.Folder; }
  const std::string& SettingsPath() const { return m_settingsFile.Path(); }
  bool Viewer() const override { return m_options.Viewer; }
  // The time-server rules in force: the run's, else the settings'.
  TTimeServerSettings TimeServer() const;

 private:
  // The tests' seam (tests/support/SessionProbe.h): reaches the parts a test must drive by hand.
  friend class TSessionProbe;

  base::TClock& ClockRef() const;
  // The port, or the line given in the options; the polling thread talks to it.
  link::TSerialPort& LineRef();
  TSerialSettings LineInUse() const;
  void RaiseAlarm(const std::optional<TAlarm>& alarm, base::TDateTime sampleTime);
  // The alarm program's starts and ends to the trace, its failures to the health.
  void CollectAlarmProgram();
  // A writer: the state file a viewer follows, after a sample and at least once a cycle.
  void WriteRecorderState(bool sampleHandled);
  // A viewer: what the writer has added since the last look.
  void FollowWriter();
  void SetAlarmProgram();
  void DrainUiEffects();
  // The trace items present to the Trace hook (or nowhere).
  void DrainTrace();
  // The time-server decision of the sample just handled.
  void FeedTimeServer(const TTickResult& result);
  // The decision to the outputs the rules name (made again when the rules change), their state to
  // the health.
  void DeliverTimeServer(const TFeedDecision& decision, const TTimeServerSettings& rules);

  TSessionOptions m_options;
  TSessionHooks m_hooks;
  link::THandOff m_handOff;
  link::TLinePort m_port;
  std::unique_ptr<link::TComThread> m_thread;
  TMonitor m_monitor;
  TSamplePipeline m_pipeline;
  TMainDispatch m_dispatch{m_handOff, m_monitor, m_pipeline};
  TTimerHooks m_timerHooks;
  TSettingsFile m_settingsFile;
  TSettings m_settings;
  record::TStatusLog m_statusLog;
  record::TErrorLog m_errorLog;
  TAlarmWatch m_alarms;
  TAlarmProgram m_alarmProgram;
  std::unique_ptr<record::TFolderFollower> m_follower;
  double m_stateWrittenAt = -1e18;  // the clock's steady seconds
  bool m_stateWriteFailed = false;
  std::optional<record::TRecorderState> m_writerState;  // a viewer: the writer's last state file
  record::TLoadStats m_lastLoad;
  std::optional<base::TDateTime> m_pendingClockTime;
  // The screen of the sample handled in this tick, for the time-server feed, and the time codes
  // that came with their stamps (the newest few, by cycle, until their sample takes them).
  TFeedCycle m_feedCycle;
  std::deque<link::TTimeCodeArrival> m_arrivals;
  std::optional<TFeedOutcome> m_lastFeedOutcome;
  // The outputs of m_timeServerFor; made at the first sample.
  std::unique_ptr<net::TTimeServerOutputs> m_timeServer;
  TTimeServerSettings m_timeServerFor;
  // The sample time of the last screen that announced a leap second.
  std::optional<base::TDateTime> m_leapAnnouncedAt;
  bool m_reloading = false;
  bool m_started = false;
  bool m_stopped = false;
  // The roles, over the parts above.
  TMonitorView m_view{m_pipeline, m_monitor, m_handOff.Health, m_port, m_alarms};
  link::THandOffManualLink m_manualLink{m_handOff, LineRef()};
  TCommentLog m_commentLog{m_statusLog, [this] { return m_handOff.SampleTime.load(); },
                           [this](const std::string& path, const base::TAppendResult& outcome) {
                             core::ReportWrite(m_handOff, link::TWriteTarget::StatusLog, path, outcome);
                           }};
  THorizon m_horizon{m_settings.horizonLine, [this] { return SaveSettings(); }};
  TStatusLogView m_statusLogView{m_statusLog};
  TErrorLogView m_errorLogView{m_errorLog};
};

}  // namespace kavrel::core
