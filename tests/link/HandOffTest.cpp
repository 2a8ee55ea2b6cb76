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
  test::VirtualClock clock{t};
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
  handOff.PostUiEffect({TUiEffect::Kind::TimeStabEnabled, true, {}});
  handOff.PostUiEffect({TUiEffect::Kind::ManualOutput, false, "*IDN?\r\n"});
  handOff.PostUiEffect({TUiEffect::Kind::ManualOutput, false, "HP\r\n"});
  handOff.PostUiEffect({TUiEffect::Kind::TimeStabEnabled, false, {}});
  const auto effects = handOff.TakeUiEffects();
  ASSERT_EQ(effects.size(), 4u);
  EXPECT_TRUE(effects[0].enabled);
  EXPECT_EQ(effects[1].text + effects[2].text, "*IDN?\r\nHP\r\n");
  EXPECT_EQ(effects[3].kind, TUiEffect::Kind::TimeStabEnabled);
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
  test::VirtualClock clock{start};
  test::ScriptedPort port;
  port.SetResponder([](const std::string& command) {
    if (command == "*IDN?") return test::ScriptedPort::Reply(command, "HEWLETT-PACKARD,Z3816A,1,1");
    if (command == ":SYST:STAT?") {
      test::ScriptedPort::Chunks c{command + "\r\n"};
      for (int i = 0; i < 12; ++i) c.push_back("Tracking: 7 Not Tracking: 3\r\n");
      c.push_back("scpi > ");
      return c;
    }
    return test::ScriptedPort::Reply(command, "+1.5E-009");
  });
  THandOff handOff{clock};
  TComThread thread{port, handOff, clock};
  handOff.DebugWindowReady = true;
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
