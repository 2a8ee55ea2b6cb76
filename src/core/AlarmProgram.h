#pragma once
// The user's own program, run on every alarm: a mail, a chat message, a lamp on the bench. It is
// started directly (no shell ever reads a command line put together from receiver text), detached in
// a process group of its own, with what happened in environment variables:
//   KAVREL_ALARM_KIND   left-lock | back-in-lock | no-complete-sample
//   KAVREL_ALARM_TEXT   the status log's line ("Alarm: the reference has left lock")
//   KAVREL_ALARM_TIME   the sample's time, ISO 8601 UTC ("2026-12-17T04:12:30Z")
//   KAVREL_UNIT         the receiver's identity as it answered *IDN? (control bytes blanked)
//   KAVREL_DIR          the folder the monitor records into
// Starting it costs a fork and an exec and never waits for the program; Poll, called every tick,
// collects programs that have ended and ends (the whole group) those that run past the time limit.
// Every start, end and kill comes back from Poll as an outcome for the trace and the health.
//
// Owner's thread only.

#include <chrono>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/Alarms.h"

namespace kavrel::core {

struct TAlarmProgramEvent {
  TAlarmKind Kind = TAlarmKind::LeftLock;
  std::string Text;
  base::TDateTime Time = 0;  // UTC
  std::string Unit;
  std::string Folder;
};

struct TAlarmProgramOutcome {
  bool Failed = false;
  std::string Text;  // "Alarm program /usr/local/bin/page-me: exit status 3"
};

// The name of an alarm kind in KAVREL_ALARM_KIND.
const char* AlarmKindName(TAlarmKind kind);

class TAlarmProgram {
 public:
  static constexpr int kDefaultTimeLimitSeconds = 30;

  TAlarmProgram() = default;
  ~TAlarmProgram();  // ends programs still running (their group), without waiting for them to exit
  TAlarmProgram(const TAlarmProgram&) = delete;
  TAlarmProgram& operator=(const TAlarmProgram&) = delete;

  // The program's path (empty: none), run without arguments.
  void SetProgram(std::string path, int timeLimitSeconds = kDefaultTimeLimitSeconds);
  const std::string& Program() const { return m_path; }

  // Starts the program for this alarm; returns at once. A program that cannot be started comes
  // back from the next Poll as a failure.
  void Run(const TAlarmProgramEvent& event);
  // Collects what has happened since the last call.
  std::vector<TAlarmProgramOutcome> Poll();
  // Programs started and not yet collected.
  std::size_t Running() const { return m_running.size(); }

 private:
  struct TRun {
    int pid = 0;
    std::chrono::steady_clock::time_point startedAt;
    bool killed = false;
  };
  std::string m_path;
  int m_timeLimit = kDefaultTimeLimitSeconds;
  std::vector<TRun> m_running;
  std::vector<TAlarmProgramOutcome> m_pending;
};

}  // namespace kavrel::core
