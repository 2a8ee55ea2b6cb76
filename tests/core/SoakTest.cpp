// A week of operation in virtual time: the session the desktop program and the recorder run, with
// its own polling thread looping over the slots, its hand-off, its 100 ms dispatch, the sample
// pipeline, both logs and the alarms, against a scripted receiver, with faults drawn from a fixed
// seed. The test's thread is the owner that ticks the session; a lock-step clock lets the polling
// thread's sleeps and the ticks take turns, so the run is the same every time and the idle stretch
// between cycles can be skipped.
//
// Every cycle answers with values of its own (the EFC is the cycle's number, or tells it), so a
// line carrying another cycle's value, a duplicated line or a lost one is found by reading the
// files. The unit on the line changes now and then between four real kinds, each answering in its
// own dialect as its captures show; a full disk makes every file refuse to grow for an hour, the
// logs included, and every tick's log lines are checked as they go in.
//
// The span simulated is KAVREL_SOAK_DAYS days (default 7; 1 in sanitizer builds, where the week
// takes too long for the test command). Figures go to stdout.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/MainDispatch.h"
#include "core/Session.h"
#include "core/TempDir.h"
#include "link/ComThread.h"
#include "record/DataFile.h"
#include "record/ErrorLog.h"
#include "record/StatusLog.h"
#include "sim/Units.h"
#include "support/Captures.h"
#include "support/ComThreadProbe.h"
#include "support/LockstepClock.h"
#include "support/ScriptedPort.h"
#include "support/SessionProbe.h"

namespace kavrel::core {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr int kCyclesPerDay = 8640;
const base::TDateTime kStart = 46000.0;  // 2025-12-09 00:00 UTC

int SoakDays() {
  if (const char* env = std::getenv("KAVREL_SOAK_DAYS")) return std::max(1, std::atoi(env));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 1;
#else
  return 7;
#endif
}

long ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

enum TFault {
  kNone,
  kSilence,
  kGarbage,
  kNoPrompt,
  kLateAnswer,
  kDisconnect,
  kFamilyChange,
  kRefused,
  kNoConvert,
  kDiskFull,
  kRestart,
  kOwnerStall,
  kFaultCount
};
const char* const kFaultNames[kFaultCount] = {"none",
                                              "silence",
                                              "garbage",
                                              "missing prompt",
                                              "late answer",
                                              "disconnect and return",
                                              "family change",
                                              "refused command",
                                              "answer not converting",
                                              "full disk for an hour",
                                              "killed and restarted",
                                              "owner stalled over a slot"};

// The units the line may carry. A family change puts another one on the line between two cycles.
enum TUnit { kZ3801A, kZ3805A, kUccmp, kJackson, kUnitCount };
const char* const kUnitNames[kUnitCount] = {"HP Z3801A", "Symmetricom Z3805A", "Trimble UCCM-P", "Jackson Labs LN Rb"};
// z3801a_hp_idn-and-gps-ident_tautrack.txt, z3805a_symmetricom_session_catalogue.txt,
// uccm-p_trimble_session-hexdump_locked.txt, jackson-labs_ln-rb-gpsdo_real-outputs.txt.
const char* const kIdentities[kUnitCount] = {
    "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A", "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A",
    "TRIMBLE,57964-80,40896646,V2.0.1.6-01", "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17"};
link::TDeviceFamily FamilyOf(TUnit unit) {
  switch (unit) {
    case kZ3801A:
      return link::TDeviceFamily::dfZ3801;
    case kZ3805A:
      return link::TDeviceFamily::dfZ3805;
    case kUccmp:
      return link::TDeviceFamily::dfUCCMP;
    default:
      return link::TDeviceFamily::dfJacksonLabs;
  }
}

// The values the receiver gives in cycle n: each one tells its cycle, in each unit's own notation,
// converted back as the program converts the text, so that the expected line is the one it writes.
std::string Printed(const char* format, double v) {
  char text[40];
  std::snprintf(text, sizeof text, format, v);
  return text;
}
double TiSeconds(long n) {
  return (n % 997 + 1) * 1e-10;
}
// "%+.4E" as the SmartClock units print; "2.073492E-09" (UCCM-P); "6.763E-08" (Jackson Labs).
const char* TiFormat(TUnit unit) {
  return unit == kUccmp ? "%.6E" : unit == kJackson ? "%.3E" : "%+.4E";
}
std::string TiText(TUnit unit, long n) {
  return Printed(TiFormat(unit), TiSeconds(n));
}
double PpsTiOf(TUnit unit, long n) {
  return std::strtod(TiText(unit, n).c_str(), nullptr);
}
// The UCCM-P answers its EFC in percent of the range ("19.71"); the others the cycle's number
// ("+809357"; "-82.000000" in the Jackson Labs DIAG? block).
std::string EfcText(TUnit unit, long n) {
  if (unit == kUccmp) return Printed("%.2f", static_cast<double>(n % 10000) / 100.0);
  if (unit == kJackson) return std::to_string(n) + ".000000";
  return "+" + std::to_string(n);
}
double EfcOf(TUnit unit, long n) {
  return std::strtod(EfcText(unit, n).c_str(), nullptr);
}
std::string HupText(long n) {
  return Printed("%+.4E", (n % 89 + 1) * 1e-7);
}
// The UCCM-P and the Jackson Labs unit have no holdover prediction: their lines carry the mark.
double HupOf(TUnit unit, long n) {
  return unit == kUccmp || unit == kJackson ? record::kHupNoPrediction : std::strtod(HupText(n).c_str(), nullptr);
}
int TrackedOf(long n) {
  return static_cast<int>(n % 9) + 3;
}
std::string ExpectedLine(TUnit unit, long n, base::TDateTime time) {
  return record::FormatDataLine({time, PpsTiOf(unit, n), EfcOf(unit, n), HupOf(unit, n), TrackedOf(n)});
}

struct TReceiver {
  long cycle = 0;
  TFault fault = kNone;
  TUnit unit = kZ3801A;
  std::string state = "LOCK";
  std::string error = "+0,\"No error\"";
  base::TDateTime time = 0;  // the unit's clock (Jackson Labs "PTIM:TIME?")

