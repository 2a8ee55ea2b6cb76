// The polling thread and the owner's dispatch, free-running on their own threads: no lock-step, no
// turn-taking. The session runs its own polling thread against a scripted receiver that answers,
// stays silent, answers late, answers without a value and loses screens; the test's thread is the
// owner and ticks the session as fast as a busy main window would. The link and core libraries are
// built for this test with pause points where the two threads meet (base/Seam.h): each passage is
// counted, and some sleep a little, so that a screen published in the middle of a tick, a cycle that
// begins between the tick's reads, or an answer stored while a step runs happen thousands of times.
//
// Every answer tells its cycle (the EFC is the cycle's number), so each line written is checked
// against the cycle of its own stamp, and every cycle that was answered in full must have its line.
//
// The run length is KAVREL_FREERUN_CYCLES cycles (default 2000; 500 in sanitizer builds). Figures go
// to stdout.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Seam.h"
#include "core/MainDispatch.h"
#include "core/Session.h"
#include "core/TempDir.h"
#include "link/ComThread.h"
#include "record/DataFile.h"
#include "record/StatusLog.h"
#include "support/ScriptedPort.h"
#include "support/SessionProbe.h"

namespace kavrel::core {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
const base::TDateTime kStart = 46000.0;  // 2025-12-09 00:00 UTC, a Tuesday: the run stays in one week
constexpr std::int64_t kLeadUs = 2'000'000;

long RunCycles() {
  if (const char* env = std::getenv("KAVREL_FREERUN_CYCLES")) return std::max(50L, std::atol(env));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 500;
#else
  return 2000;
#endif
}

// Time moves with the sleeps of whoever sleeps on it (the polling thread): a sleep of ms advances it
// by ms and lasts ms microseconds of real time, so a ten-second slot passes in some ten
// milliseconds. The owner ticks on real time and reads this clock like a wall clock.
class TFreeClock : public base::TClock {
 public:
  base::TDateTime NowUtc() override { return kStart + static_cast<double>(m_us.load() - kLeadUs) / (86400.0 * 1e6); }
  void SleepFor(int ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(ms));
    m_us.fetch_add(static_cast<std::int64_t>(ms) * 1000);
  }

 private:
  std::atomic<std::int64_t> m_us{0};
};

long CycleOfTime(base::TDateTime time) {
  return static_cast<long>(std::floor((time - kStart) / (10 * kSecond) + 1e-6));
}

// What the two threads were doing when they met, counted at the pause points.
enum TKind {
  kPublishedDuringTick,
  kPublishedBetweenReads,
  kCycleBegunDuringTick,
  kCycleBegunBetweenReads,
  kAnswerStoredDuringTick,
  kScreenValueStoredDuringTick,
  kKindCount
};
const char* const kKindNames[kKindCount] = {
    "screen published during a tick", "screen published between the tick's two reads",
    "cycle begun during a tick",      "cycle begun between the tick's two reads",
    "answer stored during a tick",    "screen value stored during a tick"};
constexpr int kSeamCount = static_cast<int>(base::TSeam::Count);

struct TSeamState {
  std::atomic<bool> active{false};
  std::atomic<bool> inTick{false};
  std::atomic<bool> betweenReads{false};
  std::array<std::atomic<long>, kSeamCount> passes{};
  std::array<std::atomic<long>, kKindCount> kinds{};
  std::atomic<unsigned> seed{1};
  // The session's hand-off, for the slot of the screen last published.
  std::atomic<const link::THandOff*> handOff{nullptr};
  long lastPublishedSlot = -1;  // polling thread only
  std::mutex leftOutMutex;
  std::vector<long> leftOut;  // slots whose screens were withdrawn before a tick took them
  // Deterministic tests: called at every pause point instead of pausing (single-threaded use only).
  std::function<void(base::TSeam)> onSeam;
};
TSeamState g_seams;

// A short real pause now and then: long enough for the other thread to run a step or several.
void MaybePause(int percent, int maxUs) {
  thread_local std::mt19937 random(g_seams.seed.fetch_add(7919));
  if (static_cast<int>(random() % 100) >= percent) return;
  std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(maxUs)));
}

void Count(TKind kind) {
  g_seams.kinds[kind].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace
}  // namespace kavrel::core

