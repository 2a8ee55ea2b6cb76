// Receiver garbage through the scripted port: floods without line end or prompt, NUL and 0xFF
// bytes, prompt-only answers, answers cut at every byte boundary. Every exchange and capture ends
// by its countdown, keeps its buffer bounded and hands off what the rules give.
#include <gtest/gtest.h>

#include "link/ComThread.h"
#include "link/LinkFixture.h"
#include "support/ComThreadProbe.h"

namespace kavrel::test {
namespace {

using Chunks = TScriptedPort::Chunks;

struct TBadInputTest : TLinkFixture {};

TEST_F(TBadInputTest, MegabyteWithoutCrOrPromptEndsByTheCountdownWithABoundedBuffer) {
  // 1 MB arriving in 1 KB pieces, then silence.
  const std::size_t total = 1 << 20;
  const std::string piece(1024, 'Z');
  Chunks chunks(total / piece.size(), piece);
  port.Answer(":PTIM:TINT?", chunks);
  RunQuery(thread, link::TQuantity::PpsTi);
  EXPECT_EQ(clock.Sleeps(), static_cast<long>(chunks.size()) + link::kExchangeCountdown - 1);
  EXPECT_LE(link::TComThreadProbe::ReceiveBuffer(thread).capacity(), 4 * link::kMaxReceiveBufferBytes);
  // No CR: the clean-up keeps one character.
  EXPECT_EQ(handOff.PpsTi.Text(), "Z");
}

TEST_F(TBadInputTest, CaptureOfAFloodWithoutLineEnds) {
  Chunks chunks(1024, std::string(1024, 'Q'));
  port.Answer(":SYST:STAT?", chunks);
  thread.CaptureStatusScreen();
  EXPECT_EQ(clock.Sleeps(), 1024 + link::kCaptureSilenceCountdown - 1);
  EXPECT_EQ(handOff.StatusLines.Count(), 0u);
  EXPECT_FALSE(handOff.StatusReady);
  EXPECT_LE(link::TComThreadProbe::ReceiveBuffer(thread).size(), link::kMaxReceiveBufferBytes);
}

TEST_F(TBadInputTest, CaptureOfAFloodOfLinesTakesOnePerPollAndStopsOnThePrompt) {
  Chunks chunks;
  for (int i = 0; i < 500; ++i) chunks.push_back(std::string(2000, 'L') + "\r\n" + std::string(2000, 'M') + "\r\n");
  chunks.push_back("scpi > ");
  port.Answer(":SYST:STAT?", chunks);
  thread.CaptureStatusScreen();
  EXPECT_EQ(clock.Sleeps(), 501);
  // The backlog beyond the buffer limit is dropped, never grown.
  EXPECT_EQ(handOff.StatusLines.Count(), 501u);
  EXPECT_LE(link::TComThreadProbe::ReceiveBuffer(thread).size(), link::kMaxReceiveBufferBytes);
}

// NUL bytes (the UCCM-P ends its screen lines CR LF NUL) never reach an answer or a line; other
// bytes, 0xFF included, pass unchanged.
TEST_F(TBadInputTest, NulBytesAreLeftOutOtherBytesPassThroughUnchanged) {
  const std::string body("\0\xff+1\0\xfe", 6);
  port.Answer(":DIAG:LIF:COUN?", {":DIAG:LIF:COUN?\r\n" + body + "\r\n", std::string("\xff\0scpi >", 8)});
  RunQuery(thread, link::TQuantity::Life);
  EXPECT_EQ(handOff.Life.Text(), "\xff+1\xfe");
  const std::string screenLine("\0\xff\x01 PRN \xfe", 9);
  Chunks chunks{":SYST:STAT?\r\n"};
  for (int i = 0; i < 12; ++i) chunks.push_back(screenLine + "\r\n");
  chunks.push_back("\xff>");
  port.Answer(":SYST:STAT?", chunks);
  thread.CaptureUccmpStatus();
  EXPECT_EQ(handOff.StatusLines.Copy(), std::vector<std::string>(12, screenLine.substr(1)));
}

TEST_F(TBadInputTest, PromptOnlyAnswers) {
  struct TCase {
    Chunks answer;
    std::string text;
    bool fresh;
  };
  const TCase cases[] = {
      {{">"}, ">", true},     {{"scpi > "}, "s", true},     {{"E-113> "}, "E", true},
      {{"\r\n>"}, "", false}, {{"\r\nscpi > "}, "", false},
  };
  for (const auto& c : cases) {
    TVirtualClock vc;
    TScriptedPort p;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.Answer(":SYST:ERR?", c.answer);
    RunQuery(t, link::TQuantity::Errors);
    EXPECT_EQ(h.Error.Text(), c.text) << c.answer[0];
    EXPECT_EQ(h.Error.Fresh(), c.fresh) << c.answer[0];
    EXPECT_EQ(vc.Sleeps(), 1) << "the prompt ends the wait";
  }
}

TEST_F(TBadInputTest, AnswersSplitAtEveryByteBoundary) {
  // Every cut of the answer into two pieces, and one byte per poll, give the same result.
  const std::string wire = " :PTIM:TINT?\r\n+1.234E-009\r\nE-113> ";
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    TVirtualClock vc;
    TScriptedPort p;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    Chunks chunks;
    if (cut > 0) chunks.push_back(wire.substr(0, cut));
    if (cut < wire.size()) chunks.push_back(wire.substr(cut));
    p.Answer(":PTIM:TINT?", chunks);
    RunQuery(t, link::TQuantity::PpsTi);
    EXPECT_EQ(h.PpsTi.Text(), " +1.234E-009") << cut;
  }
  port.Answer(":PTIM:TINT?", TScriptedPort::Split(wire, 1));
  RunQuery(thread, link::TQuantity::PpsTi);
  EXPECT_EQ(handOff.PpsTi.Text(), " +1.234E-009");
  EXPECT_EQ(clock.Sleeps(), static_cast<long>(wire.size()) - 1) << "ends on the poll of '>'";
}

TEST_F(TBadInputTest, ScreenSplitAtEveryByteBoundary) {
  std::string wire = ":SYST:STAT?\r\n";
  std::vector<std::string> screen;
  for (int i = 0; i < 12; ++i) screen.push_back("Tracking: " + std::to_string(i) + " Not Tracking: 2");
  for (const auto& l : screen) wire += l + "\r\n";
  wire += "scpi > ";
  for (std::size_t cut = 1; cut < wire.size(); cut += 7) {
    TVirtualClock vc;
    TScriptedPort p;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.Answer(":SYST:STAT?", TScriptedPort::Split(wire, cut));
    t.CaptureUccmpStatus();
    const auto lines = h.StatusLines.Copy();
    // Lines are whole and in order; a backlog at the prompt may cut the tail.
    ASSERT_LE(lines.size(), screen.size()) << cut;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], screen[i]) << cut;
    EXPECT_EQ(h.Tracked.Text(), std::to_string(lines.size() - 1)) << cut;
  }
}