  using P = test::TScriptedPort;

  test::TScriptedPort::Chunks Answer(const std::string& command) const {
    if (fault == kSilence) return {};
    switch (unit) {
      case kUccmp:
        return Uccmp(command);
      case kJackson:
        return Jackson(command);
      default:
        return SmartClock(command);
    }
  }

  // The PPS TI answer with this cycle's faults: a text that does not convert, or the answer after
  // the exchange gave up on it.
  P::Chunks TimeInterval(P::Chunks reply, const std::string& command) const {
    if (fault == kNoConvert) return P::Reply(command, "+9.99.9E-0x8");
    if (fault != kLateAnswer) return reply;
    P::Chunks late(link::kExchangeCountdown + 20, std::string());
    late.insert(late.end(), reply.begin(), reply.end());
    return late;
  }

  // The standard family (HP, Symmetricom): echo, "scpi > ", an unknown header refused with an
  // empty answer under "E-113> " (z3805a_58503a_prompts_error-queue_smartclockmon.txt).
  P::Chunks SmartClock(const std::string& command) const {
    if (command == "*IDN?") return P::Reply(command, kIdentities[unit]);
    // The unit answers both PPS TI forms; during a refusal fault it refuses the first, and the
    // program asks the second from the next cycle on.
    if (command == ":PTIM:TINT?" || command == ":SYNC:TINT?") {
      if (fault == kRefused && command == ":PTIM:TINT?") return P::Reply(command, "", "E-113> ");
      return TimeInterval(P::Reply(command, TiText(unit, cycle)), command);
    }
    if (command == ":DIAG:ROSC:EFC:ABS?") return P::Reply(command, EfcText(unit, cycle));
    if (command == ":SYNC:HOLD:TUNC:PRED?") return P::Reply(command, HupText(cycle) + ",0");
    if (command == ":DIAG:LIF:COUN?") return P::Reply(command, "+" + std::to_string(36000 + cycle / 360));
    if (command == ":ROSC:STAT?") return P::Reply(command, state);
    // z3805a_symmetricom_session_time-code-f2.txt: "+1.44800E+003,0" in lock.
    if (command == ":SYNC:HOLD:DUR?") return P::Reply(command, state == "LOCK" ? "+1.44800E+003,0" : "+1.50000E+001,1");
    if (command == ":PTIM:GPS:SAT:TRAC:COUN?") return P::Reply(command, "+" + std::to_string(TrackedOf(cycle)));
    if (command == ":PTIM:GPS:SAT:VIS:PRED:COUN?") return P::Reply(command, "+" + std::to_string(TrackedOf(cycle) + 2));
    if (command == ":SYST:ERR?") return P::Reply(command, error);
    // Zone and leap seconds as the Symmetricom Z3805A answers them (z3805a_symmetricom_session_catalogue.txt).
    if (command == ":PTIM:TZON?") return P::Reply(command, "+0,+0");
    if (command == ":PTIM:LEAP:ACC?") return P::Reply(command, "+18");
    if (command == ":PTIM:TCOD?" || command == ":PTIM:TCOD:FORM F2" || command.rfind(":LED:ACT", 0) == 0)
      return P::Reply(command, "");
    if (command == ":SYST:STAT?") {
      P::Chunks c{command + "\r\n", "Receiver Status\r\n",
                  "Tracking: " + std::to_string(TrackedOf(cycle)) + "        Not Tracking: 2\r\n",
                  "PRN  El  Az   SS\r\n"};
      for (int i = 0; i < TrackedOf(cycle); ++i)
        c.push_back(" " + std::to_string(i + 1) + "  " + std::to_string(10 + i * 7) + " " + std::to_string(i * 37) +
                    "   " + std::to_string(30 + i) + "\r\n");
      c.push_back("scpi > ");
      return c;
    }
    return P::Reply(command, "", "E-113> ");
  }

  // The Trimble UCCM-P as uccm-p_trimble_session-hexdump_locked.txt shows it: no echo, a "Command
  // complete" line after each answer, "UCCM-P >" without a blank, "Undefined header" for what it
  // does not know, screen lines ending CR LF NUL and the binary time code after the prompt.
  // Whether it takes a leading colon and how it answers ":SYST:ERR?" is not evidenced; it does as
  // the simulator's UCCM-P (the standard family's answers).
  P::Chunks Uccmp(const std::string& command) const {
    const std::string prompt = "UCCM-P >";
    auto answer = [&](const std::string& body) { return P::Chunks{body + "\r\n", "Command complete\r\n", prompt}; };
    const P::Chunks refused{"Undefined header\r\n", prompt};
    if (command == "*IDN?") return answer(kIdentities[kUccmp]);
    // The program's first forms ask the absolute EFC and the screen's "1PPS TI": both missing here.
    if (command == ":DIAG:ROSC:EFC:REL?" || command == "DIAG:ROSC:EFC:REL?") return answer(EfcText(kUccmp, cycle));
    if (command == ":SYNC:TINT?" || command == "SYNC:TINT?") {
      // During a refusal fault the colon form is unknown; the program goes on with the form of the
      // capture ("SYNC:TINT?").
      if (fault == kRefused && command == ":SYNC:TINT?") return refused;
      return TimeInterval(answer(TiText(kUccmp, cycle)), command);
    }
    if (command == ":SYST:ERR?") return answer(error);
    if (command == ":SYST:STAT?" || command == "SYST:STAT?") {
      P::Chunks c{"\r\n"};
      for (const std::string& line : UccmpScreen()) c.push_back(line + std::string("\r\n\0", 3));
      c.push_back("\r\n");
      c.push_back("Command complete\r\n");
      // The binary time code after the prompt: the filter must leave it out of every answer.
      c.push_back(prompt + sim::UccmpCapturedFrame());
      return c;
    }
    return refused;
  }

