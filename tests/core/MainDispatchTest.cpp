#include "core/MainDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/Settings.h"
#include "core/TempDir.h"
#include "link/ComThread.h"
#include "record/StatusLog.h"
#include "record/TextLog.h"
#include "support/Captures.h"
#include "support/ScriptedPort.h"
#include "support/VirtualClock.h"

namespace kavrel::core {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
const base::TDateTime kStart = 42494.5;  // 2016-05-04 12:00 UTC

struct TRig {
  test::TTempDir dir;
  test::TVirtualClock clock{kStart};
  link::THandOff handOff{clock};
  TMonitor monitor;
  TSamplePipeline pipeline;
  TMainDispatch dispatch{handOff, monitor, pipeline};
  std::vector<std::string> calls;
  TTimerHooks hooks;
  int second = 0;

  TRig() {
    pipeline.DataFolder = dir.Path();
    hooks.HandleError = [this](const std::string& t) { calls.push_back("error " + t); };
    hooks.HandleReceiverState = [this](const std::string& t, base::TDateTime) { calls.push_back("state " + t); };
    hooks.Status.ShowStatusScreen = [this](const std::vector<std::string>& l) {
      calls.push_back("screen " + std::to_string(l.size()));
    };
    hooks.ReceiverTimeKnown = [this](bool on) { calls.push_back(on ? "clock on" : "clock off"); };
  }
  // A tick within the same wall-clock second.
  TTickResult Tick() { return dispatch.Timer1Timer(second, hooks); }
  // A tick in the next wall-clock second.
  TTickResult NextSecond() {
    second = (second + 1) % 60;
    return Tick();
  }
  // One standard cycle of the slot t as the polling thread leaves it: by the time the screen is
  // handled the thread has finished the cycle and its idle passes have moved SampleTime on.
  void Cycle(base::TDateTime t, const std::string& ppsTi, const std::string& efc, const std::string& hup,
             const std::string& tracked) {
    handOff.StatusSampleTime = t;
    handOff.SampleTime = t + 3.2 * kSecond;
    handOff.PpsTi.Store(ppsTi);
    handOff.Efc.Store(efc);
    handOff.Hup.Store(hup);
    handOff.Tracked.Store(tracked);
    handOff.StatusLines.Clear();
    for (const char* line : {"Receiver Status", "PRN El Az C/N", " 5 17 277 36", " 7 53 97 39"}) {
      handOff.StatusLines.Add(line);
    }
    handOff.StatusReady = true;
  }
  // The answers of the running cycle as its steps store them (error: the error queue's, if any).
  void Answers(const char* ppsTi, const char* efc, const char* hup, const char* tracked, const char* error = nullptr) {
    handOff.PpsTi.Store(ppsTi);
    handOff.Efc.Store(efc);
    if (error != nullptr) handOff.Error.Store(error);
    handOff.Hup.Store(hup);
    handOff.Tracked.Store(tracked);
  }
  // The running cycle's status screen, captured and published.
  void Screen(base::TDateTime slot) {
    handOff.BeginStatus();
    for (const char* line : {"Receiver Status", "PRN El Az C/N", " 5 17 277 36"}) handOff.StatusLines.Add(line);
    handOff.PublishStatus(slot, handOff.Cycle.load());
  }
};

// A handled sample's PPS TI, EFC, HUP and tracked count, to compare in one check.
std::tuple<double, double, double, int> ValuesOf(const TTickResult& result) {
  return {result.Values.PpsTi, result.Values.Efc, result.Values.Hup, result.Values.TrackedCount};
}

TEST(Timer1Timer, PpsTiWaitsForItsEfc) {
  TRig r;
  r.handOff.PpsTi.Store("1.5E-9");
  for (int i = 0; i < 3; ++i) r.Tick();
  EXPECT_FALSE(r.monitor.Values.PpsTiValid);
  EXPECT_TRUE(r.handOff.PpsTi.Fresh());  // still pending
  r.handOff.Efc.Store("-1234");
  EXPECT_TRUE(r.Tick().PanelsChanged);
  EXPECT_FALSE(r.handOff.PpsTi.Fresh());
  EXPECT_FALSE(r.handOff.Efc.Fresh());
  EXPECT_EQ(r.monitor.Panel(kPanelPpsTi), "PPS TI = 1.50E-09 s");
  EXPECT_EQ(r.monitor.Panel(kPanelEfc), "EFC = -1234");

  // The other way round, and an empty answer withdraws a pending one: the panel stays.
  r.handOff.Efc.Store("55");
  r.Tick();
  r.handOff.Efc.Store("");
  r.handOff.PpsTi.Store("2E-9");
  r.Tick();
  EXPECT_EQ(r.monitor.Panel(kPanelPpsTi), "PPS TI = 1.50E-09 s");
  EXPECT_EQ(r.monitor.Panel(kPanelEfc), "EFC = -1234");
  EXPECT_FALSE(r.Tick().PanelsChanged);
}

TEST(Timer1Timer, HandlersRunInTheFixedOrderAndTheSampleSeesTheirValues) {
  TRig r;
  r.Cycle(kStart, "1E-9", "100.5", "2.5E-7,1", "2");
  r.handOff.Error.Store("+0,\"No error\"");
  r.handOff.ReceiverState.Store("LOCK");
  r.handOff.Life.Store("+36865");
  r.handOff.Visible.Store("9");
  r.handOff.Identity.Store("SYMMETRICOM,Z3805A,3625A02931,1.01.03-A");
  r.handOff.TimeCode.Store("T2200701290147493000047");
  const TTickResult t = r.Tick();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"error +0,\"No error\"", "state LOCK", "screen 4", "clock on"}));
  EXPECT_TRUE(t.SampleHandled);
  EXPECT_TRUE(t.Sample.DataLineWritten);
  EXPECT_EQ(r.pipeline.Satellites.TrackedSatCount, 2);
  EXPECT_EQ(r.monitor.Panel(kPanelLife), "LIFE = 36865");
  EXPECT_EQ(r.monitor.Panel(kPanelVisible), "Visible = 9");
  EXPECT_EQ(r.monitor.Panel(kPanelIdentity), "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A");
  EXPECT_EQ(test::ReadFileBytes(r.dir.File("KavrelData2016CW18.Txt")),
            record::FormatDataLine({kStart, 1e-9, 100.5, 2.5e-7, 2}) + "\r\n");
  // The trace of the satellite table went to the hand-off's trace list, unstamped.
  const auto trace = r.handOff.TraceSnapshot();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[2], "String PRN found in line 2 of status screen\r\n");

  // Nothing fresh: nothing runs again.
  r.calls.clear();
  EXPECT_FALSE(r.Tick().SampleHandled);
  EXPECT_TRUE(r.calls.empty());
}

