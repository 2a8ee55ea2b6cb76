// The state shared by the polling thread and the windows: pairs, status lines, trace list, flags
// and the UI-effect queue, alone and under two threads at once (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/ComThread.h"
#include "link/HandOff.h"
#include "support/ScriptedPort.h"
#include "support/VirtualClock.h"

namespace kavrel::link {
namespace {

TEST(HandOffPair, StoreTakeAndWithdraw) {
  THandOffPair pair;
  std::string text = "untouched";
  EXPECT_FALSE(pair.Take(text));
  EXPECT_EQ(text, "untouched");
  pair.Store("+1.234E-009");
  EXPECT_TRUE(pair.Fresh());
  EXPECT_TRUE(pair.Take(text));
  EXPECT_EQ(text, "+1.234E-009");
  EXPECT_FALSE(pair.Fresh());
  EXPECT_FALSE(pair.Take(text));
  // An empty answer overwrites the text and withdraws a pending one.
  pair.Store("+5");
  pair.Store("");
  EXPECT_FALSE(pair.Fresh());
  EXPECT_EQ(pair.Text(), "");
  // Freshness decided apart from the text.
  pair.Store("T2201605040000000000", false);
  EXPECT_FALSE(pair.Fresh());
  EXPECT_EQ(pair.Text(), "T2201605040000000000");
  pair.Store("x", true);
  pair.ClearFresh();
  EXPECT_FALSE(pair.Take(text));
}

// A pair of a sample's answer keeps one untaken answer of the cycle before: a take up to that cycle
// gets it, a take that may have the newer gets the newer and drops the older, and nothing older than
// one cycle back survives. A pair that keeps only its newest replaces as before.
TEST(HandOffPair, KeepsTheUntakenAnswerOfTheCycleBefore) {
  std::atomic<long> cycle{1};
  THandOffPair kept(&cycle, THandOffPair::TKeep::CycleBefore);
  THandOffPair newest(&cycle);
  auto storeBoth = [&](const std::string& text) {
    kept.Store(text);
    newest.Store(text);
  };
  std::string text;
  long from = 0;

  storeBoth("one");
  cycle = 2;
  storeBoth("two");
  EXPECT_TRUE(kept.Fresh(1));
  EXPECT_FALSE(newest.Fresh(1));
  ASSERT_TRUE(kept.Take(text, 1, &from));
  EXPECT_EQ(text, "one");
  EXPECT_EQ(from, 1);
  EXPECT_FALSE(kept.Fresh(1));
  ASSERT_TRUE(kept.Take(text, 2, &from));  // the newer one is still there for its own sample
  EXPECT_EQ(text, "two");
  EXPECT_EQ(from, 2);

  // A take that may have the newer one drops the older.
  cycle = 3;
  storeBoth("three");
  cycle = 4;
  storeBoth("four");
  ASSERT_TRUE(kept.Take(text, 4, &from));
  EXPECT_EQ(text, "four");
  EXPECT_FALSE(kept.Fresh(3));

  // Two cycles back is too old; an answer taken already is not brought back.
  cycle = 5;
  storeBoth("five");
  cycle = 6;
  storeBoth("six");
  cycle = 7;
  storeBoth("seven");
  EXPECT_FALSE(kept.Fresh(5));
  ASSERT_TRUE(kept.Take(text, 6, &from));
  EXPECT_EQ(text, "six");
  ASSERT_TRUE(kept.Take(text, 7));
  cycle = 8;
  kept.Store("eight");
  EXPECT_FALSE(kept.Fresh(7));

  // A later store of the same cycle (an empty answer, a screen's value) replaces only that cycle's.
  cycle = 9;
  kept.Store("nine");
  kept.Store("");
  ASSERT_TRUE(kept.Take(text, 9, &from));
  EXPECT_EQ(text, "eight");
  EXPECT_EQ(from, 8);
  EXPECT_FALSE(kept.Fresh());
  EXPECT_EQ(kept.Text(), "");

  // The pair of newest answers only.
  ASSERT_TRUE(newest.Take(text, 7));
  EXPECT_EQ(text, "seven");
  kept.ClearFresh();
  EXPECT_FALSE(kept.Fresh());
}

// Taken together (PPS TI and EFC): a pair of the cycle before is found beside the next cycle's
// answers; answers of two cycles make no pair, and the older one goes.
TEST(HandOffPair, TakenTogetherAcrossTheCycleBefore) {
  std::atomic<long> cycle{1};
  THandOffPair ti(&cycle, THandOffPair::TKeep::CycleBefore), efc(&cycle, THandOffPair::TKeep::CycleBefore);
  std::string a, b;
  long from = 0;
  ti.Store("ti1");
  efc.Store("efc1");
  cycle = 2;
  ti.Store("ti2");  // the second cycle's EFC is not in yet
  ASSERT_TRUE(TakeTogether(ti, efc, a, b, 1, 0, from));
  EXPECT_EQ(a + " " + b, "ti1 efc1");
  EXPECT_EQ(from, 1);
  EXPECT_FALSE(TakeTogether(ti, efc, a, b, 2, 1, from));  // ti2 waits for its EFC
  EXPECT_TRUE(ti.Fresh(2));
  efc.Store("efc2");
  ASSERT_TRUE(TakeTogether(ti, efc, a, b, 2, 1, from));
  EXPECT_EQ(a + " " + b, "ti2 efc2");

  // TI of cycle 3 alone, then both of cycle 4: the lone one can never be completed.
  cycle = 3;
  ti.Store("ti3");
  cycle = 4;
  ti.Store("ti4");
  efc.Store("efc4");
  EXPECT_FALSE(TakeTogether(ti, efc, a, b, 3, 2, from));  // no EFC of cycle 3
  ASSERT_TRUE(TakeTogether(ti, efc, a, b, 4, 2, from));
  EXPECT_EQ(a + " " + b, "ti4 efc4");
  EXPECT_FALSE(ti.Fresh());

  // Answers before the oldest cycle still wanted are withdrawn.
  cycle = 5;
  ti.Store("ti5");
  efc.Store("efc5");
  EXPECT_FALSE(TakeTogether(ti, efc, a, b, 5, 6, from));
  EXPECT_FALSE(ti.Fresh() || efc.Fresh());
}

TEST(HandOff, StatusLinesAndReady) {
  THandOff handOff;
  std::vector<std::string> lines{"stale"};
  base::TDateTime slot = 7;
  EXPECT_FALSE(handOff.TakeStatus(lines, slot));
  EXPECT_EQ(slot, 7);
  handOff.StatusLines.Add("a");
  handOff.StatusLines.Add("b");
  handOff.StatusSampleTime = 42.5;
  handOff.SampleTime = 42.6;
  handOff.StatusReady = true;
  EXPECT_TRUE(handOff.TakeStatus(lines, slot));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(slot, 42.5);
  EXPECT_FALSE(handOff.StatusReady);
  EXPECT_EQ(handOff.StatusLines.Count(), 2u) << "the list stays until the next capture";
}

TEST(HandOff, TraceItemsHoldAndDrain) {
  base::TDateTime t = 0;
  base::TryEncodeDateTime({2016, 5, 4, 13, 5, 9, 400}, t);
  test::TVirtualClock clock{t};
  THandOff handOff{clock};
  handOff.AddTraceLine(true, "Send    : *IDN?");
  handOff.AddTraceLine(false, "plain");
  handOff.AddTraceLine(false, "");
  handOff.AddTraceLine(false, "line 1\r\nline 2\r\n");
  handOff.TraceHold = true;
  handOff.AddTraceLine(true, "dropped");
  handOff.AddTraceLine(true, "A error in \"HandleStatus\" has occurred", false);
  handOff.TraceHold = false;
  std::vector<std::string> drained;
  EXPECT_EQ(handOff.DrainTraceLines([&](const std::string& item) { drained.push_back(item); }), 5u);
  EXPECT_EQ(drained, (std::vector<std::string>{"2016-05-04 13:05:09 Send    : *IDN?\r\n", "plain\r\n", "\r\n",
                                               "line 1\r\nline 2\r\n\r\n",
                                               "2016-05-04 13:05:09 A error in \"HandleStatus\" has occurred\r\n"}));
  EXPECT_EQ(handOff.DrainTraceLines(nullptr), 0u);
}

TEST(HandOff, UiEffectsKeepTheirOrder) {
  THandOff handOff;
  handOff.PostUiEffect({TUiEffect::TKind::TimeStabEnabled, true, {}});
  handOff.PostUiEffect({TUiEffect::TKind::ManualOutput, false, "*IDN?\r\n"});
  handOff.PostUiEffect({TUiEffect::TKind::ManualOutput, false, "HP\r\n"});
  handOff.PostUiEffect({TUiEffect::TKind::TimeStabEnabled, false, {}});
  const auto effects = handOff.TakeUiEffects();
  ASSERT_EQ(effects.size(), 4u);
  EXPECT_TRUE(effects[0].enabled);
  EXPECT_EQ(effects[1].text + effects[2].text, "*IDN?\r\nHP\r\n");
  EXPECT_EQ(effects[3].kind, TUiEffect::TKind::TimeStabEnabled);
  EXPECT_FALSE(effects[3].enabled);
  EXPECT_TRUE(handOff.TakeUiEffects().empty());
}

TEST(HandOff, ReaderSeesOnlyWholeTextsInOrder) {
  THandOff handOff;
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 1; i <= kCount; ++i) {
      handOff.Efc.Store(std::string(static_cast<std::size_t>(i % 50 + 1), 'x') + std::to_string(i));
      handOff.AddTraceLine(false, std::to_string(i));
    }
  });
  int last = 0;
  int traced = 0;
  std::string text;
  while (last < kCount || traced < kCount) {
    if (handOff.Efc.Take(text)) {
      const std::size_t digits = text.find_first_not_of('x');
      ASSERT_NE(digits, std::string::npos);
      const int n = std::stoi(text.substr(digits));
      ASSERT_EQ(digits, static_cast<std::size_t>(n % 50 + 1)) << "torn text " << text;
      ASSERT_GT(n, last);
      last = n;
    }
    handOff.DrainTraceLines([&](const std::string& item) { ASSERT_EQ(item, std::to_string(++traced) + "\r\n"); });
    if (last < kCount && !handOff.Efc.Fresh() && traced == kCount) break;
  }
  producer.join();
  EXPECT_EQ(traced, kCount);
}