  // The simulator's UCCM-P screen (the captured one; in holdover the GPS reference line is lost as
  // on the cold-start screen, and the status word then gives no state) with this cycle's tracked
  // count: the count on the "Tracking:" line and that many rows in the table, each the captured
  // first row's tracked entry under a PRN of its own. Everything else stands as captured: the
  // untracked columns and the position block beside and below the table keep their rows.
  std::vector<std::string> UccmpScreen() const {
    const int tracked = TrackedOf(cycle);
    const sim::TUnitProfile& unit = sim::ProfileOf(sim::TUnit::UccmpTrimble);
    sim::TUnitScreenValues values;
    values.Locked = state == "LOCK";
    values.UnitTime = sim::UnitTimeOf(unit, time);
    const std::vector<std::string> captured = sim::UnitScreen(unit, values);
    // Below the table's head, a row holds a tracked satellite when its first column holds a PRN.
    const auto head = std::find_if(captured.begin(), captured.end(),
                                   [](const std::string& line) { return line.rfind("PRN  El", 0) == 0; });
    auto trackedRow = [](const std::string& line) {
      return line.size() > 16 && std::isdigit(static_cast<unsigned char>(line[2])) != 0;
    };
    const auto firstRow = std::find_if(head, captured.end(), trackedRow);
    EXPECT_TRUE(firstRow != captured.end());
    const std::string row = firstRow == captured.end() ? std::string() : firstRow->substr(3, 13);
    const auto tail =
        std::find_if(head, captured.end(), [](const std::string& line) { return line.rfind("ELEV MASK", 0) == 0; });
    std::vector<std::string> lines;
    int rows = 0;
    for (auto it = captured.begin(); it != captured.end(); ++it) {
      if (it > head && it < tail) {
        // A row of the table: this cycle's tracked entry (or none) in its first 16 columns, what
        // stands beside it as captured.
        const std::string beside = it->size() > 16 ? it->substr(16) : std::string();
        lines.push_back((rows < tracked ? Printed(" %2.0f", 1 + rows * 3) + row : std::string(16, ' ')) + beside);
        ++rows;
        if (it + 1 != tail) continue;
        for (; rows < tracked; ++rows) lines.push_back(Printed(" %2.0f", 1 + rows * 3) + row);
        continue;
      }
      if (it->rfind("Tracking: ", 0) == 0) {
        lines.push_back("Tracking: " + std::to_string(tracked) + it->substr(it->find(' ', 10)));
        continue;
      }
      lines.push_back(*it);
    }
    return lines;
  }

  // The Jackson Labs LN Rb GPSDO (jackson-labs_ln-rb-gpsdo_real-outputs.txt): "Command Error" for
  // what it does not know, its screen with the health block. Echo and prompt are not in the record;
  // as the simulator's unit, the standard family's.
  P::Chunks Jackson(const std::string& command) const {
    const P::Chunks refused = P::Reply(command, "Command Error");
    if (command == "*IDN?") return P::Reply(command, kIdentities[kJackson]);
    if (command == ":PTIM:TINT?" || command == ":SYNC:TINT?") {
      if (fault == kRefused && command == ":PTIM:TINT?") return refused;
      return TimeInterval(P::Reply(command, TiText(kJackson, cycle)), command);
    }
    if (command == ":DIAG:ROSC:EFC:ABS?") return P::Reply(command, EfcText(kJackson, cycle));
    if (command == ":DIAG:LIF:COUN?") return P::Reply(command, "+0");
    if (command == "SYNC:HOLD:DUR?") return P::Reply(command, "150,0");
    const auto p = base::DecodeDateTime(time);
    // "PTIME:TIME?" 7,46,13 and "PTIME:DATE?" 2026,9,2.
    if (command == "PTIM:TIME?")
      return P::Reply(command,
                      std::to_string(p.hour) + "," + std::to_string(p.minute) + "," + std::to_string(p.second));
    if (command == "PTIM:DATE?")
      return P::Reply(command, std::to_string(p.year) + "," + std::to_string(p.month) + "," + std::to_string(p.day));
    // "GPS:SAT:TRAC:COUN?" 20; the long forms of its HELP? tree answer the same.
    if (command == "GPS:SAT:TRACKING:COUNT?" || command == "GPS:SAT:TRAC:COUN?")
      return P::Reply(command, std::to_string(TrackedOf(cycle)));
    if (command == "GPS:SAT:VISIBLE:COUNT?" || command == "GPS:SAT:VIS:COUN?")
      return P::Reply(command, std::to_string(TrackedOf(cycle) + 2));
    if (command == ":SYST:STAT?") {
      P::Chunks c{command + "\r\n", "LN Rb GPSDO (PRE)  Serial Number : 122301668    Hw version : 1.01.00\r\n",
                  "AQUISITION ................................................\r\n",
                  "Tracking:" + std::to_string(TrackedOf(cycle)) + "        Not Tracking: 2             \r\n",
                  "PRN  El  Az   SS   PRN  El  Az                 \r\n"};
      for (int i = 0; i < TrackedOf(cycle); ++i) c.push_back(Printed(" %2.0f  87 250   23\r\n", 1 + i * 4));
      c.push_back("LAT   N 40:47:13.689             LON   E 29:27:12.366\r\n");
      c.push_back("HGT   147.60 m (MSL)             UTC    7:06:46   2 Sep 2026    \r\n");
      c.push_back("HEALTH MONITOR................................................\r\n");
      // Only "Locked" is in the record; "Holdover" is not evidenced: the word the program assumes.
      c.push_back(std::string("GPS Receiver Status: 3D Fix             GPSDO Status : ") +
                  (state == "LOCK" ? "Locked" : "Holdover") + "\r\n");
      c.push_back("1PPS SOURCE MODE  : GPS                 1PPS SOURCE STATE  : GPS\r\n");
      c.push_back("scpi > ");
      return c;
    }
    return refused;
  }
};

// A full disk: every file of the process refuses to grow (writes fail as on a full disk, and the
// program cuts the file back), for the data files and both logs alike. Undone when it goes out of
// scope, whatever the test's outcome.
class TFullDisk {
 public:
  TFullDisk() { getrlimit(RLIMIT_FSIZE, &m_free); }
  ~TFullDisk() { Set(false); }
  void Set(bool full) {
    if (full == m_full) return;
    m_full = full;
    rlimit limit = m_free;
    if (full) {
      m_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
      limit.rlim_cur = 0;
    }
    setrlimit(RLIMIT_FSIZE, &limit);
    if (!full) std::signal(SIGXFSZ, m_handler);
  }
  bool Full() const { return m_full; }

