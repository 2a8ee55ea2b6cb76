// A week of operation in virtual time: the polling thread's cycle, the hand-off, the timer's
// dispatch, the sample pipeline and both logs against a scripted receiver, with faults drawn from a
// fixed seed. Every cycle answers with values of its own (the EFC is the cycle's number, or tells
// it), so a line carrying an earlier cycle's value, a duplicated line or a lost one is found by
// reading the files. The unit on the line changes now and then between four real kinds, each
// answering in its own dialect as its captures show; a full disk makes every file refuse to grow
// for an hour, the logs included, and each cycle's log lines are checked as they go in.
//
// The span simulated is KAVREL_SOAK_DAYS days (default 7; 1 in sanitizer builds, where the week
// takes too long for the test command). Figures go to stdout.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/DataFile.h"
#include "core/ErrorLog.h"
#include "core/MainDispatch.h"
#include "core/StatusLog.h"
#include "core/TempDir.h"
#include "link/ComThread.h"
#include "support/Captures.h"
#include "support/ScriptedPort.h"
#include "support/VirtualClock.h"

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

// The running program as composed today: the polling thread's cycle on the port, the hand-off, the
// timer's dispatch with the monitor and the sample pipeline, and the two logs the timer's hooks
// feed. Built anew for a restart; the clock, the port and the folder outlive it.
struct Program {
  link::THandOff handOff;
  link::TComThread thread;
  TMonitor monitor;
  TSamplePipeline pipeline;
  TMainDispatch dispatch{handOff, monitor, pipeline};
  StatusLog statusLog;
  ErrorLog errorLog;
  TTimerHooks hooks;
  int second = 0;

  Program(test::VirtualClock& clock, link::SerialPort& port, const std::string& folder)
      : handOff(clock), thread(port, handOff, clock), statusLog(folder), errorLog(folder) {
    pipeline.DataFolder = folder;
    pipeline.SpanMinutes = 1440;
    // As the main window's hooks: each log's write result goes to the link health.
    hooks.HandleError = [this](const std::string& text) {
      errorLog.HandleError(handOff.SampleTime.load(), text);
      ReportWrite(handOff, link::TWriteTarget::ErrorLog, errorLog.FilePath(), errorLog.LastWriteError());
    };
    hooks.HandleReceiverState = [this](const std::string& text) {
      statusLog.HandleReceiverState(handOff.SampleTime.load(), text);
      ReportWrite(handOff, link::TWriteTarget::StatusLog, statusLog.FilePath(), statusLog.LastWriteError());
    };
  }

  // Start-up: the logs and the charts reloaded from the files, then the first identification.
  void Start(test::VirtualClock& clock) {
    statusLog.LoadStatusLog();
    errorLog.LoadErrorLog();
    TLoadOptions options;
    options.Folder = pipeline.DataFolder;
    options.SpanMinutes = pipeline.SpanMinutes;
    options.Clock = &clock;
    pipeline.ReloadHistory(options);
    thread.Identify();
  }

  // One slot: the cycle as the thread runs it at the slot's start, then the timer's ticks.
  TTickResult Slot(test::VirtualClock& clock, base::TDateTime slotTime) {
    clock.Set(slotTime);
    handOff.SampleTime = slotTime;
    thread.RunCycle();
    // The Debug window takes the trace list on each of its ticks.
    handOff.DrainTraceLines([](const std::string&) {});
    TTickResult result;
    for (int i = 0; i < 3; ++i) {
      second = (second + 1) % 60;
      const TTickResult t = dispatch.Timer1Timer(second, hooks);
      if (t.SampleHandled) result = t;
    }
    return result;
  }
};

enum Fault {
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
                                              "killed and restarted"};

// The units the line may carry. A family change puts another one on the line between two cycles.
enum Unit { kZ3801A, kZ3805A, kUccmp, kJackson, kUnitCount };
const char* const kUnitNames[kUnitCount] = {"HP Z3801A", "Symmetricom Z3805A", "Trimble UCCM-P", "Jackson Labs LN Rb"};
// z3801a_hp_idn-and-gps-ident_tautrack.txt, z3805a_symmetricom_session_catalogue.txt,
// uccm-p_trimble_session-hexdump_locked.txt, jackson-labs_ln-rb-gpsdo_real-outputs.txt.
const char* const kIdentities[kUnitCount] = {
    "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A", "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A",
    "TRIMBLE,57964-80,40896646,V2.0.1.6-01", "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17"};