TEST_F(TBadInputTest, GarbageEveryPollNeverEndsAQueryEarlyButTerminateDoes) {
  // A line that chatters without pause keeps restarting the countdown; the terminate request still
  // ends the exchange within one poll.
  port.SetGarbage(std::string("\x01\xfe", 2));
  clock.SetOnSleep([&](base::TDateTime) {
    if (clock.Sleeps() == 20000) thread.Terminate();
  });
  handOff.Efc.Store("+5");
  RunQuery(thread, link::TQuantity::Efc);
  EXPECT_EQ(clock.Sleeps(), 20000);
  EXPECT_EQ(handOff.Efc.Text(), "+5");
  EXPECT_LE(link::TComThreadProbe::ReceiveBuffer(thread).size(), link::kMaxReceiveBufferBytes);
}

TEST_F(TBadInputTest, StalledAndMissingPrompt) {
  port.SetNoPrompt(true);
  port.Answer("*IDN?", TScriptedPort::Reply("*IDN?", "HEWLETT-PACKARD,Z3816A,1,1"));
  thread.Identify();
  EXPECT_EQ(clock.Sleeps(), 2 + link::kExchangeCountdown);
  EXPECT_EQ(thread.DeviceFamily(), link::TDeviceFamily::dfZ3816);
  // A stalled line: nothing arrives and the query times out. When the line wakes up, the late
  // answer is waited for and thrown away before the next command: it never becomes that command's
  // answer.
  port.SetNoPrompt(false);
  port.SetStall(true);
  port.Answer(":SYST:ERR?", TScriptedPort::Reply(":SYST:ERR?", "+0,\"No error\""));
  RunQuery(thread, link::TQuantity::Errors);
  EXPECT_EQ(handOff.Error.Text(), "");
  port.SetStall(false);
  port.Answer(":DIAG:LIF:COUN?", {":DIAG:LIF:COUN?\r\n+36865\r\nscpi > "});
  RunQuery(thread, link::TQuantity::Life);
  EXPECT_EQ(handOff.Life.Text(), "+36865");
  EXPECT_EQ(TraceWith("Discarded late reply: :SYST:ERR?  +0,\"No error\"  scpi > ").size(), 1u);
}

}  // namespace
}  // namespace kavrel::test