 private:
  rlimit m_free{};
  bool m_full = false;
  void (*m_handler)(int) = SIG_DFL;
};

long FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<long>(size);
}

// The bytes a cycle added to a log, as lines; false when they do not end in a whole line.
bool NewLines(const std::string& path, long from, std::vector<std::string>& lines) {
  lines.clear();
  const std::string bytes = test::ReadFileBytes(path);
  if (static_cast<long>(bytes.size()) <= from) return true;
  const std::string added = bytes.substr(static_cast<std::size_t>(from));
  if (added.size() < 2 || added.substr(added.size() - 2) != "\r\n") return false;
  std::size_t start = 0;
  while (start < added.size()) {
    const std::size_t end = added.find("\r\n", start);
    lines.push_back(added.substr(start, end - start));
    start = end + 2;
  }
  return true;
}

// Virtual time in whole microseconds from the clock's start, which lies two seconds before the first
// slot so that the first identification is over by then.
constexpr std::int64_t kUsPerMs = 1000;
constexpr std::int64_t kUsPerSecond = 1000 * kUsPerMs;
constexpr std::int64_t kSlotUs = 10 * kUsPerSecond;
constexpr std::int64_t kLeadUs = 2 * kUsPerSecond;

// The cycle a stamp belongs to: the slot it lies in (a cycle that starts late, after a longer one,
// still starts within its slot's first second).
long CycleOfTime(base::TDateTime time) {
  return static_cast<long>(std::floor((time - kStart) / (10 * kSecond) + 1e-6));
}

// The whole run: the session on the scripted receiver, the lock-step clock, the faults and what
// has to be found in the files. The test's thread is the session's owner and ticks it whenever
// the polling thread's sleep reaches a tick; the polling thread decides each cycle's faults when
// the cycle sends its first command, so they hold from the cycle's start to its end, however long
// it runs.
class TSoakRun {
 public:
  explicit TSoakRun(int days)
      : m_cycles(static_cast<long>(days) * kCyclesPerDay),
        m_clock(kStart - kLeadUs / static_cast<double>(test::TLockstepClock::kUsPerDay), 100 * kUsPerMs),
        m_faultOf(static_cast<std::size_t>(m_cycles), kNone),
        m_unitOf(static_cast<std::size_t>(m_cycles), kZ3801A),
        m_mustWrite(static_cast<std::size_t>(m_cycles), 0),
        m_mustNotWrite(m_mustWrite),
        m_complete(m_mustWrite),
        m_errorAnswered(m_mustWrite),
        m_stateShown(m_mustWrite),
        m_handled(m_mustWrite) {
    m_port.SetResponder([this](const std::string& command) { return m_receiver.Answer(command); });
    m_port.SetOnSend([this](const std::string&) { OnSend(); });
  }

  ~TSoakRun() { StopSession(); }

  void Run();
  void CheckFiles();
  void PrintFigures() const;
  std::size_t PointsAtEnd() const { return m_pointsEnd; }
  long KibAfterDay1() const { return m_kibDay1; }
  long KibAtEnd() const { return m_kibEnd; }

 private:
  // The polling thread, about to send: the first command of a new cycle sets the cycle up.
  void OnSend();
  void SetUpCycle(long n);
  // The owner's side of one tick, with the checks of what it wrote.
  void TickAndCheck();
  void OnSample(const TTickResult& tick);
  void EndCycle(long n);
  void StartSession();
  void StopSession();
  void Restart();
  void EndOfDay(long day);
  bool HealthSays(const std::string& text) const {
    return m_live->View().Health().details.find(text) != std::string::npos;
  }

  const long m_cycles;
  test::TTempDir m_dir;
  TFullDisk m_disk;
  test::TLockstepClock m_clock;
  test::TScriptedPort m_port;
  TReceiver m_receiver;
  std::unique_ptr<TSession> m_session;
  // The session the polling thread may look at; set only while no polling thread runs.
  TSession* m_live = nullptr;
  // Set before a session is stopped: the polling thread then sets nothing up.
  bool m_stopping = false;
  std::mt19937 m_random{20261216};
  std::uniform_int_distribution<int> m_percent{0, 999};

  // Written by the polling thread in OnSend, read by the test's thread while the polling thread is
  // parked (the clock's lock orders the two).
  long m_lastSetUp = -1;
  // Cycles set up and not yet ended, oldest first; only the last may still be running.
  std::vector<long> m_open;
  // What the unit said in each open cycle: its state word and its error queue's answer (the next
  // cycle may change them before an earlier one is checked).
  std::map<long, std::pair<std::string, std::string>> m_saidIn;
  long m_stallCycle = -1;
  bool m_loopRunning = false;  // the polling thread has begun its slot loop since the start
  long m_pendingKill = -1;
  int m_killAfterTicks = 0;
  int m_busyTicks = 0;
  bool m_lastCycleClean = false;
  long m_diskFullUntil = -1;

