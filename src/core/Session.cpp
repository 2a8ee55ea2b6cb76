#include "core/Session.h"

#include "record/FolderLock.h"

#include <sys/stat.h>

#include <cmath>
#include <utility>

namespace kavrel::core {

namespace {

// The file the session keeps its settings in: a viewer's own file when it has one.
std::string KeptSettingsPath(const TSessionOptions& options) {
  return options.Viewer && !options.ViewerIniPath.empty() ? options.ViewerIniPath : options.IniPath;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TSession::TSession(TSessionOptions options)
    : m_options(std::move(options)),
      m_handOff(ClockRef()),
      m_port(ClockRef()),
      m_monitor(m_options.DecimalSeparator),
      m_settingsFile(KeptSettingsPath(m_options)),
      m_statusLog(m_options.Folder),
      m_errorLog(m_options.Folder) {
  m_port.SetHealth(&m_handOff.Health);
  m_port.SetShowErrors(false);
  m_pipeline.DataFolder = m_options.Folder;

  m_settings = m_settingsFile.LoadSettings();
  // A viewer's first start: the recording program's settings (read only) until it saves its own.
  // Its alarm program is not taken over: the viewer runs none, and its own file must not adopt one.
  if (m_settingsFile.Path() != m_options.IniPath && !FileExists(m_settingsFile.Path()))
    m_settings = TSettingsFile(m_options.IniPath).LoadSettings();
  // A refused entry is told where the alarm program's own failures are (a viewer runs none).
  const std::string& refused = m_settingsFile.AlarmProgramRefused();
  if (!refused.empty() && !m_options.Viewer) {
    m_handOff.AddTraceLine(true, refused, false);
    if (!m_options.AlarmProgram) m_handOff.Health.ServiceFailed("Alarm program", refused);
  }
  // The span lives in the settings only; the pipeline asks for it.
  m_pipeline.Span = [this] { return m_settings.spanMinutes; };
  SetAlarmProgram();
  // Into the port without opening it.
  m_port.SetLineSettings(LineInUse());
  // The state the receiver was last logged in: a restart in the same state adds no line.
  GuardedStep(m_handOff, "Reading the status log", [&] { m_statusLog.LoadStatusLog(); });
  ReloadHistory();

  m_timerHooks.HandleError = [this](const std::string& text) {
    if (const auto written = m_errorLog.HandleError(m_handOff.SampleTime.load(), text))
      core::ReportWrite(m_handOff, link::TWriteTarget::ErrorLog, m_errorLog.FilePath(), *written);
    if (m_hooks.ErrorAnswer) m_hooks.ErrorAnswer(text);
  };
  m_timerHooks.HandleReceiverState = [this](const std::string& text, base::TDateTime cycleTime) {
    const auto written = m_statusLog.HandleReceiverState(cycleTime, text);
    if (written) core::ReportWrite(m_handOff, link::TWriteTarget::StatusLog, m_statusLog.FilePath(), *written);
    RaiseAlarm(m_alarms.StateWord(text), cycleTime);
    if (m_hooks.ReceiverStateAnswer) m_hooks.ReceiverStateAnswer(text);
  };
  m_timerHooks.Status.ShowStatusScreen = [this](const std::vector<std::string>& lines) {
    m_feedCycle.Screen = lines;
    if (m_hooks.StatusScreen) m_hooks.StatusScreen(lines);
  };
  // The horizon learns from every table before anyone shows it.
  m_timerHooks.Status.ShowSatellites = [this](const sky::TTrackedSatTable& table) {
    m_horizon.Learn(table);
    if (m_hooks.Satellites) m_hooks.Satellites(table);
  };
  m_timerHooks.ReceiverTimeKnown = [this](bool known) {
    if (m_hooks.ReceiverTimeKnown) m_hooks.ReceiverTimeKnown(known);
  };
  // The clock is fed after the sample's windows have been updated.
  m_timerHooks.ShowTime = [this](base::TDateTime receiverTime) { m_pendingClockTime = receiverTime; };
}

TSession::~TSession() {
  Stop();
}

base::TClock& TSession::ClockRef() const {
  return m_options.Clock ? *m_options.Clock : base::DefaultClock();
}

link::TSerialPort& TSession::LineRef() {
  if (m_options.Line != nullptr) return *m_options.Line;
  return m_port;
}

TSerialSettings TSession::LineInUse() const {
  return m_options.LineForRun ? *m_options.LineForRun : m_settings.serial;
}

void TSession::Start() {
  if (m_started || m_stopped) return;
  m_started = true;
  if (m_options.Viewer) return;
  // A port that does not open stays wanted: the polling thread tries it once per cycle.
  if (m_options.Line == nullptr) m_port.OpenPort();
  // Whoever reads the trace exists by now.
  m_handOff.TraceHasReader.store(true);
  m_thread = std::make_unique<link::TComThread>(LineRef(), m_handOff, ClockRef());
  m_thread->Start();
}

void TSession::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  // Settings first (a full disk must not keep the thread waiting), then the thread, then the port.
  GuardedStep(m_handOff, "Saving the settings", [&] { SaveSettings(); });
  if (m_thread) m_thread->Stop(2000);
  if (m_started && !m_options.Viewer && m_options.Line == nullptr) m_port.ClosePort();
}

TTickResult TSession::Tick(int wallClockSecond) {
  // A reload lets the owner's events run; a tick among them would add samples to half-read series.
  // The hand-off keeps what came meanwhile for the next tick.
  if (m_reloading) return {};
  if (m_options.Viewer) {
    TTickResult result;
    const unsigned long panels = m_monitor.PanelRevision();
    GuardedStep(m_handOff, "Following the recorder", [&] { FollowWriter(); });
    result.PanelsChanged = m_monitor.PanelRevision() != panels;
    DrainTrace();
    return result;
  }
  GuardedStep(m_handOff, "Link effects", [&] { DrainUiEffects(); });
  m_pendingClockTime.reset();
  // Only the screen of this tick's sample goes to the time-server decision.
  m_feedCycle = TFeedCycle{};
  const TTickResult result = m_dispatch.Timer1Timer(wallClockSecond, m_timerHooks);
  GuardedStep(m_handOff, "Alarm watch", [&] {
    const base::TDateTime now = m_handOff.SampleTime.load();
    RaiseAlarm(m_alarms.Tick(now, m_handOff.CycleBusy.load()), now);
  });
  GuardedStep(m_handOff, "Alarm program", [&] { CollectAlarmProgram(); });
  GuardedStep(m_handOff, "Time server", [&] {
    link::TTimeCodeArrival arrival;
    if (!m_handOff.TimeCodeArrival.Take(arrival)) return;
    m_arrivals.push_back(std::move(arrival));
    if (m_arrivals.size() > 4) m_arrivals.pop_front();
  });
  if (result.SampleHandled) {
    GuardedStep(m_handOff, "Time server", [&] { FeedTimeServer(result); });
    m_alarms.SampleHandled(result.SampleTime, result.Sample.Complete);
    GuardedStep(m_handOff, "Sample listener", [&] {
      if (m_hooks.SampleHandled) m_hooks.SampleHandled();
    });
  }
  if (m_started) GuardedStep(m_handOff, "Recorder state", [&] { WriteRecorderState(result.SampleHandled); });
  if (m_pendingClockTime) {
    const base::TDateTime receiverTime = *m_pendingClockTime;
    m_pendingClockTime.reset();
    GuardedStep(m_handOff, "Receiver time listener", [&] {
      if (m_hooks.ClockTime) m_hooks.ClockTime(receiverTime);
    });
  }
  DrainTrace();
  return result;
}

void TSession::DrainTrace() {
  std::vector<std::string> items;
  m_handOff.DrainTraceLines([&](const std::string& item) {
    if (m_hooks.Trace) items.push_back(item);
  });
  if (items.empty()) return;
  GuardedStep(m_handOff, "Trace listener", [&] { m_hooks.Trace(items); });
}

void TSession::DrainUiEffects() {
  for (link::TUiEffect& effect : m_handOff.TakeUiEffects()) {
    if (effect.kind == link::TUiEffect::TKind::TimeStabEnabled) {
      if (m_hooks.TimeStabEnabled) m_hooks.TimeStabEnabled(effect.enabled);
    } else if (m_hooks.ManualOutput) {
      m_hooks.ManualOutput(effect.text);
    }
  }
}

TTimeServerSettings TSession::TimeServer() const {
  return m_options.TimeServerForRun ? *m_options.TimeServerForRun : m_settings.timeServer;
}

void TSession::FeedTimeServer(const TTickResult& result) {
  // The sample's cycle is the one whose screen was taken (the polling thread may have published the
  // next one since): its time code and its state word only, never another cycle's. A code once
  // matched, or older, is dropped, so no code is given out twice.
  const long cycle = result.Cycle;
  TFeedCycle feed = std::move(m_feedCycle);
  m_feedCycle = TFeedCycle{};
  for (const link::TTimeCodeArrival& arrival : m_arrivals)
    if (arrival.Cycle == cycle) feed.Arrival = arrival;
  std::erase_if(m_arrivals, [&](const link::TTimeCodeArrival& arrival) { return arrival.Cycle <= cycle; });
  feed.State = record::ClassifyReceiverState(result.State);
  // The holdover uncertainty now, when this cycle asked for it.
  std::string present;
  long presentCycle = 0;
  if (m_handOff.HupPresent.Take(present, cycle, &presentCycle) && presentCycle == cycle)
    feed.PresentSec = PresentUncertaintyFromAnswer(present);
  // A leap second announced by this screen or one of the last minute.
  if (LeapFromScreen(feed.Screen) != TLeapIndication::None) m_leapAnnouncedAt = result.SampleTime;
  feed.LeapAnnounced =
      m_leapAnnouncedAt && std::fabs(result.SampleTime - *m_leapAnnouncedAt) * base::kSecondsPerDay <= 60.0;
  const TTimeServerSettings rules = TimeServer();
  const TFeedDecision decision = DecideTimeSample(feed, rules);
  // One trace line per change, so a unit that leaves lock says so once, not every ten seconds.
  const bool outputs = !rules.chronySock.empty() || rules.ntpShmUnit >= 0;
  if (outputs && m_lastFeedOutcome != decision.Outcome) {
    m_lastFeedOutcome = decision.Outcome;
    const std::string line = decision.Outcome == TFeedOutcome::Sample
                                 ? "Time server: samples from the time code" + FeedSampleDetails(decision)
                                 : "Time server: no sample: " + FeedDecisionText(decision, rules);
    m_handOff.AddTraceLine(true, line, false);
  }
  DeliverTimeServer(decision, rules);
  if (m_hooks.TimeSample) m_hooks.TimeSample(decision);
}

void TSession::DeliverTimeServer(const TFeedDecision& decision, const TTimeServerSettings& rules) {
  if (!m_timeServer || !(rules == m_timeServerFor)) {
    m_timeServerFor = rules;
    m_timeServer =
        std::make_unique<net::TTimeServerOutputs>(net::TTimeServerTargets{rules.chronySock, rules.ntpShmUnit});
  }
  if (!m_timeServer->Any()) {
    m_handOff.Health.TimeServer({});
    return;
  }
  if (decision.Outcome == TFeedOutcome::Sample) {
    const TTimeServerSample& t = decision.Sample;
    m_timeServer->Send({t.SystemNs, t.OffsetSec, static_cast<int>(t.Leap), t.WindowNs});
  } else {
    m_timeServer->Withheld(FeedOutcomeText(decision.Outcome));
  }
  m_handOff.Health.TimeServer(m_timeServer->Summary());
}

std::vector<net::TTimeServerOutputState> TSession::TimeServerStates() const {
  return m_timeServer ? m_timeServer->States() : std::vector<net::TTimeServerOutputState>{};
}

std::string TSession::TimeServerSummary() const {
  return m_timeServer ? m_timeServer->Summary() : std::string{};
}

TSettingsCommit TSession::CommitSettings(const TSettings& values) {
  TSettingsCommit commit;
  // Before Start the port is only configured; Start opens it. A line given in the options is
  // nobody's to reconfigure: the serial values are only kept.
  if (m_options.Line != nullptr) {
    m_settings.serial = values.serial;
  } else if (!m_options.Viewer && !m_started) {
    m_settings.serial = values.serial;
    m_port.SetLineSettings(LineInUse());
  } else if (!m_options.Viewer) {
    if (!(values.serial == m_settings.serial)) m_options.LineForRun.reset();  // the user's choice wins
    m_settings.serial = values.serial;
    // At most one open: the port reopens itself when a line setting changed, and one that is not
    // open (never opened, lost, or closed) is opened now.
    commit.PortReopened = m_port.SetLineSettings(LineInUse());
    if (!commit.PortReopened && !m_port.Opened()) {
      commit.PortReopened = true;
      m_port.OpenPort();
    }
    commit.PortOpen = m_port.Opened();
    if (!commit.PortOpen) commit.PortError = m_port.LastOpenError();
  }
  const bool enlarged = values.spanMinutes > m_settings.spanMinutes;
  // A smaller span takes effect at the next sample, whose trimming drops the older points.
  m_settings.spanMinutes = values.spanMinutes;
  if (enlarged) {
    ReloadHistory();
    commit.HistoryReloaded = true;
  }
  const TSerialSettings serial = m_settings.serial;
  m_settings = values;
  m_settings.serial = serial;
  SetAlarmProgram();
  commit.Saved = SaveSettings();
  if (m_hooks.SettingsChanged) m_hooks.SettingsChanged(m_settings);
  return commit;
}

bool TSession::SaveSettings() {
  if (m_options.Viewer && m_options.ViewerIniPath.empty()) return false;
  if (m_hooks.SettingsSaving) m_hooks.SettingsSaving();
  // A file that cannot be written is reported; the next save tries again.
  const base::TAppendResult saved = m_settingsFile.SaveSettings(m_settings);
  core::ReportWrite(m_handOff, link::TWriteTarget::Settings, m_settingsFile.Path(), saved);
  if (saved.Ok()) m_horizon.Saved();
  return saved.Ok();
}

record::TLoadStats TSession::ReloadHistory() {
  record::TLoadOptions options;
  options.Folder = m_options.Folder;
  options.Clock = m_options.Clock;
  options.Progress = m_options.Progress;
  m_reloading = true;
  m_lastLoad = m_pipeline.ReloadHistory(options);
  m_reloading = false;
  if (m_hooks.HistoryReloaded) m_hooks.HistoryReloaded();
  return m_lastLoad;
}

void TSession::RaiseAlarm(const std::optional<TAlarm>& alarm, base::TDateTime sampleTime) {
  if (!alarm) return;
  core::ReportWrite(m_handOff, link::TWriteTarget::StatusLog, m_statusLog.FilePath(),
                    m_statusLog.AppendStatusLog(sampleTime, alarm->message));
  m_alarmProgram.Run({alarm->kind, alarm->message, sampleTime, m_monitor.Panel(kPanelIdentity), m_options.Folder});
  if (m_hooks.Alarm) m_hooks.Alarm(*alarm);
}

namespace {

double UnixSeconds(base::TDateTime time) {
  return (time - base::kUnixEpochDays) * base::kSecondsPerDay;
}

}  // namespace

void TSession::WriteRecorderState(bool sampleHandled) {
  const double now = ClockRef().SteadySeconds();
  if (!sampleHandled && now - m_stateWrittenAt < kCycleSeconds) return;
  m_stateWrittenAt = now;
  record::TRecorderState state;
  state.WrittenUnix = UnixSeconds(ClockRef().NowUtc());
  const link::THealthView view = m_handOff.Health.View();
  state.Lamp = static_cast<int>(view.lamp);
  state.HealthText = view.text;
  state.HealthDetails = view.details;
  for (int i = 0; i < kPanelCount; ++i) state.Panels[static_cast<std::size_t>(i)] = m_monitor.Panel(i);
  const std::string error = record::WriteRecorderState(m_options.Folder, state);
  // Only viewers read it: a failure is traced once and shown in the details (yellow at most, never
  // over the record's own health). A state file planted as a link is one such failure.
  if (!error.empty() && !m_stateWriteFailed) {
    m_handOff.AddTraceLine(true, "State file not written: " + error, false);
    m_handOff.Health.ServiceFailed("State file", error);
  } else if (error.empty() && m_stateWriteFailed) {
    m_handOff.Health.ServiceWorked("State file");
  }
  m_stateWriteFailed = !error.empty();
}

void TSession::FollowWriter() {
  if (!m_follower) {
    // Started at the first tick, once the windows have read the logs as they stand.
    m_follower = std::make_unique<record::TFolderFollower>(m_options.Folder, ClockRef(), m_pipeline.LastLineTime);
  }
  if (!m_follower->Due(ClockRef().SteadySeconds())) return;
  const record::TFollowed news = m_follower->Follow();
  for (const record::TDataLine& line : news.DataLines) {
    m_pipeline.AddRecordedLine(line);
    if (m_hooks.SampleHandled) m_hooks.SampleHandled();
  }
  for (const std::string& line : news.StatusLines) m_statusLog.ShowFollowedLine(line);
  for (const std::string& line : news.ErrorLines) m_errorLog.ShowFollowedLine(line);
  if (news.State) {
    m_writerState = *news.State;
    for (int i = 0; i < kPanelCount; ++i)
      m_monitor.ShowPanelText(i, m_writerState->Panels[static_cast<std::size_t>(i)]);
  }
  // The writer's health as it left it, unless it has stopped or gone quiet.
  link::THealthView view;
  const double age = m_writerState ? UnixSeconds(ClockRef().NowUtc()) - m_writerState->WrittenUnix : 0.0;
  std::string holder;
  if (!record::FolderHeldElsewhere(m_options.Folder, holder)) {
    view.lamp = link::TLamp::Red;
    view.text = "Recorder stopped";
    view.details = "No program records into " + m_options.Folder + " (its lock is gone).";
  } else if (!m_writerState) {
    view.lamp = link::TLamp::Grey;
    view.text = "Recorder: no state yet";
    view.details = "The program recording into " + m_options.Folder + " has written no state file yet.";
  } else if (age > record::kRecorderSilentSeconds) {
    view.lamp = link::TLamp::Red;
    view.text = "Recorder silent for " + std::to_string(static_cast<long>(age)) + " s";
    view.details = "The program recording into " + m_options.Folder + " holds the folder but has written nothing for " +
                   std::to_string(static_cast<long>(age)) + " s (three cycles or more).";
  } else {
    view.lamp = static_cast<link::TLamp>(m_writerState->Lamp);
    view.text = "Recorder: " + m_writerState->HealthText;
    view.details = holder + " in " + m_options.Folder + ":\n" + m_writerState->HealthDetails;
  }
  m_handOff.Health.ShowRemote(view);
}

void TSession::SetAlarmProgram() {
  m_alarmProgram.SetProgram(m_options.AlarmProgram ? *m_options.AlarmProgram : m_settings.alarmProgram);
}

void TSession::CollectAlarmProgram() {
  for (const TAlarmProgramOutcome& outcome : m_alarmProgram.Poll()) {
    m_handOff.AddTraceLine(true, outcome.Text, false);
    if (outcome.Failed)
      m_handOff.Health.ServiceFailed("Alarm program", outcome.Text);
    else if (m_alarmProgram.Running() == 0)
      m_handOff.Health.ServiceWorked("Alarm program");
  }
}

}  // namespace kavrel::core
