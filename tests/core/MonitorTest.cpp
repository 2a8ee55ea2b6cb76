#include "core/Monitor.h"

#include <gtest/gtest.h>

namespace kavrel::core {
namespace {

TEST(Monitor, PpsTiAndEfcPanels) {
  TMonitor m;
  m.HandlePpsTiEfc("1.5E-9", "-1234");
  EXPECT_TRUE(m.Values.PpsTiValid);
  EXPECT_DOUBLE_EQ(m.Values.PpsTi, 1.5e-9);
  EXPECT_TRUE(m.Values.EfcValid);
  EXPECT_EQ(m.Values.Efc, -1234);
  EXPECT_EQ(m.Panel(kPanelPpsTi), "PPS TI = 1.50E-09 s");
  EXPECT_EQ(m.Panel(kPanelEfc), "EFC = -1234");

  m.HandlePpsTiEfc("+1.234E-009", "0.1234567");
  EXPECT_EQ(m.Panel(kPanelPpsTi), "PPS TI = 1.23E-09 s");
  EXPECT_EQ(m.Panel(kPanelEfc), "EFC = 0.1234567");
}

TEST(Monitor, UnconvertibleAnswersClearValidAndKeepThePanel) {
  TMonitor m;
  m.HandlePpsTiEfc("-2.3E-009", "+809357");
  const auto before = m.Panels();
  m.HandlePpsTiEfc("1.5E-9 s", "junk");
  EXPECT_FALSE(m.Values.PpsTiValid);
  EXPECT_FALSE(m.Values.EfcValid);
  EXPECT_EQ(m.Values.Efc, 0);  // overwritten even though invalid
  EXPECT_EQ(m.Panels(), before);

  // One of the two may convert while the other does not.
  m.HandlePpsTiEfc("+3.96E-008", "");
  EXPECT_TRUE(m.Values.PpsTiValid);
  EXPECT_FALSE(m.Values.EfcValid);
  EXPECT_EQ(m.Panel(kPanelPpsTi), "PPS TI = 3.96E-08 s");
  EXPECT_EQ(m.Panel(kPanelEfc), "EFC = 809357");
}

TEST(Monitor, CommaDecimalSeparatorOnScreenOnly) {
  TMonitor m(',');
  m.HandlePpsTiEfc("1.5E-9", "54.3727");
  m.HandleHup("+4.320E-004,0");
  EXPECT_EQ(m.Panel(kPanelPpsTi), "PPS TI = 1,50E-09 s");
  EXPECT_EQ(m.Panel(kPanelEfc), "EFC = 54,3727");
  EXPECT_EQ(m.Panel(kPanelHup), "HUP = 4,32E-04 s");
  // The answers themselves always use ".": a comma text is refused.
  m.HandlePpsTiEfc("1,5E-9", "1,5");
  EXPECT_FALSE(m.Values.PpsTiValid);
  EXPECT_FALSE(m.Values.EfcValid);
}

TEST(Monitor, HoldoverUncertainty) {
  TMonitor m;
  m.HandleHup("2.5E-7,1E-6");
  EXPECT_TRUE(m.Values.HupValid);
  EXPECT_DOUBLE_EQ(m.Values.Hup, 2.5e-7);
  EXPECT_EQ(m.Panel(kPanelHup), "HUP = 2.50E-07 s");

  // More than one second, or no number: refused, value and panel kept.
  for (const char* text : {"1.5", "-1.01", "abc", "", ",2.5E-7", "2.5E-7 ,1"}) {
    m.HandleHup(text);
    EXPECT_FALSE(m.Values.HupValid) << text;
    EXPECT_DOUBLE_EQ(m.Values.Hup, 2.5e-7) << text;
    EXPECT_EQ(m.Panel(kPanelHup), "HUP = 2.50E-07 s") << text;
  }
  m.HandleHup("1");  // exactly one second is accepted
  EXPECT_TRUE(m.Values.HupValid);
  EXPECT_EQ(m.Panel(kPanelHup), "HUP = 1.00E+00 s");
}

TEST(Monitor, CountsAndIdentity) {
  struct TCase {
    void (TMonitor::*handler)(std::string_view);
    int TMonitorValues::*value;
    bool TMonitorValues::*valid;
    int panel;
    const char* prefix;
  } cases[] = {
      {&TMonitor::HandleLife, &TMonitorValues::LifeCount, &TMonitorValues::LifeValid, kPanelLife, "LIFE = "},
      {&TMonitor::HandleTracked, &TMonitorValues::TrackedCount, &TMonitorValues::TrackedValid, kPanelTracked,
       "Tracked = "},
      {&TMonitor::HandleVisible, &TMonitorValues::VisibleCount, &TMonitorValues::VisibleValid, kPanelVisible,
       "Visible = "},
  };
  for (const auto& c : cases) {
    TMonitor m;
    EXPECT_EQ(m.Panel(c.panel), "");
    (m.*c.handler)("8");
    EXPECT_TRUE(m.Values.*c.valid);
    EXPECT_EQ(m.Values.*c.value, 8);
    EXPECT_EQ(m.Panel(c.panel), std::string(c.prefix) + "8");
    (m.*c.handler)("+36865");
    EXPECT_EQ(m.Panel(c.panel), std::string(c.prefix) + "36865");
    (m.*c.handler)("8.0");
    EXPECT_FALSE(m.Values.*c.valid) << c.prefix;
    EXPECT_EQ(m.Values.*c.value, 0) << c.prefix;
    EXPECT_EQ(m.Panel(c.panel), std::string(c.prefix) + "36865");
    // Every other panel untouched.
    for (int p = 0; p < kPanelCount; ++p) {
      if (p != c.panel) {
        EXPECT_EQ(m.Panel(p), "") << c.prefix << p;
      }
    }
  }

  TMonitor m;
  const std::string id = "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A and a long tail that the panel cuts, not we";
  m.HandleIdentity(id);
  EXPECT_EQ(m.Panel(kPanelIdentity), id);
}

TEST(Monitor, TimeCode) {
  TMonitor m;
  // Too short: the menu item goes off, the time stays.
  EXPECT_FALSE(m.HandleTimeCode("T2200701290147"));
  EXPECT_EQ(m.Values.ReceiverTime, 0);

  EXPECT_TRUE(m.HandleTimeCode("T2200701290147493000047"));
  EXPECT_TRUE(m.Values.ReceiverTimeValid);
  EXPECT_EQ(base::FormatStamp(m.Values.ReceiverTime), "2007-01-29 01:47:49");

  // A non-numeric field changes neither the time nor the menu item, but the valid flag is cleared.
  EXPECT_TRUE(m.HandleTimeCode("T22007012901x7493000047"));
  EXPECT_FALSE(m.Values.ReceiverTimeValid);
  EXPECT_EQ(base::FormatStamp(m.Values.ReceiverTime), "2007-01-29 01:47:49");

  // Numbers that make no date: the time kept is not called valid (the menu item goes off), so the
  // previous time is not shown as the receiver's.
  EXPECT_TRUE(m.HandleTimeCode("T2200701290147493000047"));
  EXPECT_FALSE(m.HandleTimeCode("T22007023001474930000"));
  EXPECT_FALSE(m.Values.ReceiverTimeValid);
  EXPECT_EQ(base::FormatStamp(m.Values.ReceiverTime), "2007-01-29 01:47:49");
  EXPECT_TRUE(m.HandleTimeCode("T2200701290147493000047"));
  EXPECT_TRUE(m.Values.ReceiverTimeValid);

  // A late prompt blank before the code moves no field.
  EXPECT_TRUE(m.HandleTimeCode(" T2200701290147493000047"));
  EXPECT_TRUE(m.Values.ReceiverTimeValid);

  // The Jackson Labs / Mtron form built from time and date answers.
  EXPECT_TRUE(m.HandleTimeCode("T2201605041305090000"));
  EXPECT_EQ(base::FormatStamp(m.Values.ReceiverTime), "2016-05-04 13:05:09");
  m.AdvanceReceiverTime();
  EXPECT_EQ(base::FormatStamp(m.Values.ReceiverTime), "2016-05-04 13:05:10");

  EXPECT_FALSE(m.HandleTimeCode(""));
  EXPECT_FALSE(m.ReceiverTimeKnown());
}

// ":SYNC:HOLD:DUR?": seconds, then 1 while the holdover runs (the Z3801A through WAIT and REC) or 0
// for the last one's length (z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt, the Jackson
// Labs "150,0").
TEST(Monitor, HoldDuration) {
  const struct {
    const char* text;
    bool valid;
    double seconds;
    bool running;
  } cases[] = {
      {"+1.50000E+001,1", true, 15, true},
      {"+1.07000E+002,0", true, 107, false},
      {"150,0", true, 150, false},
      {" +4.9E+001,1", true, 49, true},
      {"+1.5E+001", false, 0, false},
      {"+1.5E+001,2", false, 0, false},
      {"-3.0E+001,1", false, 0, false},
      {"LOCK", false, 0, false},
      {"", false, 0, false},
  };
  for (const auto& c : cases) {
    TMonitor m;
    m.HandleHoldDuration(c.text);
    EXPECT_EQ(m.Values.HoldDurationValid, c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(m.Values.HoldDurationSec, c.seconds) << c.text;
    EXPECT_EQ(m.Values.InHoldover, c.running) << c.text;
  }
  // A sample's quantity: gone at the end of its sample.
  TMonitor m;
  m.HandleHoldDuration("+1.50000E+001,1");
  m.Values.EndSample();
  EXPECT_FALSE(m.Values.HoldDurationValid);
}

TEST(Monitor, SecondChangedRemembersTheLastSecond) {
  TMonitor m;
  EXPECT_FALSE(m.SecondChanged(0));  // memory starts at 0
  EXPECT_TRUE(m.SecondChanged(1));
  EXPECT_FALSE(m.SecondChanged(1));
  EXPECT_TRUE(m.SecondChanged(2));
  EXPECT_TRUE(m.SecondChanged(0));
}

}  // namespace
}  // namespace kavrel::core
