// kavrel-tool record: the monitor without windows. It runs the session the desktop program runs
// behind its windows (port, polling thread, sample pipeline, data files, status and error logs,
// the settings file with the learned horizon), ticking it on the main thread instead of a window's
// timer. Optionally a metrics page for a monitoring server.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "KavrelVersion.h"
#include "app/StopSignals.h"
#include "base/DateTime.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "link/TcpLine.h"
#include "net/Metrics.h"
#include "net/TimeServerOutputs.h"
#include "record/FolderLock.h"
#include "record/SystemLog.h"

namespace kavrel::cli {
namespace {

constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as a date-time value

struct TRecordOptions {
  std::string Dir = ".";
  std::string Device;  // empty: the settings file's
  int Port = 0;        // 0: the settings file's
  int Baud = 0;        // 0: the settings file's
  bool Quiet = false;
  std::string Metrics;  // empty: no metrics page
  std::optional<std::string> OnAlarm;
  std::string SyslogSocket = record::kSystemLogSocket;
  // Time-server options given (each overrides the settings file's value for this run).
  std::optional<std::string> ChronySock;
  std::optional<int> NtpShmUnit;
  std::optional<double> CalibrationSec;
  std::optional<double> HoldoverBoundSec;
};

bool ToReal(const std::string& text, double min, double max, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value) && value >= min && value <= max;
}

bool ToNumber(const std::string& text, int min, int max, int& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value >= min && value <= max;
}

// Empty text when the arguments are good, else the reason.
std::string ParseRecordOptions(const std::vector<std::string>& args, TRecordOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-q" || a == "--quiet") {
      o.Quiet = true;
      continue;
    }
    const bool valued = a == "--dir" || a == "--device" || a == "--port" || a == "--baud" || a == "--metrics" ||
                        a == "--on-alarm" || a == "--syslog-socket" || a == "--chrony-sock" || a == "--ntp-shm" ||
                        a == "--calibration" || a == "--holdover-bound-us";
    if (!valued) return "unknown option '" + a + "'";
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    if (a == "--dir") {
      if (v.empty()) return "--dir needs a folder";
      o.Dir = v;
    } else if (a == "--device") {
      o.Device = v;
      std::string host;
      int port = 0;
      if (link::IsTcpDevice(v) && !link::ParseTcpDevice(v, host, port))
        return "--device '" + v + "' is not tcp://HOST:PORT";
      if (v.empty()) return "--device needs a path or tcp://HOST:PORT";
    } else if (a == "--port") {
      if (!ToNumber(v, 1, 256, o.Port)) return "--port '" + v + "' is not a COM number (1 to 256)";
    } else if (a == "--on-alarm") {
      // A program, run directly without a shell; a relative path would depend on the folder the
      // service happens to start in.
      if (v.empty() || v.front() != '/') return "--on-alarm needs the absolute path of a program";
      o.OnAlarm = v;
    } else if (a == "--syslog-socket") {
      if (v.empty()) return "--syslog-socket needs a path";
      o.SyslogSocket = v;
    } else if (a == "--baud") {
      if (!ToNumber(v, 50, 4000000, o.Baud)) return "--baud '" + v + "' is not a line speed";
    } else if (a == "--chrony-sock") {
      if (v.empty() || v.size() > 107) return "--chrony-sock needs a socket path (at most 107 bytes)";
      o.ChronySock = v;
    } else if (a == "--ntp-shm") {
      int unit = 0;
      if (!ToNumber(v, 0, 255, unit)) return "--ntp-shm '" + v + "' is not a unit (0 to 255)";
      o.NtpShmUnit = unit;
    } else if (a == "--calibration") {
      double calibration = 0;
      if (!ToReal(v, -10, 10, calibration)) return "--calibration '" + v + "' is not seconds (-10 to 10)";
      o.CalibrationSec = calibration;
    } else if (a == "--holdover-bound-us") {
      double bound = 0;
      if (!ToReal(v, 0, 1e6, bound)) return "--holdover-bound-us '" + v + "' is not microseconds";
      o.HoldoverBoundSec = bound * 1e-6;
    } else {
      std::string address;
      int port = 0;
      if (!net::ParseListenAddress(v, address, port)) return "--metrics '" + v + "' is not ADDR:PORT";
      o.Metrics = v;
    }
  }
  return {};
}

