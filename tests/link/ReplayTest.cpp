// The real receiver texts of tests/data/captures replayed through the scripted port the way each
// unit puts them on the wire: echo, prompt "scpi > " or "E-nnn> " (its blank often late), the
// UCCM-P's "Command complete" line, CR LF NUL line ends and binary time code after its prompt.
#include <gtest/gtest.h>

#include "link/CaptureReplay.h"
#include "link/ComThread.h"
#include "link/LinkFixture.h"

namespace kavrel::test {
namespace {

using Chunks = TScriptedPort::Chunks;
constexpr const char* kStat = ":SYST:STAT?";

struct TReplayTest : TLinkFixture {};

TEST_F(TReplayTest, StandardStatusScreensEndOnTheirPrompt) {
  struct TCase {
    const char* file;
    int baud;
    const char* prompt;
  };
  const TCase cases[] = {
      {"z3801a_hp_syst-stat_locked_tautrack.txt", 19200, "scpi > "},
      {"z3801a_hp_syst-stat_three-column-untracked_tautrack.txt", 19200, "scpi >"},
      {"58503a_hp_syst-stat_live_3704-C.txt", 9600, "E-113> "},
      {"58503a_manual_syst-stat_holdover.txt", 9600, "scpi > "},
      {"58503b_manual_syst-stat_leap-pending.txt", 9600, "scpi > "},
      {"z3805a_hp_syst-stat_locked_gogpsdo.txt", 9600, "scpi > "},
      {"z3805a_hp_syst-stat_locked-stabilizing_gogpsdo.txt", 9600, "scpi > "},
      {"z3805a_symmetricom_syst-stat_locked-stabilizing.txt", 9600, "scpi > "},
      {"z3805a_symmetricom_syst-stat_holdover-3s.txt", 9600, "scpi > "},
      {"z3805a_symmetricom_syst-stat_recovery.txt", 9600, "E-230> "},
      {"z3815a_emulated_syst-stat_4010.txt", 9600, "scpi > "},
  };
  for (const auto& c : cases) {
    TVirtualClock vc;
    TScriptedPort p;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    const auto screen = CaptureLines(c.file);
    ASSERT_GT(screen.size(), 10u) << c.file;
    const std::string wire = std::string(kStat) + "\r\n" + JoinLines(screen, "\r\n") + c.prompt;
    const Chunks chunks = PerPoll(wire, c.baud);
    p.Answer(kStat, chunks);
    t.CaptureStatusScreen();
    EXPECT_EQ(h.StatusLines.Copy(), screen) << c.file;
    EXPECT_TRUE(h.StatusReady.load()) << c.file;
    // It stopped on the poll that brought the prompt, not 100 polls of silence later.
    EXPECT_LE(vc.Sleeps(), (long)chunks.size()) << c.file;
    EXPECT_GE(vc.Sleeps(), (long)chunks.size() - 1) << c.file;
  }
}

TEST_F(TReplayTest, StrayPromptAndIdentityAfterAScreenEndTheCapture) {
  // The power-up capture ends in "scpi > SYMMETRICOM,Z3805A,...": the prompt ends the capture and
  // the stray answer after it is not part of the screen.
  const auto all = CaptureLines("z3805a_symmetricom_syst-stat_power-up-acquisition.txt");
  ASSERT_EQ(all.back().rfind("scpi > ", 0), 0u);
  const std::vector<std::string> screen(all.begin(), all.end() - 1);
  port.Answer(kStat, PerPoll(std::string(kStat) + "\r\n" + JoinLines(all, "\r\n"), 9600));
  thread.CaptureStatusScreen();
  EXPECT_EQ(handOff.StatusLines.Copy(), screen);
  EXPECT_LT(clock.Sleeps(), 100 + 400);
}

TEST_F(TReplayTest, JacksonLabsScreenWithoutPromptEndsAfterASecondOfSilence) {
  const auto screen = CaptureLineRange("jackson-labs_ln-rb-gpsdo_real-outputs.txt", 145, 171);
  ASSERT_EQ(screen.front(), "");
  ASSERT_EQ(screen[2], "AQUISITION ................................................");
  const Chunks chunks = PerPoll(std::string(kStat) + "\r\n" + JoinLines(screen, "\r\n"), 115200);
  port.Answer(kStat, chunks);
  thread.CaptureStatusScreen();
  EXPECT_EQ(handOff.StatusLines.Copy(), screen);
  EXPECT_EQ(clock.Sleeps(), (long)chunks.size() + link::kCaptureSilenceCountdown - 1);
}

TEST_F(TReplayTest, UccmpScreenFromTheWireBytes) {
  // No echo, CR LF NUL line ends, "Command complete", "UCCM-P >" and 44 bytes of binary time code.
  const std::string wire = HexDumpReply("uccm-p_trimble_session-hexdump_locked.txt", "SYST:STAT?");
  ASSERT_NE(wire.find(std::string("\r\n\0", 3)), std::string::npos);
  const std::size_t prompt = wire.find("UCCM-P >");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(wire.size() - prompt - 8, 44u);
  port.Answer(kStat, PerPoll(wire, 57600));
  thread.CaptureUccmpStatus();
  const auto lines = handOff.StatusLines.Copy();
  ASSERT_GT(lines.size(), 25u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "-------------------------------------------------------------------------------");
  // The NUL that ends every line on the wire is no part of the next one.
  EXPECT_EQ(lines[2].substr(0, 8), "57964-80");
  EXPECT_EQ(lines.back().find("UCCM-P"), std::string::npos) << "the prompt line is not part of the screen";
  EXPECT_EQ(handOff.Tracked.Text(), "7");
  EXPECT_EQ(handOff.Visible.Text(), "11");
  EXPECT_EQ(handOff.Life.Text(), "1");
  // "UCCM A Status[ACTIVE]" with ">> GPS: [phase:...]": locked to GPS.
  EXPECT_EQ(handOff.ReceiverState.Text(), "LOCK");
  EXPECT_TRUE(handOff.ReceiverState.Fresh());
  // No "1PPS TI" and no "Predict" line: PPS TI comes from a query from the next cycle on, and the
  // unit has no holdover prediction.
  EXPECT_FALSE(handOff.PpsTi.Fresh());
  EXPECT_EQ(thread.FormIndex(link::TQuantity::PpsTi), 1u);
  EXPECT_TRUE(handOff.NoHoldoverPrediction);
  EXPECT_TRUE(handOff.StatusReady);
  EXPECT_LT(clock.Sleeps(), 100);
}

TEST_F(TReplayTest, UccmpColdStartScreen) {
  auto lines = CaptureLines("uccm-p_trimble_syst-stat_no-antenna-warmup.txt");
  std::vector<std::string> screen;
  for (const auto& l : lines)
    if (l.rfind("  [Payload] ", 0) == 0) screen.push_back(l.substr(12));
  ASSERT_GT(screen.size(), 20u);
  std::string wire;
  for (const auto& l : screen) wire += l + std::string("\r\n\0", 3);
  wire += "Command complete\r\nUCCM-P >";
  port.Answer(kStat, PerPoll(wire, 57600));
  handOff.PpsTi.Store("+1.0E-9");
  handOff.PpsTi.ClearFresh();
  thread.CaptureUccmpStatus();
  EXPECT_EQ(handOff.Tracked.Text(), "0");
  EXPECT_EQ(handOff.Visible.Text(), "12");
  // No value of an earlier cycle stays behind; the warming-up unit is in power-up.
  EXPECT_FALSE(handOff.PpsTi.Fresh());
  EXPECT_EQ(handOff.PpsTi.Text(), "");
  EXPECT_EQ(handOff.ReceiverState.Text(), "POW");
  EXPECT_TRUE(handOff.StatusReady);
}

TEST_F(TReplayTest, IdentityByteByByteWithLateBlankAndEcho) {
  // The 58503A's first *IDN?: "\r\nscpi >" is already waiting (stale), then " *IDN?\r\n", the
  // answer and "scpi >", one byte at a time, grouped into 10 ms polls by their time stamps.
  const auto records = JsonLines("58503a_hp_idn_wire-bytes_echo-prompt.txt", {"t", "dir", "data"});
  std::string stale;
  Chunks chunks;
  double sentAt = -1, pollEnd = 0;
  for (const auto& r : records) {
    if (r[1] == "tx") {
      if (r[2] == "*IDN?") sentAt = 0;
      continue;
    }
    ASSERT_EQ(r[1], "rx");
    if (sentAt < 0) {
      stale += r[2];
      continue;
    }
    const double t = std::atof(r[0].c_str());
    if (chunks.empty() || t >= pollEnd) {
      chunks.push_back("");
      pollEnd = t + 0.010;
    }
    chunks.back() += r[2];
  }
  ASSERT_EQ(stale, "\r\nscpi >");
  port.Queue({stale});
  port.Answer("*IDN?", chunks);
  thread.Identify();
  EXPECT_EQ(handOff.Identity.Text(), " HEWLETT-PACKARD,58503A,3710A01056,3704-C");
  EXPECT_EQ(thread.DeviceFamily(), link::TDeviceFamily::dfHP58503);
  EXPECT_EQ(clock.Sleeps(), (long)chunks.size());
}

TEST_F(TReplayTest, SingleAnswersOfAZ3801A) {
  const auto records =
      JsonLines("z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt", {"command", "body", "prompt"});
  ASSERT_GT(records.size(), 20u);
  int empty = 0;
  for (const auto& r : records) {
    const std::string& command = r[0];
    const std::string& body = r[1];
    std::string wire = command + "\r\n" + (body.empty() ? "" : body + "\r\n") + r[2] + " ";
    port.Answer(command, PerPoll(wire, 19200));
    link::THandOffPair pair;
    pair.Store("previous");
    Exchange(command, pair);
    EXPECT_EQ(pair.Text(), body) << command;
    EXPECT_EQ(pair.Fresh(), !body.empty()) << command;
    empty += body.empty();
  }
  EXPECT_GT(empty, 0) << "the E-230> answers are in the replay";
}

TEST_F(TReplayTest, TimeCodesOfAZ3805A) {
  const auto lines = CaptureLines("z3805a_symmetricom_session_time-code-f2.txt");
  std::vector<std::string> codes;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == ">>> :PTIM:TCOD?") codes.push_back(lines[i + 1]);
  ASSERT_EQ(codes.size(), 8u);
  port.Answer(":PTIM:TCOD:FORM F2", TScriptedPort::Reply(":PTIM:TCOD:FORM F2", ""));
  for (const auto& code : codes) {
    port.Answer(":PTIM:TCOD?", PerPoll(":PTIM:TCOD?\r\n" + code + "\r\nscpi > ", 9600));
    thread.QueryTimeCode();
    std::string text;
    ASSERT_TRUE(handOff.TimeCode.Take(text));
    EXPECT_EQ(text, code);
  }
  const auto commands = port.Commands();
  EXPECT_EQ(commands.front(), ":PTIM:TCOD:FORM F2");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), ":PTIM:TCOD:FORM F2"), 1);
}

