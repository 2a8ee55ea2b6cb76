// The real-unit personalities against the bytes of their captures: identity, echo, prompts,
// refusals, screens, the UCCM-P's time code, a lost lock and late replies.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "sim/OutputQueue.h"
#include "sim/Receiver.h"
#include "sim/SimOptions.h"
#include "support/Captures.h"

namespace kavrel::sim {
namespace {

base::TDateTime Utc(int y, int mo, int d, int h, int mi, int s) {
  base::TDateTime t = 0;
  base::TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t);
  return t;
}

struct TClock {
  base::TDateTime start = Utc(2026, 9, 11, 1, 40, 20);
  TSimTime At(double sec) const { return {sec, start + sec / base::kSecondsPerDay}; }
};

std::string Join(const std::vector<TOutputChunk>& chunks) {
  std::string all;
  for (const auto& c : chunks) all += c.Bytes;
  return all;
}

TSimOptions UnitOptions(TUnit unit, double unlockAt = -1) {
  TSimOptions options;
  options.LinkPath = "/tmp/unused";
  options.ReceiverUnit = unit;
  options.UnlockAtSec = unlockAt;
  return options;
}

struct TSimSession {
  explicit TSimSession(TUnit unit, double unlockAt = -1, base::TDateTime start = 0) : r(UnitOptions(unit, unlockAt)) {
    if (start != 0) clock.start = start;
  }
  std::string Ask(const std::string& command, double sec = 0) { return Join(r.Feed(command + "\r", clock.At(sec))); }
  // The answer text between the echoed command line and the prompt (standard dialect).
  std::string Answer(const std::string& command, double sec = 0) {
    std::string all = Ask(command, sec);
    if (!all.empty() && all.front() == ' ') all.erase(0, 1);  // a late blank
    const auto echoEnd = all.find("\r\n");
    const auto promptAt = all.rfind("\r\n");
    if (echoEnd == std::string::npos || promptAt == echoEnd) return {};
    return all.substr(echoEnd + 2, promptAt - echoEnd - 2);
  }
  TReceiver r;
  TClock clock;
};

TEST(SimUnits, IdentityEchoAndPromptBytesAsCaptured) {
  struct TCase {
    TUnit unit;
    const char* bytes;
  };
  const TCase cases[] = {
      // z3801a_hp_idn-and-gps-ident_tautrack.txt (echo and "scpi > " as on its HP siblings).
      {TUnit::Z3801A, "*IDN?\r\nHEWLETT-PACKARD,Z3801A,3542A05653,3543-A\r\nscpi > "},
      // z3805a_hp_idn_3543B_smartclockmon.txt; the prompt's blank comes with the next reply.
      {TUnit::Z3805AHp, "*IDN?\r\nHEWLETT-PACKARD,Z3805A,3625A01487,3543B-A\r\nscpi >"},
      {TUnit::Z3805ASym, "*IDN?\r\nSYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\nscpi >"},
      // 58503a_hp_idn_wire-bytes_echo-prompt.txt.
      {TUnit::HP58503A, "*IDN?\r\nHEWLETT-PACKARD,58503A,3710A01056,3704-C\r\nscpi >"},
      // uccm-p_trimble_session-hexdump_locked.txt, byte for byte: no echo, no blank after '>'.
      {TUnit::UccmpTrimble, "TRIMBLE,57964-80,40896646,V2.0.1.6-01\r\nCommand complete\r\nUCCM-P >"},
      {TUnit::JacksonLnRb, "*IDN?\r\nJackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17\r\nscpi > "},
  };
  for (const auto& c : cases) {
    TSimSession s(c.unit);
    EXPECT_EQ(s.Ask("*IDN?"), c.bytes) << ProfileOf(c.unit).Name;
  }
  // The 58503A's wire bytes: an empty line gets CR LF and "scpi >", and the blank arrives just
  // before the echo of the next command.
  TSimSession s(TUnit::HP58503A);
  EXPECT_EQ(Join(s.r.Feed("\r\n", s.clock.At(0))), "\r\nscpi >");
  EXPECT_EQ(s.Ask("*IDN?").substr(0, 8), " *IDN?\r\n");
}

TEST(SimUnits, RefusalsAndTheErrorQueueAsCaptured) {
  // z3805a_58503a_prompts_error-queue_smartclockmon.txt, measured on this HP Z3805A: the prompt
  // shows the newest entry, the queue is read oldest first.
  TSimSession hp(TUnit::Z3805AHp);
  EXPECT_EQ(hp.Ask(":NO:SUCH?"), ":NO:SUCH?\r\nE-113>");
  EXPECT_EQ(hp.Ask("*IDN? 1"), " *IDN? 1\r\nE-108>");
  EXPECT_EQ(hp.Ask("*IDN?"), " *IDN?\r\nHEWLETT-PACKARD,Z3805A,3625A01487,3543B-A\r\nE-108>");
  EXPECT_EQ(hp.Ask(":SYSTem:ERRor?"), " :SYSTem:ERRor?\r\n-113,\"Undefined header\"\r\nE-108>");
  EXPECT_EQ(hp.Ask(":SYSTem:ERRor?"), " :SYSTem:ERRor?\r\n-108,\"Parameter not allowed\"\r\nscpi >");

  // Headers outside the firmware tree: E-113 (the Z3801A command map's list; 3543 has no
  // :PTIM:TCOD:CONT, 1.01.03 and 3704 have it).
  for (const char* header : {":GPS:SAT:VIS:COUN?", ":SYNC:HOLD:INIT?", "PTIM:TCOD:CONT 0"}) {
    TSimSession z(TUnit::Z3801A);
    EXPECT_EQ(z.Ask(header), std::string(header) + "\r\nE-113> ") << header;
    EXPECT_EQ(z.Answer(":SYST:ERR?"), "-113,\"Undefined header\"") << header;
  }
  for (TUnit unit : {TUnit::Z3805ASym, TUnit::HP58503A}) {
    TSimSession z(unit);
    EXPECT_EQ(z.Ask("PTIM:TCOD:CONT 0"), "PTIM:TCOD:CONT 0\r\nscpi >") << ProfileOf(unit).Name;
    EXPECT_EQ(z.Ask(":GPS:SAT:VIS:COUN?"), " :GPS:SAT:VIS:COUN?\r\nE-113>") << ProfileOf(unit).Name;
  }
  // Known to the tree, answered through a default node: the relative EFC.
  TSimSession z(TUnit::Z3801A);
  EXPECT_EQ(z.Answer(":DIAG:ROSC:EFC?"), z.Answer(":DIAG:ROSC:EFC:REL?"));
  EXPECT_EQ(z.Answer(":DIAG:ROSC:EFC?"), "+5.43727E+001");  // with +809357 (single-answers capture)

  // uccm-p_trimble_session-hexdump_locked.txt, byte for byte.
  TSimSession u(TUnit::UccmpTrimble);
  EXPECT_EQ(u.Ask("SYNC:HOLD:DUR?"), "Command error\r\nUCCM-P >");
  EXPECT_EQ(u.Ask("GPS:POS:SURV:STAT?"), "Undefined header\r\nUCCM-P >");
  EXPECT_EQ(u.Ask(":SYNC:HOLD:TUNC:PRED?"), "Undefined header\r\nUCCM-P >");

  // jackson-labs_ln-rb-gpsdo_real-outputs.txt: not in its HELP? tree.
  TSimSession j(TUnit::JacksonLnRb);
  EXPECT_EQ(j.Ask(":SYNC:HOLD:TUNC:PRED?"), ":SYNC:HOLD:TUNC:PRED?\r\nCommand Error\r\nscpi > ");
  EXPECT_EQ(j.Answer("GPS:SAT:TRAC:COUN?"), "14");
  EXPECT_EQ(j.Answer("diag:rosc:efc:abs?"), "-82.000000");
  const std::string help = j.Answer("HELP?");
  EXPECT_EQ(help.substr(0, 15), "*IDN?\r\nSERVo?\r\n");
  EXPECT_NE(help.find("\r\nGPS:SATellite:TRAcking:COUNT?\r\n"), std::string::npos);
}

// The hex dump of one reply of the UCCM-P capture.
std::string HexDumpReply(const std::string& capture, const std::string& command) {
  const auto at = capture.find("==== SENT: " + command + "\n");
  const auto bytesAt = capture.find("---- BYTES\n", at);
  const auto linesAt = capture.find("---- LINES", bytesAt);
  std::string bytes;
  std::size_t pos = bytesAt + 11;
  while (pos < linesAt) {
    const auto end = capture.find('\n', pos);
    const std::string line = capture.substr(pos, end - pos);
    for (std::size_t i = 6; i + 1 < line.size() && i < 6 + 16 * 3; i += 3) {
      if (line[i] == ' ') break;
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    pos = end + 1;
  }
  return bytes;
}

TEST(SimUnits, TrimbleScreenIsTheCapturedReplyByteForByte) {
  const std::string capture = test::ReadFileBytes(test::CapturePath("uccm-p_trimble_session-hexdump_locked.txt"));
  std::string expected = HexDumpReply(capture, "SYST:STAT?");
  ASSERT_GT(expected.size(), 2000u);
  expected.resize(expected.find("UCCM-P >") + 8);  // the time code after the prompt comes on its own
  // At the moment of the capture (GPS 01:40:39 is UTC 01:40:21).
  TSimSession s(TUnit::UccmpTrimble, -1, Utc(2026, 9, 11, 1, 40, 21));
  EXPECT_EQ(s.Ask("SYST:STAT?"), expected);
  EXPECT_TRUE(std::regex_match(s.Ask("SYNC:TINT?"),
                               std::regex("-?[0-9]\\.[0-9]{6}E-[0-9]{2}\r\nCommand complete\r\nUCCM-P >")));
}

TEST(SimUnits, SmartClockScreensAreTheCapturesWithTheirFiguresInStep) {
  struct TCase {
    TUnit unit;
    const char* capture;
    long skip;              // lines before the screen in the capture file
    base::TDateTime shown;  // the time and date on the captured screen
  };
  const TCase cases[] = {
      {TUnit::Z3801A, "z3801a_hp_syst-stat_locked_tautrack.txt", 1, Utc(2007, 3, 30, 11, 31, 35)},
      {TUnit::Z3805AHp, "z3805a_hp_syst-stat_locked_gogpsdo.txt", 1, Utc(2006, 2, 12, 0, 30, 36)},
      {TUnit::Z3805ASym, "z3805a_symmetricom_session_catalogue.txt", 6, Utc(2007, 1, 29, 4, 11, 6)},
      {TUnit::HP58503A, "58503a_hp_syst-stat_live_3704-C.txt", 1, Utc(2007, 2, 4, 20, 4, 20)},
  };
  for (const auto& c : cases) {
    const TUnitProfile& profile = ProfileOf(c.unit);
    const std::string name = profile.Name;
    // The computer's UTC three seconds before the unit's clock showed the captured time.
    base::TDateTime start = c.shown - 3 / base::kSecondsPerDay;
    start += c.shown - UnitTimeOf(profile, c.shown);
    TSimSession s(c.unit, -1, start);
    s.r.Model().AdvanceTo(3);
    const auto screen = s.r.ScreenLines(s.clock.At(3));
    std::string text = test::ReadFileBytes(test::CapturePath(c.capture));
    std::vector<std::string> captured;
    for (std::size_t from = 0; from < text.size();) {
      auto end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      captured.push_back(line);
      from = end + 1;
    }
    captured.erase(captured.begin(), captured.begin() + c.skip);
    ASSERT_GE(captured.size(), screen.size()) << name;
    captured.resize(screen.size());
    // Every line as captured, time and date included, but the 1PPS TI figure.
    for (std::size_t i = 0; i < screen.size(); ++i) {
      if (captured[i].find("1PPS TI") == std::string::npos) {
        EXPECT_EQ(screen[i], captured[i]) << name << " line " << i;
      }
    }
    // The answers of the same moment agree with the screen.
    std::string tiLine, trackLine;
    for (const auto& line : screen) {
      if (line.find("1PPS TI") != std::string::npos) tiLine = line;
      if (line.find("Not Tracking") != std::string::npos) trackLine = line;
    }
    const std::string ti = s.Answer(":SYNC:TINT?", 3);
    EXPECT_EQ(std::atof(s.Answer(":PTIM:TINT?", 3).c_str()), std::atof(ti.c_str())) << name;
    double answered = 0;
    ASSERT_EQ(std::sscanf(ti.c_str(), "%lf", &answered), 1) << name << " " << ti;
    char figure[32] = {};
    ASSERT_EQ(std::sscanf(tiLine.c_str() + 46, "1PPS TI %31s", figure), 1) << tiLine;
    const double shownNs = std::atof(figure) * (tiLine.find(" ps ") != std::string::npos ? 1e-3 : 1);
    EXPECT_NEAR(answered * 1e9, shownNs, 1e-6) << name << ": " << ti << " vs " << tiLine;
    int tracked = -1, notTracked = -1;
    std::sscanf(trackLine.c_str(), "Tracking: %d%*[ _]Not Tracking: %d", &tracked, &notTracked);
    EXPECT_EQ(s.Answer(":GPS:SAT:TRAC:COUN?", 3), "+" + std::to_string(tracked)) << name;
    EXPECT_EQ(s.Answer(":GPS:SAT:VIS:PRED:COUN?", 3), "+" + std::to_string(tracked + notTracked)) << name;
  }
  // The evidenced pairs of screen figure and answer.
  TSimSession sym(TUnit::Z3805ASym);
  EXPECT_EQ(sym.Answer(":SYNC:HOLD:TUNC:PRED?"), "+1.5E-006,0");
  TSimSession hp58(TUnit::HP58503A);
  EXPECT_EQ(hp58.Answer(":SYNChronization:HOLDover:TUNCertainty:PREDicted?"), "+4.320E-004,0");
  EXPECT_EQ(FormatSmartClockTi(39.6e-9), "+3.96E-008");
  EXPECT_EQ(FormatSmartClockTi(-2.3e-9), "-2.3E-009");
  EXPECT_EQ(FormatSmartClockTi(0.8e-9), "+0.8E-009");
}

TEST(SimUnits, TrimbleTimeCodeEveryTwoSecondsEvenInsideAReply) {
  TSimSession s(TUnit::UccmpTrimble);
  std::vector<std::string> frames;
  for (double t = 0; t <= 10.5; t += 0.25)
    for (const auto& chunk : s.r.Tick(s.clock.At(t))) {
      EXPECT_TRUE(chunk.Interject);
      frames.push_back(chunk.Bytes);
    }
  ASSERT_EQ(frames.size(), 5u);
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(static_cast<unsigned char>(f.front()), 0xC5);
    EXPECT_EQ(static_cast<unsigned char>(f.back()), 0xCA);
    std::uint32_t count = 0;
    for (int b = 27; b < 31; ++b) count = (count << 8) | static_cast<unsigned char>(f[b]);
    if (i > 0) {
      EXPECT_EQ(count, previous + 2);
    }
    previous = count;
  }
  // GPS seconds: the capture's 0x57CE1E98 came at 2026-09-11 01:40:22 UTC.
  TSimSession at(TUnit::UccmpTrimble, -1, Utc(2026, 9, 11, 1, 40, 20));
  const auto first = at.r.Tick(at.clock.At(2));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Bytes.substr(27, 4), std::string("\x57\xCE\x1E\x98", 4));