  std::vector<TFault> m_faultOf;
  std::vector<char> m_unitOf, m_mustWrite, m_mustNotWrite, m_complete, m_errorAnswered, m_stateShown, m_handled;
  std::vector<std::pair<TAlarmKind, std::string>> m_alarmLines;

  // Figures.
  std::map<int, long> m_faults;
  long m_switchesTo[kUnitCount] = {}, m_cyclesOf[kUnitCount] = {}, m_linesOf[kUnitCount] = {};
  long m_cyclesRun = 0, m_identifyOnlyCycles = 0, m_mustWriteCount = 0, m_lines = 0, m_restarts = 0;
  long m_ticks = 0, m_jumps = 0, m_samples = 0, m_stalls = 0;
  long m_statusLinesWritten = 0, m_errorLinesWritten = 0, m_alarmLinesWritten = 0;
  long m_statusLinesLost = 0, m_errorLinesLost = 0, m_dataLinesLost = 0;
  long m_kibDay1 = 0, m_kibEnd = 0;
  std::size_t m_pointsDay1 = 0, m_pointsEnd = 0;
  std::size_t m_statusLogLines = 0, m_errorLogLines = 0;
  std::string m_dayFigures;
  std::string m_statusPath, m_errorPath;
};

void TSoakRun::StartSession() {
  TSessionOptions options;
  options.Folder = m_dir.Path();
  options.IniPath = m_dir.File("kavrel.ini");
  options.Clock = &m_clock;
  options.Line = &m_port;
  m_session = std::make_unique<TSession>(options);
  TSessionHooks hooks;
  hooks.Alarm = [this](const TAlarm& alarm) { m_alarmLines.push_back({alarm.kind, alarm.message}); };
  m_session->SetHooks(hooks);
  m_statusPath = m_session->StatusLogView().Path();
  m_errorPath = m_session->ErrorLogView().Path();
  m_live = m_session.get();
  m_stopping = false;
  m_loopRunning = false;
  m_session->Start();
}

void TSoakRun::StopSession() {
  if (!m_session) return;
  m_stopping = true;
  // The polling thread may be parked at a tick: free it, so that it sees the stop within a poll.
  // Until it does, it finds the line gone: whatever it tries ends at once and takes nothing from the
  // receiver, so every run leaves the same bytes on the line for the next start.
  m_port.SetReopenWorks(false);
  m_port.SetDisconnected(true);
  m_clock.SetFree(true);
  m_session.reset();
  m_live = nullptr;
  m_clock.SetFree(false);
  m_port.SetDisconnected(false);
  m_port.SetReopenWorks(true);
}

// Killed in the middle of a cycle and started again: the files are opened anew, the history is
// read again and the unit identified again. The cycle that was running records nothing.
void TSoakRun::Restart() {
  ++m_restarts;
  // The cycles before the killed one are over.
  for (std::size_t i = 0; i + 1 < m_open.size(); ++i) EndCycle(m_open[i]);
  if (!m_open.empty()) m_saidIn.erase(m_open.back());
  m_open.clear();
  m_pendingKill = -1;
  StopSession();
  // The new polling thread's first sleep brings the next tick.
  m_clock.ScheduleTick(100 * kUsPerMs);
  StartSession();
}

void TSoakRun::OnSend() {
  if (m_stopping) return;
  const link::THandOff& handOff = core::TSessionProbe::HandOff(*m_live);
  // The first identification of a start runs outside any cycle.
  if (!handOff.CycleBusy.load()) return;
  m_loopRunning = true;
  const long n = CycleOfTime(handOff.SampleTime.load());
  // A cycle run again after a restart in its slot's first second keeps what its slot had.
  if (n == m_lastSetUp || n < 0 || n >= m_cycles) return;
  m_lastSetUp = n;
  SetUpCycle(n);
}

