#include "core/TimeCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/MainDispatch.h"
#include "link/HandOff.h"
#include "support/Captures.h"
#include "support/VirtualClock.h"

namespace kavrel::core {
namespace {

base::TDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  base::TDateTime t = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t));
  return t;
}

// Every ":PTIM:TCOD?" answer in the captures: the line after the command.
std::vector<std::string> CapturedTimeCodes() {
  std::vector<std::string> codes;
  for (const char* file : {"z3805a_symmetricom_session_time-code-f2.txt", "z3805a_symmetricom_session_catalogue.txt",
                           "z3801a_hp_command-map_example-replies_tautrack.txt"}) {
    std::istringstream in(test::ReadFileBytes(test::CapturePath(file)));
    std::string line;
    bool asked = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (asked && !line.empty() && line[0] == 'T') codes.push_back(line);
      asked = line == ">>> :PTIM:TCOD?";
    }
  }
  return codes;
}

TEST(TimeCode, CheckRuleHoldsForEveryCapturedF2Code) {
  const std::vector<std::string> codes = CapturedTimeCodes();
  ASSERT_EQ(codes.size(), 9u);  // eight one second apart, one in the catalogue session
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(TimeCodeCheckValue(code.substr(0, 21)), code.substr(21));
    TTimeCodeF2 f2;
    ASSERT_EQ(ParseTimeCodeF2(code, f2), TTimeCodeCheck::Ok);
    EXPECT_EQ(f2.Parts.year, 2007);
    EXPECT_EQ(f2.Parts.month, 1);
    EXPECT_EQ(f2.Parts.day, 29);
    EXPECT_EQ(f2.Status, "30000");
  }
  TTimeCodeF2 first;
  ASSERT_EQ(ParseTimeCodeF2(codes[0], first), TTimeCodeCheck::Ok);
  EXPECT_DOUBLE_EQ(first.Instant, Utc(2007, 1, 29, 1, 47, 49));
}

TEST(TimeCode, AnyChangedCharacterFailsTheCode) {
  for (const std::string& code : CapturedTimeCodes()) {
    for (std::size_t i = 2; i < code.size(); ++i) {
      std::string bad = code;
      bad[i] = bad[i] == '9' ? '8' : static_cast<char>(bad[i] + 1);
      TTimeCodeF2 f2;
      const TTimeCodeCheck check = ParseTimeCodeF2(bad, f2);
      EXPECT_TRUE(check == TTimeCodeCheck::BadCheck || check == TTimeCodeCheck::BadLayout) << bad;
    }
  }
}

TEST(TimeCode, OtherFormatsAndImpossibleInstants) {
  struct TCase {
    std::string text;
    TTimeCodeCheck want;
  };
  auto withCheck = [](const std::string& body) { return body + TimeCodeCheckValue(body); };
  const TCase cases[] = {
      {"T1#H3337DCA732000B4", TTimeCodeCheck::NotF2},   // the Z3801A's F1 code
      {"T2200703301409410000", TTimeCodeCheck::NotF2},  // composed from time and date answers
      {"", TTimeCodeCheck::NotF2},
      {withCheck("T22007133101474930000"), TTimeCodeCheck::InvalidInstant},  // month 13
      {withCheck("T22007022901474930000"), TTimeCodeCheck::InvalidInstant},  // 29 Feb 2007
      {withCheck("T22007012925474930000"), TTimeCodeCheck::InvalidInstant},  // hour 25
      {withCheck("T22007012901476030000"), TTimeCodeCheck::InvalidInstant},  // second 60
      {withCheck("T220070129014749300 0"), TTimeCodeCheck::Ok},              // status characters are not read
      {withCheck("T2200701290147x930000"), TTimeCodeCheck::BadLayout},
      {"T22007012901474930000ZZ", TTimeCodeCheck::BadLayout},
      {"T2200701290147493000047", TTimeCodeCheck::Ok},
      {"T2200701290147493000048", TTimeCodeCheck::BadCheck},
  };
  for (const TCase& c : cases) {
    TTimeCodeF2 f2;
    EXPECT_EQ(ParseTimeCodeF2(c.text, f2), c.want) << c.text;
  }
}