void kavrel::base::AtSeam(TSeam seam) {
  using namespace kavrel::core;
  if (g_seams.onSeam) {
    g_seams.onSeam(seam);
    return;
  }
  if (!g_seams.active.load()) return;
  g_seams.passes[static_cast<int>(seam)].fetch_add(1, std::memory_order_relaxed);
  const bool inTick = g_seams.inTick.load();
  const bool betweenReads = g_seams.betweenReads.load();
  switch (seam) {
    case TSeam::TickBegun:
      g_seams.inTick.store(true);
      break;
    case TSeam::TickEnded:
      g_seams.inTick.store(false);
      break;
    case TSeam::CycleRead:
      // The widest window of the tick: between its read of the cycle count and of the waiting screen.
      g_seams.betweenReads.store(true);
      MaybePause(50, 400);
      g_seams.betweenReads.store(false);
      return;
    case TSeam::CycleBegun:
      if (inTick) Count(kCycleBegunDuringTick);
      if (betweenReads) Count(kCycleBegunBetweenReads);
      break;
    case TSeam::AnswerStored:
      if (inTick) Count(kAnswerStoredDuringTick);
      break;
    case TSeam::ScreenValueStored:
      if (inTick) Count(kScreenValueStoredDuringTick);
      break;
    case TSeam::ScreenPublished:
      if (inTick) Count(kPublishedDuringTick);
      if (betweenReads) Count(kPublishedBetweenReads);
      if (const kavrel::link::THandOff* handOff = g_seams.handOff.load(); handOff != nullptr)
        g_seams.lastPublishedSlot = CycleOfTime(handOff->StatusSampleTime.load());
      break;
    case TSeam::ScreenLeftOut: {
      std::lock_guard lock(g_seams.leftOutMutex);
      g_seams.leftOut.push_back(g_seams.lastPublishedSlot);
      break;
    }
    default:
      break;
  }
  MaybePause(25, 150);
}

namespace kavrel::core {
namespace {

enum TFault {
  kNone,
  kSlow,        // every answer comes after a wait, within the exchange's time-out
  kScreenLost,  // the screen reply is the echo and the prompt only
  kScreenCut,   // the screen stops after three lines
  kNoTiEfc,     // PPS TI and EFC answered without a value (as an unlocked unit does)
  kSilentTi,    // no reply at all to the PPS TI query
  kLateEfc,     // the EFC reply comes after the exchange gave up on it
  kFaultCount
};
const char* const kFaultNames[kFaultCount] = {
    "none", "slow answers", "screen lost", "screen cut", "no PPS TI and EFC", "PPS TI silent", "EFC late"};

double TiSeconds(long n) {
  return static_cast<double>(n % 997 + 1) * 1e-10;
}
std::string Printed(const char* format, double v) {
  char text[40];
  std::snprintf(text, sizeof text, format, v);
  return text;
}
std::string HupText(long n) {
  return Printed("%+.4E", static_cast<double>(n % 89 + 1) * 1e-7);
}
int TrackedOf(long n) {
  return static_cast<int>(n % 9) + 3;
}

// An HP Z3801A (z3801a_hp_idn-and-gps-ident_tautrack.txt, the standard family's echo and "scpi > "
// prompt) that refuses the satellite count queries, so that the count comes off the screen as the
// screen's values of other units do: that is the test's choice, to have the screen's own stores in
// every cycle, not a claim about this unit.
class TFreeReceiver {
 public:
  explicit TFreeReceiver(unsigned seed) : m_random(seed) {}

  // On the polling thread, when a cycle sends its first command: its faults for the whole cycle.
  void BeginCycle(long n) {
    std::lock_guard lock(m_mutex);
    if (n == m_cycle) return;
    m_cycle = n;
    const int roll = static_cast<int>(m_random() % 100);
    TFault fault = kNone;
    if (roll < 12)
      fault = kSlow;
    else if (roll < 24)
      fault = kScreenLost;
    else if (roll < 28)
      fault = kScreenCut;
    else if (roll < 42)
      fault = kNoTiEfc;
    else if (roll < 44)
      fault = kSilentTi;
    else if (roll < 46)
      fault = kLateEfc;
    m_fault = fault;
    m_faultOf[n] = fault;
  }

  test::TScriptedPort::Chunks Answer(const std::string& command) {
    using P = test::TScriptedPort;
    std::lock_guard lock(m_mutex);
    const long n = std::max(0L, m_cycle);
    P::Chunks reply = Reply(command, n);
    if (m_fault == kSlow && !reply.empty()) reply.insert(reply.begin(), 20 + m_random() % 120, std::string());
    return reply;
  }

  std::map<long, TFault> Faults() const {
    std::lock_guard lock(m_mutex);
    return m_faultOf;
  }