void TSoakRun::SetUpCycle(long n) {
  ++m_cyclesRun;
  m_open.push_back(n);
  m_busyTicks = 0;
  // The previous cycle's faults end with it, the full disk after its hour.
  m_port.SetNoPrompt(false);
  m_port.SetDisconnected(false);
  m_port.SetReopenWorks(true);
  if (m_diskFullUntil >= 0 && n > m_diskFullUntil) {
    m_disk.Set(false);
    m_diskFullUntil = -1;
  }
  TReceiver& receiver = m_receiver;
  receiver.cycle = n;
  receiver.time = kStart + n * 10 * kSecond;
  TFault fault = kNone;
  const int roll = m_percent(m_random);
  if (n > 0 && roll < 60) fault = static_cast<TFault>(1 + roll % (kFaultCount - 1));
  // A full disk about twice a day, never two at once.
  if (fault == kDiskFull && (m_diskFullUntil >= 0 || m_percent(m_random) >= 125)) fault = kNone;
  m_faults[fault]++;
  m_faultOf[n] = fault;
  receiver.fault = fault;
  m_port.SetNoPrompt(fault == kNoPrompt);
  if (fault == kGarbage) m_port.Queue({std::string("\x01\xfe#\x7f@!\r\n", 8), "\xff\xff"});
  if (fault == kDisconnect) {
    // The cable is pulled as the cycle begins and put back after it.
    m_port.SetReopenWorks(false);
    m_port.SetDisconnected(true);
  }
  if (fault == kFamilyChange) {
    receiver.unit = static_cast<TUnit>((receiver.unit + 1 + m_percent(m_random) % (kUnitCount - 1)) % kUnitCount);
    ++m_switchesTo[receiver.unit];
  }
  if (fault == kDiskFull) {
    m_diskFullUntil = n + 360;
    m_disk.Set(true);
  }
  if (fault == kOwnerStall) m_stallCycle = n;
  if (fault == kRestart) {
    m_pendingKill = n;
    m_killAfterTicks = 1 + m_percent(m_random) % 15;
  }
  m_unitOf[n] = static_cast<char>(receiver.unit);
  ++m_cyclesOf[receiver.unit];
  // The state and the error queue change only in cycles without a fault, so every change is seen.
  if (fault == kNone && roll > 995) receiver.state = receiver.state == "LOCK" ? "HOLD" : "LOCK";
  if (fault == kNone && roll >= 990 && roll < 993) receiver.error = "-" + std::to_string(100 + n % 50) + ",\"Err\"";
  if (fault == kNone && roll >= 993 && roll < 995) receiver.error = "+0,\"No error\"";
  m_saidIn[n] = {receiver.state, receiver.error};

  // A unit that did not say who it is (silence, a lost device) is only asked "*IDN?" in its next
  // cycle: that cycle records nothing. A cycle runs the table of the unit known when it began, so
  // the cycle that meets another unit asks it the old unit's questions.
  const link::TCycleTable& table = *link::TComThreadProbe::RunningTable(*core::TSessionProbe::PollingThread(*m_live));
  const bool identifyOnly = &table == &link::CycleTable(link::TDeviceFamily::dfUndefined);
  if (identifyOnly) ++m_identifyOnlyCycles;
  const bool ownTable = &table == &link::CycleTable(FamilyOf(receiver.unit));
  const bool tableAsksErrors = std::any_of(table.begin(), table.end(), [](const link::TCycleStep& step) {
    return step.kind == link::TCycleStep::TKind::Value && step.quantity == link::TQuantity::Errors;
  });

  // A clean cycle of a unit whose forms are known records a whole sample; a UCCM-P has learnt its
  // forms (the absolute EFC and the screen's PPS TI refused) after one such cycle.
  // A cycle whose owner stalls until the next one has begun may lose its sample: the next cycle's
  // answers replace its own before they are taken. The next cycle must keep its own.
  const bool clean = fault == kNone && !identifyOnly && ownTable;
  const bool complete = clean && (receiver.unit != kUccmp || m_lastCycleClean);
  m_lastCycleClean = clean;
  m_complete[n] = complete;
  if (complete && !m_disk.Full()) {
    m_mustWrite[n] = 1;
    ++m_mustWriteCount;
  }
  if (fault == kSilence || fault == kNoConvert || fault == kDisconnect || m_disk.Full()) m_mustNotWrite[n] = 1;
  // The UCCM-P's screen has a state word only while locked.
  m_stateShown[n] = clean && (receiver.unit != kUccmp || receiver.state == "LOCK");
  // Every unit but the Jackson Labs one answers the error query, when its cycle asks it.
  m_errorAnswered[n] =
      fault != kSilence && fault != kDisconnect && !identifyOnly && tableAsksErrors && receiver.unit != kJackson;
}

void TSoakRun::Run() {
  StartSession();
  const std::int64_t endUs = kLeadUs + m_cycles * kSlotUs;
  std::int64_t nextDayUs = kLeadUs + kCyclesPerDay * kSlotUs;
  std::uniform_int_distribution<int> tickMs(90, 110);
  std::uniform_int_distribution<int> leadMs(10, 300);
  while (true) {
    ASSERT_TRUE(m_clock.AwaitTick()) << "the polling thread stopped sleeping";
    const std::int64_t now = m_clock.NowUs();
    if (now >= nextDayUs) {
      EndOfDay((now - kLeadUs) / (kCyclesPerDay * kSlotUs));
      nextDayUs += kCyclesPerDay * kSlotUs;
    }
    if (now >= endUs) break;
    ++m_ticks;
    TickAndCheck();
    if (::testing::Test::HasFatalFailure()) return;
    const link::THandOff& handOff = core::TSessionProbe::HandOff(*m_live);
    const bool busy = handOff.CycleBusy.load();
    const bool screenPending = handOff.StatusReady.load();
    const long running = busy && !m_open.empty() ? m_open.back() : -1;
    if (running >= 0) ++m_busyTicks;
    // A cycle is over once the thread has left it and its screen was taken.
    if (!screenPending) {
      const std::size_t over = m_open.size() - (running >= 0 ? 1 : 0);
      for (std::size_t i = 0; i < over; ++i) EndCycle(m_open[i]);
      m_open.erase(m_open.begin(), m_open.begin() + static_cast<std::ptrdiff_t>(over));
    }
    if (m_pendingKill >= 0 && (running != m_pendingKill || m_busyTicks >= m_killAfterTicks)) {
      Restart();
      continue;
    }
    const std::int64_t boundary = kLeadUs + ((now - kLeadUs) / kSlotUs + 1) * kSlotUs;
    // The owner is busy elsewhere (a long redraw, a dialog) from the middle of a cycle until after
    // the next one has begun: that one's answers come while this one's screen still waits.
    if (running >= 0 && running == m_stallCycle) {
      m_stallCycle = -1;
      ++m_stalls;
      m_clock.Resume(boundary - now + std::uniform_int_distribution<int>(50, 600)(m_random) * kUsPerMs);
      continue;
    }
    // Nothing happens between a cycle's end and the next slot but the idle loop's polls: the time
    // jumps to shortly before the slot, as if one of those polls had slept long.
    if (m_loopRunning && m_open.empty() && !busy && !screenPending) {
      const std::int64_t target = boundary - leadMs(m_random) * kUsPerMs;
      if (target > now + 100 * kUsPerMs) {
        m_clock.JumpTo(target);
        ++m_jumps;
      }
    }
    m_clock.Resume(tickMs(m_random) * kUsPerMs);
  }
  m_pointsEnd = m_live->View().Series().Efc.Count();
  StopSession();
}