  // The output queue sends a frame the moment it is due, in the middle of a screen under way.
  TOutputQueue queue;
  queue.Schedule(s.r.Feed("SYST:STAT?\r", s.clock.At(11)), 11);
  std::string sent;
  std::string_view due = queue.Due(11);
  sent += due.substr(0, 700);
  queue.Consumed(700);
  queue.Schedule(s.r.Tick(s.clock.At(12)), 12);
  while (!(due = queue.Due(12)).empty()) {
    sent += due;
    queue.Consumed(due.size());
  }
  EXPECT_EQ(static_cast<unsigned char>(sent[700]), 0xC5);
  EXPECT_EQ(static_cast<unsigned char>(sent[743]), 0xCA);
  EXPECT_EQ(sent.substr(sent.size() - 8), "UCCM-P >");
}

TEST(SimUnits, LostLockAsEachCaptureShowsIt) {
  // Z3801A: E-230 in the prompt of that answer only, WAIT, holdover flagged
  // (z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt).
  TSimSession z(TUnit::Z3801A, 30);
  EXPECT_FALSE(z.Answer(":SYNC:TINT?", 10).empty());
  EXPECT_EQ(z.Answer(":SYNC:STAT?", 10), "LOCK");
  EXPECT_EQ(z.Ask(":SYNC:TINT?", 45), ":SYNC:TINT?\r\nE-230> ");
  EXPECT_EQ(z.Ask(":PTIM:TINT?", 45), ":PTIM:TINT?\r\nE-230> ");
  EXPECT_EQ(z.Ask(":SYNC:STAT?", 45), ":SYNC:STAT?\r\nWAIT\r\nscpi > ");
  EXPECT_EQ(z.Answer(":SYNC:HOLD:DUR?", 45), "+1.50000E+001,1");
  EXPECT_EQ(z.Answer(":SYST:ERR?", 45), "+0,\"No error\"");
  bool marker = false, noTi = false;
  for (const auto& line : z.r.ScreenLines(z.clock.At(46))) {
    marker = marker || line.rfind(">> Holdover", 0) == 0;
    noTi = noTi || line.find("1PPS TI  --") != std::string::npos;
  }
  EXPECT_TRUE(marker && noTi);

  // Symmetricom Z3805A: its captured holdover screen, duration counting
  // (z3805a_symmetricom_syst-stat_holdover-3s.txt); the -230 stays queued, shown in the prompt.
  TSimSession sym(TUnit::Z3805ASym, 30);
  const auto screen = sym.r.ScreenLines(sym.clock.At(33));
  EXPECT_EQ(screen[5], ">> Holdover: GPS 1PPS invalid                 HOLD THR 1.000 us");
  EXPECT_EQ(screen[8], "                 Holdover Duration:  0m 03s   Present  1.0 us");
  EXPECT_EQ(sym.Answer(":GPS:SAT:TRAC:COUN?", 33), "+0");
  EXPECT_EQ(sym.Ask(":SYNC:TINT?", 34), " :SYNC:TINT?\r\nE-230>");
  EXPECT_EQ(sym.Answer(":SYNC:HOLD:TUNC:PRED?", 34), "+6.8E-006,1");
  EXPECT_EQ(sym.Answer(":SYST:ERR?", 34), "-230,\"Data stale\"");

  // UCCM-P: empty line before "Command complete", GPS lock LED off, "XX GPS: [No Ref]"
  // (uccm-p_trimble_syst-stat_no-antenna-warmup.txt).
  TSimSession u(TUnit::UccmpTrimble, 30);
  EXPECT_EQ(u.Ask("SYNC:TINT?", 31), "\r\nCommand complete\r\nUCCM-P >");
  EXPECT_EQ(u.Ask("LED:GPSL?", 31), "0\r\nCommand complete\r\nUCCM-P >");
  EXPECT_EQ(u.r.ScreenLines(u.clock.At(31))[8].substr(0, 17), "XX GPS: [No Ref] ");

  // A generic family: E-230 queued, HOLD.
  TSimOptions family;
  family.UnlockAtSec = 30;
  TReceiver f(family);
  TClock clock;
  EXPECT_EQ(Join(f.Feed(":PTIM:TINT?\r", clock.At(31))), ":PTIM:TINT?\r\nE-230> ");
  EXPECT_EQ(Join(f.Feed(":ROSC:STAT?\r", clock.At(31))), ":ROSC:STAT?\r\nHOLD\r\nE-230> ");

  // Jackson Labs: its lock query and the screen's health word.
  TSimSession j(TUnit::JacksonLnRb, 30);
  EXPECT_EQ(j.Answer("SYNC:LOCKED?", 31), "0");
  EXPECT_EQ(j.r.ScreenLines(j.clock.At(31))[22], "GPS Receiver Status: 3D Fix             GPSDO Status : Holdover");
}

