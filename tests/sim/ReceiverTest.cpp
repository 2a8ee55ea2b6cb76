#include "sim/Receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "sim/Formats.h"
#include "sim/Screens.h"

namespace kavrel::sim {
namespace {

// 2026-09-11 01:40:30 UTC: a ten-second boundary, so the tests' "cycles" see one sky.
base::TDateTime BaseUtc() {
  base::TDateTime t = 0;
  base::TryEncodeDateTime({2026, 9, 11, 1, 40, 30, 0}, t);
  return t;
}

TSimTime At(double sec) {
  return {sec, BaseUtc() + sec / base::kSecondsPerDay};
}

std::string Join(const std::vector<TOutputChunk>& chunks) {
  std::string all;
  for (const auto& c : chunks) all += c.Bytes;
  return all;
}

std::string Ask(TReceiver& r, const std::string& command, double sec = 0) {
  return Join(r.Feed(command + "\r", At(sec)));
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

// The answer line of a standard reply: echo line, answer line, prompt.
std::string AnswerOf(TReceiver& r, const std::string& command, double sec = 0) {
  const auto lines = SplitCrLf(Ask(r, command, sec));
  return lines.size() >= 3 ? lines[1] : std::string("<no answer>");
}

TSimOptions Options(TFamily family = TFamily::Z3815) {
  TSimOptions options;
  options.LinkPath = "/tmp/unused";
  options.ReceiverFamily = family;
  return options;
}

struct TRow {
  int prn, el, az, cn;
};

// The rows under the "PRN" header that hold a tracked satellite (four numbers before column 18).
std::vector<TRow> TrackedRows(const std::vector<std::string>& screen) {
  std::size_t header = 0;
  for (std::size_t i = 0; i < screen.size(); ++i)
    if (screen[i].find("PRN") != std::string::npos) header = i;
  std::vector<TRow> rows;
  for (std::size_t i = header + 1; i < screen.size(); ++i) {
    TRow row{};
    const std::string left = screen[i].substr(0, 18);
    if (std::sscanf(left.c_str(), "%d %d %d %d", &row.prn, &row.el, &row.az, &row.cn) != 4) break;
    rows.push_back(row);
  }
  return rows;
}

TEST(SimScpi, PatternsMatchShortLongAndMixedForms) {
  struct TCase {
    const char* pattern;
    const char* header;
    bool match;
  };
  const TCase cases[] = {
      {":PTIMe:TINTerval?", ":PTIM:TINT?", true},
      {":PTIMe:TINTerval?", "ptime:tinterval?", true},
      {":PTIMe:TINTerval?", ":PTIM:TINT", false},
      {":PTIMe:TINTerval?", ":PTI:TINT?", false},
      {":PTIMe:TINTerval?", ":PTIMES:TINT?", false},
      {":PTIMe:TINTerval?", ":PTIM:TINT:FOO?", false},
      {"GPS:SATellite:TRAcking:COUNt?", "GPS:SAT:TRACKING:COUNT?", true},
      {"GPS:SATellite:TRAcking:COUNt?", "GPS:SAT:TRAC:COUN?", true},
      {":SYSTem:COMMunicate:SERial1:FDUPlex", ":SYST:COMM:SER1:FDUP", true},
      {":SYSTem:COMMunicate:SERial1:FDUPlex", ":SYST:COMM:SER:FDUP", true},
      {":SYSTem:COMMunicate:SERial1:FDUPlex", ":SYST:COMM:SER2:FDUP", false},
      {"*IDN?", "*idn?", true},
      {"*IDN?", "*IDN", false},
      {"*CLS", "CLS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesScpi(c.pattern, c.header), c.match) << c.pattern << " " << c.header;
}

TEST(SimStandard, EchoAnswerLineEndAndPromptAsOnTheWire) {
  TReceiver r(Options());
  EXPECT_EQ(Ask(r, "*IDN?"), "*IDN?\r\nHEWLETT-PACKARD,Z3815A,3910A00015,4010-A\r\nscpi > ");
  // Commands without an answer get the prompt only; an empty line too.
  EXPECT_EQ(Ask(r, ":LED:ACT ON;"), ":LED:ACT ON;\r\nscpi > ");
  EXPECT_EQ(Ask(r, ":PTIM:TCOD:FORM F2"), ":PTIM:TCOD:FORM F2\r\nscpi > ");
  EXPECT_EQ(Join(r.Feed("\r\n", At(0))), "\r\nscpi > ");
}

TEST(SimStandard, InputInPiecesAndCrLfEndsGiveOneAnswer) {
  TReceiver r(Options());
  std::string out = Join(r.Feed(":SYST", At(0)));
  EXPECT_EQ(out, ":SYST");  // echoed as it arrives
  out += Join(r.Feed(":ERR?\r", At(0)));
  out += Join(r.Feed("\n", At(0)));  // the LF of a CR LF is no second command
  EXPECT_EQ(out, ":SYST:ERR?\r\n+0,\"No error\"\r\nscpi > ");
}

TEST(SimStandard, EveryIdentityIsItsOwnFamily) {
  struct TCase {
    TFamily family;
    const char* key;
  };
  const TCase cases[] = {{TFamily::Z3811, "Z3811"},     {TFamily::Z3812, "Z3812"},     {TFamily::Z3815, "Z3815"},
                         {TFamily::Z3816, "Z3816"},     {TFamily::Z3817, "Z3817"},     {TFamily::HP58503, "58503"},
                         {TFamily::Uccmp, "090-"},      {TFamily::Jackson, "JACKSON"}, {TFamily::Csac, "CSAC"},
                         {TFamily::GpsTcxo, "GPSTCXO"}, {TFamily::GpsOcxo, "GPSOCXO"}, {TFamily::Mtron, "MTRON"}};
  const char* keys[] = {"Z3811", "Z3812",   "Z3815", "Z3816",   "Z3817",   "090-",
                        "58503", "JACKSON", "CSAC",  "GPSTCXO", "GPSOCXO", "MTRON"};
  for (const auto& c : cases) {
    std::string upper = IdentityOf(c.family);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const char* key : keys)
      EXPECT_EQ(upper.find(key) != std::string::npos, std::string(key) == c.key) << upper << " / " << key;
  }
  std::string unknown = IdentityOf(TFamily::Unknown);
  for (char& ch : unknown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const char* key : keys) EXPECT_EQ(unknown.find(key), std::string::npos) << key;
  EXPECT_FALSE(unknown.empty());
}

TEST(SimStandard, ValueAnswersHaveTheReceiversForms) {
  TReceiver r(Options());
  r.Model().AdvanceTo(3600 * 5 + 3);
  const double t = 3600 * 5 + 3;
  const std::string pps = AnswerOf(r, ":PTIM:TINT?", t);
  EXPECT_EQ(pps, FormatExponent(r.Model().PpsTiSec(), 3, 3, true));
  EXPECT_EQ(pps.size(), 11u) << pps;  // '+1.234E-009'
  EXPECT_EQ(AnswerOf(r, ":SYNC:TINT?", t), pps);
  const std::string efc = AnswerOf(r, ":DIAG:ROSC:EFC:ABS?", t);
  EXPECT_EQ(efc, FormatSignedWhole(static_cast<long long>(r.Model().Efc())));
  EXPECT_EQ(efc.find('.'), std::string::npos);
  EXPECT_EQ(AnswerOf(r, ":SYNC:HOLD:TUNC:PRED?", t), FormatExponent(r.Model().HupSec(), 1, 3, true) + ",0");
  EXPECT_EQ(AnswerOf(r, ":DIAG:LIF:COUN?", t), "+36870");  // five hours after start
  EXPECT_EQ(AnswerOf(r, ":ROSC:STAT?", t), "LOCK");
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?", t), "+0,\"No error\"");
  // Asked on a whole second: the next edge whose 'T' leaves room for the echo is two seconds on.
  EXPECT_EQ(AnswerOf(r, ":PTIM:TCOD?", t), FormatTimeCodeF2(At(t + 2).Utc, 3));
  EXPECT_EQ(AnswerOf(r, ":PTIM:DATE?", t), "+2026,+9,+11");
  EXPECT_EQ(AnswerOf(r, ":PTIM:TIME?", t), "+6,+40,+33");
}

TEST(SimStandard, FractionalEfcHasDecimals) {
  TSimOptions options = Options();
  options.EfcFraction = true;
  TReceiver r(options);
  const std::string efc = AnswerOf(r, ":DIAG:ROSC:EFC:ABS?", 100);
  EXPECT_EQ(efc, FormatFixed(r.Model().Efc(), 3, true));
  EXPECT_NE(efc.find('.'), std::string::npos);
}

TEST(SimStandard, ErrorQueueAndErrorPrompt) {
  TReceiver r(Options());
  // An unknown command answers nothing and leaves an entry; the prompt shows the newest entry.
  EXPECT_EQ(Ask(r, ":NO:SUCH?"), ":NO:SUCH?\r\nE-113> ");
  EXPECT_EQ(Ask(r, "*IDN? 1"), "*IDN? 1\r\nE-108> ");
  // A good command answers in full under the error prompt.
  EXPECT_EQ(SplitCrLf(Ask(r, "*IDN?")).back(), "E-108> ");
  // The queue is read oldest first.
  EXPECT_EQ(Ask(r, ":SYST:ERR?"), ":SYST:ERR?\r\n-113,\"Undefined header\"\r\nE-108> ");
  EXPECT_EQ(Ask(r, ":SYST:ERR?"), ":SYST:ERR?\r\n-108,\"Parameter not allowed\"\r\nscpi > ");
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?"), "+0,\"No error\"");
  Ask(r, ":BAD");
  Ask(r, "*CLS");
  EXPECT_EQ(r.Prompt(), "scpi > ");
}

TEST(SimStandard, ErrorQueueHoldsThirtyAndMarksTheOverflow) {
  TReceiver r(Options());
  for (int i = 0; i < 40; ++i) Ask(r, ":BAD?");
  ASSERT_EQ(r.Model().Errors().size(), TReceiverModel::kErrorQueueSize);
  EXPECT_EQ(r.Model().Errors().back().Code, -350);
  EXPECT_EQ(r.Prompt(), "E-350> ");
}

TEST(SimStandard, ErrorsSwitchQueuesEntriesOverTime) {
  TSimOptions options = Options();
  options.Errors = true;
  options.ErrorIntervalSec = 60;
  TReceiver r(options);
  EXPECT_EQ(r.Prompt(), "E-230> ");  // one at start
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?", 1), "-230,\"Data stale\"");
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?", 2), "+0,\"No error\"");
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?", 130), "-221,\"Settings conflict\"");  // the one of 60 s
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?", 131), "-310,\"System error\"");       // the one of 120 s
}