void TSoakRun::TickAndCheck() {
  TSession& session = *m_live;
  const std::int64_t now = m_clock.NowUs();
  const long statusSize = FileSize(m_statusPath), errorSize = FileSize(m_errorPath);
  const record::TReceiverState stateBefore = core::TSessionProbe::StatusLogFile(session).LastReceiverState();
  const std::string errorBefore = core::TSessionProbe::ErrorLogFile(session).LastErrorText();
  m_alarmLines.clear();
  const TTickResult tick = session.Tick(base::DecodeDateTime(m_clock.TimeOf(now)).second);
  const record::TReceiverState stateAfter = core::TSessionProbe::StatusLogFile(session).LastReceiverState();
  const std::string errorAfter = core::TSessionProbe::ErrorLogFile(session).LastErrorText();
  const bool diskFull = m_disk.Full();
  const std::string stamp = base::FormatStamp(core::TSessionProbe::HandOff(session).SampleTime.load()) + ": ";
  // A state word's lines (and its alarms) carry the slot time of the cycle that answered it: the
  // handled screen's when the word came with that screen's cycle (read off the screen, or the
  // cycle taken whole), else the running cycle's, which SampleTime holds while it runs.
  const std::string stateStamp =
      tick.SampleHandled && !tick.State.empty() ? base::FormatStamp(tick.SampleTime) + ": " : stamp;

  // Status log: the lines of a state change, then the alarms the tick raised, each whole; none
  // while the disk is full.
  std::vector<std::string> expected;
  if (stateAfter != stateBefore) {
    const std::string word = record::ReceiverStateWord(stateAfter);
    if (stateBefore == record::TReceiverState::Undefined) {
      expected.push_back(stateStamp + "The last Smartclock Status is undefined");
      expected.push_back(stateStamp + "Starting with status " + word);
    } else {
      expected.push_back(stateStamp + "The Smartclock Status has changed to " + word);
    }
  }
  for (const auto& [kind, alarm] : m_alarmLines)
    expected.push_back((kind == TAlarmKind::NoCompleteSample ? stamp : stateStamp) + alarm);
  std::vector<std::string> added;
  ASSERT_TRUE(NewLines(m_statusPath, statusSize, added)) << "a broken status log line at " << stamp;
  if (diskFull) {
    EXPECT_TRUE(added.empty()) << stamp << (added.empty() ? "" : added.front());
    m_statusLinesLost += static_cast<long>(expected.size());
    if (!expected.empty()) {
      EXPECT_TRUE(HealthSays("Status log not written: " + m_statusPath)) << stamp;
    }
  } else {
    EXPECT_EQ(added, expected) << stamp;
    m_statusLinesWritten += static_cast<long>(added.size());
    m_alarmLinesWritten += static_cast<long>(m_alarmLines.size());
    if (!expected.empty()) {
      EXPECT_FALSE(HealthSays("Status log not written")) << stamp;
    }
  }

  // Error log: one whole line per new answer (and for the first after a start).
  ASSERT_TRUE(NewLines(m_errorPath, errorSize, added)) << "a broken error log line at " << stamp;
  if (errorAfter == errorBefore || diskFull) {
    EXPECT_TRUE(added.empty()) << stamp << (added.empty() ? "" : added.front());
    if (errorAfter != errorBefore) {
      ++m_errorLinesLost;
      EXPECT_TRUE(HealthSays("Error log not written: " + m_errorPath)) << stamp;
    }
  } else {
    ASSERT_EQ(added.size(), 1u) << stamp;
    EXPECT_EQ(added[0], stamp + errorAfter);
    ++m_errorLinesWritten;
    EXPECT_FALSE(HealthSays("Error log not written")) << stamp;
  }

  if (tick.SampleHandled) OnSample(tick);
}

void TSoakRun::OnSample(const TTickResult& tick) {
  ++m_samples;
  const bool diskFull = m_disk.Full();
  // The stamp of the screen the tick has just taken (the polling thread is parked meanwhile).
  const long n = CycleOfTime(core::TSessionProbe::HandOff(*m_live).StatusSampleTime.load());
  ASSERT_GE(n, 0);
  ASSERT_LT(n, m_cycles);
  m_handled[n]++;
  if (m_complete[n]) {
    EXPECT_TRUE(tick.Sample.Complete) << "cycle " << n << " " << kUnitNames[static_cast<int>(m_unitOf[n])];
    EXPECT_EQ(tick.Sample.DataLineWritten, !diskFull) << "cycle " << n;
    // A sample that could not be written is on the link health until a line goes in again.
    EXPECT_EQ(HealthSays("Data file not written: "), diskFull) << "cycle " << n;
  }
  if (tick.Sample.Complete && diskFull) ++m_dataLinesLost;
}

void TSoakRun::EndCycle(long n) {
  const TUnit unit = static_cast<TUnit>(m_unitOf[n]);
  if (m_complete[n] && m_pendingKill != n) {
    EXPECT_EQ(m_handled[n], 1) << "valid cycle " << n << " (" << kUnitNames[unit] << ") handled no sample";
  }
  const auto [state, error] = m_saidIn[n];
  m_saidIn.erase(n);
  if (m_stateShown[n]) {
    EXPECT_EQ(record::ReceiverStateWord(core::TSessionProbe::StatusLogFile(*m_live).LastReceiverState()), state)
        << "cycle " << n << " " << kUnitNames[unit];
  }
  // A cycle whose owner stalled until the next one had begun, and whose screen the next one's capture
  // then withdrew, ends after the next cycle's error answer may have been logged.
  const bool overtaken = m_faultOf[n] == kOwnerStall && m_handled[n] == 0;
  if (m_errorAnswered[n] && !overtaken) {
    EXPECT_EQ(core::TSessionProbe::ErrorLogFile(*m_live).LastErrorText(), error)
        << "cycle " << n << " " << kUnitNames[unit] << " (" << kFaultNames[m_faultOf[n]] << ", " << m_handled[n]
        << " samples)";
  }
  m_port.ClearSent();
}