 private:
  test::TScriptedPort::Chunks Reply(const std::string& command, long n) {
    using P = test::TScriptedPort;
    if (command == "*IDN?") return P::Reply(command, "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A");
    if (command == ":PTIM:TINT?") {
      if (m_fault == kNoTiEfc) return P::Reply(command, "", "E-230> ");
      if (m_fault == kSilentTi) return {};
      return P::Reply(command, Printed("%+.4E", TiSeconds(n)));
    }
    if (command == ":DIAG:ROSC:EFC:ABS?") {
      if (m_fault == kNoTiEfc) return P::Reply(command, "", "E-230> ");
      P::Chunks reply = P::Reply(command, "+" + std::to_string(n));
      if (m_fault == kLateEfc) reply.insert(reply.begin(), link::kExchangeCountdown + 20, std::string());
      return reply;
    }
    if (command == ":SYNC:HOLD:TUNC:PRED?") return P::Reply(command, HupText(n) + ",0");
    if (command == ":DIAG:LIF:COUN?") return P::Reply(command, "+36000");
    if (command == ":ROSC:STAT?") return P::Reply(command, "LOCK");
    if (command == ":SYNC:HOLD:DUR?") return P::Reply(command, "+1.07000E+002,0");
    if (command == ":SYST:ERR?") return P::Reply(command, "+0,\"No error\"");
    if (command == ":PTIM:TCOD?" || command.rfind(":LED:ACT", 0) == 0) return P::Reply(command, "");
    if (command == ":SYST:STAT?") {
      if (m_fault == kScreenLost) return {command + "\r\n", "scpi > "};
      P::Chunks c{command + "\r\n", "Receiver Status\r\n",
                  "SYNCHRONIZATION ........ [ Outputs Valid/Reduced Accuracy ]\r\n",
                  "Tracking: " + std::to_string(TrackedOf(n)) + "        Not Tracking: 2\r\n", "PRN  El  Az   SS\r\n"};
      if (m_fault == kScreenCut) {
        c.resize(3);
        return c;
      }
      for (int i = 0; i < TrackedOf(n); ++i)
        c.push_back(" " + std::to_string(i + 1) + "  " + std::to_string(10 + i * 7) + " " + std::to_string(i * 37) +
                    "   " + std::to_string(30 + i) + "\r\n");
      c.push_back("ELEV MASK 10 deg\r\n");
      c.push_back("scpi > ");
      return c;
    }
    // The count queries and anything else: refused with no answer under "E-113> "
    // (z3805a_58503a_prompts_error-queue_smartclockmon.txt).
    return P::Reply(command, "", "E-113> ");
  }