// The time-scale queries the monitor asks for its time-server feed, as the captures answer them.
TEST(SimUnits, TimeZoneLeapSecondsAndTheUncertaintyNow) {
  for (TUnit unit : {TUnit::Z3801A, TUnit::Z3805ASym, TUnit::HP58503A, TUnit::Z3805AHp}) {
    SCOPED_TRACE(static_cast<int>(unit));
    TSimSession s(unit, 30);
    // "+0,+0", "+18", "0" (z3805a_symmetricom_session_catalogue.txt).
    EXPECT_EQ(s.Answer(":PTIM:TZON?"), "+0,+0");
    EXPECT_EQ(s.Answer(":PTIM:LEAP:ACC?"), "+18");
    EXPECT_EQ(s.Answer(":PTIM:LEAP:STAT?"), "0");
    // In holdover the screen's "Present  1.0 us" in the prediction's form.
    EXPECT_EQ(s.Answer(":SYNC:HOLD:TUNC:PRES?", 40), "+1.0E-006,1");
  }
  // Outside holdover: the 58503A refuses it with -221 queued (58503a_hp_probe-answers_3704-C.txt),
  // the Symmetricom Z3805A answers nothing.
  TSimSession hp(TUnit::HP58503A);
  EXPECT_EQ(hp.Answer(":SYNC:HOLD:TUNC:PRES?"), "");
  EXPECT_EQ(hp.Answer(":SYST:ERR?"), "-221,\"Settings conflict\"");
  TSimSession sym(TUnit::Z3805ASym);
  EXPECT_EQ(sym.Answer(":SYNC:HOLD:TUNC:PRES?"), "");
  EXPECT_EQ(sym.Answer(":SYST:ERR?"), "+0,\"No error\"");
  // The generic family: the same, and its holdover screen shows the figure.
  TSimOptions family;
  family.UnlockAtSec = 30;
  TReceiver f(family);
  TClock clock;
  EXPECT_EQ(Join(f.Feed(":PTIM:TZON?\r", clock.At(1))), ":PTIM:TZON?\r\n+0,+0\r\nscpi > ");
  EXPECT_EQ(Join(f.Feed(":SYNC:HOLD:TUNC:PRES?\r", clock.At(31))).find("+1.0E-006,1\r\n"), std::size_t{23});
  bool present = false;
  for (const auto& line : f.ScreenLines(clock.At(31)))
    present = present || line.find("Present  1.0 us") != std::string::npos;
  EXPECT_TRUE(present);
}

