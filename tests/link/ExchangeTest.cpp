// The query exchange in virtual time: countdowns, prompt, echo, trace and hand-off.
#include <gtest/gtest.h>

#include <thread>

#include "link/ComThread.h"
#include "link/LinkFixture.h"

namespace kavrel::test {
namespace {

using link::kExchangeCountdown;
using Chunks = TScriptedPort::Chunks;

// Gives the exchange tests the fixture's scripted port, virtual clock, hand-off and polling
// thread; each poll of an exchange is one sleep of that clock.
struct TExchangeTest : TLinkFixture {};

// Each chunk arrives on its own poll, so the prompt in the third chunk ends the exchange after
// three sleeps; the echoed command is left out of the answer, "old" is replaced, and only the
// command with its carriage return goes out.
TEST_F(TExchangeTest, AnswerWithPromptEndsOnThePollThatBringsThePrompt) {
  port.Answer(":PTIM:TINT?", {":PTIM:TINT?\r\n", "+1.234E-009\r\n", "P> "});
  handOff.PpsTi.Store("old");
  RunQuery(thread, link::TQuantity::PpsTi);
  EXPECT_EQ(clock.Sleeps(), 3);
  std::string text;
  ASSERT_TRUE(handOff.PpsTi.Take(text));
  EXPECT_EQ(text, "+1.234E-009");
  EXPECT_EQ(port.Sent(), std::vector<std::string>{":PTIM:TINT?\r"});
}

// Echo, answer and prompt come in one chunk, so the first poll already brings the prompt.
TEST_F(TExchangeTest, AnswerAndPromptInOnePieceEndAfterTheFirstPoll) {
  port.Answer(":DIAG:ROSC:EFC:ABS?", {":DIAG:ROSC:EFC:ABS?\r\n+809357\r\nscpi > "});
  RunQuery(thread, link::TQuantity::Efc);
  EXPECT_EQ(clock.Sleeps(), 1);
  EXPECT_EQ(handOff.Efc.Text(), "+809357");
  EXPECT_TRUE(handOff.Efc.Fresh());
}

// The poll that brings the last byte counts as the countdown's first: the answer lands on poll 4,
// then kExchangeCountdown - 1 more polls pass, 3 + kExchangeCountdown sleeps in all.
TEST_F(TExchangeTest, NoPromptEndsFiveHundredPollsAfterTheLastByte) {
  // Three silent polls, then the answer without a prompt.
  port.Answer(":PTIM:TINT?", {"", "", "", "+1.5E-09\r\n"});
  RunQuery(thread, link::TQuantity::PpsTi);
  EXPECT_EQ(clock.Sleeps(), 3 + kExchangeCountdown);
  EXPECT_EQ(handOff.PpsTi.Text(), "+1.5E-09");
  EXPECT_TRUE(handOff.PpsTi.Fresh());
}

// The four bytes of "+7\r\n" come after 399 empty polls each, on polls 400, 800, 1200 and 1600, so
// the count ends at 1600 + kExchangeCountdown - 1; 400 polls must fit inside the countdown for the
// trickle to hold.
TEST_F(TExchangeTest, EveryByteRestartsTheCountdown) {
  // A slow trickle: one byte every 400 polls never lets the countdown run out.
  Chunks chunks;
  for (char c : std::string("+7\r\n")) {
    for (int i = 0; i < 399; ++i) chunks.push_back("");
    chunks.push_back(std::string(1, c));
  }
  port.Answer(":DIAG:LIF:COUN?", chunks);
  RunQuery(thread, link::TQuantity::Life);
  EXPECT_EQ(clock.Sleeps(), 4 * 400 + kExchangeCountdown - 1);
  EXPECT_EQ(handOff.Life.Text(), "+7");
}

// Nothing is scripted, so the port stays silent for the whole countdown at about 10 ms per poll;
// the empty answer withdraws the pending one, and a Received line is still traced.
TEST_F(TExchangeTest, SilentReceiverWaitsTheFullCountdownAndClearsAPendingFlag) {
  handOff.Hup.Store("+1.5E-006,0");
  ASSERT_TRUE(handOff.Hup.Fresh());
  RunQuery(thread, link::TQuantity::Hup);
  EXPECT_EQ(clock.Sleeps(), kExchangeCountdown);
  EXPECT_NEAR(ElapsedMs(), kExchangeCountdown * 10.0, 0.5);
  EXPECT_EQ(handOff.Hup.Text(), "");
  EXPECT_FALSE(handOff.Hup.Fresh());
  EXPECT_EQ(TraceWith("Received: ").size(), 1u);
}

// The leftover bytes are queued ahead of the command's own reply, and only the new reply may
// become the stored answer.
TEST_F(TExchangeTest, StaleInputIsDiscardedBeforeTheCommandGoesOut) {
  port.Queue({"+999\r\nscpi > "});  // left over from an abandoned answer
  port.Answer(":SYST:ERR?", TScriptedPort::Reply(":SYST:ERR?", "+0,\"No error\""));
  RunQuery(thread, link::TQuantity::Errors);
  EXPECT_EQ(handOff.Error.Text(), "+0,\"No error\"");
}

// A line that has been silent (a wait for a late reply met nothing) wakes up with a reply that comes
// after its exchange gave up. That reply is the error queue's answer of its own step: the next
// error query, asked in another cycle, must get its own answer, not the old one.
TEST_F(TExchangeTest, ALateReplyAfterASilentStretchIsNotTheNextAnswer) {
  // Two queries with nothing scripted leave the line silent before any late reply is scripted.
  RunQuery(thread, link::TQuantity::Errors);
  RunQuery(thread, link::TQuantity::Errors);
  ASSERT_EQ(handOff.Error.Text(), "");
  // kExchangeCountdown + 20 empty polls put the reply past the third exchange's countdown, so that
  // exchange stores nothing and the reply turns up at the start of the fourth, which discards and
  // traces it before taking its own answer.
  TScriptedPort::Chunks late(link::kExchangeCountdown + 20, std::string());
  for (auto& chunk : TScriptedPort::Reply(":SYST:ERR?", "-145,\"Err\"")) late.push_back(chunk);
  port.Answer(":SYST:ERR?", late);
  RunQuery(thread, link::TQuantity::Errors);
  EXPECT_EQ(handOff.Error.Text(), "");
  port.Answer(":SYST:ERR?", TScriptedPort::Reply(":SYST:ERR?", "-143,\"Err\""));
  RunQuery(thread, link::TQuantity::Errors);
  EXPECT_EQ(handOff.Error.Text(), "-143,\"Err\"");
  EXPECT_EQ(TraceWith("Discarded late reply: :SYST:ERR?  -145,\"Err\"  scpi > ").size(), 1u);
}

// Echo and prompt reach neither traced line; both stamps come from the virtual clock.
TEST_F(TExchangeTest, TraceHoldsTwoEmptyLinesSendAndReceivedStamped) {
  port.Answer(":PTIM:TINT?", TScriptedPort::Reply(":PTIM:TINT?", "+1.234E-009", "P> "));
  RunQuery(thread, link::TQuantity::PpsTi);
  const auto trace = Trace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0], "\r\n");
  EXPECT_EQ(trace[1], "\r\n");
  EXPECT_EQ(trace[2], "2016-05-04 13:05:05 Send    : :PTIM:TINT?\r\n");
  EXPECT_EQ(trace[3], "2016-05-04 13:05:05 Received: +1.234E-009\r\n");
}

