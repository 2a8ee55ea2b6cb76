// The status-screen captures: line taking, echo, countdowns, stop rules and the UCCMP values.
#include <gtest/gtest.h>

#include <thread>

#include "link/ComThread.h"
#include "link/LinkFixture.h"

namespace kavrel::test {
namespace {

using Chunks = TScriptedPort::Chunks;
constexpr const char* kStat = ":SYST:STAT?";

std::vector<std::string> NumberedLines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

struct TCaptureTest : TLinkFixture {
  std::vector<std::string> Lines() { return handOff.StatusLines.Copy(); }
};

TEST_F(TCaptureTest, OneLinePerPollEndsOnThePromptPoll) {
  Chunks chunks{std::string(kStat) + "\r\n"};
  for (const auto& l : NumberedLines(20)) chunks.push_back(l + "\r\n");
  chunks.push_back("P> ");
  chunks.push_back("never read\r\n");
  port.Answer(kStat, chunks);
  thread.CaptureStatusScreen();
  EXPECT_EQ(Lines(), NumberedLines(20));
  EXPECT_EQ(clock.Sleeps(), 22);
  EXPECT_TRUE(handOff.StatusReady);
  const auto trace = Trace();
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[2], "2016-05-04 13:05:05 Send    : :SYST:STAT?\r\n");
  EXPECT_EQ(trace[3], "2016-05-04 13:05:05 Received:\r\n");
  std::string captured;
  for (const auto& l : NumberedLines(20)) captured += l + "\r\n";
  EXPECT_EQ(trace[4], captured + "\r\n");
}

// A fast line (or a network serial server) hands over echo, screen and prompt in one piece: the
// capture takes every line and ends at the prompt, rather than waiting out the first-byte countdown
// that the echo would start and overrunning the next slot.
TEST_F(TCaptureTest, AScreenThatCameWholeEndsAtItsPrompt) {
  std::string whole = std::string(kStat) + "\r\n";
  for (const auto& l : NumberedLines(20)) whole += l + "\r\n";
  whole += "scpi > ";
  port.Answer(kStat, {whole});
  thread.CaptureStatusScreen();
  EXPECT_EQ(Lines(), NumberedLines(20));
  EXPECT_EQ(clock.Sleeps(), 21);  // one line a poll (the echo first), then the prompt left alone
  EXPECT_TRUE(handOff.StatusReady);
}

TEST_F(TCaptureTest, LinesStillBufferedWhenThePromptArrivesAreNotKept) {
  Chunks chunks{std::string(kStat) + "\r\n"};
  for (const auto& l : NumberedLines(11)) chunks.push_back(l + "\r\n");
  chunks.push_back("line 12\r\nline 13\r\nP> ");
  port.Answer(kStat, chunks);
  thread.CaptureStatusScreen();
  EXPECT_EQ(Lines(), NumberedLines(12));
}

TEST_F(TCaptureTest, PromptCountsOnlyAfterTenLines) {
  // ">>" marks and even a prompt among the first ten lines do not end the capture.
  Chunks chunks{std::string(kStat) + "\r\n", ">> Locked to GPS\r\n"};
  for (const auto& l : NumberedLines(8)) chunks.push_back(l + "\r\n");
  chunks.push_back("scpi > \r\n");
  chunks.push_back("eleventh\r\n");
  chunks.push_back("last\r\n");
  port.Answer(kStat, chunks);
  thread.CaptureStatusScreen();
  EXPECT_EQ(Lines().size(), 12u);
  // No prompt after the last line: 100 polls of silence end it.
  EXPECT_EQ(clock.Sleeps(), 13 + link::kCaptureSilenceCountdown - 1);
}

TEST_F(TCaptureTest, Countdowns) {
  struct TCase {
    const char* what;
    Chunks chunks;
    long sleeps;
    std::size_t lines;
  };
  const TCase cases[] = {
      {"silent receiver: 1000 polls", {}, link::kCaptureFirstByteCountdown, 0},
      {"echo only: 1000 polls after the echo", {std::string(kStat) + "\r\n"}, link::kCaptureFirstByteCountdown, 0},
      {"late first byte", {"", "", "x\r\n"}, 3 + link::kCaptureSilenceCountdown - 1, 1},
      {"a short screen ends 100 polls after its last byte",
       {std::string(kStat) + "\r\n", "a\r\n", "b\r\n", "P> "},
       4 + link::kCaptureSilenceCountdown - 1,
       2},
  };
  for (const auto& c : cases) {
    TVirtualClock vc;
    TScriptedPort p;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.Answer(kStat, c.chunks);
    t.CaptureStatusScreen();
    EXPECT_EQ(vc.Sleeps(), c.sleeps) << c.what;
    EXPECT_EQ(h.StatusLines.Count(), c.lines) << c.what;
    EXPECT_EQ(h.StatusReady.load(), c.lines > 0) << c.what;
  }
}

TEST_F(TCaptureTest, EmptyLinesAndBufferedLinesStaySeparate) {
  // Several lines waiting at once, one of them empty: each is taken out whole, one per poll.
  port.Answer(kStat, {"A\r\n\r\nB\r\n", "C\r\nD\r\n\r\nE\r\n"});
  thread.CaptureStatusScreen();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"A", "", "B", "C", "D", "", "E"}));
}