void TSoakRun::EndOfDay(long day) {
  // The charts hold the span before the latest sample and no more (trimmed as each sample comes).
  const auto& efc = m_live->View().Series().Efc;
  const base::TDateTime last = m_live->View().LastSampleTime();
  ASSERT_FALSE(efc.Empty());
  EXPECT_GE(efc.First().x, last - 1.0) << "day " << day;
  EXPECT_LE(efc.First().x, last - 1.0 + 3600 * kSecond) << "day " << day;
  if (day == 1) {
    m_kibDay1 = ResidentKiB();
    m_pointsDay1 = efc.Count();
  }
  m_kibEnd = ResidentKiB();
  // Printed at the end: while the disk is "full" the test's own output to a file would be lost too.
  char figures[160];
  std::snprintf(figures, sizeof figures, "soak day %ld: rss %ld KiB, EFC points %zu, %ld ticks so far\n", day, m_kibEnd,
                efc.Count(), m_ticks);
  m_dayFigures += figures;
}

// Every line of every weekly file: whole, in order, one per cycle, carrying its cycle's values as
// its unit gave them; the logs hold exactly the lines seen going in.
void TSoakRun::CheckFiles() {
  m_disk.Set(false);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
    if (entry.path().filename().string().rfind("KavrelData", 0) == 0) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::vector<int> written(static_cast<std::size_t>(m_cycles), 0);
  double previousTime = 0;
  for (const std::string& file : files) {
    const std::string bytes = test::ReadFileBytes(file);
    ASSERT_TRUE(bytes.empty() || bytes.substr(bytes.size() - 2) == "\r\n") << file;
    record::ForEachLine(file, [&](const std::string& raw) {
      ++m_lines;
      const std::string line = raw.substr(0, raw.size() - (raw.empty() || raw.back() != '\r' ? 0 : 1));
      record::TDataLine parsed;
      ASSERT_TRUE(record::ParseDataLine(line, parsed)) << line;
      const long n = CycleOfTime(parsed.Time);
      ASSERT_GE(n, 0) << line;
      ASSERT_LT(n, m_cycles) << line;
      EXPECT_GT(parsed.Time, previousTime) << line;
      previousTime = parsed.Time;
      const TUnit unit = static_cast<TUnit>(m_unitOf[n]);
      EXPECT_EQ(line, ExpectedLine(unit, n, parsed.Time)) << "cycle " << n << " " << kUnitNames[unit];
      ++written[n];
      ++m_linesOf[unit];
    });
  }
  for (long n = 0; n < m_cycles; ++n) {
    EXPECT_LE(written[n], 1) << "cycle " << n << " (" << kFaultNames[m_faultOf[n]] << ") wrote more than one line";
    if (m_mustWrite[n]) {
      EXPECT_EQ(written[n], 1) << "valid cycle " << n << " (" << kUnitNames[static_cast<int>(m_unitOf[n])]
                               << ") has no line";
    }
    if (m_mustNotWrite[n]) {
      EXPECT_EQ(written[n], 0) << "cycle " << n << " (" << kFaultNames[m_faultOf[n]] << ") wrote a line";
    }
  }
  m_statusLogLines = record::ReadLogLines(m_statusPath).size();
  m_errorLogLines = record::ReadLogLines(m_errorPath).size();
  EXPECT_EQ(static_cast<long>(m_statusLogLines), m_statusLinesWritten);
  EXPECT_EQ(static_cast<long>(m_errorLogLines), m_errorLinesWritten);
}

void TSoakRun::PrintFigures() const {
  std::fputs(m_dayFigures.c_str(), stdout);
  std::printf(
      "soak: %ld simulated days, %ld slots, %ld cycles run, %ld samples handled, %ld lines written (%ld cycles "
      "had to write)\n",
      m_cycles / kCyclesPerDay, m_cycles, m_cyclesRun, m_samples, m_lines, m_mustWriteCount);
  std::printf("soak: %ld ticks, %ld idle stretches jumped, %ld restarts, %ld owner stalls\n", m_ticks, m_jumps,
              m_restarts, m_stalls);
  for (int f = 1; f < kFaultCount; ++f)
    std::printf("soak faults: %-24s %ld\n", kFaultNames[f], m_faults.count(f) ? m_faults.at(f) : 0);
  for (int u = 0; u < kUnitCount; ++u)
    std::printf("soak unit %-20s switched to %4ld times, %6ld cycles, %6ld lines\n", kUnitNames[u], m_switchesTo[u],
                m_cyclesOf[u], m_linesOf[u]);
  std::printf("soak: %ld slots passed over by cycles that ran long\n", m_cycles - m_cyclesRun);
  std::printf("soak: %ld cycles only identified the unit after it had gone unknown\n", m_identifyOnlyCycles);
  std::printf("soak: status log %zu lines (%ld of them alarms), error log %zu lines\n", m_statusLogLines,
              m_alarmLinesWritten, m_errorLogLines);
  std::printf("soak: lost on the full disk: %ld data lines, %ld status log lines, %ld error log lines\n",
              m_dataLinesLost, m_statusLinesLost, m_errorLinesLost);
  std::printf("soak memory: rss %ld KiB after day 1, %ld KiB at the end; EFC points %zu after day 1, %zu at the end\n",
              m_kibDay1, m_kibEnd, m_pointsDay1, m_pointsEnd);
  std::fflush(stdout);
}

TEST(Soak, AWeekOfFaultsRecordsEveryValidCycleOnceWithItsOwnValues) {
  const int days = SoakDays();
  TSoakRun run(days);
  run.Run();
  if (::testing::Test::HasFatalFailure()) return;
  run.CheckFiles();
  run.PrintFigures();
  if (days > 1) {
    // Flat after the first day: the series hold one day (a point and at most one null point per
    // cycle), so nothing may keep growing.
    EXPECT_LE(run.PointsAtEnd(), 2u * kCyclesPerDay);
    EXPECT_LE(run.KibAtEnd(), run.KibAfterDay1() + 4096);
  }
}

}  // namespace
}  // namespace kavrel::core
