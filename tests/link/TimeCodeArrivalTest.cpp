// The time code's on-time character: the polling thread hands on the system time of the read that
// brought it, with the answer and the cycle.
#include "link/TimeCodeArrival.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ComThread.h"
#include "link/HandOff.h"
#include "support/ScriptedPort.h"
#include "support/VirtualClock.h"

namespace kavrel::link {
namespace {

// A scripted receiver that notes the real time around every read that gives bytes, and takes a
// millisecond per read so that reads are told apart.
class TStampedPort : public test::TScriptedPort {
 public:
  struct TRead {
    std::int64_t beforeNs;
    std::int64_t afterNs;
    std::string bytes;
  };
  void ReceiveText(std::string& text) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::int64_t before = RealtimeNowNs();
    test::TScriptedPort::ReceiveText(text);
    const std::int64_t after = RealtimeNowNs();
    if (!text.empty()) reads.push_back({before, after, text});
  }
  std::vector<TRead> reads;
};

TEST(TimeCodeArrival, StampIsTheReadThatBroughtTheOnTimeCharacter) {
  test::TVirtualClock clock;
  TStampedPort port;
  THandOff handOff(clock);
  TComThread thread(port, handOff, clock);
  const std::string code = "T2200701290147493000047";
  port.Answer(":PTIM:TCOD:FORM F2", test::TScriptedPort::Reply(":PTIM:TCOD:FORM F2", ""));
  // The echo, three quiet polls, the code with its line end, the prompt.
  port.Answer(":PTIM:TCOD?", {":PTIM:TCOD?\r\n", "", "", "", code + "\r\n", "scpi > "});
  handOff.Cycle.store(5);
  thread.QueryTimeCode();

  TTimeCodeArrival arrival;
  ASSERT_TRUE(handOff.TimeCodeArrival.Take(arrival));
  EXPECT_EQ(arrival.Text, code);
  EXPECT_EQ(arrival.Cycle, 5);
  const TStampedPort::TRead* withT = nullptr;
  for (const auto& read : port.reads)
    if (read.bytes.rfind("T2", 0) == 0) withT = &read;
  ASSERT_NE(withT, nullptr);
  EXPECT_GE(arrival.ReadNs, withT->afterNs);
  EXPECT_LT(arrival.ReadNs, withT->afterNs + 5000000);  // taken right after that read, not a later one
  // The window reaches back to the read before it (an empty one), about one poll.
  EXPECT_GT(arrival.WindowNs, 0);
  EXPECT_LE(arrival.ReadNs - arrival.WindowNs, withT->beforeNs);
  // The pair gets the same answer for the clock window.
  std::string text;
  ASSERT_TRUE(handOff.TimeCode.Take(text));
  EXPECT_EQ(text, code);
  EXPECT_FALSE(handOff.TimeCodeArrival.Take(arrival));  // taken once
}

TEST(TimeCodeArrival, OnTimeCharacterFollowsTheEcho) {
  EXPECT_EQ(OnTimeCharacterOffset(":PTIM:TCOD?\r\nT2200701290147493000047\r\nscpi > ", ":PTIM:TCOD?"), 13u);
  EXPECT_EQ(OnTimeCharacterOffset(" T2200701290147493000047\r\n", ":PTIM:TCOD?"), 1u);  // no echo
  EXPECT_EQ(OnTimeCharacterOffset(":PTIM:TCOD?\r\nscpi > ", ":PTIM:TCOD?"), std::string::npos);

  TReadStamps stamps;
  stamps.Note(0, false, 1000);
  stamps.Note(0, true, 2000);  // echo
  stamps.Note(13, false, 3000);
  stamps.Note(13, true, 4000);  // the code
  std::int64_t at = 0, window = 0;
  ASSERT_TRUE(stamps.StampOf(13, at, window));
  EXPECT_EQ(at, 4000);
  EXPECT_EQ(window, 1000);
  ASSERT_TRUE(stamps.StampOf(5, at, window));
  EXPECT_EQ(at, 2000);
}

}  // namespace
}  // namespace kavrel::link