TEST(SimUnits, LateRepliesComeWholeAndInOrder) {
  TSimOptions options = UnitOptions(TUnit::Z3801A);
  options.LateEvery = 2;
  options.LateBySec = 6;
  TReceiver r(options);
  TClock clock;
  TOutputQueue queue;
  auto drain = [&](double now) {
    std::string out;
    for (std::string_view due; !(due = queue.Due(now)).empty(); queue.Consumed(due.size())) out += due;
    return out;
  };
  // The Z3801A's own 0.19 s before each reply (its command map's 0.20 s a query).
  queue.Schedule(r.Feed("*IDN?\r", clock.At(0)), 0);
  EXPECT_EQ(drain(0), "*IDN?\r\n");
  EXPECT_EQ(drain(0.2), "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A\r\nscpi > ");
  queue.Schedule(r.Feed(":SYNC:STAT?\r", clock.At(1)), 1);
  EXPECT_EQ(drain(1), ":SYNC:STAT?\r\n");  // echoed at once, answer and prompt held back
  queue.Schedule(r.Feed(":SYST:ERR?\r", clock.At(2)), 2);
  EXPECT_EQ(drain(7.1), "");
  EXPECT_EQ(drain(7.2), "LOCK\r\nscpi > :SYST:ERR?\r\n");
  EXPECT_EQ(drain(7.4), "+0,\"No error\"\r\nscpi > ");
}

