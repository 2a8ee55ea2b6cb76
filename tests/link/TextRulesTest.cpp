// The pure text rules: identity classes, answer clean-up, time-code composition, decimal text and
// the UCCMP status lines.
#include <gtest/gtest.h>

#include "link/DeviceFamily.h"

namespace kavrel::link {
namespace {

TEST(ClassifyIdentity, FamiliesAndTheirOrder) {
  struct TCase {
    const char* answer;
    TDeviceFamily family;
    const char* message;
  };
  const TCase cases[] = {
      {"VENDOR,Z3816A,0001,1.0", TDeviceFamily::dfZ3816, "Detected Device: Z3816"},
      {"HEWLETT-PACKARD,Z3812A,1,1", TDeviceFamily::dfZ3812, "Detected Device: Z3812"},
      {"x z3811a", TDeviceFamily::dfZ3811, "Detected Device: Z3811"},
      {"SYMMETRICOM,Z3815A,1,1", TDeviceFamily::dfZ3815, "Detected Device: Z3815"},
      {"HEWLETT-PACKARD,Z3817A,3832A03064,3752-A", TDeviceFamily::dfZ3817, "Detected Device: Z3817"},
      {"HEWLETT-PACKARD,58503A,3710A01056,3704-C", TDeviceFamily::dfHP58503, "Detected Device: HP58"},
      {"Trimble,090-12345,1", TDeviceFamily::dfUCCMP, "Detected Device: UCCM"},
      {"Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17", TDeviceFamily::dfJacksonLabs,
       "Detected Device: Jackson Labs"},
      {"jackson labs", TDeviceFamily::dfJacksonLabs, "Detected Device: Jackson Labs"},
      {"x,CSAC,1", TDeviceFamily::dfJacksonLabs, "Detected Device: Jackson Labs"},
      {"x,GpsTcxo,1", TDeviceFamily::dfJacksonLabs, "Detected Device: Jackson Labs"},
      {"x,GPSOCXO,1", TDeviceFamily::dfJacksonLabs, "Detected Device: Jackson Labs"},
      {"MTRON,GPSDO", TDeviceFamily::dfMtron, "Detected Device: Mtron"},
      // The last matching test wins.
      {"Z3812 MTRON", TDeviceFamily::dfMtron, "Detected Device: Mtron"},
      {"58503 CSAC", TDeviceFamily::dfJacksonLabs, "Detected Device: Jackson Labs"},
      {"Z3817 090-", TDeviceFamily::dfUCCMP, "Detected Device: UCCM"},
      {"Z3811 Z3812", TDeviceFamily::dfZ3811, "Detected Device: Z3811"},
      {"090-1 58503", TDeviceFamily::dfHP58503, "Detected Device: HP58"},
      {"P", TDeviceFamily::dfUndefined, "Detected Device: Undefined"},
      {"", TDeviceFamily::dfUndefined, "Detected Device: Undefined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyIdentity(c.answer), c.family) << c.answer;
    EXPECT_EQ(DetectedDeviceMessage(ClassifyIdentity(c.answer)), c.message) << c.answer;
  }
}

// The identities of the real units in the captures, each with its own family and trace name.
TEST(ClassifyIdentity, RealUnitsOfTheCaptures) {
  struct TCase {
    const char* answer;
    TDeviceFamily family;
    const char* message;
  };
  const TCase cases[] = {
      // z3801a_hp_idn-and-gps-ident_tautrack.txt
      {"HEWLETT-PACKARD,Z3801A,3542A05653,3543-A", TDeviceFamily::dfZ3801, "Detected Device: Z3801"},
      // z3805a_hp_idn_3543B_smartclockmon.txt
      {"HEWLETT-PACKARD,Z3805A,3625A01487,3543B-A", TDeviceFamily::dfZ3805, "Detected Device: Z3805"},
      // z3805a_symmetricom_session_catalogue.txt
      {"SYMMETRICOM,Z3805A,3625A02931,1.01.03-A", TDeviceFamily::dfZ3805, "Detected Device: Z3805"},
      // the prompt's late blank may open the answer
      {" HEWLETT-PACKARD,Z3805A,3625A01487,3543B-A", TDeviceFamily::dfZ3805, "Detected Device: Z3805"},
      // uccm-p_trimble_session-hexdump_locked.txt
      {"TRIMBLE,57964-80,40896646,V2.0.1.6-01", TDeviceFamily::dfUCCMP, "Detected Device: UCCM"},
      {"Trimble,57964-80,1,1", TDeviceFamily::dfUCCMP, "Detected Device: UCCM"},
      // 58503a_hp_probe-answers_3704-C.txt, jackson-labs_ln-rb-gpsdo_real-outputs.txt
      {"HEWLETT-PACKARD,58503A,3710A01056,3704-C", TDeviceFamily::dfHP58503, "Detected Device: HP58"},
      {"Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17", TDeviceFamily::dfJacksonLabs,
       "Detected Device: Jackson Labs"},
      // Neither word alone is a UCCM-P.
      {"TRIMBLE,THUNDERBOLT,1,1", TDeviceFamily::dfUndefined, "Detected Device: Undefined"},
      {"X,57964,1", TDeviceFamily::dfUndefined, "Detected Device: Undefined"},
      // The later tests still win over the new ones.
      {"Z3801 MTRON", TDeviceFamily::dfMtron, "Detected Device: Mtron"},
      {"Z3805 58503", TDeviceFamily::dfHP58503, "Detected Device: HP58"},
      {"Z3805 090-", TDeviceFamily::dfUCCMP, "Detected Device: UCCM"},
      {"Z3817 Z3801", TDeviceFamily::dfZ3801, "Detected Device: Z3801"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyIdentity(c.answer), c.family) << c.answer;
    EXPECT_EQ(DetectedDeviceMessage(ClassifyIdentity(c.answer)), c.message) << c.answer;
  }
}

TEST(ClassifyIdentity, StabilityMenuOnlyForFamiliesWithATimeInterval) {
  for (int code = 0; code <= 11; ++code) {
    const auto family = static_cast<TDeviceFamily>(code);
    EXPECT_EQ(TimeStabEnabledFor(family), family != TDeviceFamily::dfUndefined && family != TDeviceFamily::dfUCCMP)
        << code;
  }
}

TEST(StripResponse, Rules) {
  struct TCase {
    std::string buffer;
    std::string command;
    std::string cleaned;
  };
  const TCase cases[] = {
      {":PTIM:TINT?\r\n+1.234E-009\r\nP> ", ":PTIM:TINT?", "+1.234E-009"},
      // An echo in another case stays.
      {":ptim:tint?\r\n+1.234E-009\r\nP> ", ":PTIM:TINT?", ":ptim:tint?+1.234E-009"},
      // Only the first echo goes.
      {":SYST:ERR?\r\n:SYST:ERR?\r\n+0\r\nscpi > ", ":SYST:ERR?", ":SYST:ERR?+0"},
      // A multi-line answer is joined without separators.
      {"*IDN?\r\nLINE1\r\nLINE2\r\nscpi > ", "*IDN?", "LINE1LINE2"},
      // No CR at all: only the first character survives.
      {"P> ", "*IDN?", "P"},
      {"+1.234E-0", ":PTIM:TINT?", "+"},
      {"x", "*IDN?", "x"},
      {"", "*IDN?", ""},
      // Late blank of the previous prompt and the error prompt.
      {" :PTIM:TINT?\r\n+0.8E-009\r\nE-113> ", ":PTIM:TINT?", " +0.8E-009"},
      // The receiver's empty "data stale" answer.
      {":SYNC:TINT?\r\nE-230> ", ":SYNC:TINT?", ""},
      // A CR standing first.
      {"\rABC", "*IDN?", "\r"},
      // UCCM-P: no echo, a completion line and a NUL after each line end.
      {std::string("TRIMBLE,57964-80\r\n\0Command complete\r\n\0UCCM-P >", 46), "*IDN?",
       std::string("TRIMBLE,57964-80\0Command complete", 33)},
  };
  for (const auto& c : cases) {
    std::string buffer = c.buffer;
    StripResponse(buffer, c.command);
    if (c.cleaned == "\r") {
      EXPECT_EQ(buffer, "") << "a lone CR is removed with the line ends";
    } else {
      EXPECT_EQ(buffer, c.cleaned) << c.buffer;
    }
  }
}

TEST(ComposeTimeCode, ValidAndInvalidAnswers) {
  struct TCase {
    const char* time;
    const char* date;
    const char* code;
  };
  const TCase cases[] = {
      {"13,5,9", "2016,5,4", "T2201605041305090000"},
      {"+14,+9,+41", "+2007,+3,+30", "T2200703301409410000"},
      {"7,46,13", "2026,9,2", "T2202609020746130000"},
      // Colons make one time field, whose value rounds to 1.
      {"13:05:09", "2016,5,4", "T2201605040100000000"},
      // An empty time gives midnight of the date.
      {"", "2016,5,4", "T2201605040000000000"},
      {"23,59,59", "2016,2,29", "T2201602292359590000"},
      // No valid calendar date or time: nothing to compose.
      {"13,5,9", "", ""},
      {"13,5,9", "2016,5", ""},
      {"13,5,9", "2015,2,29", ""},
      {"13,5,9", "2016,13,1", ""},
      {"24,0,0", "2016,5,4", ""},
      {"13,60,0", "2016,5,4", ""},
      {"-1,0,0", "2016,5,4", ""},
      {"13,5,9", "1e300,1,1", ""},
      {"13,5,9", "Command Error", ""},
  };
  for (const auto& c : cases) {
    const std::string code = ComposeTimeCode(c.time, c.date);
    EXPECT_EQ(code, c.code) << c.time << " / " << c.date;
    if (!code.empty()) {
      EXPECT_EQ(code.size(), 20u);
    }
  }
}

TEST(FormatDecimal, ShortestGeneralNotation) {
  struct TCase {
    double value;
    const char* text;
  };
  const TCase cases[] = {
      {1.25e-8, "1.25E-8"},
      {-3.2e-6, "-3.2E-6"},
      {0.00001, "0.00001"},
      {0.0000099, "9.9E-6"},
      {0.000432, "0.000432"},
      {12.5, "12.5"},
      {0, "0"},
      {7, "7"},
      {-4.8e-9, "-4.8E-9"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {0.1 + 0.2, "0.3"},
      {2.1e-08, "2.1E-8"},
      {1.0 / 3.0, "0.333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDecimal(c.value), c.text) << c.value;
}

TEST(ExtractUccmpValues, LineTests) {
  struct TCase {
    std::vector<std::string> lines;
    TUccmpValues expected;
  };
  const TCase cases[] = {
      {{"Tracking: 7 Not Tracking: 3"}, {"7", "10", {}, {}, {}}},
      {{"1PPS TI: +12.5 ns"}, {{}, {}, "1.25E-8", {}, {}}},
      {{"1PPS TI: -3.2 us"}, {{}, {}, "-3.2E-6", {}, {}}},
      {{"   Recovery                                   1PPS TI -4.8 ns relative to GPS"}, {{}, {}, "-4.8E-9", {}, {}}},
      {{"Predict  432.0 us/initial 24 hrs"}, {{}, {}, {}, "0.000432", {}}},
      {{"Predict  50.6 ns"}, {{}, {}, {}, "5.06E-8", {}}},
      {{">> HOLDOVER"}, {{}, {}, {}, {}, "HOLD"}},
      {{">> Locked to GPS: stabilizing frequency"}, {{}, {}, {}, {}, "LOCK"}},
      {{">> Power-up: GPS acquisition"}, {{}, {}, {}, {}, "POW"}},
      {{"LOCKED"}, {}},
      {{">> GPS: [phase:+2.1E-08]"}, {}},
      // Key word without a number: nothing. The "1" of "1PPS" alone is no time interval.
      {{"Tracking: ____", "Predict  --", "1PPS TI --", "1PPS TI -- relative to GPS"}, {}},
      // The last matching line wins.
      {{">> Recovery", ">> Holdover"}, {{}, {}, {}, {}, "HOLD"}},
      {{"Tracking: 1 Not Tracking: 1", "Tracking: 0 ____   Not Tracking: 12 _______"}, {"0", "12", {}, {}, {}}},
  };
  for (const auto& c : cases) {
    const TUccmpValues v = ExtractUccmpValues(c.lines);
    const std::string where = c.lines.front();
    EXPECT_EQ(v.tracked, c.expected.tracked) << where;
    EXPECT_EQ(v.visible, c.expected.visible) << where;
    EXPECT_EQ(v.ppsTi, c.expected.ppsTi) << where;
    EXPECT_EQ(v.hup, c.expected.hup) << where;
    EXPECT_EQ(v.receiverState, c.expected.receiverState) << where;
  }
}

}  // namespace
}  // namespace kavrel::link
