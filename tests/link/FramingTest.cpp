// The Trimble UCCM-P's framing, with the real bytes of its capture: a 44-byte binary time code that
// may land at any point of a reply, NULs after every screen line, a "Command complete" line after
// every answer and the prompt "UCCM-P >". None of it may reach an answer, a status line or a value.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/CaptureReplay.h"
#include "link/ComThread.h"
#include "link/Dialect.h"
#include "link/LinkFixture.h"

namespace kavrel::test {
namespace {

using Chunks = TScriptedPort::Chunks;
constexpr const char* kTrimble = "uccm-p_trimble_session-hexdump_locked.txt";

// The first time-code frame of the capture (after the prompt of the SYST:STAT? reply).
std::string CapturedFrame() {
  const std::string reply = HexDumpReply(kTrimble, "SYST:STAT?");
  const std::size_t at = reply.find(static_cast<char>(link::kTimeCodeFrameStart));
  EXPECT_NE(at, std::string::npos);
  const std::string frame = reply.substr(at, link::kTimeCodeFrameBytes);
  EXPECT_EQ(static_cast<unsigned char>(frame.back()), link::kTimeCodeFrameEnd);
  return frame;
}

// A reply as the receiver sends it at 57600 baud: about 57 bytes per 10 ms poll.
Chunks AtLineRate(const std::string& bytes) {
  return PerPoll(bytes, 57600);
}

bool HasFrameBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0 || u >= 0x80;
  });
}

TEST(TimeCodeFilter, LeavesOutFramesAndNulsWhereverTheChunksSplit) {
  const std::string frame = CapturedFrame();
  const std::string text = std::string("2.073492E-09\r\n") + '\0' + "Command complete\r\nUCCM-P >";
  std::string clean = text;
  std::erase(clean, '\0');
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const std::string wire = text.substr(0, at) + frame + text.substr(at);
    for (std::size_t cut = 0; cut <= wire.size(); cut += 7) {
      link::TTimeCodeFilter filter;
      std::string out = filter.Feed(wire.substr(0, cut));
      out += filter.Feed(wire.substr(cut));
      out += filter.Flush();
      EXPECT_EQ(out, clean) << "frame at " << at << ", cut at " << cut;
      EXPECT_EQ(filter.TakeFramesRemoved(), 1);
    }
  }
}

TEST(TimeCodeFilter, AStrayStartByteIsText) {
  // Line noise with 0xC5 but no frame behind it is handed on, only later.
  link::TTimeCodeFilter filter;
  const std::string noise = std::string("ab") + static_cast<char>(0xC5) + "cd";
  EXPECT_EQ(filter.Feed(noise), "ab");
  EXPECT_TRUE(filter.Holding());
  EXPECT_EQ(filter.Flush(), noise.substr(2));
  std::string longNoise = std::string(1, static_cast<char>(0xC5)) + std::string(60, 'x');
  EXPECT_EQ(filter.Feed(longNoise), longNoise);
  EXPECT_EQ(filter.TakeFramesRemoved(), 0);
}