  mutable std::mutex m_mutex;
  std::mt19937 m_random;
  long m_cycle = -1;
  TFault m_fault = kNone;
  std::map<long, TFault> m_faultOf;
};

struct TRunFigures {
  long cyclesRun = 0;
  long ticks = 0;
  long linesChecked = 0;
  long linesWrong = 0;
  long cyclesMissing = 0;
  long screensLeftOut = 0;
  long ownerStalls = 0;
  std::array<long, kFaultCount> faults{};
};

TEST(FreeRunning, EveryLineCarriesTheValuesOfItsOwnCycleAndNoAnsweredCycleIsLost) {
  // Short sleeps as short as asked: the default slack of 50 us would stretch every poll.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const long target = RunCycles();
  const unsigned seed = 20261217u;
  test::TTempDir dir;
  TFreeClock clock;
  test::TScriptedPort port;
  TFreeReceiver receiver(seed);
  g_seams.seed.store(seed);

  TSessionOptions options;
  options.Folder = dir.Path();
  options.IniPath = dir.File("kavrel.ini");
  options.Clock = &clock;
  options.Line = &port;
  TSession session(options);
  link::THandOff& handOff = core::TSessionProbe::HandOff(session);

  TRunFigures figures;
  g_seams.handOff.store(&handOff);

  port.SetResponder([&](const std::string& command) { return receiver.Answer(command); });
  port.SetOnSend([&](const std::string&) {
    // The first identification runs outside any cycle.
    if (!handOff.CycleBusy.load()) return;
    const long n = CycleOfTime(handOff.SampleTime.load());
    if (n >= 0) receiver.BeginCycle(n);
  });

  g_seams.active.store(true);
  session.Start();
  const auto began = std::chrono::steady_clock::now();
  // The owner: ticks as fast as it can, the wall-clock second read off the session's clock. Now and
  // then it stalls, as a busy machine's main thread does, for half a cycle to two and a half (in real
  // time, measured as the run goes): a stall over a whole cycle must not lose it, one over two may
  // leave a screen out.
  std::mt19937 stalls(seed);
  long lastStallCycle = -1;
  while (CycleOfTime(clock.NowUtc()) < target) {
    session.Tick(base::DecodeDateTime(clock.NowUtc()).second);
    ++figures.ticks;
    const long now = CycleOfTime(clock.NowUtc());
    if (now % 40 == 20 && now != lastStallCycle) {
      lastStallCycle = now;
      ++figures.ownerStalls;
      const double cycleUs =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count() /
          static_cast<double>(now);
      std::this_thread::sleep_for(
          std::chrono::microseconds(static_cast<long>(cycleUs * (0.5 + (stalls() % 2000) / 1000.0))));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(60));
    if (std::chrono::steady_clock::now() - began > std::chrono::minutes(8)) break;
  }
  // Let the last cycle end and be handled, then stop.
  for (int i = 0; i < 2000 && handOff.CycleBusy.load(); ++i) {
    session.Tick(base::DecodeDateTime(clock.NowUtc()).second);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  for (int i = 0; i < 50; ++i) session.Tick(base::DecodeDateTime(clock.NowUtc()).second);
  session.Stop();
  g_seams.active.store(false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  g_seams.handOff.store(nullptr);

  // A screen left out (published, then withdrawn by the next capture before a tick took it) is the
  // one way a fully answered cycle may go unrecorded; the trace says so each time.
  std::vector<long> leftOut;
  {
    std::lock_guard lock(g_seams.leftOutMutex);
    leftOut = g_seams.leftOut;
  }
  figures.screensLeftOut = static_cast<long>(leftOut.size());

  // Every line against the values of the cycle its stamp lies in.
  std::map<long, int> linesOf;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("KavrelData", 0) != 0) continue;
    for (const std::string& line : record::ReadLogLines(entry.path().string())) {
      record::TDataLine parsed;
      ASSERT_TRUE(record::ParseDataLine(line, parsed)) << line;
      const long n = CycleOfTime(parsed.Time);
      ++figures.linesChecked;
      ++linesOf[n];
      const bool right = std::abs(parsed.Fields[2] - TiSeconds(n)) <= 1e-12 * TiSeconds(n) &&
                         parsed.Fields[3] == static_cast<double>(n) &&
                         std::abs(parsed.Fields[4] - std::strtod(HupText(n).c_str(), nullptr)) <= 1e-18 &&
                         parsed.Fields[5] == TrackedOf(n);
      if (!right) {
        ++figures.linesWrong;
        ADD_FAILURE() << "line of cycle " << n << " carries another cycle's values: " << line;
      }
    }
  }
  for (const auto& [n, count] : linesOf) EXPECT_EQ(count, 1) << "cycle " << n << " has " << count << " lines";

  // Every cycle that ran and was answered in full has its line. The first three cycles learn that
  // the unit refuses the count queries (no count yet).
  const std::map<long, TFault> faults = receiver.Faults();
  for (const auto& [n, fault] : faults) {
    ++figures.cyclesRun;
    ++figures.faults[fault];
    if (n < 3 || n >= target - 1) continue;
    if (fault != kNone && fault != kSlow) continue;
    if (std::find(leftOut.begin(), leftOut.end(), n) != leftOut.end()) continue;
    if (linesOf.count(n) == 0) {
      ++figures.cyclesMissing;
      ADD_FAILURE() << "cycle " << n << " (" << kFaultNames[fault] << ") was answered in full but has no line";
    }
  }

  std::printf(
      "free-running: %ld cycles run in %.1f s, %ld ticks, %ld lines checked, %ld wrong, %ld answered "
      "cycles without a line, %ld screens left out, %ld owner stalls\n",
      figures.cyclesRun, seconds, figures.ticks, figures.linesChecked, figures.linesWrong, figures.cyclesMissing,
      figures.screensLeftOut, figures.ownerStalls);
  for (int f = 0; f < kFaultCount; ++f) std::printf("  cycles with %-20s %ld\n", kFaultNames[f], figures.faults[f]);
  for (int k = 0; k < kKindCount; ++k) std::printf("  %-50s %ld\n", kKindNames[k], g_seams.kinds[k].load());
  static const char* const kSeamNames[kSeamCount] = {
      "cycle begun",         "answer stored",     "screen left out",  "screen capture begun",
      "screen value stored", "screen publishing", "screen published", "tick begun",
      "cycle read",          "step done",         "tick ended"};
  for (int s = 0; s < kSeamCount; ++s) std::printf("  passes: %-22s %ld\n", kSeamNames[s], g_seams.passes[s].load());

  EXPECT_GE(figures.cyclesRun, target / 2) << "the run fell far behind its slots";
  EXPECT_GT(figures.linesChecked, target / 3);
  // The run must have met the interleavings it is for.
  for (int k = 0; k < kKindCount; ++k) EXPECT_GT(g_seams.kinds[k].load(), 0) << kKindNames[k];
}

// The owner's dispatch with the polling thread played by the test at one pause point of a tick:
// what the hand-off holds is what the real thread leaves there at that moment.
struct TSeamRig {
  test::TTempDir dir;
  TFreeClock clock;
  link::THandOff handOff{clock};
  TMonitor monitor;
  TSamplePipeline pipeline;
  TMainDispatch dispatch{handOff, monitor, pipeline};
  TTimerHooks hooks;
  int stepsDone = 0;