TEST(SimStandard, EchoCanBeSwitchedOffLikeFullDuplex) {
  TReceiver r(Options());
  EXPECT_EQ(Ask(r, ":SYST:COMM:SER1:FDUP 0"), ":SYST:COMM:SER1:FDUP 0\r\nscpi > ");
  EXPECT_EQ(Ask(r, "*IDN?"), "HEWLETT-PACKARD,Z3815A,3910A00015,4010-A\r\nscpi > ");
  Ask(r, ":SYST:COMM:SER1:FDUP ON");
  EXPECT_EQ(Ask(r, "*IDN?").rfind("*IDN?\r\n", 0), 0u);
}

TEST(SimModel, PpsTiIsABoundedWalkThatRepeatsWithItsSeed) {
  TSimOptions options = Options();
  TReceiverModel a(options);
  TReceiverModel b(options);
  options.Seed = 2;
  TReceiverModel c(options);
  std::set<double> seen;
  bool differs = false;
  for (int s = 1; s <= 20000; ++s) {
    a.AdvanceTo(s);
    b.AdvanceTo(s);
    c.AdvanceTo(s);
    ASSERT_LE(std::fabs(a.PpsTiSec()), 30e-9) << s;
    ASSERT_EQ(a.PpsTiSec(), b.PpsTiSec()) << s;
    differs = differs || a.PpsTiSec() != c.PpsTiSec();
    seen.insert(std::round(a.PpsTiSec() * 1e9));
  }
  EXPECT_TRUE(differs);
  EXPECT_GT(seen.size(), 20u);  // it wanders across the band, not around one value
}

