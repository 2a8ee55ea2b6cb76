// A week of operation in virtual time: the polling thread's cycle, the hand-off, the timer's
// dispatch, the sample pipeline and both logs against a scripted receiver, with faults drawn from a
// fixed seed. Every cycle answers with values of its own (the EFC is the cycle's number), so a line
// carrying an earlier cycle's value, a duplicated line or a lost one is found by reading the files.
//
// The span simulated is KAVREL_SOAK_DAYS days (default 7; 1 in sanitizer builds, where the week
// takes too long for the test command). Figures go to stdout.
#include <gtest/gtest.h>

#include <cmath>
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
    hooks.HandleError = [this](const std::string& text) { errorLog.HandleError(handOff.SampleTime.load(), text); };
    hooks.HandleReceiverState = [this](const std::string& text) {
      statusLog.HandleReceiverState(handOff.SampleTime.load(), text);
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

// The values the receiver gives in cycle n: each one tells its cycle.
std::string Scientific(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.4E", v);
  return text;
}
// As the receiver's text converts, so that the expected line is the one the program writes.
double PpsTiOf(long n) {
  return std::strtod(Scientific((n % 997 + 1) * 1e-10).c_str(), nullptr);
}
double HupOf(long n) {
  return std::strtod(Scientific((n % 89 + 1) * 1e-7).c_str(), nullptr);
}
int TrackedOf(long n) {
  return static_cast<int>(n % 9) + 3;
}

struct Receiver {
  long cycle = 0;
  Fault fault = kNone;
  std::string state = "LOCK";
  std::string error = "+0,\"No error\"";
  std::string identity = "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A";

  test::ScriptedPort::Chunks Answer(const std::string& command) const {
    using P = test::ScriptedPort;
    if (fault == kSilence) return {};
    const std::string prompt = "scpi > ";
    if (command == "*IDN?") return P::Reply(command, identity);
    // The unit answers both PPS TI forms; after a refusal of the first the program asks the second.
    if (command == ":PTIM:TINT?" || command == ":SYNC:TINT?") {
      if (fault == kNoConvert) return P::Reply(command, "+9.99.9E-0x8");
      if (fault == kRefused && command == ":PTIM:TINT?") return P::Reply(command, "", "E-113> ");
      if (fault == kLateAnswer) {
        // The answer comes after the exchange gave up on it.
        P::Chunks late(link::kExchangeCountdown + 20, std::string());
        for (auto& c : P::Reply(command, Scientific(PpsTiOf(cycle)))) late.push_back(c);
        return late;
      }
      return P::Reply(command, Scientific(PpsTiOf(cycle)));
    }
    if (command == ":DIAG:ROSC:EFC:ABS?") return P::Reply(command, "+" + std::to_string(cycle));
    if (command == ":SYNC:HOLD:TUNC:PRED?") return P::Reply(command, Scientific(HupOf(cycle)) + ",0");
    if (command == ":DIAG:LIF:COUN?") return P::Reply(command, "+" + std::to_string(36000 + cycle / 360));
    if (command == ":ROSC:STAT?") return P::Reply(command, state);
    if (command == ":PTIM:GPS:SAT:TRAC:COUN?") return P::Reply(command, "+" + std::to_string(TrackedOf(cycle)));
    if (command == ":PTIM:GPS:SAT:VIS:PRED:COUN?") return P::Reply(command, "+" + std::to_string(TrackedOf(cycle) + 2));
    if (command == ":SYST:ERR?") return P::Reply(command, error);
    if (command == ":PTIM:TCOD?") return P::Reply(command, "");
    if (command == ":SYST:STAT?") {
      P::Chunks c{command + "\r\n", "Receiver Status\r\n",
                  "Tracking: " + std::to_string(TrackedOf(cycle)) + "        Not Tracking: 2\r\n",
                  "PRN  El  Az   SS\r\n"};
      for (int i = 0; i < TrackedOf(cycle); ++i)
        c.push_back(" " + std::to_string(i + 1) + "  " + std::to_string(10 + i * 7) + " " + std::to_string(i * 37) +
                    "   " + std::to_string(30 + i) + "\r\n");
      c.push_back(prompt);
      return c;
    }
    return P::Reply(command, "");
  }
};

TEST(Soak, AWeekOfFaultsRecordsEveryValidCycleOnceWithItsOwnValues) {
  const int days = SoakDays();
  const long cycles = static_cast<long>(days) * kCyclesPerDay;
  test::TempDir dir;
  const std::string missingFolder = dir.File("unmounted");  // writes there fail, as on a full disk
  test::VirtualClock clock{kStart - 60 * kSecond};          // the start-up runs before the first slot
  test::ScriptedPort port;
  Receiver receiver;
  port.SetResponder([&](const std::string& command) { return receiver.Answer(command); });

  auto program = std::make_unique<Program>(clock, port, dir.Path());
  program->Start(clock);

  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> percent(0, 999);
  std::map<int, long> faults;
  // Book-keeping of fixed size, so that the test's own memory does not grow with the run.
  std::vector<Fault> faultOf(static_cast<std::size_t>(cycles), kNone);
  std::vector<char> mustWrite(static_cast<std::size_t>(cycles), 0), mustNotWrite(mustWrite);
  std::vector<int> written(static_cast<std::size_t>(cycles), 0);
  long mustWriteCount = 0;
  long diskFullUntil = -1;
  long expectedStatusLines = 2;  // "undefined" and the first state word after the first start
  long expectedErrorLines = 0;
  std::string lastErrorLogged;
  long kibDay1 = 0, kibEnd = 0;
  std::size_t pointsDay1 = 0;

  long missedSlots = 0;
  long identifyOnlyCycles = 0;
  for (long n = 0; n < cycles; ++n) {
    const base::TDateTime slot = kStart + n * 10 * kSecond;
    // The full disk is freed after its hour.
    if (diskFullUntil >= 0 && n > diskFullUntil) {
      program->pipeline.DataFolder = dir.Path();
      diskFullUntil = -1;
    }
    // A cycle that waited out its time-outs (no prompt, a late answer) runs into the next slots;
    // the polling thread starts its next cycle at the first slot after it, as here.
    if (clock.NowUtc() >= slot) {
      ++missedSlots;
      continue;
    }
    receiver.cycle = n;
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
      receiver.identity = receiver.identity.find("Z3801A") != std::string::npos
                              ? "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A"
                              : "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A";
    }
    if (fault == kDiskFull) {
      diskFullUntil = n + 360;
      program->pipeline.DataFolder = missingFolder;
    }
    if (fault == kRestart) {
      program.reset();
      program = std::make_unique<Program>(clock, port, dir.Path());
      program->Start(clock);
      if (diskFullUntil >= 0) program->pipeline.DataFolder = missingFolder;
      lastErrorLogged.clear();  // the first answer after every start is logged
    }
    // The state and the error queue change only in cycles without a fault, so every change is seen.
    if (fault == kNone && roll > 995) {
      receiver.state = receiver.state == "LOCK" ? "HOLD" : "LOCK";
      ++expectedStatusLines;
    }
    if (fault == kNone && roll >= 990 && roll < 993) receiver.error = "-" + std::to_string(100 + n % 50) + ",\"Err\"";
    if (fault == kNone && roll >= 993 && roll < 995) receiver.error = "+0,\"No error\"";

    // A unit that did not say who it is (silence, a lost device) is only asked "*IDN?" in its next
    // cycle: that cycle records nothing.
    const bool identifyOnly = program->thread.DeviceFamily() == link::TDeviceFamily::dfUndefined;
    if (identifyOnly) ++identifyOnlyCycles;
    const TTickResult tick = program->Slot(clock, slot);
    const bool errorAnswered = fault != kSilence && fault != kDisconnect;
    if (errorAnswered && receiver.error != lastErrorLogged) {
      lastErrorLogged = receiver.error;
      ++expectedErrorLines;
    }

    const bool diskFull = diskFullUntil >= 0;
    if (fault == kNone && !diskFull && !identifyOnly) {
      mustWrite[n] = 1;
      ++mustWriteCount;
    }
    if (fault == kSilence || fault == kNoConvert || fault == kDisconnect || diskFull) mustNotWrite[n] = 1;
    port.ClearSent();
    if (fault == kNone && !identifyOnly) {
      ASSERT_TRUE(tick.SampleHandled) << "cycle " << n;
      EXPECT_EQ(tick.Sample.DataLineWritten, !diskFull) << "cycle " << n;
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

  // Every line of every weekly file: whole, in order, one per cycle, carrying its cycle's values.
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
      const long n = std::lround(parsed.Fields[3]);
      ASSERT_GE(n, 0);
      ASSERT_LT(n, cycles);
      EXPECT_GT(parsed.Time, previousTime) << line;
      previousTime = parsed.Time;
      EXPECT_GE(parsed.Time, kStart + n * 10 * kSecond - 1e-9) << line;
      EXPECT_LT(parsed.Time, kStart + (n + 1) * 10 * kSecond) << line;
      EXPECT_EQ(line, FormatDataLine({parsed.Time, PpsTiOf(n), static_cast<double>(n), HupOf(n), TrackedOf(n)}))
          << line;
      ++written[n];
    });
  }
  for (long n = 0; n < cycles; ++n) {
    EXPECT_LE(written[n], 1) << "cycle " << n << " wrote more than one line";
    if (mustWrite[n]) {
      EXPECT_EQ(written[n], 1) << "valid cycle " << n << " has no line";
    }
    if (mustNotWrite[n]) {
      EXPECT_EQ(written[n], 0) << "cycle " << n << " (" << kFaultNames[faultOf[n]] << ") wrote a line";
    }
  }

  // The logs: one line per state change (the state survives a restart), one per new error answer.
  const auto statusLines = ReadLogLines(program->statusLog.FilePath());
  const auto errorLines = ReadLogLines(program->errorLog.FilePath());
  EXPECT_EQ(static_cast<long>(statusLines.size()), expectedStatusLines);
  EXPECT_EQ(static_cast<long>(errorLines.size()), expectedErrorLines);
  for (std::size_t i = 1; i < statusLines.size(); ++i)
    EXPECT_TRUE(statusLines[i].ends_with(i % 2 == 1 ? "LOCK" : "HOLD")) << statusLines[i];

  std::printf("soak: %d simulated days, %ld cycles, %ld lines written (%ld cycles had to write)\n", days, cycles, lines,
              mustWriteCount);
  for (int f = 1; f < kFaultCount; ++f) std::printf("soak faults: %-24s %ld\n", kFaultNames[f], faults[f]);
  std::printf("soak: %ld slots passed over by cycles that waited out their time-outs\n", missedSlots);
  std::printf("soak: %ld cycles only identified the unit after it had gone unknown\n", identifyOnlyCycles);
  std::printf("soak: status log %zu lines, error log %zu lines\n", statusLines.size(), errorLines.size());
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