  TSeamRig() { pipeline.DataFolder = dir.Path(); }
  ~TSeamRig() { g_seams.onSeam = nullptr; }

  // Runs act once, when the tick reaches the seam (for StepDone: after that many steps).
  void At(base::TSeam seam, int steps, std::function<void()> act) {
    g_seams.onSeam = [this, seam, steps, act, done = false](base::TSeam now) mutable {
      if (now == base::TSeam::TickBegun) stepsDone = 0;
      if (now == base::TSeam::StepDone) ++stepsDone;
      if (done || now != seam || (seam == base::TSeam::StepDone && stepsDone != steps)) return;
      done = true;
      act();
    };
  }
  TTickResult Tick() { return dispatch.Timer1Timer(0, hooks); }

  void Answers(long n, bool withTracked) {
    handOff.PpsTi.Store(Printed("%+.4E", TiSeconds(n)));
    handOff.Efc.Store("+" + std::to_string(n));
    handOff.Hup.Store(HupText(n) + ",0");
    if (withTracked) handOff.Tracked.Store(std::to_string(TrackedOf(n)));
  }
  void Screen(long n) {
    handOff.BeginStatus();
    for (const char* line : {"Receiver Status", "PRN  El  Az   SS", " 5  17 277   36"}) handOff.StatusLines.Add(line);
    handOff.PublishStatus(kStart + static_cast<double>(n) * 10 * kSecond, handOff.Cycle.load());
  }
  std::vector<std::string> Lines() {
    return record::ReadLogLines(record::DataFilePath(dir.Path(), record::DataFileName(kStart)));
  }
  static std::string LineOf(long n) {
    return record::FormatDataLine({kStart + static_cast<double>(n) * 10 * kSecond,
                                   std::strtod(Printed("%+.4E", TiSeconds(n)).c_str(), nullptr), static_cast<double>(n),
                                   std::strtod(HupText(n).c_str(), nullptr), TrackedOf(n)});
  }
};

// The screen's values (here the tracked count read off it) are stored, and the screen published,
// after the tick's steps took the pairs but before its screen step: the tick must leave that screen
// for the next one, whose steps take its values first; handled at once it would be an incomplete
// sample without a line, and its tracked count would be left behind for the next cycle.
TEST(SeamOrder, AScreenPublishedDuringATickWaitsForTheNextTick) {
  TSeamRig r;
  r.handOff.Cycle.fetch_add(1);
  r.Answers(1, false);
  EXPECT_FALSE(r.Tick().SampleHandled);
  // After the ninth step: every pair's step has run, the screen's has not.
  r.At(base::TSeam::StepDone, 9, [&] {
    r.handOff.Tracked.Store(std::to_string(TrackedOf(1)));
    r.Screen(1);
  });
  const TTickResult during = r.Tick();
  const TTickResult next = r.Tick();
  EXPECT_TRUE(during.SampleHandled != next.SampleHandled);
  EXPECT_EQ(r.Lines(), std::vector<std::string>{TSeamRig::LineOf(1)});
  EXPECT_FALSE(r.handOff.Tracked.Fresh());
}

// A cycle ends at a slot boundary while the tick is between its read of the cycle count and its
// look at the waiting screen, and the next cycle hands over its first answers at once: the screen
// is recorded with its own cycle's values, the new cycle's answers wait for their own screen.
TEST(SeamOrder, ACycleEndingBetweenTheTicksReadsKeepsItsOwnValues) {
  TSeamRig r;
  r.handOff.Cycle.fetch_add(1);
  r.Answers(1, true);
  r.Tick();
  r.At(base::TSeam::CycleRead, 0, [&] {
    r.Screen(1);
    r.handOff.Cycle.fetch_add(1);
    r.Answers(2, true);
  });
  for (int i = 0; i < 2; ++i) r.Tick();
  r.Screen(2);
  for (int i = 0; i < 2; ++i) r.Tick();
  EXPECT_EQ(r.Lines(), (std::vector<std::string>{TSeamRig::LineOf(1), TSeamRig::LineOf(2)}));
}

}  // namespace
}  // namespace kavrel::core