// A quantity that got no answer, an empty one or a refusal in its cycle (the polling thread then
// leaves its pair empty) is no value of that cycle's sample: never the last cycle's value under the
// new stamp.
TEST(Timer1Timer, AQuantityWithoutAnAnswerInItsCycleIsNotRecorded) {
  struct TCase {
    const char* what;
    const char* ppsTi;
    const char* efc;
    const char* hup;
    const char* tracked;
    std::size_t ppsTiPoints, efcPoints, hudPoints, satsPoints;
  };
  const TCase cases[] = {
      {"PPS TI empty (unlocked unit)", "", "101", "3E-7", "6", 1, 2, 2, 2},
      {"EFC empty", "2E-9", "", "3E-7", "6", 2, 1, 2, 2},
      {"HUP empty", "2E-9", "101", "", "6", 2, 2, 1, 2},
      {"tracked count empty", "2E-9", "101", "3E-7", "", 2, 2, 2, 1},
      {"nothing answered", "", "", "", "", 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    TRig r;
    r.Cycle(kStart, "1E-9", "100", "2.5E-7", "7");
    ASSERT_TRUE(r.Tick().Sample.DataLineWritten) << c.what;
    r.Cycle(kStart + 10 * kSecond, c.ppsTi, c.efc, c.hup, c.tracked);
    const TTickResult t = r.Tick();
    EXPECT_TRUE(t.SampleHandled) << c.what;
    EXPECT_FALSE(t.Sample.DataLineWritten) << c.what;
    EXPECT_EQ(r.pipeline.Series.PpsTi.Count(), c.ppsTiPoints) << c.what;
    EXPECT_EQ(r.pipeline.Series.Efc.Count(), c.efcPoints) << c.what;
    EXPECT_EQ(r.pipeline.Series.Hud.Count(), c.hudPoints) << c.what;
    EXPECT_EQ(r.pipeline.Series.Sats.Count(), c.satsPoints) << c.what;
    // Whatever was measured in the second cycle carries its own value.
    if (*c.efc != '\0') {
      EXPECT_EQ(r.pipeline.Series.Efc.Last().y, 101) << c.what;
    }
    EXPECT_EQ(test::ReadFileBytes(r.dir.File("KavrelData2016CW18.Txt")),
              record::FormatDataLine({kStart, 1e-9, 100, 2.5e-7, 7}) + "\r\n")
        << c.what;
    // The third cycle answers everything again: a whole sample with the third cycle's values.
    r.Cycle(kStart + 20 * kSecond, "3E-9", "102", "3.5E-7", "8");
    EXPECT_TRUE(r.Tick().Sample.DataLineWritten) << c.what;
    EXPECT_EQ(r.pipeline.Series.Efc.Last().y, 102) << c.what;
    EXPECT_EQ(r.pipeline.Series.PpsTi.Last().y, 3e-9) << c.what;
  }
}

// A PPS TI without its EFC in the same cycle used to wait and be handled with the next cycle's
// answers; at the end of its cycle it now counts alone.
TEST(Timer1Timer, ALonePpsTiOrEfcCountsInItsOwnCycle) {
  TRig r;
  r.Cycle(kStart, "1E-9", "", "2.5E-7", "7");
  r.Tick();
  EXPECT_EQ(r.pipeline.Series.PpsTi.Count(), 1u);
  EXPECT_EQ(r.pipeline.Series.Efc.Count(), 0u);
  EXPECT_FALSE(r.handOff.PpsTi.Fresh());
  // Next cycle: only the EFC; the first cycle's PPS TI is not taken again.
  r.Cycle(kStart + 10 * kSecond, "", "55", "2.5E-7", "7");
  r.Tick();
  EXPECT_EQ(r.pipeline.Series.PpsTi.Count(), 1u);
  EXPECT_EQ(r.pipeline.Series.Efc.Count(), 1u);
  EXPECT_EQ(r.pipeline.Series.Efc.Last().y, 55);
}

// A cycle ended and the next began before the owner's next tick: the waiting screen is recorded with
// its own cycle's answers, and the answers the new cycle has already handed over wait for its own
// screen instead of slipping into the older sample.
TEST(Timer1Timer, AnswersOfACycleBegunBeforeTheLastScreenWasTakenWaitForTheirOwnSample) {
  TRig r;
  r.handOff.Cycle.fetch_add(1);
  r.Answers("1E-9", "100", "1E-7", "5");
  EXPECT_FALSE(r.Tick().SampleHandled);
  r.Screen(kStart);
  // No tick between the screen and the next cycle's first answers.
  r.handOff.Cycle.fetch_add(1);
  r.Answers("2E-9", "200", "2E-7", "6");

  const TTickResult first = r.Tick();
  ASSERT_TRUE(first.SampleHandled);
  EXPECT_TRUE(first.Sample.Complete);
  EXPECT_EQ(ValuesOf(first), std::make_tuple(1e-9, 100.0, 1e-7, 5));
  EXPECT_TRUE(r.handOff.PpsTi.Fresh());  // the second cycle's, still waiting

  EXPECT_FALSE(r.Tick().SampleHandled);
  r.Screen(kStart + 10 * kSecond);
  const TTickResult second = r.Tick();
  ASSERT_TRUE(second.SampleHandled);
  EXPECT_TRUE(second.Sample.Complete);
  EXPECT_EQ(second.Values.PpsTi, 2e-9);
  EXPECT_EQ(second.Values.Efc, 200);
  EXPECT_EQ(second.Values.TrackedCount, 6);
  const auto lines = record::ReadLogLines(record::DataFilePath(r.dir.Path(), record::DataFileName(kStart)));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("+1.000000000000000E+02"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("+2.000000000000000E+02"), std::string::npos) << lines[1];
}

// The owner missed a whole cycle (a busy machine): the first cycle's answers and screen were all
// waiting, and the second cycle had already answered, before the next tick. The first cycle's
// sample still gets its own values and each error-queue answer its log line; the second cycle's
// answers wait for their own screen.
TEST(Timer1Timer, AnOwnerThatMissedAWholeCycleStillRecordsIt) {
  TRig r;
  r.handOff.Cycle.fetch_add(1);
  r.Answers("1E-9", "100", "1E-7", "5", "-1,first");
  r.Screen(kStart);
  r.handOff.Cycle.fetch_add(1);
  r.Answers("2E-9", "200", "2E-7", "6", "-2,second");

  const TTickResult first = r.Tick();
  ASSERT_TRUE(first.SampleHandled);
  EXPECT_TRUE(first.Sample.DataLineWritten);
  EXPECT_EQ(ValuesOf(first), std::make_tuple(1e-9, 100.0, 1e-7, 5));

  EXPECT_FALSE(r.Tick().SampleHandled);  // takes the second cycle's answers as they stand
  r.Screen(kStart + 10 * kSecond);
  const TTickResult second = r.Tick();
  ASSERT_TRUE(second.SampleHandled);
  EXPECT_EQ(second.Values.PpsTi, 2e-9);
  EXPECT_EQ(second.Values.Efc, 200);
  EXPECT_EQ(second.Values.TrackedCount, 6);
  EXPECT_EQ(test::ReadFileBytes(r.dir.File("KavrelData2016CW18.Txt")),
            record::FormatDataLine({kStart, 1e-9, 100, 1e-7, 5}) + "\r\n" +
                record::FormatDataLine({kStart + 10 * kSecond, 2e-9, 200, 2e-7, 6}) + "\r\n");
  std::vector<std::string> errors;
  for (const std::string& call : r.calls)
    if (call.rfind("error ", 0) == 0) errors.push_back(call);
  EXPECT_EQ(errors, (std::vector<std::string>{"error -1,first", "error -2,second"}));
}

// A cycle that ended without a sample leaves its values behind: they must not fill in for answers
// the next cycle did not get. The Z3801A case: its screen reply is lost in one cycle, its PPS TI and
// EFC replies in the next; the line stamped after them must not carry the values answered 10 s
// before its stamp. Whatever ended the first cycle without a sample, the second records no line,
// and the third (all answered) records its own values.
TEST(Timer1Timer, ValuesOfACycleWithoutASampleNeverReachALaterLine) {
  enum TEnd { kScreenLost, kScreenEmpty, kScreenLeftOut };
  const struct {
    const char* what;
    TEnd end;
  } cases[] = {{"screen reply lost", kScreenLost},
               {"screen without a line", kScreenEmpty},
               {"screen left out (not taken before the next capture)", kScreenLeftOut}};
  for (const auto& c : cases) {
    TRig r;
    r.handOff.Cycle.fetch_add(1);
    r.Answers("1E-9", "100", "1E-7", "5");
    r.Tick();  // the owner takes the first cycle's answers as they come
    if (c.end == kScreenEmpty) {
      r.handOff.BeginStatus();
      r.handOff.PublishStatus(kStart, r.handOff.Cycle.load());
    } else if (c.end == kScreenLeftOut) {
      r.Screen(kStart);  // published, but the owner does not tick before the next capture
    }
    // The second cycle: PPS TI and EFC time out (nothing fresh), the rest and the screen arrive.
    r.handOff.Cycle.fetch_add(1);
    r.Answers("", "", "2E-7", "6");
    r.Screen(kStart + 10 * kSecond);
    const TTickResult second = r.Tick();
    ASSERT_TRUE(second.SampleHandled) << c.what;
    EXPECT_FALSE(second.Values.PpsTiValid) << c.what;
    EXPECT_FALSE(second.Values.EfcValid) << c.what;
    EXPECT_EQ(second.Values.Hup, 2e-7) << c.what;
    EXPECT_FALSE(second.Sample.DataLineWritten) << c.what;

    r.handOff.Cycle.fetch_add(1);
    r.Answers("3E-9", "300", "3E-7", "7");
    r.Screen(kStart + 20 * kSecond);
    ASSERT_TRUE(r.Tick().Sample.DataLineWritten) << c.what;
    EXPECT_EQ(test::ReadFileBytes(r.dir.File("KavrelData2016CW18.Txt")),
              record::FormatDataLine({kStart + 20 * kSecond, 3e-9, 300, 3e-7, 7}) + "\r\n")
        << c.what;
    // No point of the first cycle under the second cycle's stamp either.
    for (const auto& p : r.pipeline.Series.PpsTi) EXPECT_NE(p.x, kStart + 10 * kSecond) << c.what;
  }
}

// A sample's state word is its own cycle's: a cycle whose screen was lost leaves its word to no later
// sample, and an owner that missed a cycle hands each screen the word of that screen's cycle.
TEST(Timer1Timer, ASampleCarriesTheStateWordOfItsOwnCycleOnly) {
  TRig r;
  // Cycle 1: LOCK, but its screen is lost. Cycle 2: no state answer, a screen.
  r.handOff.Cycle.store(1);
  r.handOff.ReceiverState.Store("LOCK");
  r.Tick();
  r.handOff.Cycle.store(2);
  r.Screen(kStart + 10 * kSecond);
  const TTickResult second = r.Tick();
  ASSERT_TRUE(second.SampleHandled);
  EXPECT_EQ(second.Cycle, 2);
  EXPECT_EQ(second.State, "");

  // Cycle 3 answers HOLD and publishes its screen; the owner does not tick before cycle 4 has
  // answered LOCK. Each screen gets its own cycle's word.
  r.handOff.Cycle.store(3);
  r.handOff.ReceiverState.Store("HOLD");
  r.Screen(kStart + 20 * kSecond);
  r.handOff.Cycle.store(4);
  r.handOff.ReceiverState.Store(" LOCK");
  const TTickResult third = r.Tick();
  ASSERT_TRUE(third.SampleHandled);
  EXPECT_EQ(third.Cycle, 3);
  EXPECT_EQ(third.State, "HOLD");
  r.Tick();
  r.Screen(kStart + 30 * kSecond);
  const TTickResult fourth = r.Tick();
  ASSERT_TRUE(fourth.SampleHandled);
  EXPECT_EQ(fourth.Cycle, 4);
  EXPECT_EQ(fourth.State, "LOCK");  // without the late prompt blank
}

// The unit's holdover count is a value of its own cycle, like the others: none in a cycle is none in
// its sample, never the count of the cycle before.
TEST(Timer1Timer, TheHoldoverCountIsTheSamplesOwn) {
  TRig r;
  r.handOff.Cycle.store(1);
  r.Answers("1E-9", "100", "1E-7", "5");
  r.handOff.HoldDuration.Store("+1.50000E+001,1");
  r.Screen(kStart);
  const TTickResult first = r.Tick();
  ASSERT_TRUE(first.SampleHandled);
  EXPECT_TRUE(first.Values.HoldDurationValid);
  EXPECT_EQ(first.Values.HoldDurationSec, 15);
  EXPECT_TRUE(first.Values.InHoldover);
  r.handOff.Cycle.store(2);
  r.Answers("1E-9", "100", "1E-7", "5");
  r.Screen(kStart + 10 * kSecond);
  const TTickResult second = r.Tick();
  ASSERT_TRUE(second.SampleHandled);
  EXPECT_FALSE(second.Values.HoldDurationValid);
}

// Line noise on the state word: a word of the table counts at once, any other only when the cycle
// right before answered it too. Until then it reaches no handler (no status-log line, no alarm), is
// traced as garbled, and its sample has no state.
TEST(Timer1Timer, AStateWordOutsideTheTableCountsOnlyWhenTwoCyclesInARowAnswerIt) {
  const struct {
    const char* word;  // nullptr: the cycle gives no state answer
    bool counts;
  } cycles[] = {
      {"LOCK", true},  {"NLOCK", false},   {"LOCK", true},   {"LOCKD", false}, {"LOCKD", true},
      {"LOCKD", true}, {nullptr, false},   {"NLOCK", false}, {nullptr, false}, {"NLOCK", false},
      {"HOLD", true},  {"\x01OCK", false}, {"LOCK", true},
  };
  TRig r;
  long cycle = 0;
  for (const auto& c : cycles) {
    const std::string word = c.word != nullptr ? c.word : "";
    SCOPED_TRACE(std::to_string(cycle + 1) + " " + word);
    r.calls.clear();
    r.handOff.DrainTraceLines(nullptr);
    r.handOff.Cycle.store(++cycle);
    if (c.word != nullptr) r.handOff.ReceiverState.Store(word);
    r.Screen(kStart + static_cast<double>(cycle) * 10 * kSecond);
    const TTickResult t = r.Tick();
    ASSERT_TRUE(t.SampleHandled);
    EXPECT_EQ(t.State, c.counts ? word : std::string());
    const bool handled = std::find(r.calls.begin(), r.calls.end(), "state " + word) != r.calls.end();
    EXPECT_EQ(handled, c.counts);
    bool traced = false;
    for (const std::string& line : r.handOff.TraceSnapshot())
      traced = traced || line.find("Garbled state word \"" + word + "\"") != std::string::npos;
    EXPECT_EQ(traced, c.word != nullptr && !c.counts);
  }
}

// PPS TI and EFC of different cycles never make one pair: the older one can no longer be completed
// (its partner was replaced) and is dropped; the newer one waits for its own partner.
TEST(Timer1Timer, PpsTiAndEfcOfDifferentCyclesAreNoPair) {
  TRig r;
  r.handOff.Cycle.fetch_add(1);
  r.handOff.Efc.Store("100");  // cycle 1: EFC alone, its PPS TI unanswered; the screen is lost
  r.handOff.Cycle.fetch_add(1);
  r.handOff.PpsTi.Store("2E-9");  // cycle 2's PPS TI, its EFC still to come
  r.Tick();
  EXPECT_FALSE(r.monitor.Values.PpsTiValid);
  EXPECT_FALSE(r.monitor.Values.EfcValid);
  EXPECT_FALSE(r.handOff.Efc.Fresh());   // the first cycle's EFC is gone
  EXPECT_TRUE(r.handOff.PpsTi.Fresh());  // the second cycle's PPS TI waits
  r.handOff.Efc.Store("200");
  r.Tick();
  EXPECT_TRUE(r.monitor.Values.PpsTiValid);
  EXPECT_EQ(r.monitor.Values.PpsTi, 2e-9);
  EXPECT_EQ(r.monitor.Values.Efc, 200);
}

// A unit without any holdover prediction still records its samples, with the HUP field at the
// value that the loaders leave out of the holdover chart; old files with a HUP above 1 s load the
// same way.
TEST(Timer1Timer, NoHoldoverPredictionStillRecordsTheSample) {
  TRig r;
  r.handOff.NoHoldoverPrediction = true;
  r.Cycle(kStart, "1E-9", "100", "", "7");
  const TTickResult t = r.Tick();
  EXPECT_TRUE(t.Sample.DataLineWritten);
  EXPECT_EQ(r.pipeline.Series.Hud.Count(), 0u);
  EXPECT_EQ(r.pipeline.Series.Sats.Count(), 1u);
  const std::string file = r.dir.File("KavrelData2016CW18.Txt");
  EXPECT_EQ(test::ReadFileBytes(file),
            record::FormatDataLine({kStart, 1e-9, 100, record::kHupNoPrediction, 7}) + "\r\n");
  // A prediction that does arrive is used; a refused one (above 1 s) is not.
  r.Cycle(kStart + 10 * kSecond, "1E-9", "100", "2.5E-7", "7");
  r.Tick();
  EXPECT_EQ(r.pipeline.Series.Hud.Count(), 1u);

  // Reload: the line with the marker and an older line with a HUP of 1.5 s give "Sats" points but
  // no "HUD" points; the main chart gets every line.
  std::string bytes = test::ReadFileBytes(file);
  bytes += record::FormatDataLine({kStart + 20 * kSecond, 1e-9, 100, 1.5, 7}) + "\r\n";
  test::WriteFileBytes(file, bytes);
  record::TLoadOptions options;
  options.Clock = &r.clock;
  EXPECT_EQ(r.pipeline.ReloadHistory(options).LinesRead, 3);
  std::vector<double> hud;
  for (const auto& point : r.pipeline.Series.Hud) hud.push_back(point.y);
  EXPECT_EQ(hud, (std::vector<double>{2.5e-7, 2.5e-7}));  // the point and the file's closing null point
  EXPECT_EQ(r.pipeline.Series.Sats.Count(), 4u);
  EXPECT_EQ(r.pipeline.Series.PpsTi.Count(), 4u);
}

// The polling thread and the timer together in virtual time: a Z3801A that loses its lock answers
// ":PTIM:TINT?" with nothing and the prompt "E-230> ". From then on no PPS TI point and no data
// line; the EFC it still answers is recorded.
TEST(Timer1Timer, AnUnlockedUnitRecordsNoOldPpsTi) {
  TRig r;
  test::TScriptedPort port;
  link::TComThread thread{port, r.handOff, r.clock};
  bool locked = true;
  port.SetResponder([&](const std::string& command) -> test::TScriptedPort::Chunks {
    using P = test::TScriptedPort;
    if (command == "*IDN?") return P::Reply(command, "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A");
    if (command == ":PTIM:TINT?") return locked ? P::Reply(command, "+3.960E-008") : P::Reply(command, "", "E-230> ");
    if (command == ":DIAG:ROSC:EFC:ABS?") return P::Reply(command, locked ? "+809357" : "+809360");
    if (command == ":SYNC:HOLD:TUNC:PRED?") return P::Reply(command, "+5.06E-005,0");
    if (command == ":PTIM:GPS:SAT:TRAC:COUN?") return P::Reply(command, "+3");
    if (command == ":SYST:ERR?") return P::Reply(command, "+0,\"No error\"");
    if (command == ":SYST:STAT?") {
      P::Chunks c{command + "\r\n"};
      for (int i = 0; i < 12; ++i) c.push_back("line " + std::to_string(i) + "\r\n");
      c.push_back("scpi > ");
      return c;
    }
    return P::Reply(command, "+1");
  });
  thread.Identify();
  auto cycle = [&](int slot) {
    r.clock.Set(kStart + slot * 10 * kSecond);
    r.handOff.SampleTime = r.clock.NowUtc();
    thread.RunCycle();
    return r.Tick();
  };
  EXPECT_TRUE(cycle(0).Sample.DataLineWritten);
  locked = false;
  for (int slot = 1; slot <= 3; ++slot) {
    const TTickResult t = cycle(slot);
    EXPECT_TRUE(t.SampleHandled);
    EXPECT_FALSE(t.Sample.DataLineWritten) << slot;
  }
  EXPECT_EQ(r.pipeline.Series.PpsTi.Count(), 1u);
  EXPECT_EQ(r.pipeline.Series.Efc.Count(), 4u);
  EXPECT_EQ(r.pipeline.Series.Efc.Last().y, 809360);
  // The empty answer is no refusal: the unit is asked the same way, and locked again it records.
  EXPECT_EQ(thread.FormIndex(link::TQuantity::PpsTi), 0u);
  locked = true;
  EXPECT_TRUE(cycle(4).Sample.DataLineWritten);
  EXPECT_EQ(r.pipeline.Series.PpsTi.Count(), 2u);
  const auto lines = test::ReadFileBytes(r.dir.File("KavrelData2016CW18.Txt"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST(Timer1Timer, HoldStopsInformationalTraceButNotErrors) {
  TRig r;
  r.handOff.TraceHold = true;
  r.Cycle(kStart, "1E-9", "100", "2.5E-7", "2");
  r.hooks.Status.ShowSatellites = [](const sky::TTrackedSatTable&) { throw 1; };
  r.Tick();
  // The error and what was thrown both pass the hold.
  EXPECT_EQ(r.handOff.TraceSnapshot(),
            (std::vector<std::string>{"A error in \"HandleStatus\" has occurred\r\n", "unknown exception\r\n"}));
}

TEST(Timer1Timer, ABrokenHandlerDoesNotStopTheTick) {
  TRig r;
  r.hooks.HandleError = [](const std::string&) { throw std::runtime_error("log failed"); };
  r.handOff.Error.Store("-113,\"Undefined header\"");
  r.handOff.Tracked.Store("7");
  r.Tick();
  EXPECT_EQ(r.monitor.Panel(kPanelTracked), "Tracked = 7");
}

TEST(Timer1Timer, ReceiverTimeRunsBetweenTimeCodes) {
  TRig r;
  r.monitor.RolloverPivot = 42370.0;  // built 2016-01-01: the unit's 2016 dates stand
  std::vector<base::TDateTime> shown;
  r.hooks.ShowTime = [&](base::TDateTime t) { shown.push_back(t); };
  // No time code yet: 30 Dec 1899 00:00:00 runs on; the clock still gets it every second.
  r.second = 5;
  r.Tick();  // first call: second 5 differs from the initial 0
  r.Tick();  // same second: nothing
  r.NextSecond();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(base::FormatStamp(shown[0]), "1899-12-30 00:00:00");
  EXPECT_EQ(base::FormatStamp(shown[1]), "1899-12-30 00:00:01");
  EXPECT_EQ(r.calls, std::vector<std::string>{});

  // A time code replaces the running time; that tick adds no second of its own.
  r.handOff.TimeCode.Store("T2201605041305090000");
  r.NextSecond();
  EXPECT_EQ(base::FormatStamp(r.monitor.Values.ReceiverTime), "2016-05-04 13:05:09");
  EXPECT_EQ(base::FormatStamp(shown.back()), "2016-05-04 13:05:08");
  for (int i = 0; i < 9; ++i) r.NextSecond();
  EXPECT_EQ(base::FormatStamp(r.monitor.Values.ReceiverTime), "2016-05-04 13:05:18");
  r.handOff.TimeCode.Store("T220160504130519");  // too short: menu off, time runs on
  r.NextSecond();
  EXPECT_EQ(r.calls.back(), "clock off");
  EXPECT_EQ(base::FormatStamp(r.monitor.Values.ReceiverTime), "2016-05-04 13:05:18");
}

// The polling thread publishes while the timer consumes: no torn texts, no data race (this runs
// under ThreadSanitizer in CI), every consumed sample consistent with its own cycle.
TEST(Timer1Timer, ConcurrentProducer) {
  TRig r;
  constexpr int kCycles = 300;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 1; i <= kCycles; ++i) {
      const std::string n = std::to_string(i);
      r.handOff.SampleTime = kStart + i * 10 * kSecond;
      r.handOff.StatusSampleTime = kStart + i * 10 * kSecond;
      r.handOff.PpsTi.Store(n + "E-9");
      r.handOff.Efc.Store(n);
      r.handOff.Hup.Store(n + "E-9");
      r.handOff.Tracked.Store(std::to_string(i % 12));
      r.handOff.StatusLines.Clear();
      r.handOff.StatusLines.Add("PRN");
      r.handOff.StatusReady = true;
      std::this_thread::yield();
    }
    done = true;
  });
  double lastEfc = 0;
  bool monotonic = true;
  while (!done) {
    r.Tick();
    if (r.monitor.Values.EfcValid) {
      monotonic = monotonic && r.monitor.Values.Efc >= lastEfc;
      lastEfc = r.monitor.Values.Efc;
    }
  }
  producer.join();
  r.Tick();
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(r.monitor.Values.Efc, kCycles);
  for (const auto& p : r.pipeline.Series.Efc) EXPECT_GE(p.y, 1);
}

}  // namespace
}  // namespace kavrel::core