TEST(CompleteLines, AreRemovedOnlyAsWholeLines) {
  struct TCase {
    std::string in, out;
  };
  const TCase cases[] = {
      {"19.71\r\nCommand complete\r\nUCCM-P >", "19.71\r\nUCCM-P >"},
      {"Command complete\r\nUCCM-P >", "UCCM-P >"},
      {"a\r\n\r\nCommand complete\r\n", "a\r\n\r\n"},
      {"Command completed\r\n", "Command completed\r\n"},
      {"No Command complete here\r\n", "No Command complete here\r\n"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    link::RemoveCompleteLines(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

struct TTrimbleLink : TLinkFixture {};

// Every reply of the capture that the cycle uses, with a frame injected at every split point.
TEST_F(TTrimbleLink, AnswersComeOutCleanWithAFrameAtEverySplitPoint) {
  struct TCase {
    const char* sent;      // as in the capture
    const char* command;   // as the program sends it
    std::string expected;  // the answer text
  };
  const TCase cases[] = {
      {"*IDN?", "*IDN?", "TRIMBLE,57964-80,40896646,V2.0.1.6-01"},
      {"SYNC:TINT?", "SYNC:TINT?", "2.073492E-09"},
      {"DIAG:ROSC:EFC:REL?", "DIAG:ROSC:EFC:REL?", "19.71"},
  };
  const std::string frame = CapturedFrame();
  for (const auto& c : cases) {
    const std::string reply = HexDumpReply(kTrimble, c.sent);
    for (std::size_t at = 0; at <= reply.size(); ++at) {
      handOff.DrainTraceLines(nullptr);
      port.Answer(c.command, AtLineRate(reply.substr(0, at) + frame + reply.substr(at)));
      Exchange(c.command, handOff.Efc);
      EXPECT_EQ(handOff.Efc.Text(), c.expected) << c.sent << ", frame at " << at;
      // A frame after the prompt may still be on its way: the next exchange leaves it out.
      for (const auto& item : Trace()) EXPECT_FALSE(HasFrameBytes(item)) << c.sent << ", frame at " << at;
    }
  }
  // The identity of the real unit names its family.
  EXPECT_EQ(link::ClassifyIdentity("TRIMBLE,57964-80,40896646,V2.0.1.6-01"), link::TDeviceFamily::dfUCCMP);
}

TEST_F(TTrimbleLink, RefusalsAreNoValues) {
  // "Command error" and "Undefined header", each with "UCCM-P >" and (the last) a frame after it:
  // no value, and the next form from the next cycle on.
  for (const char* sent : {"SYNC:HOLD:DUR?", "GPS:POS:SURV:STAT?", "GPS:POS:SURV:PROG?"}) {
    port.Answer(sent, AtLineRate(HexDumpReply(kTrimble, sent)));
    handOff.PpsTi.Store("left over");
    const link::TCycleStep step{link::TCycleStep::TKind::Value, link::TQuantity::PpsTi, {sent, "NEXT?"}, 0};
    const std::size_t before = thread.FormIndex(link::TQuantity::PpsTi);
    thread.RunStep(step);
    EXPECT_EQ(handOff.PpsTi.Text(), "") << sent;
    EXPECT_FALSE(handOff.PpsTi.Fresh()) << sent;
    EXPECT_EQ(thread.FormIndex(link::TQuantity::PpsTi), before + 1) << sent;
    // Back to the first form for the next case.
    port.Answer("*IDN?", TScriptedPort::Reply("*IDN?", std::string("unit ") + sent, "UCCM-P >"));
    thread.Identify();
  }
}

TEST_F(TTrimbleLink, ScreenComesOutCleanWithAFrameAtEverySplitPoint) {
  port.Answer("*IDN?", AtLineRate(HexDumpReply(kTrimble, "*IDN?")));
  thread.Identify();
  ASSERT_EQ(thread.DeviceFamily(), link::TDeviceFamily::dfUCCMP);
  const std::string reply = HexDumpReply(kTrimble, "SYST:STAT?");
  const std::string frame = CapturedFrame();
  // The lines as the capture's decode shows them (its [Payload] lines), without the prompt.
  std::vector<std::string> expected;
  {
    std::string text = reply.substr(0, reply.find("UCCM-P >"));
    std::erase(text, '\0');
    link::RemoveCompleteLines(text);
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
      expected.push_back(text.substr(from, end - from));
  }
  ASSERT_GE(expected.size(), 27u);
  EXPECT_EQ(expected[0], "");  // the screen opens with a line end
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                          [](const std::string& l) { return l.rfind("Tracking: 7", 0) == 0; }),
            1);
  // The reply up to its prompt, then the frame the unit sent after it; the injected frame goes to
  // every point of the text.
  const std::size_t textEnd = reply.find("UCCM-P >") + 8;
  const std::string text = reply.substr(0, textEnd);
  const std::string tail = reply.substr(textEnd);
  for (std::size_t at = 0; at <= text.size(); ++at) {
    port.Answer(":SYST:STAT?", AtLineRate(text.substr(0, at) + frame + text.substr(at) + tail));
    thread.CaptureUccmpStatus();
    // Lines still in the buffer when the prompt arrives are not kept (one line per poll): the
    // last rule lines may be missing, every kept line is whole and clean.
    const auto lines = handOff.StatusLines.Copy();
    ASSERT_GE(lines.size(), 24u) << "frame at " << at;
    ASSERT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin())) << "frame at " << at;
    EXPECT_EQ(handOff.Tracked.Text(), "7") << at;
    EXPECT_EQ(handOff.Visible.Text(), "11") << at;
    EXPECT_EQ(handOff.ReceiverState.Text(), "LOCK") << at;
  }
  for (const auto& item : Trace()) EXPECT_FALSE(HasFrameBytes(item));
  EXPECT_FALSE(TraceWith("binary time-code frame").empty());
}

}  // namespace
}  // namespace kavrel::test

// A mode marker that only reads as one once the '+' signs of a "1PPS TI" line are dropped (found by
// fuzzing): the state word it gives comes with the line that gave it.
TEST(ScreenValues, AStateWordAlwaysComesWithItsLine) {
  const std::vector<std::string> lines = {"  1PPS TI --\x04>> Ho+ldover: PGS 1", "  Power-up"};
  const kavrel::link::TScreenValues screen = kavrel::link::ReadScreenValues(lines);
  ASSERT_TRUE(screen.state.has_value());
  EXPECT_EQ(*screen.state, "HOLD");
  EXPECT_TRUE(screen.stateLine);
}