TEST_F(TCaptureTest, LfCrLineEndsAreTakenToo) {
  port.Answer(kStat, {"one\n\rtwo\n\r\n\rthree\n\r"});
  thread.CaptureStatusScreen();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two", "", "three"}));
}

TEST_F(TCaptureTest, NewCaptureEmptiesTheListAndSilenceLeavesItEmpty) {
  port.Answer(kStat, {"x\r\n"});
  thread.CaptureStatusScreen();
  ASSERT_TRUE(handOff.StatusReady.exchange(false));
  port.Answer(kStat, {});
  thread.CaptureStatusScreen();
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(handOff.StatusReady);
  EXPECT_EQ(Trace().back(), "\r\n");
}

// A screen still waiting when the next capture begins is withdrawn: the owner must never take the
// new capture's first lines as the old cycle's screen, even when that capture is cut short.
TEST_F(TCaptureTest, TerminateMidCaptureTracesNothingAndLeavesNoHalfScreenReady) {
  handOff.StatusLines.Add("the screen of the cycle before");
  handOff.PublishStatus(42491.0, 1);
  Chunks chunks{std::string(kStat) + "\r\n"};
  for (const auto& l : NumberedLines(30)) chunks.push_back(l + "\r\n");
  port.Answer(kStat, chunks);
  clock.SetGated(true);
  std::thread worker([&] { thread.CaptureStatusScreen(); });
  clock.Release(5);
  clock.WaitForSleeps(5);
  thread.Terminate();
  clock.SetGated(false);
  worker.join();
  EXPECT_FALSE(handOff.StatusReady);
  std::vector<std::string> lines;
  base::TDateTime slot = 0;
  EXPECT_FALSE(handOff.TakeStatus(lines, slot));
  EXPECT_TRUE(TraceWith("Received").empty());
  EXPECT_EQ(TraceWith("The previous status screen was not taken").size(), 1u);
}

TEST_F(TCaptureTest, UccmpValuesAreHandedOffBeforeStatusReady) {
  Chunks chunks{std::string(kStat) + "\r\n"};
  const std::vector<std::string> screen = {"Reference Status",
                                           ">> Holdover",
                                           "Tracking: 7 Not Tracking: 3",
                                           "1PPS TI: +12.5 ns",
                                           "Predict  432.0 us/initial 24 hrs",
                                           "a",
                                           "b",
                                           "c",
                                           "d",
                                           "e",
                                           "f",
                                           "g"};
  for (const auto& l : screen) chunks.push_back(l + "\r\n");
  chunks.push_back("UCCM-P >");
  port.Answer(kStat, chunks);
  handOff.Efc.Store("untouched");
  thread.CaptureUccmpStatus();
  EXPECT_EQ(handOff.Tracked.Text(), "7");
  EXPECT_EQ(handOff.Visible.Text(), "10");
  EXPECT_EQ(handOff.PpsTi.Text(), "1.25E-8");
  EXPECT_EQ(handOff.Hup.Text(), "0.000432");
  EXPECT_EQ(handOff.ReceiverState.Text(), "HOLD");
  EXPECT_EQ(handOff.Life.Text(), "1");
  for (auto* pair :
       {&handOff.Tracked, &handOff.Visible, &handOff.PpsTi, &handOff.Hup, &handOff.ReceiverState, &handOff.Life})
    EXPECT_TRUE(pair->Fresh());
  EXPECT_EQ(handOff.Efc.Text(), "untouched");
  EXPECT_TRUE(handOff.StatusReady);
}

TEST_F(TCaptureTest, UccmpLifeCountEvenForAnEmptyScreen) {
  handOff.Tracked.Store("5");
  handOff.Tracked.ClearFresh();
  thread.CaptureUccmpStatus();
  EXPECT_EQ(handOff.Life.Text(), "1");
  EXPECT_TRUE(handOff.Life.Fresh());
  EXPECT_FALSE(handOff.Tracked.Fresh());
  EXPECT_EQ(handOff.Tracked.Text(), "5");
  EXPECT_FALSE(handOff.StatusReady);
}

TEST_F(TCaptureTest, UccmpTerminatedCaptureHandsOffNothing) {
  Chunks chunks{std::string(kStat) + "\r\n"};
  for (int i = 0; i < 30; ++i) chunks.push_back("Tracking: 7 Not Tracking: 3\r\n");
  port.Answer(kStat, chunks);
  clock.SetGated(true);
  std::thread worker([&] { thread.CaptureUccmpStatus(); });
  clock.Release(5);
  clock.WaitForSleeps(5);
  thread.Terminate();
  clock.SetGated(false);
  worker.join();
  EXPECT_FALSE(handOff.Life.Fresh());
  EXPECT_FALSE(handOff.Tracked.Fresh());
}

}  // namespace
}  // namespace kavrel::test