// The polling thread running flat out in virtual time while this thread plays the windows: drains
// the trace, takes the pairs and the status screen, reads the flags, applies the effects, opens
// and closes manual mode and sends manual commands.
TEST(HandOff, PollingThreadAndWindowsTogether) {
  base::TDateTime start = 0;
  base::TryEncodeDateTime({2016, 5, 4, 12, 0, 5, 0}, start);
  test::TVirtualClock clock{start};
  test::TScriptedPort port;
  port.SetResponder([](const std::string& command) {
    if (command == "*IDN?") return test::TScriptedPort::Reply(command, "HEWLETT-PACKARD,Z3816A,1,1");
    if (command == ":SYST:STAT?") {
      test::TScriptedPort::Chunks c{command + "\r\n"};
      for (int i = 0; i < 12; ++i) c.push_back("Tracking: 7 Not Tracking: 3\r\n");
      c.push_back("scpi > ");
      return c;
    }
    return test::TScriptedPort::Reply(command, "+1.5E-009");
  });
  THandOff handOff{clock};
  TComThread thread{port, handOff, clock};
  handOff.TraceHasReader = true;
  // The clock lets the polling thread on by a few polls per pass of this loop, so that the two
  // really interleave.
  clock.SetGated(true);
  thread.Start();
  const base::TDateTime end = start + 600 / base::kSecondsPerDay;
  int screens = 0, values = 0, manualSwitches = 0;
  std::string text;
  std::vector<std::string> lines;
  while (clock.NowUtc() < end) {
    for (THandOffPair* pair :
         {&handOff.PpsTi, &handOff.Efc, &handOff.Error, &handOff.Hup, &handOff.Life, &handOff.Identity,
          &handOff.ReceiverState, &handOff.Tracked, &handOff.Visible, &handOff.TimeCode})
      values += pair->Take(text);
    base::TDateTime slot = 0;
    if (handOff.TakeStatus(lines, slot)) {
      ++screens;
      EXPECT_LE(lines.size(), 13u);
    }
    handOff.DrainTraceLines([](const std::string&) {});
    handOff.TakeUiEffects();
    (void)handOff.SampleTime.load();
    const bool busy = handOff.CycleBusy.load();
    if (++manualSwitches % 300 == 0) {
      const bool manual = !handOff.ManualMode.load();
      handOff.ManualMode = manual;
      if (manual && !busy) port.SendText(":SYST:ERR?\r");
    }
    const long sleeps = clock.Sleeps();
    clock.Release(20);
    clock.WaitForSleeps(sleeps + 20);
  }
  clock.SetGated(false);
  ASSERT_TRUE(thread.Stop(60000));
  EXPECT_GT(screens, 5);
  EXPECT_GT(values, 50);
  EXPECT_FALSE(handOff.CycleBusy);
}

}  // namespace
}  // namespace kavrel::link