TEST(SimModel, EfcDriftsSlowlyAndLifeCountsHours) {
  TReceiverModel m(Options());
  const double start = m.Efc();
  m.AdvanceTo(86400);
  EXPECT_NEAR(m.Efc() - start, TReceiverModel::kEfcDriftPerDay, 7);
  EXPECT_EQ(m.Efc(), std::round(m.Efc()));
  EXPECT_EQ(m.LifeCount(), TReceiverModel::kLifeStart + 24);
}

// With slot values two simulators started at different times answer alike within one UTC slot:
// the values, the counts and the whole screen; the next slots bring other values, inside the bounds.
TEST(SimModel, SlotValuesFollowTheUtcSlotNotTheStart) {
  TSimOptions options = Options();
  options.SlotValues = true;
  TReceiver early(options);
  TReceiver late(options);
  const char* const queries[] = {":PTIM:TINT?", ":DIAG:ROSC:EFC:ABS?", ":SYNC:HOLD:TUNC:PRED?",
                                 ":PTIM:GPS:SAT:TRAC:COUN?", ":PTIM:GPS:SAT:VIS:PRED:COUN?"};
  // The late one started 3725 s after the early one; both are asked in the same slots, the
  // late one towards the slot's end.
  const auto earlyAt = [](int slot) {
    return TSimTime{3725.0 + slot * 10.0, BaseUtc() + slot * 10.0 / base::kSecondsPerDay};
  };
  const auto lateAt = [](int slot) {
    return TSimTime{slot * 10.0 + 8.5, BaseUtc() + (slot * 10.0 + 8.5) / base::kSecondsPerDay};
  };
  const std::regex clock("[0-9]{2}:[0-9]{2}:[0-9]{2}");
  std::set<std::string> ppsSeen, efcSeen;
  for (int slot = 0; slot < 12; ++slot) {
    for (const char* query : queries) {
      const auto a = SplitCrLf(Join(early.Feed(std::string(query) + "\r", earlyAt(slot))));
      const auto b = SplitCrLf(Join(late.Feed(std::string(query) + "\r", lateAt(slot))));
      ASSERT_GE(a.size(), 3u);
      ASSERT_GE(b.size(), 3u);
      EXPECT_EQ(a[1], b[1]) << query << " in slot " << slot;
      if (query == queries[0]) ppsSeen.insert(a[1]);
      if (query == queries[1]) efcSeen.insert(a[1]);
    }
    const std::vector<std::string> a = early.ScreenLines(earlyAt(slot));
    const std::vector<std::string> b = late.ScreenLines(lateAt(slot));
    // The screen's clock shows the second it is asked in; everything else is the slot's.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::regex_search(a[i], clock)) continue;
      EXPECT_EQ(a[i], b[i]) << "slot " << slot << " line " << i;
    }
    EXPECT_LE(std::fabs(early.Model().PpsTiSec()), 30e-9);
    EXPECT_GE(early.Model().HupSec(), 1.0e-6);
    EXPECT_LE(early.Model().HupSec(), 9.9e-6);
    EXPECT_NEAR(early.Model().Efc(), options.EfcStart, 3.5);
  }
  EXPECT_GE(ppsSeen.size(), 10u);  // a new draw each slot, not one value held
  EXPECT_GE(efcSeen.size(), 3u);
  // Another seed, other values.
  options.Seed = 2;
  TReceiver other(options);
  EXPECT_NE(AnswerOf(other, ":PTIM:TINT?"), AnswerOf(early, ":PTIM:TINT?"));
}