TEST_F(TExchangeTest, HoldDropsTheTraceButTheQueryRuns) {
  handOff.TraceHold = true;
  port.Answer(":PTIM:TINT?", TScriptedPort::Reply(":PTIM:TINT?", "+1.234E-009"));
  RunQuery(thread, link::TQuantity::PpsTi);
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(handOff.PpsTi.Text(), "+1.234E-009");
}

// The gated clock lets the worker sleep five times, so Terminate lands while it waits for an
// answer that is never scripted; ungating then lets the worker run to its end.
TEST_F(TExchangeTest, TerminateDuringTheWaitLeavesThePairAndTraceUntouched) {
  handOff.PpsTi.Store("+1.0E-009");
  clock.SetGated(true);
  std::thread worker([&] { RunQuery(thread, link::TQuantity::PpsTi); });
  clock.Release(5);
  clock.WaitForSleeps(5);
  thread.Terminate();
  clock.SetGated(false);
  worker.join();
  EXPECT_LT(clock.Sleeps(), 10);
  EXPECT_EQ(handOff.PpsTi.Text(), "+1.0E-009");
  EXPECT_TRUE(handOff.PpsTi.Fresh());
  EXPECT_TRUE(TraceWith("Received").empty());
  EXPECT_EQ(TraceWith("Send    : :PTIM:TINT?").size(), 1u);
}

TEST_F(TExchangeTest, AnswerCutOffWithoutCrKeepsOnlyItsFirstCharacter) {
  port.Answer(":PTIM:TINT?", {"+1.234E-0"});
  RunQuery(thread, link::TQuantity::PpsTi);
  EXPECT_EQ(handOff.PpsTi.Text(), "+");
  EXPECT_TRUE(handOff.PpsTi.Fresh());
}

TEST_F(TExchangeTest, CountCommandsFollowTheFamily) {
  // The family is whatever the last identification found.
  struct TCase {
    std::string identity;
    std::string tracked;
    std::string visible;
  };
  const TCase cases[] = {
      {"HEWLETT-PACKARD,Z3801A,Z3816,1", ":PTIM:GPS:SAT:TRAC:COUN?", ":PTIM:GPS:SAT:VIS:PRED:COUN?"},
      {"MTRON GPSDO", "GPS:SAT:TRACKING:COUNT?", "GPS:SAT:VISIBLE:COUNT?"},
      {"Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17", "GPS:SAT:TRACKING:COUNT?", "GPS:SAT:VISIBLE:COUNT?"},
  };
  for (const auto& c : cases) {
    // Each case builds its own port, clock, hand-off and thread so one identification's family
    // cannot carry over; commands[0] is the *IDN? query.
    TScriptedPort p;
    TVirtualClock vc;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.Answer("*IDN?", TScriptedPort::Reply("*IDN?", c.identity));
    t.Identify();
    RunQuery(t, link::TQuantity::Tracked);
    RunQuery(t, link::TQuantity::Visible);
    const auto commands = p.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1], c.tracked) << c.identity;
    EXPECT_EQ(commands[2], c.visible) << c.identity;
  }
}

}  // namespace
}  // namespace kavrel::test