TEST(SimUnits, CommandLineTakesTheUnitAndItsLineSpeed) {
  auto parse = [](std::vector<const char*> args, TSimOptions& options, std::string& error) {
    args.insert(args.begin(), "kavrel-sim");
    return ParseArguments(static_cast<int>(args.size()), args.data(), options, error);
  };
  TSimOptions options;
  std::string error;
  ASSERT_EQ(parse({"--link", "/tmp/x", "--unit", "uccmp-trimble", "--unlock-at", "60", "--late-every", "17",
                   "--late-by", "7"},
                  options, error),
            TParseResult::Run)
      << error;
  EXPECT_EQ(options.ReceiverUnit, TUnit::UccmpTrimble);
  EXPECT_EQ(options.Baud, 57600);
  EXPECT_EQ(options.UnlockAtSec, 60);
  EXPECT_EQ(options.LateEvery, 17);
  EXPECT_EQ(options.LateBySec, 7);
  TSimOptions slow;
  ASSERT_EQ(parse({"--baud", "1200", "--unit", "z3801a", "--link", "/tmp/x"}, slow, error), TParseResult::Run);
  EXPECT_EQ(slow.Baud, 1200);
  TSimOptions bad;
  EXPECT_EQ(parse({"--link", "/tmp/x", "--unit", "z3801"}, bad, error), TParseResult::Error);
  EXPECT_EQ(parse({"--link", "/tmp/x", "--late-every", "0"}, bad, error), TParseResult::Error);
}

}  // namespace
}  // namespace kavrel::sim