TEST(SimModel, StateScriptChangesTheStateWordAndItsAnswers) {
  TSimOptions options = Options();
  std::string error;
  ASSERT_TRUE(ParseStateScript("0:LOCK,60:HOLD,120:REC,180:POW,240:WAIT,300:OTH,360:LOCK", options.StateScript, error));
  TReceiver r(options);
  struct TCase {
    double sec;
    const char* word;
    const char* marker;  // the start of the line with ">>" on the screen
    int hupFlag;
  };
  const TCase cases[] = {{10, "LOCK", ">> Locked to GPS", 0}, {60, "HOLD", ">> Holdover", 1},
                         {130, "REC", ">> Recovery", 0},      {200, "POW", ">> Power-up", 0},
                         {250, "WAIT", ">> Holdover", 0},     {310, "OTH", ">> Other", 0},
                         {400, "LOCK", ">> Locked to GPS", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerOf(r, ":ROSC:STAT?", c.sec), c.word);
    EXPECT_EQ(AnswerOf(r, ":SYNC:STAT?", c.sec), c.word);
    const std::string hup = AnswerOf(r, ":SYNC:HOLD:TUNC:PRED?", c.sec);
    EXPECT_EQ(hup.back() - '0', c.hupFlag) << c.word;
    int markers = 0;
    for (const auto& line : r.ScreenLines(At(c.sec))) {
      if (line.rfind(">>", 0) != 0) continue;
      ++markers;
      EXPECT_EQ(line.rfind(c.marker, 0), 0u) << c.word << ": " << line;
    }
    EXPECT_EQ(markers, 1) << c.word;
  }
}

TEST(SimScreen, StandardScreenLayoutAndTableAgreeWithTheCounts) {
  TReceiver r(Options());
  for (double sec = 0; sec < 12 * 3600; sec += 1800) {
    const auto screen = r.ScreenLines(At(sec));
    ASSERT_GT(screen.size(), 20u);
    for (const auto& line : screen) EXPECT_LE(line.size(), 80u) << line;
    const int tracked = std::stoi(AnswerOf(r, ":PTIM:GPS:SAT:TRAC:COUN?", sec));
    const int visible = std::stoi(AnswerOf(r, ":PTIM:GPS:SAT:VIS:PRED:COUN?", sec));
    const auto rows = TrackedRows(screen);
    ASSERT_EQ(static_cast<int>(rows.size()), tracked) << sec;
    EXPECT_GE(visible, tracked);
    // The header line counts agree with the answers.
    char expect[64];
    std::snprintf(expect, sizeof expect, "Tracking: %d ____", tracked);
    bool found = false;
    for (const auto& line : screen) found = found || line.rfind(expect, 0) == 0;
    EXPECT_TRUE(found) << expect;
    for (const auto& row : rows) {
      EXPECT_TRUE(row.prn >= 1 && row.prn <= 32);
      EXPECT_TRUE(row.el >= 10 && row.el <= 90) << row.el;
      EXPECT_TRUE(row.az >= 0 && row.az < 360);
      EXPECT_TRUE(row.cn >= 25 && row.cn <= 50) << row.cn;
    }
  }
}

