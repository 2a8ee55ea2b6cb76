/*
 * Runs the alarm program without a shell through posix_spawn. Each child gets its own process
 * group, stdin from /dev/null, and default signals with an empty mask. Its environment is the
 * inherited one minus KAVREL_ALARM_*, KAVREL_UNIT and KAVREL_DIR entries, plus this alarm's
 * values. Run records each child in m_running, and Poll reaps ended children without blocking and
 * SIGKILLs the group of any past the time limit. Run and Poll both queue outcomes in m_pending,
 * which Poll hands over and empties. The destructor kills the groups still listed.
 */
#include "core/AlarmProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

// POSIX requires the program itself to declare environ.
extern char** environ;

namespace kavrel::core {

namespace {

// Receiver text in an environment variable: no control bytes (a line end would split the value for
// programs that read the environment line by line), at most 256 bytes.
std::string Clean(const std::string& text) {
  std::string out = text.substr(0, 256);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return out;
}

std::string IsoTime(base::TDateTime time) {
  const base::TDateTimeParts p = base::DecodeDateTime(time);
  char text[32];
  // A field with more digits than its width is truncated by snprintf instead of overrunning the 32
  // bytes.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

// The last two prefixes include "=", so only those exact names match; "KAVREL_UNITS=x" is kept.
bool OurVariable(const char* entry) {
  return std::strncmp(entry, "KAVREL_ALARM_", 13) == 0 || std::strncmp(entry, "KAVREL_UNIT=", 12) == 0 ||
         std::strncmp(entry, "KAVREL_DIR=", 11) == 0;
}

}  // namespace

const char* AlarmKindName(TAlarmKind kind) {
  switch (kind) {
    case TAlarmKind::LeftLock:
      return "left-lock";
    case TAlarmKind::ReturnedToLock:
      return "back-in-lock";
    case TAlarmKind::NoCompleteSample:
      return "no-complete-sample";
  }
  // This covers a value outside the enumerators.
  return "alarm";
}

TAlarmProgram::~TAlarmProgram() {
  for (const TRun& run : m_running) {
    ::kill(-run.pid, SIGKILL);
    ::waitpid(run.pid, nullptr, WNOHANG);
  }
}

void TAlarmProgram::SetProgram(std::string path, int timeLimitSeconds) {
  m_path = std::move(path);
  // Zero or a negative limit falls back to 30 s.
  m_timeLimit = timeLimitSeconds > 0 ? timeLimitSeconds : kDefaultTimeLimitSeconds;
}

void TAlarmProgram::Run(const TAlarmProgramEvent& event) {
  if (m_path.empty()) return;
  // The environment: the process's own, less any variables of ours it inherited, plus this alarm's.
  std::vector<std::string> own{std::string("KAVREL_ALARM_KIND=") + AlarmKindName(event.Kind),
                               "KAVREL_ALARM_TEXT=" + Clean(event.Text), "KAVREL_ALARM_TIME=" + IsoTime(event.Time),
                               "KAVREL_UNIT=" + Clean(event.Unit), "KAVREL_DIR=" + event.Folder};
  // env points into environ and into own, both of which outlive the posix_spawn call.
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!OurVariable(*e)) env.push_back(*e);
  for (std::string& v : own) env.push_back(v.data());
  env.push_back(nullptr);
  // argv needs a non-const char*, so the path is copied rather than exposing m_path.
  std::string program = m_path;
  char* argv[] = {program.data(), nullptr};

  // Its own process group (a time-out ends everything it started), standard input from /dev/null,
  // signals at their defaults whatever the monitor set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the child's pid its group id, which is what kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, does not search PATH. It returns an error code rather than
  // setting errno.
  const int error = posix_spawn(&pid, program.c_str(), &files, &attr, argv, env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (error != 0) {
    m_pending.push_back({true, "Alarm program " + m_path + ": cannot start: " + std::strerror(error)});
    return;
  }
  m_running.push_back({pid, std::chrono::steady_clock::now(), false});
  m_pending.push_back({false, "Alarm program " + m_path + " started for \"" + Clean(event.Text) + "\""});
}

std::vector<TAlarmProgramOutcome> TAlarmProgram::Poll() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = m_running.begin(); it != m_running.end();) {
    int status = 0;
    const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
    // ECHILD means the child was reaped elsewhere; it is reported as lost.
    if (done == it->pid || (done < 0 && errno == ECHILD)) {
      TAlarmProgramOutcome outcome;
      // Killed is checked first, so a time-out is reported as such rather than as signal 9.
      if (it->killed) {
        outcome = {true,
                   "Alarm program " + m_path + ": still running after " + std::to_string(m_timeLimit) + " s, ended"};
      } else if (done < 0) {
        outcome = {true, "Alarm program " + m_path + ": lost (collected elsewhere)"};
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome = {false, "Alarm program " + m_path + " done"};
      } else if (WIFEXITED(status)) {
        outcome = {true, "Alarm program " + m_path + ": exit status " + std::to_string(WEXITSTATUS(status))};
      } else {
        outcome = {true, "Alarm program " + m_path + ": ended by signal " +
                             std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
      }
      m_pending.push_back(std::move(outcome));
      it = m_running.erase(it);
      continue;
    }
    // With the 30 s default, a program started at t is killed on the first Poll after t + 30 s and
    // reported on a later Poll once reaped.
    if (!it->killed && now - it->startedAt > std::chrono::seconds(m_timeLimit)) {
      // The whole group: a script's own children go with it.
      ::kill(-it->pid, SIGKILL);
      it->killed = true;
    }
    ++it;
  }
  return std::exchange(m_pending, {});
}

}  // namespace kavrel::core