namespace kavrel::core {
namespace {

// A data folder that cannot be written (here: a path under a regular file, which refuses root as
// well as anyone) shows in the link health and the trace, and clears with the next good write.
TEST(Timer1Timer, AnUnwritableDataFolderReachesTheHealthAndTheTrace) {
  TRig r;
  const std::string file = r.dir.Path() + "/plain";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  r.pipeline.DataFolder = file + "/data";
  r.Cycle(kStart, "1E-9", "100.5", "2.5E-7,1", "2");
  const TTickResult t = r.Tick();
  ASSERT_TRUE(t.Sample.Complete);
  EXPECT_FALSE(t.Sample.DataLineWritten);
  const link::THealthView view = r.handOff.Health.View();
  EXPECT_EQ(view.lamp, link::TLamp::Red);
  EXPECT_EQ(view.text, "Data file not written");
  EXPECT_NE(view.details.find(file + "/data/"), std::string::npos) << view.details;
  EXPECT_NE(view.details.find("Not a directory"), std::string::npos) << view.details;
  bool traced = false;
  for (const auto& line : r.handOff.TraceSnapshot())
    traced = traced || line.find("Data file not written") != std::string::npos;
  EXPECT_TRUE(traced);

  r.pipeline.DataFolder = r.dir.Path();
  r.Cycle(kStart + 10 * kSecond, "1E-9", "100.5", "2.5E-7,1", "2");
  ASSERT_TRUE(r.Tick().Sample.DataLineWritten);
  EXPECT_NE(r.handOff.Health.View().text, "Data file not written");
}

// A full disk refuses every byte with ENOSPC, and the user reads "disk full".
TEST(Timer1Timer, AFullDiskIsNamedAsSuch) {
  test::TTempDir dir;
  const test::TFullDisk disk(dir.File("full"));
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string ini = dir.File("full/kavrel.ini");
  TSettingsFile file(ini);
  TSettings values;
  values.spanMinutes = 77;
  const base::TAppendResult saved = file.SaveSettings(values);
  EXPECT_EQ(saved.Status, base::TAppendStatus::WriteFailed);
  EXPECT_EQ(saved.Errno, ENOSPC);
  EXPECT_EQ(saved.Message(), "disk full");
}

}  // namespace
}  // namespace kavrel::core