TEST(SimScreen, SatellitesMoveOverHoursButNotWithinACycle) {
  TReceiver r(Options());
  const auto first = TrackedRows(r.ScreenLines(At(0)));
  const auto sameSlot = TrackedRows(r.ScreenLines(At(9.5)));
  ASSERT_EQ(first.size(), sameSlot.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].az, sameSlot[i].az);
  const auto later = TrackedRows(r.ScreenLines(At(3 * 3600)));
  std::set<int> before, after;
  for (const auto& row : first) before.insert(row.prn);
  for (const auto& row : later) after.insert(row.prn);
  EXPECT_NE(before, after);
  // A satellite seen in two successive minutes has moved a little, not jumped.
  const auto a = r.Model().SkyAt(3600);
  const auto b = r.Model().SkyAt(3660);
  for (const auto& s : a.Tracked)
    for (const auto& t : b.Tracked)
      if (s.Prn == t.Prn) {
        EXPECT_LE(std::abs(s.ElevationDeg - t.ElevationDeg), 2);
      }
}

TEST(SimScreen, ScreenShowsTheValuesTheQueriesAnswer) {
  TReceiver r(Options());
  const double t = 500;
  r.Model().AdvanceTo(t);
  const auto screen = r.ScreenLines(At(t));
  const std::string pps = "1PPS TI " + ScreenTimeInterval(r.Model().PpsTiSec()) + " relative to GPS";
  char predict[64];
  std::snprintf(predict, sizeof predict, "Predict  %.1f us/initial 24 hrs", r.Model().HupSec() * 1e6);
  bool hasPps = false, hasPredict = false, hasTime = false;
  for (const auto& line : screen) {
    hasPps = hasPps || line.find(pps) != std::string::npos;
    hasPredict = hasPredict || line.find(predict) != std::string::npos;
    hasTime = hasTime || line.find("UTC      01:48:50     11 Sep 2026") != std::string::npos;
  }
  EXPECT_TRUE(hasPps) << pps;
  EXPECT_TRUE(hasPredict) << predict;
  EXPECT_TRUE(hasTime);
}

TEST(SimScreen, ScreenTimeIntervalUnits) {
  EXPECT_EQ(ScreenTimeInterval(-5.4e-9), "-5.4 ns");
  EXPECT_EQ(ScreenTimeInterval(64.4e-9), "+64.4 ns");
  EXPECT_EQ(ScreenTimeInterval(0.3e-9), "+300 ps");
  EXPECT_EQ(ScreenTimeInterval(-3.2e-6), "-3.2 us");
}

TEST(SimUccmp, NoEchoCommandCompleteAndItsPrompt) {
  TReceiver r(Options(TFamily::Uccmp));
  EXPECT_EQ(Ask(r, "*IDN?"), "SYMMETRICOM,UCCM-P,090-57964-80,V2.0.1.6-01\r\nCommand complete\r\nUCCM-P >");
  EXPECT_EQ(Ask(r, "GPS:POS:SURV:STAT?"), "Undefined header\r\nUCCM-P >");
  EXPECT_EQ(Ask(r, "SYNC:HOLD:DUR?"), "Command error\r\nUCCM-P >");
  const std::string efc = Ask(r, ":DIAG:ROSC:EFC:ABS?");
  EXPECT_EQ(efc, std::to_string(static_cast<long long>(r.Model().Efc())) + "\r\nCommand complete\r\nUCCM-P >");
}