TEST_F(TReplayTest, JacksonLabsTimeAndDate) {
  // The unit echoes, leaves an empty line, answers, and shows no prompt.
  const auto lines = CaptureLines("jackson-labs_ln-rb-gpsdo_real-outputs.txt");
  auto answerAfter = [&](const std::string& typed) {
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
      if (lines[i] == typed) return lines[i + 2];
    ADD_FAILURE() << typed;
    return std::string();
  };
  const std::string time = answerAfter("PTIME:TIME?");
  const std::string date = answerAfter("PTIME:DATE?");
  ASSERT_EQ(time, "7,46,13");
  ASSERT_EQ(date, "2026,9,2");
  port.Answer("PTIM:TIME?", PerPoll("PTIM:TIME?\r\n\r\n" + time + "\r\n", 115200));
  port.Answer("PTIM:DATE?", PerPoll("PTIM:DATE?\r\n\r\n" + date + "\r\n", 115200));
  thread.QueryTimeAndDate();
  std::string text;
  ASSERT_TRUE(handOff.TimeCode.Take(text));
  EXPECT_EQ(text, "T2202609020746130000");
  // Two exchanges without prompt: each ends 500 polls after its last byte.
  EXPECT_GE(clock.Sleeps(), 2 * link::kExchangeCountdown);
  EXPECT_EQ(TraceWith("Received: 7,46,13").size(), 1u);
  EXPECT_EQ(TraceWith("Received: 2026,9,2").size(), 1u);
}

TEST_F(TReplayTest, UccmpAnswersComeWithoutTheCompletionLine) {
  const std::string wire = HexDumpReply("uccm-p_trimble_session-hexdump_locked.txt", "*IDN?");
  port.Answer("*IDN?", PerPoll(wire, 57600));
  thread.Identify();
  EXPECT_EQ(handOff.Identity.Text(), "TRIMBLE,57964-80,40896646,V2.0.1.6-01");
  EXPECT_TRUE(handOff.Identity.Fresh());
  EXPECT_EQ(thread.DeviceFamily(), link::TDeviceFamily::dfUCCMP);
  EXPECT_EQ(TraceWith("Detected Device: UCCM").size(), 1u);
}

}  // namespace
}  // namespace kavrel::test