// The date is moved to the first multiple of 1024 weeks at or after the build date; the
// computer's clock only confirms.
TEST(TimeCode, RolloverPivotsOnTheBuildDate) {
  const base::TDateTime pivot = Utc(2026, 6, 1);  // the build date
  const base::TDateTime now = Utc(2026, 12, 17, 3, 0, 0);
  const double week = 7.0;
  struct TCase {
    const char* what;
    base::TDateTime receiver;
    base::TDateTime computer;
    int multiples;
    bool ambiguous;
  };
  const TCase cases[] = {
      {"in step", now - 2.0 / 86400, now, 0, false},
      {"1024 weeks behind", now - kRolloverDays, now, 1, false},
      {"2048 weeks behind", now - 2 * kRolloverDays, now, 2, false},
      {"1024 weeks and a day behind", now - kRolloverDays - 1, now, 1, false},
      {"a day ahead", now + 1, now, 0, false},
      // The two cases the computer's clock used to decide wrongly: a unit 1024 weeks behind on a
      // computer whose clock says 2017 (it was left at 2007), and a correct unit on a computer at
      // 1970 (called ambiguous).
      {"1024 weeks behind, computer at 2017", now - kRolloverDays, Utc(2017, 1, 1), 1, false},
      {"in step, computer at 1970", now, Utc(1970, 1, 1), 0, false},
      {"2048 weeks behind, computer at 1970", now - 2 * kRolloverDays, Utc(1970, 1, 1), 2, false},
      // Dates up to 1024 weeks after the build date stand as they are.
      {"1000 weeks after the build date", pivot + 1000 * week, pivot + 1000 * week, 0, false},
      // A date the believable computer clock puts in another era: not confirmed.
      {"a day before the build date", pivot - 1, now, 1, true},
      {"far ahead of the computer", now + 600 * week, now, 0, true},
      {"computer 510 weeks ahead", now, now + 510 * week, 0, false},
      {"at the edge of half a rollover", now, now + 512 * week - 0.5, 0, true},
      {"1024 weeks or more after the build date", pivot + kRolloverDays + 1, pivot + kRolloverDays + 1, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TRolloverCorrection r = CorrectWeekRollover(c.receiver, c.computer, pivot);
    EXPECT_EQ(r.Multiples, c.multiples);
    EXPECT_EQ(r.Ambiguous, c.ambiguous);
    EXPECT_NEAR(r.Corrected, c.receiver + c.multiples * kRolloverDays, 1e-9);
    EXPECT_GE(r.Corrected, pivot);
  }
  // The captured Z3801A: +2007,+3,+30 when probed on 2026-11-13.
  const TRolloverCorrection z3801a =
      CorrectWeekRollover(Utc(2007, 3, 30, 14, 9, 41), Utc(2026, 11, 13, 14, 0, 0), Utc(2026, 1, 1));
  EXPECT_EQ(z3801a.Multiples, 1);
  EXPECT_FALSE(z3801a.Ambiguous);
  const base::TDateTimeParts p = base::DecodeDateTime(z3801a.Corrected);
  EXPECT_EQ(p.year, 2026);
  EXPECT_EQ(p.month, 11);
  EXPECT_EQ(p.day, 13);  // the day it was probed
  // The build date itself is a day, read from the build.
  EXPECT_GT(BuildDate(), Utc(2026, 1, 1));
  EXPECT_EQ(BuildDate(), std::floor(BuildDate()));
}

// The clock window's time: corrected, traced once, a failing code not used.
TEST(TimeCode, DispatchCorrectsTheReceiverTimeAndTracesOnce) {
  test::TVirtualClock clock(Utc(2026, 12, 17, 3, 0, 0));
  link::THandOff handOff(clock);
  TMonitor monitor;
  TSamplePipeline pipeline;
  TMainDispatch dispatch(handOff, monitor, pipeline);
  monitor.RolloverPivot = Utc(2026, 6, 1);
  TTimerHooks hooks;
  bool menu = false;
  hooks.ReceiverTimeKnown = [&](bool enabled) { menu = enabled; };
  auto code = [](const std::string& stamp) {
    const std::string body = "T2" + stamp + "30000";
    return body + TimeCodeCheckValue(body);
  };
  // 2007-05-03 02:59:58 is 2026-12-17 02:59:58 less 1024 weeks.
  handOff.TimeCode.Store(code("20070503025958"));
  dispatch.Timer1Timer(1, hooks);
  EXPECT_TRUE(menu);
  EXPECT_DOUBLE_EQ(monitor.Values.ReceiverTime, Utc(2026, 12, 17, 2, 59, 58));
  EXPECT_EQ(monitor.RolloverMultiples(), 1);
  handOff.TimeCode.Store(code("20070503030008"));
  dispatch.Timer1Timer(2, hooks);
  EXPECT_DOUBLE_EQ(monitor.Values.ReceiverTime, Utc(2026, 12, 17, 3, 0, 8));

  // A code that fails its check leaves the time alone.
  std::string bad = code("20070503030018");
  bad[15] = '9';
  handOff.TimeCode.Store(bad);
  dispatch.Timer1Timer(3, hooks);
  EXPECT_DOUBLE_EQ(monitor.Values.ReceiverTime, Utc(2026, 12, 17, 3, 0, 8));
  EXPECT_FALSE(monitor.Values.ReceiverTimeValid);

  int traced = 0;
  for (const std::string& line : handOff.TraceSnapshot())
    if (line.find("correction of 1 x 1024 weeks") != std::string::npos) ++traced;
  EXPECT_EQ(traced, 1);

  // A unit an hour east of UTC: its code is zone time, the clock shows UTC.
  handOff.TimeZoneMinutes.store(60);
  handOff.TimeCode.Store(code("20070503040028"));
  dispatch.Timer1Timer(4, hooks);
  EXPECT_TRUE(monitor.Values.ReceiverTimeValid);
  EXPECT_NEAR(monitor.Values.ReceiverTime, Utc(2026, 12, 17, 3, 0, 28), 1e-9);
}

}  // namespace
}  // namespace kavrel::core