// One model answers for the generic family and the captured unit: the same answers to the same
// questions, lock or no lock; they differ only in the family's made-up figures (identity, EFC form).
TEST(SimUccmp, FamilyAndUnitAreOneModel) {
  TSimOptions family = Options(TFamily::Uccmp);
  family.UnlockAtSec = 60;
  TSimOptions unit = Options();
  unit.ReceiverUnit = TUnit::UccmpTrimble;
  unit.UnlockAtSec = 60;
  TReceiver generic(family);
  TReceiver trimble(unit);
  const struct {
    const char* command;
    double sec;
    const char* answer;  // nullptr: the same on both, not fixed here
  } cases[] = {
      {"LED:GPSL?", 10, "1\r\nCommand complete\r\nUCCM-P >"},
      {"SYNC:HOLD:DUR?", 10, "Command error\r\nUCCM-P >"},
      {"GPS:POS:SURV:STAT?", 10, "Undefined header\r\nUCCM-P >"},
      {"SYST:ERR?", 10, "+0,\"No error\"\r\nCommand complete\r\nUCCM-P >"},
      {"*CLS", 10, "Command complete\r\nUCCM-P >"},
      {"DIAG:LOOP?", 10, nullptr},
      // Without a lock: no time interval (an empty line), the lock lamp off.
      {"SYNC:TINT?", 70, "\r\nCommand complete\r\nUCCM-P >"},
      {"LED:GPSL?", 70, "0\r\nCommand complete\r\nUCCM-P >"},
  };
  for (const auto& c : cases) {
    const std::string answer = Ask(generic, c.command, c.sec);
    EXPECT_EQ(answer, Ask(trimble, c.command, c.sec)) << c.command;
    if (c.answer) EXPECT_EQ(answer, c.answer) << c.command;
  }
  // Locked, the time interval is the model's on both.
  TReceiver lockedFamily(Options(TFamily::Uccmp));
  const std::string interval = Ask(lockedFamily, "SYNC:TINT?");
  EXPECT_EQ(interval,
            FormatExponent(lockedFamily.Model().PpsTiSec(), 6, 2, false) + "\r\nCommand complete\r\nUCCM-P >");
  // The family's EFC is absolute, the unit's relative (the absolute form refused, as the monitor learns).
  EXPECT_EQ(Ask(generic, "DIAG:ROSC:EFC:REL?"), "Undefined header\r\nUCCM-P >");
  EXPECT_EQ(Ask(trimble, "DIAG:ROSC:EFC:ABS?"), "Undefined header\r\nUCCM-P >");
}

TEST(SimUccmp, ScreenCarriesTheLinesTheMonitorExtracts) {
  TSimOptions options = Options(TFamily::Uccmp);
  std::string error;
  ASSERT_TRUE(ParseStateScript("0:LOCK,100:HOLD", options.StateScript, error));
  TReceiver r(options);
  const std::string reply = Ask(r, ":SYST:STAT?", 20);
  EXPECT_EQ(reply.rfind("\r\n----", 0), 0u);  // opens with an empty line, as captured
  EXPECT_NE(reply.find("\r\n\r\nCommand complete\r\nUCCM-P >"), std::string::npos);
  const auto lines = SplitCrLf(reply);
  const auto sky = r.Model().SkyAt(20);
  int found = 0;
  for (const auto& line : lines) {
    int tracked = -1, notTracked = -1;
    if (std::sscanf(line.c_str(), "Tracking: %d ____ Not Tracking: %d", &tracked, &notTracked) == 2 &&
        tracked == static_cast<int>(sky.Tracked.size()) && notTracked == static_cast<int>(sky.NotTracked.size()))
      ++found;
    if (line.rfind(">> GPS: [LOCKED]", 0) == 0) ++found;
    if (line.find("1PPS TI " + FormatFixed(r.Model().PpsTiSec() * 1e9, 1, true) + " ns") != std::string::npos) ++found;
    if (line.find("Predict  ") != std::string::npos && line.find(" us/initial") != std::string::npos) ++found;
  }
  EXPECT_EQ(found, 4) << reply;
  EXPECT_EQ(TrackedRows(lines).size(), sky.Tracked.size());
  // In holdover the state line says so and the time interval is not shown.
  const std::string hold = Ask(r, ":SYST:STAT?", 120);
  EXPECT_NE(hold.find(">> GPS: [HOLDOVER]"), std::string::npos);
  EXPECT_NE(hold.find("1PPS TI  --"), std::string::npos);
}

TEST(SimJackson, TimeDateCountsAndRefusals) {
  for (TFamily family : {TFamily::Jackson, TFamily::Csac, TFamily::GpsTcxo, TFamily::GpsOcxo, TFamily::Mtron}) {
    TReceiver r(Options(family));
    // 2026-09-11 07:06:46 UTC.
    const double t = 5 * 3600 + 26 * 60 + 16;
    EXPECT_EQ(AnswerOf(r, "PTIM:TIME?", t), "7,6,46");
    EXPECT_EQ(AnswerOf(r, "PTIM:DATE?", t), "2026,9,11");
    const auto sky = r.Model().SkyAt(t - 6);
    EXPECT_EQ(AnswerOf(r, "GPS:SAT:TRACKING:COUNT?", t), std::to_string(sky.Tracked.size()));
    EXPECT_EQ(AnswerOf(r, "GPS:SAT:VISIBLE:COUNT?", t), std::to_string(sky.Tracked.size() + sky.NotTracked.size()));
    EXPECT_EQ(AnswerOf(r, ":PTIM:TINT?", t), FormatExponent(r.Model().PpsTiSec(), 3, 2, false));
    EXPECT_EQ(AnswerOf(r, "*IDN?", t), IdentityOf(family));
    EXPECT_EQ(AnswerOf(r, ":PTIM:TCOD?", t), "Command Error");
    const auto screen = r.ScreenLines(At(t));
    EXPECT_GT(screen.size(), 10u);
    EXPECT_EQ(TrackedRows(screen).size(), sky.Tracked.size());
  }
}

