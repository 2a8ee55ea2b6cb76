#pragma once
// The roles through which the session (core/Session.h) lets others at the running monitor. Each one
// says what its holder may do and nothing more; the session owns one of each and hands it out by
// reference, so a role lives as long as its session. The horizon's role is core/Horizon.h, the
// manual command window's link/ManualLink.h.
//
// - TSessionControl: the owner's hold on the run: the 100 ms tick, the ordered stop, and what it
//   shows of the run (viewer or writer, the last history pass, the settings it starts with).
// - TMonitorView: read only: the four series and the satellite table, the status-bar panels and the
//   unit's identity, the link's health, the port's state.
// - TLogView: a log file as its window shows it: the lines as they stand, then each line added.
// - TCommentLog: writes the user's comment into the status log; a failure goes to the link health
//   and the trace like that of every other write.
//
// Threads: everything here belongs to the session's owner thread (the one that calls Tick); the
// health and the port the view reads are thread-safe on their own.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "core/Alarms.h"
#include "core/MainDispatch.h"
#include "core/Monitor.h"
#include "core/SamplePipeline.h"
#include "core/Settings.h"
#include "link/LinePort.h"
#include "link/LinkHealth.h"
#include "record/ErrorLog.h"
#include "record/StatusLog.h"

namespace kavrel::core {

// The session's members of the same names (core/Session.h) say what each does.
class TSessionControl {
 public:
  virtual TTickResult Tick(int wallClockSecond) = 0;
  virtual void Stop() = 0;
  virtual bool Viewer() const = 0;
  virtual const record::TLoadStats& LastHistoryLoad() const = 0;
  virtual const TSettings& Settings() const = 0;

 protected:
  ~TSessionControl() = default;
};

class TMonitorView {
 public:
  TMonitorView(const TSamplePipeline& pipeline, const TMonitor& monitor, const link::TLinkHealth& health,
               const link::TLinePort& port, const TAlarmWatch& alarms)
      : m_pipeline(pipeline), m_monitor(monitor), m_health(health), m_port(port), m_alarms(alarms) {}

  // The four time series (main chart: PpsTi and Efc; holdover chart: Hud and Sats).
  const TTimeSeries& Series() const { return m_pipeline.Series; }
  // The satellite table of the last status screen.
  const sky::TTrackedSatTable& Satellites() const { return m_pipeline.Satellites; }
  base::TDateTime LastSampleTime() const { return m_pipeline.LastSampleTime; }
  // Right-axis rule of the main chart (see TSamplePipeline::EfcAxisDecimals).
  bool EfcAxisDecimals() const { return m_pipeline.EfcAxisDecimals; }

  // The status-bar panels (core/Monitor.h), and the revision that moves on when one changes.
  const std::string& Panel(int index) const { return m_monitor.Panel(index); }
  unsigned long PanelRevision() const { return m_monitor.PanelRevision(); }
  // The unit's identification as its panel shows it; empty until the unit answered.
  const std::string& Identity() const { return m_monitor.Panel(kPanelIdentity); }

  // The link's health: what the lamp shows, its revision, the counters.
  link::THealthView Health() const { return m_health.View(); }
  std::uint64_t HealthRevision() const { return m_health.Revision(); }
  const link::TLinkHealth& LinkHealth() const { return m_health; }
  int MissedCycles() const { return m_alarms.MissedCycles(); }

  // The serial port's state (a viewer's port is never opened).
  bool PortOpen() const { return m_port.Opened(); }
  bool PortLost() const { return m_port.DeviceLost(); }
  std::string PortPath() const { return m_port.DevicePath(); }
  std::string PortOpenError() const { return m_port.LastOpenError(); }

 private:
  const TSamplePipeline& m_pipeline;
  const TMonitor& m_monitor;
  const link::TLinkHealth& m_health;
  const link::TLinePort& m_port;
  const TAlarmWatch& m_alarms;
};

class TLogView {
 public:
  virtual ~TLogView() = default;
  virtual std::string Path() const = 0;
  // The file's lines as they stand (without line ends).
  virtual std::vector<std::string> Lines() = 0;
  // Where each line goes once it is in the file (or, in a viewer, once the writer added it); empty:
  // nowhere.
  virtual void SetSink(std::function<void(const std::string& line)> sink) = 0;
};

// The status log's view. Reading the lines also restores the last receiver state from them, as
// the log's own loading does.
class TStatusLogView final : public TLogView {
 public:
  explicit TStatusLogView(record::TStatusLog& log) : m_log(log) {}
  std::string Path() const override { return m_log.FilePath(); }
  std::vector<std::string> Lines() override { return m_log.LoadStatusLog(); }
  void SetSink(std::function<void(const std::string&)> sink) override { m_log.SetMemoSink(std::move(sink)); }

 private:
  record::TStatusLog& m_log;
};

class TErrorLogView final : public TLogView {
 public:
  explicit TErrorLogView(record::TErrorLog& log) : m_log(log) {}
  std::string Path() const override { return m_log.FilePath(); }
  std::vector<std::string> Lines() override { return m_log.LoadErrorLog(); }
  void SetSink(std::function<void(const std::string&)> sink) override { m_log.SetMemoSink(std::move(sink)); }

 private:
  record::TErrorLog& m_log;
};

class TCommentLog {
 public:
  // stamp: the time the comment is stamped with (the latest slot test); report: the outcome of the
  // write (path and result).
  TCommentLog(record::TStatusLog& log, std::function<base::TDateTime()> stamp,
              std::function<void(const std::string& path, const base::TAppendResult& outcome)> report)
      : m_log(log), m_stamp(std::move(stamp)), m_report(std::move(report)) {}

  // Writes "stamp: User comment: " + comment (nothing for an empty comment). Returns the line
  // written, or "" when nothing was written.
  std::string Write(const std::string& comment) {
    if (comment.empty()) return {};
    const record::TCommentWrite written = m_log.WriteCommentToLog(m_stamp ? m_stamp() : 0.0, comment);
    if (m_report) m_report(m_log.FilePath(), written.Result);
    return written.Line;
  }

 private:
  record::TStatusLog& m_log;
  std::function<base::TDateTime()> m_stamp;
  std::function<void(const std::string&, const base::TAppendResult&)> m_report;
};

}  // namespace kavrel::core