std::string Value(bool valid, double value, const char* format) {
  if (!valid) return "-";
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The session's options: the desktop program's settings file in the same folder, its serial values
// and time-server rules unless the options say otherwise (the options are not stored), and the
// horizon learned so far.
core::TSessionOptions SessionOptionsFor(const TRecordOptions& o) {
  core::TSessionOptions sessionOptions;
  sessionOptions.Folder = o.Dir;
  sessionOptions.IniPath = core::SettingsPathIn(o.Dir);
  const core::TSettings fileSettings = core::TSettingsFile(sessionOptions.IniPath).LoadSettings();
  core::TSerialSettings serial = fileSettings.serial;
  if (!o.Device.empty()) serial.device = o.Device;
  if (o.Port > 0) {
    serial.port = o.Port;
    if (o.Device.empty()) serial.device.clear();
  }
  if (o.Baud > 0) serial.baud = o.Baud;
  sessionOptions.LineForRun = serial;
  sessionOptions.AlarmProgram = o.OnAlarm;
  core::TTimeServerSettings timeRules = fileSettings.timeServer;
  if (o.ChronySock) timeRules.chronySock = *o.ChronySock;
  if (o.NtpShmUnit) timeRules.ntpShmUnit = *o.NtpShmUnit;
  if (o.CalibrationSec) timeRules.calibrationSec = *o.CalibrationSec;
  if (o.HoldoverBoundSec) timeRules.holdoverBoundSec = *o.HoldoverBoundSec;
  sessionOptions.TimeServerForRun = timeRules;
  return sessionOptions;
}

// The metrics page, when asked for; false (after saying why) when it cannot listen.
bool StartMetrics(const TRecordOptions& o, net::TMetricsServer& server) {
  if (o.Metrics.empty()) return true;
  // The page keeps a reserve of descriptors for everything else; with the soft limit raised to the
  // hard one that reserve is a small part of the whole.
  net::RaiseDescriptorLimit();
  std::string error;
  if (!server.Start(o.Metrics, error)) {
    std::fprintf(stderr, "kavrel-tool record: metrics: %s\n", error.c_str());
    return false;
  }
  std::fprintf(stderr, "kavrel-tool record: metrics on port %d\n", server.Port());
  return true;
}

// Every alarm also goes to the system's log (the journal under systemd): a warning when the
// reference leaves lock or samples are missing, a notice when it is back. A log that does not take
// it is said once.
std::function<void(const core::TAlarm&)> AlarmsToSystemLog(const core::TSession& session, record::TSystemLog& systemLog,
                                                           const TRecordOptions& o) {
  return [&session, &systemLog, &o, warned = false](const core::TAlarm& alarm) mutable {
    const record::TSeverity severity =
        alarm.kind == core::TAlarmKind::ReturnedToLock ? record::TSeverity::Notice : record::TSeverity::Warning;
    const std::string unit = session.View().Identity();
    const record::TLogLineResult sent = systemLog.Send(
        severity, alarm.message + " (" + (unit.empty() ? "unit not identified" : unit) + ", " + o.Dir + ")");
    if (!sent.Sent && !warned)
      std::fprintf(stderr, "kavrel-tool record: system log %s: %s; alarms go to the status log only\n",
                   systemLog.SocketPath().c_str(), std::strerror(sent.Errno));
    warned = warned || !sent.Sent;
    if (!o.Quiet) {
      std::printf("%s\n", alarm.message.c_str());
      std::fflush(stdout);
    }
  };
}

// No Debug window reads the trace: only what a service's journal should show goes out, what the
// alarm program did (or why it is not run) and a file of the folder that was not written (a
// planted link refused among them), the latter once per file and reason.
std::function<void(const std::vector<std::string>&)> TraceToJournal() {
  return [toldWrites = std::set<std::string>()](const std::vector<std::string>& items) mutable {
    for (const std::string& item : items) {
      bool tell = item.find("Alarm program ") != std::string::npos;
      for (const char* mark : {"Not written: ", "State file not written: "}) {
        const std::size_t at = item.find(mark);
        if (at == std::string::npos) continue;
        if (toldWrites.size() > 256) toldWrites.clear();
        tell = toldWrites.insert(item.substr(at)).second;
      }
      if (tell) std::fprintf(stderr, "kavrel-tool record: %s", item.c_str());
    }
  };
}

// The link's state on the metrics page, every tick.
void PublishLink(net::TMetrics& metrics, const core::TMonitorView& view) {
  metrics.SetLinkUp(view.PortOpen());
  metrics.SetIdentity(view.Identity());
  metrics.SetTimeouts(view.LinkHealth().TotalTimeouts(), view.LinkHealth().ConsecutiveTimeouts());
  metrics.SetMissedCycles(view.MissedCycles());
}

// A handled sample on the metrics page and, unless quiet, on stdout.
void PublishSample(net::TMetrics& metrics, const core::TMonitorView& view, const core::TTickResult& r, bool quiet) {
  const core::TMonitorValues& v = r.Values;
  const base::TDateTime at = view.LastSampleTime();
  net::TMetricsSample m;
  if (v.PpsTiValid) m.PpsTi = v.PpsTi;
  if (v.EfcValid) m.Efc = v.Efc;
  if (v.HupValid) m.Hup = v.Hup;
  if (v.TrackedValid) m.Tracked = v.TrackedCount;
  if (v.VisibleValid) m.Visible = v.VisibleCount;
  // The state of the sample's own cycle: none there (no answer, a garbled one) is none on the page.
  const std::string& state = r.State;
  m.State = state;
  m.UnixTime = std::round((at - kUnixEpoch) * base::kSecondsPerDay);
  m.HoldDurationKnown = v.HoldDurationValid;
  m.InHoldover = v.InHoldover;
  m.HoldDurationSec = v.HoldDurationSec;
  m.DataLineWritten = r.Sample.DataLineWritten;
  metrics.RecordSample(m);
  if (quiet) return;
  std::printf("%s PPS-TI %s EFC %s HUP %s tracked %s visible %s state %s%s\n", base::FormatStamp(at).c_str(),
              Value(v.PpsTiValid, v.PpsTi, "%.3E").c_str(), Value(v.EfcValid, v.Efc, "%.6g").c_str(),
              Value(v.HupValid, v.Hup, "%.1E").c_str(), Value(v.TrackedValid, v.TrackedCount, "%.0f").c_str(),
              Value(v.VisibleValid, v.VisibleCount, "%.0f").c_str(), state.empty() ? "-" : state.c_str(),
              r.Sample.DataLineWritten ? "" : " (no data line)");
  std::fflush(stdout);
}

// The 100 ms tick on this thread until a stop signal comes.
void TickUntilStopped(core::TSession& session, net::TMetrics& metrics, int stopSignals, bool quiet) {
  const core::TMonitorView& view = session.View();
  auto lastSave = std::chrono::steady_clock::now();
  for (;;) {
    // The 100 ms tick, cut short by a stop signal.
    pollfd stop{stopSignals, POLLIN, 0};
    if (stopSignals >= 0 ? ::poll(&stop, 1, 100) > 0
                         : (std::this_thread::sleep_for(std::chrono::milliseconds(100)), false))
      break;
    const auto now = std::chrono::steady_clock::now();
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
    localtime_r(&wall, &local);
    const core::TTickResult r = session.Tick(local.tm_sec);
    PublishLink(metrics, view);
    if (!r.SampleHandled) continue;
    PublishSample(metrics, view, r, quiet);
    // The session learns the horizon; it is saved now and then, and at the stop.
    if (session.Horizon().Unsaved() && now - lastSave > std::chrono::minutes(10)) {
      session.Horizon().Save();
      lastSave = now;
    }
  }
}

int RunRecord(const std::vector<std::string>& args) {
  TRecordOptions o;
  const std::string bad = ParseRecordOptions(args, o);
  if (!bad.empty()) {
    std::fprintf(stderr, "kavrel-tool record: %s (see kavrel-tool --help)\n", bad.c_str());
    return 2;
  }

  // One writer per folder, and one that can write there: another program's folder, or one this user
  // may not write into, ends the recorder before anything runs.
  record::TFolderLock folderLock;
  const record::TFolderAccess access = record::TakeFolder(folderLock, o.Dir, "kavrel-tool record");
  if (!access.Locked) {
    std::fprintf(stderr, "kavrel-tool record: %s\n", access.Reason.c_str());
    return 1;
  }
  const core::TSessionOptions sessionOptions = SessionOptionsFor(o);
  const core::TTimeServerSettings timeRules = *sessionOptions.TimeServerForRun;

  // SIGTERM, SIGINT and SIGHUP end the loop below for an ordered stop (the desktop program's way).
  const int stopSignals = app::InstallStopSignals();
  signal(SIGPIPE, SIG_IGN);

  net::TMetrics metrics;
  metrics.SetVersion(kVersion);
  net::TMetricsServer metricsServer(metrics);
  if (!StartMetrics(o, metricsServer)) return 1;

  // The same session the desktop program runs, with nothing to show.
  core::TSession session(sessionOptions);
  core::TSessionHooks hooks;
  record::TSystemLog systemLog("kavrel-tool", o.SyslogSocket);
  hooks.Alarm = AlarmsToSystemLog(session, systemLog, o);
  // The session feeds the time-server outputs of timeRules; their state goes to the metrics page
  // and, unless quiet, to the output.
  hooks.TimeSample = [&](const core::TFeedDecision& decision) {
    const std::vector<net::TTimeServerOutputState> outputs = session.TimeServerStates();
    if (outputs.empty()) return;
    std::vector<net::TMetrics::TTimeServerGauge> gauges;
    for (const net::TTimeServerOutputState& out : outputs)
      gauges.push_back({out.Output, out.Target, out.Up, out.Samples});
    metrics.SetTimeServer(std::move(gauges));
    if (!o.Quiet) {
      if (decision.Outcome == core::TFeedOutcome::Sample)
        std::printf("time-server sample: offset %+.6f s, leap %d%s, %s\n", decision.Sample.OffsetSec,
                    static_cast<int>(decision.Sample.Leap), core::FeedSampleDetails(decision).c_str(),
                    session.TimeServerSummary().c_str());
      else
        std::printf("time-server no sample: %s\n", core::FeedDecisionText(decision, timeRules).c_str());
    }
  };
  hooks.Trace = TraceToJournal();
  session.SetHooks(hooks);

  const core::TMonitorView& view = session.View();
  if (!o.Quiet) std::printf("kavrel-tool record: recording into %s from %s\n", o.Dir.c_str(), view.PortPath().c_str());
  std::fflush(stdout);
  session.Start();
  if (!view.PortOpen())
    std::fprintf(stderr, "kavrel-tool record: %s does not open yet (%s); trying again every cycle\n",
                 view.PortPath().c_str(), view.PortOpenError().c_str());
  TickUntilStopped(session, metrics, stopSignals, o.Quiet);

  // Ordered stop: no more polling, then the settings (the session), then the metrics page.
  session.Stop();
  metricsServer.Stop();
  if (!o.Quiet) std::printf("kavrel-tool record: stopped\n");
  return 0;
}

const TCommandRegistration registration{
    {"record",
     "record [--dir DIR] [--device PATH|tcp://HOST:PORT] [--port N] [--baud N] [-q] [--metrics ADDR:PORT] "
     "[--on-alarm PROGRAM] [--syslog-socket PATH] "
     "[--chrony-sock PATH] [--ntp-shm UNIT] [--calibration SEC] [--holdover-bound-us US]",
     "poll the receiver without windows, writing data files and logs into DIR", RunRecord}};

}  // namespace
}  // namespace kavrel::cli