// The Jackson dialects' last resort, the family's and the real unit's alike: the serial-echo switch
// is taken only as a command with ON or OFF; any other form of it is refused as an unknown header is.
TEST(SimJackson, EchoSwitchElseCommandError) {
  TSimOptions unit = Options();
  unit.ReceiverUnit = TUnit::JacksonLnRb;
  for (const TSimOptions& options : {Options(TFamily::Jackson), unit}) {
    TReceiver r(options);
    ASSERT_TRUE(r.EchoOn());
    const struct {
      const char* command;
      bool refused;
      bool echoAfter;
    } cases[] = {
        {"SYST:COMM:SER:ECHO?", true, true},    {"SYST:COMM:SER:ECHO MAYBE", true, true},
        {"SYST:COMM:SER:ECHO", true, true},     {"SYST:COMM:SER:ECHO OFF", false, false},
        {"NO:SUCH:HEADER", true, false},        {"SYST:COMM:SER:ECHO? ON", true, false},
        {"SYST:COMM:SER:ECHO ON", false, true},
    };
    for (const auto& c : cases) {
      const std::string reply = Ask(r, c.command);
      EXPECT_EQ(reply.find("Command Error") != std::string::npos, c.refused) << c.command << " -> " << reply;
      EXPECT_EQ(r.EchoOn(), c.echoAfter) << c.command;
    }
  }
}

// The Jackson Labs tree's spellings: any case, the long form cut anywhere from the short form on
// (or from four letters where the short form is longer), common commands in full.
TEST(SimJackson, KeywordSpellings) {
  TReceiver r(Options(TFamily::Jackson));
  const double t = 3600;
  const std::string date = AnswerOf(r, "PTIM:DATE?", t);
  const std::string refused = AnswerOf(r, ":PTIM:TCOD?", t);
  const struct {
    const char* header;
    bool known;
  } cases[] = {
      {"PTIME:DATE?", true},
      {"ptim:date?", true},
      {"PTI:DATE?", false},
      {"PTIMES:DATE?", false},
      {"PTIM:DATE", false},
      {"*idn?", true},
      {"*IDN", false},
      {"PTIM:DATE:X?", false},
      {"GPS:SAT:TRAC:COUN?", true},
      {"GPS:SAT:TRACK:COUNT?", true},
      {"GPS:SAT:TR:COUN?", false},
  };
  for (const auto& c : cases) {
    const std::string answer = AnswerOf(r, c.header, t);
    EXPECT_EQ(answer != refused, c.known) << c.header << " -> " << answer;
  }
  EXPECT_EQ(AnswerOf(r, "ptime:date?", t), date);
}

TEST(SimSilent, SaysNothingAtAll) {
  TReceiver r(Options(TFamily::Silent));
  EXPECT_TRUE(Join(r.Feed("*IDN?\r:SYST:STAT?\r\n", At(0))).empty());
  EXPECT_TRUE(Join(r.Tick(At(10))).empty());
}

TEST(SimFaults, LateBlankOpensTheNextReply) {
  TSimOptions options = Options();
  options.LateBlank = true;
  TReceiver r(options);
  EXPECT_EQ(Ask(r, "*IDN?", 0), "*IDN?\r\nHEWLETT-PACKARD,Z3815A,3910A00015,4010-A\r\nscpi >");
  EXPECT_EQ(Ask(r, ":LED:ACT ON;", 1), " :LED:ACT ON;\r\nscpi >");
  // The error prompt's blank is late too.
  EXPECT_EQ(Ask(r, ":BAD?", 2), " :BAD?\r\nE-113>");
}