link::TDeviceFamily FamilyOf(Unit unit) {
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
const char* TiFormat(Unit unit) {
  return unit == kUccmp ? "%.6E" : unit == kJackson ? "%.3E" : "%+.4E";
}
std::string TiText(Unit unit, long n) {
  return Printed(TiFormat(unit), TiSeconds(n));
}
double PpsTiOf(Unit unit, long n) {
  return std::strtod(TiText(unit, n).c_str(), nullptr);
}
// The UCCM-P answers its EFC in percent of the range ("19.71"); the others the cycle's number
// ("+809357"; "-82.000000" in the Jackson Labs DIAG? block).
std::string EfcText(Unit unit, long n) {
  if (unit == kUccmp) return Printed("%.2f", static_cast<double>(n % 10000) / 100.0);
  if (unit == kJackson) return std::to_string(n) + ".000000";
  return "+" + std::to_string(n);
}
double EfcOf(Unit unit, long n) {
  return std::strtod(EfcText(unit, n).c_str(), nullptr);
}
std::string HupText(long n) {
  return Printed("%+.4E", (n % 89 + 1) * 1e-7);
}
// The UCCM-P and the Jackson Labs unit have no holdover prediction: their lines carry the mark.
double HupOf(Unit unit, long n) {
  return unit == kUccmp || unit == kJackson ? kHupNoPrediction : std::strtod(HupText(n).c_str(), nullptr);
}
int TrackedOf(long n) {
  return static_cast<int>(n % 9) + 3;
}
std::string ExpectedLine(Unit unit, long n, base::TDateTime time) {
  return FormatDataLine({time, PpsTiOf(unit, n), EfcOf(unit, n), HupOf(unit, n), TrackedOf(n)});
}

// The UCCM-P's 44-byte binary time code as captured after a prompt
// (uccm-p_trimble_session-hexdump_locked.txt); the filter must leave it out of every answer.
std::string UccmpFrame() {
  static const unsigned char kFrame[44] = {0xC5, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x28, 0x1C, 0x52, 0x00,
                                           0x00, 0x20, 0x60, 0xC1, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x57, 0xCE, 0x1E, 0x98, 0x00, 0x12,
                                           0x60, 0x04, 0x45, 0x80, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x5F, 0xCA};
  return std::string(reinterpret_cast<const char*>(kFrame), sizeof kFrame);
}

struct Receiver {
  long cycle = 0;
  Fault fault = kNone;
  Unit unit = kZ3801A;
  std::string state = "LOCK";
  std::string error = "+0,\"No error\"";
  base::TDateTime time = 0;  // the unit's clock (Jackson Labs "PTIM:TIME?")

  using P = test::ScriptedPort;

  test::ScriptedPort::Chunks Answer(const std::string& command) const {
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
    if (command == ":PTIM:GPS:SAT:TRAC:COUN?") return P::Reply(command, "+" + std::to_string(TrackedOf(cycle)));
    if (command == ":PTIM:GPS:SAT:VIS:PRED:COUN?") return P::Reply(command, "+" + std::to_string(TrackedOf(cycle) + 2));
    if (command == ":SYST:ERR?") return P::Reply(command, error);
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
      c.push_back(prompt + UccmpFrame());
      return c;
    }
    return refused;
  }

  std::vector<std::string> UccmpScreen() const {
    const int tracked = TrackedOf(cycle);
    // In holdover the GPS reference line is lost as on the cold-start screen
    // (uccm-p_trimble_syst-stat_no-antenna-warmup.txt); the status word then gives no state.
    const bool locked = state == "LOCK";
    std::vector<std::string> lines{
        "-------------------------------------------------------------------------------",
        "57964-80     serial number  40896646     firmware ver  2.0.1.6-01 LINK    mode ",
        "-------------------------------------------------------------------------------",
        "Reference Status __________________________   Reference Outputs _______________",
        "XX Ref 8KHz 0: [LOS]                                                           ",
        "XX Ref 8KHz 1: [LOS]                          TFOM     2            FFOM      0",
        "XX Ref 8KHz 2: [LOS]                          UCCM A Status[ACTIVE]            ",
        "XX Ref 8KHz 3: [LOS]                                                           ",
        locked ? ">> GPS: [phase:+2.1E-08]" : "XX GPS: [No Ref]",
        "ACQUISITION ...................................................[GPS 1PPS Valid]",
        "Tracking: " + std::to_string(tracked) + " ____   Not Tracking: 4 ________   Time ____________________________",
        "PRN  El  Az  C/N   PRN  El  Az                GPS      01:40:39     11 Sep 2026"};
    for (int i = 0; i < tracked; ++i) lines.push_back(Printed(" %2.0f  60 214   40", 1 + i * 3));
    lines.push_back("ELEV MASK  5 deg");
    lines.push_back("-------------------------------------------------------------------------------");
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
      // Only "Locked" is in the record; "Holdover" is the word the program assumes.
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
class FullDisk {
 public:
  FullDisk() { getrlimit(RLIMIT_FSIZE, &m_free); }
  ~FullDisk() { Set(false); }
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

bool HealthSays(const Program& program, const std::string& text) {
  return program.handOff.Health.View().details.find(text) != std::string::npos;
}

TEST(Soak, AWeekOfFaultsRecordsEveryValidCycleOnceWithItsOwnValues) {
  const int days = SoakDays();
  const long cycles = static_cast<long>(days) * kCyclesPerDay;
  test::TempDir dir;
  FullDisk disk;
  test::VirtualClock clock{kStart - 60 * kSecond};  // the start-up runs before the first slot
  test::ScriptedPort port;
  Receiver receiver;
  port.SetResponder([&](const std::string& command) { return receiver.Answer(command); });

  auto program = std::make_unique<Program>(clock, port, dir.Path());
  program->Start(clock);
  const std::string statusPath = program->statusLog.FilePath();
  const std::string errorPath = program->errorLog.FilePath();

  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> percent(0, 999);
  std::map<int, long> faults;
  long switchesTo[kUnitCount] = {}, cyclesOf[kUnitCount] = {}, linesOf[kUnitCount] = {};
  // Book-keeping of fixed size, so that the test's own memory does not grow with the run.
  std::vector<Fault> faultOf(static_cast<std::size_t>(cycles), kNone);
  std::vector<char> unitOf(static_cast<std::size_t>(cycles), kZ3801A);
  std::vector<char> mustWrite(static_cast<std::size_t>(cycles), 0), mustNotWrite(mustWrite);
  std::vector<int> written(static_cast<std::size_t>(cycles), 0);
  long mustWriteCount = 0;
  long diskFullUntil = -1;
  long statusLinesWritten = static_cast<long>(ReadLogLines(statusPath).size());
  long errorLinesWritten = static_cast<long>(ReadLogLines(errorPath).size());
  long statusLinesLost = 0, errorLinesLost = 0, dataLinesLost = 0;
  long kibDay1 = 0, kibEnd = 0;
  std::size_t pointsDay1 = 0;
  // Whether the last cycle run was a clean one of the unit's own table: a UCCM-P has learnt its
  // forms (the absolute EFC and the screen's PPS TI refused) after one such cycle.
  bool lastCycleClean = false;

  long missedSlots = 0;
  long identifyOnlyCycles = 0;
  for (long n = 0; n < cycles; ++n) {
    const base::TDateTime slot = kStart + n * 10 * kSecond;
    // The full disk is freed after its hour.
    if (diskFullUntil >= 0 && n > diskFullUntil) {
      disk.Set(false);
      diskFullUntil = -1;
    }
    // A cycle that waited out its time-outs (no prompt, a late answer) runs into the next slots;
    // the polling thread starts its next cycle at the first slot after it, as here.
    if (clock.NowUtc() >= slot) {
      ++missedSlots;
      continue;
    }
    receiver.cycle = n;
    receiver.time = slot;
    Fault fault = kNone;
    const int roll = percent(random);
    if (n > 0 && roll < 60) fault = static_cast<Fault>(1 + roll % (kFaultCount - 1));
    // A full disk about twice a day, never two at once.
    if (fault == kDiskFull && (diskFullUntil >= 0 || percent(random) >= 125)) fault = kNone;
    faults[fault]++;
    faultOf[n] = fault;
    receiver.fault = fault;
    port.SetNoPrompt(fault == kNoPrompt);
    if (fault == kGarbage) port.Queue({std::string("\x01\xfe#\x7f@!\r\n", 8), "\xff\xff"});
    if (fault == kDisconnect) {
      port.SetReopenWorks(false);
      port.SetDisconnected(true);
    }
    if (fault == kFamilyChange) {
      receiver.unit = static_cast<Unit>((receiver.unit + 1 + percent(random) % (kUnitCount - 1)) % kUnitCount);
      ++switchesTo[receiver.unit];
    }
    if (fault == kDiskFull) {
      diskFullUntil = n + 360;
      disk.Set(true);
    }
    if (fault == kRestart) {
      program.reset();
      program = std::make_unique<Program>(clock, port, dir.Path());
      program->Start(clock);
    }
    unitOf[n] = static_cast<char>(receiver.unit);
    ++cyclesOf[receiver.unit];
    // The state and the error queue change only in cycles without a fault, so every change is seen.
    if (fault == kNone && roll > 995) receiver.state = receiver.state == "LOCK" ? "HOLD" : "LOCK";
    if (fault == kNone && roll >= 990 && roll < 993) receiver.error = "-" + std::to_string(100 + n % 50) + ",\"Err\"";
    if (fault == kNone && roll >= 993 && roll < 995) receiver.error = "+0,\"No error\"";

    // A unit that did not say who it is (silence, a lost device) is only asked "*IDN?" in its next
    // cycle: that cycle records nothing. A cycle runs the table of the unit the program knew when
    // it began, so the cycle that meets another unit asks it the old unit's questions.
    const link::TDeviceFamily known = program->thread.DeviceFamily();
    const bool identifyOnly = known == link::TDeviceFamily::dfUndefined;
    if (identifyOnly) ++identifyOnlyCycles;
    const link::TCycleTable& table = link::CycleTable(known);
    const bool ownTable = &table == &link::CycleTable(FamilyOf(receiver.unit));
    const bool tableAsksErrors = std::any_of(table.begin(), table.end(), [](const link::TCycleStep& step) {
      return step.kind == link::TCycleStep::Kind::Value && step.quantity == link::TQuantity::Errors;
    });
    const bool diskFull = disk.Full();

    const long statusSize = FileSize(statusPath), errorSize = FileSize(errorPath);
    const TReceiverState stateBefore = program->statusLog.LastReceiverState();
    const std::string errorBefore = program->errorLog.LastErrorText();
    const TTickResult tick = program->Slot(clock, slot);
    const TReceiverState stateAfter = program->statusLog.LastReceiverState();
    const std::string errorAfter = program->errorLog.LastErrorText();
    port.ClearSent();

    // Data: a clean cycle of a unit whose forms are known records a whole sample.
    const bool clean = fault == kNone && !identifyOnly && ownTable;
    const bool complete = clean && (receiver.unit != kUccmp || lastCycleClean);
    lastCycleClean = clean;
    if (complete && !diskFull) {
      mustWrite[n] = 1;
      ++mustWriteCount;
    }
    if (fault == kSilence || fault == kNoConvert || fault == kDisconnect || diskFull) mustNotWrite[n] = 1;
    if (complete) {
      ASSERT_TRUE(tick.SampleHandled) << "cycle " << n;
      EXPECT_TRUE(tick.Sample.Complete) << "cycle " << n << " " << kUnitNames[receiver.unit];
      EXPECT_EQ(tick.Sample.DataLineWritten, !diskFull) << "cycle " << n;
      // A sample that could not be written is on the link health until a line goes in again.
      EXPECT_EQ(HealthSays(*program, "Data file not written: "), diskFull) << "cycle " << n;
    }
    if (tick.SampleHandled && tick.Sample.Complete && diskFull) ++dataLinesLost;

    // Status log: one whole line in the cycle that saw a change, none in a full hour, none without.
    std::vector<std::string> added;
    const std::string stamp = base::FormatStamp(slot) + ": ";
    ASSERT_TRUE(NewLines(statusPath, statusSize, added)) << "cycle " << n << ": a broken status log line";
    if (stateAfter == stateBefore || diskFull) {
      EXPECT_TRUE(added.empty()) << "cycle " << n << ": " << (added.empty() ? "" : added.front());
      if (stateAfter != stateBefore) {
        ++statusLinesLost;
        EXPECT_TRUE(HealthSays(*program, "Status log not written: " + statusPath)) << "cycle " << n;
      }
    } else {
      const std::string word = ReceiverStateWord(stateAfter);
      if (stateBefore == TReceiverState::Undefined) {
        ASSERT_EQ(added.size(), 2u) << "cycle " << n;
        EXPECT_EQ(added[0], stamp + "The last Smartclock Status is undefined");
        EXPECT_EQ(added[1], stamp + "Starting with status " + word);
      } else {
        ASSERT_EQ(added.size(), 1u) << "cycle " << n;
        EXPECT_EQ(added[0], stamp + "The Smartclock Status has changed to " + word);
      }
      statusLinesWritten += static_cast<long>(added.size());
      EXPECT_FALSE(HealthSays(*program, "Status log not written")) << "cycle " << n;
    }
    // A clean cycle shows the unit's state (the UCCM-P's screen has a word only while locked).
    if (clean && (receiver.unit != kUccmp || receiver.state == "LOCK")) {
      EXPECT_EQ(ReceiverStateWord(stateAfter), receiver.state) << "cycle " << n << " " << kUnitNames[receiver.unit];
    }

    // Error log: one whole line per new answer (and for the first after a start), none in a full hour.
    ASSERT_TRUE(NewLines(errorPath, errorSize, added)) << "cycle " << n << ": a broken error log line";
    if (errorAfter == errorBefore || diskFull) {
      EXPECT_TRUE(added.empty()) << "cycle " << n << ": " << (added.empty() ? "" : added.front());
      if (errorAfter != errorBefore) {
        ++errorLinesLost;
        EXPECT_TRUE(HealthSays(*program, "Error log not written: " + errorPath)) << "cycle " << n;
      }
    } else {
      ASSERT_EQ(added.size(), 1u) << "cycle " << n;
      EXPECT_EQ(added[0], stamp + errorAfter);
      ++errorLinesWritten;
      EXPECT_FALSE(HealthSays(*program, "Error log not written")) << "cycle " << n;
    }
    // Every unit but the Jackson Labs one answers the error query, when its cycle asks it.
    const bool errorAnswered =
        fault != kSilence && fault != kDisconnect && !identifyOnly && tableAsksErrors && receiver.unit != kJackson;
    if (errorAnswered) {
      EXPECT_EQ(errorAfter, receiver.error) << "cycle " << n << " " << kUnitNames[receiver.unit];
    }

    // Faults end with their cycle, the full disk after its hour.
    if (fault == kDisconnect) {
      port.SetDisconnected(false);
      port.SetReopenWorks(true);
    }

    if ((n + 1) % kCyclesPerDay == 0) {
      // The charts hold the span and no more.
      const auto& efc = program->pipeline.Series.Efc;
      const base::TDateTime now = clock.NowUtc();
      ASSERT_FALSE(efc.Empty());
      EXPECT_GE(efc.First().x, now - 1.0 - 10 * kSecond) << "day " << (n + 1) / kCyclesPerDay;
      EXPECT_LE(efc.First().x, now - 1.0 + 3600 * kSecond) << "day " << (n + 1) / kCyclesPerDay;
      if ((n + 1) / kCyclesPerDay == 1) {
        kibDay1 = ResidentKiB();
        pointsDay1 = efc.Count();
      }
      kibEnd = ResidentKiB();
      std::printf("soak day %ld: rss %ld KiB, EFC points %zu\n", (n + 1) / kCyclesPerDay, kibEnd, efc.Count());
    }
  }
  disk.Set(false);

  // Every line of every weekly file: whole, in order, one per cycle, carrying its cycle's values
  // as its unit gave them.
  long lines = 0;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().filename().string().rfind("KavrelData", 0) == 0) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  double previousTime = 0;
  for (const std::string& file : files) {
    const std::string bytes = test::ReadFileBytes(file);
    ASSERT_TRUE(bytes.empty() || bytes.substr(bytes.size() - 2) == "\r\n") << file;
    ForEachLine(file, [&](const std::string& raw) {
      ++lines;
      const std::string line = raw.substr(0, raw.size() - (raw.empty() || raw.back() != '\r' ? 0 : 1));
      TDataLine parsed;
      ASSERT_TRUE(ParseDataLine(line, parsed)) << line;
      // The cycle is the slot the time stamp lies in.
      const long n = static_cast<long>(std::floor((parsed.Time - kStart) / (10 * kSecond) + 1e-6));
      ASSERT_GE(n, 0) << line;
      ASSERT_LT(n, cycles) << line;
      EXPECT_GT(parsed.Time, previousTime) << line;
      previousTime = parsed.Time;
      const Unit unit = static_cast<Unit>(unitOf[n]);
      EXPECT_EQ(line, ExpectedLine(unit, n, parsed.Time)) << "cycle " << n << " " << kUnitNames[unit];
      ++written[n];
      ++linesOf[unit];
    });
  }
  for (long n = 0; n < cycles; ++n) {
    EXPECT_LE(written[n], 1) << "cycle " << n << " wrote more than one line";
    if (mustWrite[n]) {
      EXPECT_EQ(written[n], 1) << "valid cycle " << n << " (" << kUnitNames[static_cast<int>(unitOf[n])]
                               << ") has no line";
    }
    if (mustNotWrite[n]) {
      EXPECT_EQ(written[n], 0) << "cycle " << n << " (" << kFaultNames[faultOf[n]] << ") wrote a line";
    }
  }

  // The logs hold exactly the lines seen going in, nothing else.
  const auto statusLines = ReadLogLines(statusPath);
  const auto errorLines = ReadLogLines(errorPath);
  EXPECT_EQ(static_cast<long>(statusLines.size()), statusLinesWritten);
  EXPECT_EQ(static_cast<long>(errorLines.size()), errorLinesWritten);

  std::printf("soak: %d simulated days, %ld cycles, %ld lines written (%ld cycles had to write)\n", days, cycles, lines,
              mustWriteCount);
  for (int f = 1; f < kFaultCount; ++f) std::printf("soak faults: %-24s %ld\n", kFaultNames[f], faults[f]);
  for (int u = 0; u < kUnitCount; ++u)
    std::printf("soak unit %-20s switched to %4ld times, %6ld cycles, %6ld lines\n", kUnitNames[u], switchesTo[u],
                cyclesOf[u], linesOf[u]);
  std::printf("soak: %ld slots passed over by cycles that waited out their time-outs\n", missedSlots);
  std::printf("soak: %ld cycles only identified the unit after it had gone unknown\n", identifyOnlyCycles);
  std::printf("soak: status log %zu lines, error log %zu lines\n", statusLines.size(), errorLines.size());
  std::printf("soak: lost on the full disk: %ld data lines, %ld status log lines, %ld error log lines\n", dataLinesLost,
              statusLinesLost, errorLinesLost);
  std::printf("soak memory: rss %ld KiB after day 1, %ld KiB at the end; EFC points %zu after day 1, %zu at the end\n",
              kibDay1, kibEnd, pointsDay1, program->pipeline.Series.Efc.Count());
  if (days > 1) {
    // Flat after the first day: the series hold one day (a point and at most one null point per
    // cycle), so nothing may keep growing.
    EXPECT_LE(program->pipeline.Series.Efc.Count(), 2u * kCyclesPerDay);
    EXPECT_LE(kibEnd, kibDay1 + 4096);
  }
}

}  // namespace
}  // namespace kavrel::core