TEST(SimFaults, MissingPromptGarbageAndStall) {
  TSimOptions options = Options();
  options.NoPrompt = true;
  TReceiver quiet(options);
  EXPECT_EQ(Ask(quiet, "*IDN?"), "*IDN?\r\nHEWLETT-PACKARD,Z3815A,3910A00015,4010-A\r\n");

  options = Options();
  options.GarbageBytes = 200;
  TReceiver noisy(options);
  const std::string reply = Ask(noisy, ":PTIM:TINT?");
  const auto prompt = reply.find("scpi > ");
  ASSERT_NE(prompt, std::string::npos);
  const std::string garbage = reply.substr(prompt + 7);
  EXPECT_EQ(garbage.size(), 200u);
  EXPECT_EQ(garbage.find_first_of("\r\n>"), std::string::npos);

  options = Options();
  options.StallSec = 3;
  options.StallEvery = 2;
  TReceiver slow(options);
  EXPECT_EQ(slow.Feed("*IDN?\r", At(0)).size(), 1u);  // first answer: no stall
  const auto chunks = slow.Feed("*IDN?\r", At(1));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].Bytes, "*IDN?\r\n");  // the echo, then silence
  EXPECT_EQ(chunks[1].DelaySec, 3);
  EXPECT_EQ(chunks[1].Bytes.rfind("HEWLETT", 0), 0u);
  // A stalled screen breaks off in its middle.
  slow.Feed("*IDN?\r", At(2));
  const auto screen = slow.Feed(":SYST:STAT?\r", At(3));
  ASSERT_EQ(screen.size(), 2u);
  EXPECT_NE(screen[0].Bytes.find("PRN"), std::string::npos);
  EXPECT_NE(screen[1].Bytes.find("HEALTH MONITOR"), std::string::npos);
}

TEST(SimFaults, NulAfterScreenLineEndsAndLongLine) {
  TSimOptions options = Options(TFamily::Uccmp);
  options.NulAfterEol = true;
  options.LongLine = 70000;
  TReceiver r(options);
  const std::string reply = Ask(r, ":SYST:STAT?");
  EXPECT_EQ(reply.rfind("ABC", 0), 0u);  // the long line opens the screen
  EXPECT_EQ(reply.find("\r\n"), 70000u);
  // Every non-empty screen line ends CR LF NUL; the answers outside the screen do not.
  std::size_t ends = 0, nuls = 0;
  for (std::size_t i = 0; i + 1 < reply.size(); ++i)
    if (reply[i] == '\r' && reply[i + 1] == '\n') {
      ++ends;
      if (i + 2 < reply.size() && reply[i + 2] == '\0') ++nuls;
    }
  EXPECT_EQ(nuls, r.ScreenLines(At(0)).size() - 2);  // not after the two empty lines
  EXPECT_EQ(ends, nuls + 3);                         // + the two empty lines + "Command complete"
  EXPECT_EQ(Ask(r, "*IDN?").find('\0'), std::string::npos);
}

TEST(SimFaults, BinaryTimeCodesFollowThePromptEveryTwoSeconds) {
  TSimOptions options = Options(TFamily::Uccmp);
  options.Bursts = true;
  TReceiver r(options);
  EXPECT_TRUE(Join(r.Tick(At(1))).empty());
  // Due at 2 s: the next answer carries it after the prompt.
  const std::string reply = Ask(r, "*IDN?", 2.2);
  const auto prompt = reply.find("UCCM-P >");
  ASSERT_NE(prompt, std::string::npos);
  const std::string burst = reply.substr(prompt + 8);
  ASSERT_EQ(burst.size(), 44u);
  EXPECT_EQ(static_cast<unsigned char>(burst.front()), 0xC5);
  EXPECT_EQ(static_cast<unsigned char>(burst.back()), 0xCA);
  EXPECT_EQ(burst.find_first_of("\r\n>"), std::string::npos);
  // Without a question it waits for the next prompt, and several due ones go out as one.
  EXPECT_TRUE(Join(r.Tick(At(9))).empty());
  const std::string later = Ask(r, "*IDN?", 9.5);
  EXPECT_EQ(later.size() - later.find("UCCM-P >") - 8, 44u);
  EXPECT_EQ(Ask(r, "*IDN?", 9.6).find('\xC5'), std::string::npos);
}

TEST(SimFaults, SavedScreenIsServedInPlaceOfTheGeneratedOne) {
  TReceiver r(Options());
  r.SetSavedScreen({"line one", "PRN  El  Az", "  5  17 277   36"});
  EXPECT_EQ(Ask(r, ":SYST:STAT?"), ":SYST:STAT?\r\nline one\r\nPRN  El  Az\r\n  5  17 277   36\r\nscpi > ");
}

TEST(SimFaults, OverlongCommandIsRefusedAndTheNextOneWorks) {
  TReceiver r(Options());
  const std::string reply = Ask(r, std::string(5000, 'X'));
  EXPECT_EQ(reply.substr(reply.size() - 7), "E-113> ");
  EXPECT_EQ(AnswerOf(r, ":SYST:ERR?"), "-113,\"Undefined header\"");
  EXPECT_EQ(AnswerOf(r, "*IDN?"), IdentityOf(TFamily::Z3815));
}

}  // namespace
}  // namespace kavrel::sim
