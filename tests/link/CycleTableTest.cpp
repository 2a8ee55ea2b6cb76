// The cycles as tables in virtual time: a refused form gives way to the next one from the next cycle
// on and the working form is kept until the identity changes; an empty answer (E-230) is no
// refusal; screen forms; a unit without any holdover prediction; late answers never attributed to
// the next command.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "link/ComThread.h"
#include "link/LinkFixture.h"

namespace kavrel::test {
namespace {

using Chunks = TScriptedPort::Chunks;
using link::TDeviceFamily;
using link::TQuantity;

enum class TRefusal { E113, UndefinedHeader, CommandError };

// A receiver that knows some commands and refuses the others the way its kind does.
struct TUnit {
  std::string identity = "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A";
  std::map<std::string, std::string> answers;
  std::set<std::string> empty;  // known, but no value now: empty answer, "E-230> "
  TRefusal refusal = TRefusal::E113;
  std::vector<std::string> screen{"SYNCHRONIZATION ........ [ Outputs Valid ]",
                                  ">> Locked to GPS",
                                  "   Holdover",
                                  "   Power-up",
                                  "1PPS TI +64.4 ns relative to GPS",
                                  "Tracking: 3        Not Tracking: 4",
                                  "PRN  El  Az   SS   PRN  El  Az",
                                  " 10  63 338   74     8  13 297",
                                  " 27  20 260   38   *18  30 154",
                                  " 32  53 247   75   *23  59  63",
                                  "ELEV MASK 10 deg",
                                  "HEALTH MONITOR ......... [ OK ]"};

  std::string noiseBeforeIdentity;  // line noise that arrives with the identity answer

  Chunks Respond(const std::string& command) const {
    if (command == "*IDN?") {
      Chunks reply = TScriptedPort::Reply(command, identity);
      if (!noiseBeforeIdentity.empty()) reply.insert(reply.begin(), noiseBeforeIdentity);
      return reply;
    }
    if (command == ":SYST:STAT?") {
      Chunks c{command + "\r\n"};
      for (const auto& l : screen) c.push_back(l + "\r\n");
      c.push_back("scpi > ");
      return c;
    }
    if (empty.count(command)) return TScriptedPort::Reply(command, "", "E-230> ");
    const auto it = answers.find(command);
    if (it != answers.end()) return TScriptedPort::Reply(command, it->second);
    if (command.rfind(":LED", 0) == 0 || command.rfind(":PTIM:TCOD", 0) == 0) return TScriptedPort::Reply(command, "");
    switch (refusal) {
      case TRefusal::E113:
        return TScriptedPort::Reply(command, "", "E-113> ");
      case TRefusal::UndefinedHeader:
        return {"Undefined header\r\n", "UCCM-P >"};
      case TRefusal::CommandError:
        return {"Command Error\r\n", "scpi > "};
    }
    return {};
  }
};

// A Trimble UCCM-P as uccm-p_trimble_session-hexdump_locked.txt shows it.
TUnit UccmpUnit() {
  TUnit uccmp;
  uccmp.identity = "TRIMBLE,57964-80,40896646,V2.0.1.6-01";
  uccmp.refusal = TRefusal::UndefinedHeader;
  uccmp.answers = {
      {":DIAG:ROSC:EFC:REL?", "19.71"}, {":SYNC:TINT?", "2.073492E-09"}, {":SYST:ERR?", "+0,\"No error\""}};
  uccmp.screen = {"Reference Status __________________________   Reference Outputs _______________",
                  "XX Ref 8KHz 1: [LOS]                          TFOM     2            FFOM      0",
                  "XX Ref 8KHz 2: [LOS]                          UCCM A Status[ACTIVE]            ",
                  ">> GPS: [phase:+2.1E-08]",
                  "ACQUISITION ...................................................[GPS 1PPS Valid]",
                  "Tracking: 3 ____   Not Tracking: 4 ________   Time ____________________________",
                  "PRN  El  Az  C/N   PRN  El  Az                GPS      01:40:39     11 Sep 2026",
                  " 12  60 214   40    22   6  58",
                  " 13  66 213   40    25  26 227",
                  " 24  37 318   36    29   9 274",
                  "ELEV MASK  5 deg"};
  return uccmp;
}

struct TCycleTest : TLinkFixture {
  TUnit unit;
  std::vector<std::string> commands;  // of the current cycle

  void SetUp() override {
    port.SetResponder([this](const std::string& command) {
      commands.push_back(command);
      return unit.Respond(command);
    });
  }
  void Cycle() {
    commands.clear();
    for (auto* pair :
         {&handOff.PpsTi, &handOff.Efc, &handOff.Hup, &handOff.ReceiverState, &handOff.Tracked, &handOff.Visible})
      pair->ClearFresh();
    thread.RunCycle();
  }
  bool Sent(const std::string& command) const {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }
};

TEST_F(TCycleTest, ARefusedFormGivesWayFromTheNextCycleOnAndTheWorkingFormIsKept) {
  struct TCase {
    const char* what;
    TRefusal refusal;
  };
  for (const TCase& c : {TCase{"E-113 prompt", TRefusal::E113}, TCase{"Undefined header", TRefusal::UndefinedHeader},
                         TCase{"Command Error", TRefusal::CommandError}}) {
    SCOPED_TRACE(c.what);
    TUnit u;
    u.refusal = c.refusal;
    u.answers = {{":SYNC:TINT?", "+3.96E-008"},
                 {":DIAG:ROSC:EFC:REL?", "+5.43727E+001"},
                 {":SYNC:HOLD:TUNC:PRED?", "+1.5E-006,0"},
                 {":DIAG:LIF:COUN?", "+36865"},
                 {":SYNC:STAT?", "LOCK"},
                 {":GPS:SAT:TRAC:COUN?", "+3"},
                 {":GPS:SAT:VIS:PRED:COUN?", "+7"},
                 {":SYST:ERR?", "+0,\"No error\""}};
    unit = u;
    thread.Identify();
    ASSERT_EQ(thread.DeviceFamily(), TDeviceFamily::dfZ3801);
    // First cycle: the first forms, refused; no value of them.
    Cycle();
    for (const char* first : {":PTIM:TINT?", ":DIAG:ROSC:EFC:ABS?", ":ROSC:STAT?", ":PTIM:GPS:SAT:TRAC:COUN?",
                              ":PTIM:GPS:SAT:VIS:PRED:COUN?"})
      EXPECT_TRUE(Sent(first)) << first;
    EXPECT_FALSE(Sent(":SYNC:TINT?"));
    EXPECT_FALSE(handOff.PpsTi.Fresh());
    EXPECT_FALSE(handOff.Efc.Fresh());
    EXPECT_FALSE(handOff.ReceiverState.Fresh());
    EXPECT_EQ(handOff.Hup.Text(), "+1.5E-006,0");
    // Second and third cycle: the second forms, answered and kept.
    for (int i = 0; i < 2; ++i) {
      Cycle();
      EXPECT_FALSE(Sent(":PTIM:TINT?"));
      EXPECT_TRUE(Sent(":SYNC:TINT?"));
      EXPECT_EQ(handOff.PpsTi.Text(), "+3.96E-008");
      EXPECT_EQ(handOff.Efc.Text(), "+5.43727E+001");
      EXPECT_EQ(handOff.ReceiverState.Text(), "LOCK");
      EXPECT_EQ(handOff.Tracked.Text(), "+3");
      EXPECT_EQ(handOff.Visible.Text(), "+7");
      EXPECT_TRUE(handOff.PpsTi.Fresh());
    }
    EXPECT_EQ(thread.FormIndex(TQuantity::PpsTi), 1u);
    EXPECT_EQ(thread.FormIndex(TQuantity::Life), 0u);
    // The identity changes (another unit): the first forms again.
    unit.identity = "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A";
    Cycle();
    EXPECT_EQ(thread.DeviceFamily(), TDeviceFamily::dfZ3805);
    Cycle();
    EXPECT_TRUE(Sent(":PTIM:TINT?"));
    // The same identity again (also with the prompt's blank before it) keeps the forms.
    unit.identity = " SYMMETRICOM,Z3805A,3625A02931,1.01.03-A";
    Cycle();
    Cycle();
    EXPECT_TRUE(Sent(":SYNC:TINT?"));
    EXPECT_FALSE(Sent(":PTIM:TINT?"));
    unit.identity = "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A";
  }
}

TEST_F(TCycleTest, AnEmptyAnswerUnderE230IsNoRefusal) {
  unit.answers = {{":DIAG:ROSC:EFC:ABS?", "+809357"}};
  unit.empty = {":PTIM:TINT?"};
  thread.Identify();
  for (int i = 0; i < 3; ++i) {
    Cycle();
    EXPECT_TRUE(Sent(":PTIM:TINT?"));
    EXPECT_FALSE(Sent(":SYNC:TINT?"));
    EXPECT_EQ(handOff.PpsTi.Text(), "");
    EXPECT_FALSE(handOff.PpsTi.Fresh());
    EXPECT_EQ(handOff.Efc.Text(), "+809357");
  }
  EXPECT_EQ(thread.FormIndex(TQuantity::PpsTi), 0u);
  // Locked again: the value is back on the same form.
  unit.empty.clear();
  unit.answers[":PTIM:TINT?"] = "+3.96E-008";
  Cycle();
  EXPECT_EQ(handOff.PpsTi.Text(), "+3.96E-008");
}

TEST_F(TCycleTest, ScreenFormsGiveStateAndCountsOfTheSameCycle) {
  // Neither state nor count queries: after two refused cycles the screen gives them.
  unit.answers = {{":PTIM:TINT?", "+1E-9"}, {":DIAG:ROSC:EFC:ABS?", "+809357"}, {":SYNC:HOLD:TUNC:PRED?", "+1E-6"}};
  thread.Identify();
  Cycle();
  Cycle();
  EXPECT_FALSE(handOff.Tracked.Fresh());
  Cycle();
  EXPECT_FALSE(Sent(":GPS:SAT:TRAC:COUN?"));
  EXPECT_FALSE(Sent(":SYNC:STAT?"));
  EXPECT_EQ(handOff.ReceiverState.Text(), "LOCK");
  EXPECT_EQ(handOff.Tracked.Text(), "3");
  EXPECT_EQ(handOff.Visible.Text(), "7");
  EXPECT_TRUE(handOff.Tracked.Fresh());
  // The screen of the next cycle says holdover: the state follows it.
  unit.screen[1] = "   Locked to GPS";
  unit.screen[2] = ">> Holdover: GPS 1PPS invalid";
  Cycle();
  EXPECT_EQ(handOff.ReceiverState.Text(), "HOLD");
  // A cut screen without the lines: no value, but the screen stays the form.
  unit.screen.resize(4);
  Cycle();
  EXPECT_FALSE(handOff.Tracked.Fresh());
  EXPECT_EQ(thread.FormIndex(TQuantity::Tracked), 2u);
}

TEST_F(TCycleTest, AUnitWithoutHoldoverPredictionIsMarked) {
  // Jackson Labs: no holdover query ("Command Error"), no "Predict" line on its screen.
  unit.identity = "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17";
  unit.refusal = TRefusal::CommandError;
  unit.answers = {{":PTIM:TINT?", "6.763E-08"}, {"GPS:SAT:TRAC:COUN?", "20"}};
  unit.screen = {"LN Rb GPSDO (PRE)  Serial Number : 122301668    Hw version : 1.01.00",
                 "AQUISITION ................................................",
                 "Tracking:14        Not Tracking: 2",
                 "PRN  El  Az   SS   PRN  El  Az",
                 "  1  87 250   23    19   4 329",
                 "  2  65 159   31    308   1  40",
                 "  4  30 220   30",
                 "  8  10 194   10",
                 " 17  25 303   16",
                 "LAT   N 40:47:13.689             LON   E 29:27:12.366",
                 "HEALTH MONITOR................................................",
                 "GPS Receiver Status: 3D Fix             GPSDO Status : Locked"};
  thread.Identify();
  ASSERT_EQ(thread.DeviceFamily(), TDeviceFamily::dfJacksonLabs);
  EXPECT_FALSE(handOff.NoHoldoverPrediction);
  Cycle();
  EXPECT_TRUE(Sent(":SYNC:HOLD:TUNC:PRED?"));
  EXPECT_TRUE(handOff.NoHoldoverPrediction);
  // Its state comes from the health block from the first cycle on.
  EXPECT_EQ(handOff.ReceiverState.Text(), "LOCK");
  Cycle();
  EXPECT_FALSE(Sent(":SYNC:HOLD:TUNC:PRED?"));
  EXPECT_TRUE(Sent("GPS:SAT:TRAC:COUN?"));
  EXPECT_EQ(handOff.Tracked.Text(), "20");
  EXPECT_TRUE(handOff.NoHoldoverPrediction);
  // Another unit: asked again.
  unit.identity = "HEWLETT-PACKARD,58503A,3710A01056,3704-C";
  thread.Identify();
  EXPECT_FALSE(handOff.NoHoldoverPrediction);
}

// A unit of another table put on the line between two cycles: the cycle that meets it still asks
// the old table's questions after its identification. Those refusals must not move the new unit's
// forms, or a quantity it gives only on its screen would never be read again.
TEST_F(TCycleTest, AnotherKindOfUnitLearnsItsOwnFormsAfterTheCycleThatMetIt) {
  const TUnit uccmp = UccmpUnit();
  TUnit jackson;  // jackson-labs_ln-rb-gpsdo_real-outputs.txt
  jackson.identity = "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17";
  jackson.refusal = TRefusal::CommandError;
  jackson.answers = {
      {":PTIM:TINT?", "6.763E-08"}, {":DIAG:ROSC:EFC:ABS?", "-82.000000"}, {"GPS:SAT:TRACKING:COUNT?", "3"}};
  jackson.screen = {"LN Rb GPSDO (PRE)  Serial Number : 122301668    Hw version : 1.01.00",
                    "AQUISITION ................................................",
                    "Tracking:3        Not Tracking: 2",
                    "PRN  El  Az   SS   PRN  El  Az",
                    "  1  87 250   23    19   4 329",
                    "  2  65 159   31    308   1  40",
                    "  4  30 220   30",
                    "LAT   N 40:47:13.689             LON   E 29:27:12.366",
                    "HEALTH MONITOR................................................",
                    "GPS Receiver Status: 3D Fix             GPSDO Status : Locked",
                    "1PPS SOURCE MODE  : GPS                 1PPS SOURCE STATE  : GPS"};
  struct TCase {
    const char* what;
    TUnit unit;
    TDeviceFamily family;
    const char* ppsTi;
    const char* efc;
  };
  for (const TCase& c : {TCase{"UCCM-P", uccmp, TDeviceFamily::dfUCCMP, "2.073492E-09", "19.71"},
                         TCase{"Jackson Labs", jackson, TDeviceFamily::dfJacksonLabs, "6.763E-08", "-82.000000"}}) {
    SCOPED_TRACE(c.what);
    link::TComThread fresh(port, handOff, clock);
    TUnit standard;
    standard.answers = {{":PTIM:TINT?", "+3.96E-008"},
                        {":DIAG:ROSC:EFC:ABS?", "+809357"},
                        {":SYNC:HOLD:TUNC:PRED?", "+1.5E-006,0"},
                        {":DIAG:LIF:COUN?", "+36865"},
                        {":ROSC:STAT?", "LOCK"},
                        {":PTIM:GPS:SAT:TRAC:COUN?", "+3"},
                        {":PTIM:GPS:SAT:VIS:PRED:COUN?", "+7"},
                        {":SYST:ERR?", "+0,\"No error\""}};
    unit = standard;
    fresh.Identify();
    commands.clear();
    fresh.RunCycle();
    // The other unit arrives: this cycle still runs the standard table and meets its refusals.
    unit = c.unit;
    fresh.RunCycle();
    ASSERT_EQ(fresh.DeviceFamily(), c.family);
    EXPECT_EQ(fresh.FormIndex(TQuantity::ReceiverState), 0u);
    EXPECT_EQ(fresh.FormIndex(TQuantity::Tracked), 0u);
    // Its own cycles: the forms it refuses give way, and then every value of the sample comes in.
    for (int i = 0; i < 2; ++i) {
      for (auto* pair : {&handOff.PpsTi, &handOff.Efc, &handOff.ReceiverState, &handOff.Tracked}) pair->ClearFresh();
      fresh.RunCycle();
    }
    EXPECT_EQ(handOff.PpsTi.Text(), c.ppsTi);
    EXPECT_EQ(handOff.Efc.Text(), c.efc);
    EXPECT_EQ(handOff.ReceiverState.Text(), "LOCK");
    EXPECT_EQ(handOff.Tracked.Text(), "3");
    EXPECT_TRUE(handOff.Tracked.Fresh());
    EXPECT_TRUE(handOff.ReceiverState.Fresh());
    EXPECT_TRUE(handOff.NoHoldoverPrediction);
  }
}

// The reverse way: a UCCM-P replaced by a Z3801A. The cycle that meets it reads the Z3801A's screen
// for the UCCM-P's table, whose only holdover form is the screen; that screen has no "Predict" line,
// but it says nothing of the new unit, which answers its own holdover query from the next cycle on.
// Marked as a unit without prediction, its lines would carry the mark instead of a missing value.
TEST_F(TCycleTest, TheScreenReadForTheUnitBeforeLeavesTheNewUnitsHoldoverPrediction) {
  unit = UccmpUnit();
  thread.Identify();
  Cycle();
  Cycle();
  ASSERT_EQ(thread.DeviceFamily(), TDeviceFamily::dfUCCMP);
  ASSERT_TRUE(handOff.NoHoldoverPrediction);
  // A SmartClock unit of the standard table with a holdover query (the Z3805A of
  // z3805a_symmetricom_session_catalogue.txt lists it; that a Z3801A answers it is not evidenced).
  TUnit z3801a;
  z3801a.answers = {{":PTIM:TINT?", "+3.96E-008"},
                    {":DIAG:ROSC:EFC:ABS?", "+809357"},
                    {":SYNC:HOLD:TUNC:PRED?", "+1.5E-006,0"},
                    {":DIAG:LIF:COUN?", "+36865"},
                    {":ROSC:STAT?", "LOCK"},
                    {":PTIM:GPS:SAT:TRAC:COUN?", "+3"},
                    {":PTIM:GPS:SAT:VIS:PRED:COUN?", "+7"},
                    {":SYST:ERR?", "+0,\"No error\""}};
  unit = z3801a;
  Cycle();
  ASSERT_EQ(thread.DeviceFamily(), TDeviceFamily::dfZ3801);
  EXPECT_TRUE(Sent(":SYST:STAT?"));
  EXPECT_FALSE(handOff.NoHoldoverPrediction);
  Cycle();
  EXPECT_TRUE(Sent(":SYNC:HOLD:TUNC:PRED?"));
  EXPECT_TRUE(handOff.Hup.Fresh());
  EXPECT_EQ(handOff.Hup.Text(), "+1.5E-006,0");
  EXPECT_FALSE(handOff.NoHoldoverPrediction);
}

// Line noise in the identity answer is no other unit: the forms the unit has settled on stay, and
// so does the mark of a unit without holdover prediction (else the next cycle, which asks the
// holdover query again before its identification, ends without it and records nothing).
TEST_F(TCycleTest, LineNoiseInTheIdentityAnswerKeepsTheForms) {
  unit.identity = "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17";  // jackson-labs_ln-rb-gpsdo_...
  unit.refusal = TRefusal::CommandError;
  unit.answers = {{":PTIM:TINT?", "6.763E-08"}, {":DIAG:ROSC:EFC:ABS?", "-82.000000"}, {"GPS:SAT:TRAC:COUN?", "20"}};
  thread.Identify();
  Cycle();
  Cycle();
  ASSERT_TRUE(handOff.NoHoldoverPrediction);
  ASSERT_EQ(thread.FormIndex(TQuantity::Tracked), 1u);
  // Bytes outside printable ASCII alone, and with printable ones among them on a line of their own
  // (what is left of them once the control bytes are gone looks like text).
  for (const std::string& noise : {std::string("\xff\xff", 2), std::string("\x01\xfe#\x7f@!\r\n\xff\xff", 10)}) {
    SCOPED_TRACE(::testing::PrintToString(noise));
    unit.noiseBeforeIdentity = noise;
    Cycle();
    EXPECT_EQ(thread.DeviceFamily(), TDeviceFamily::dfJacksonLabs);
    EXPECT_TRUE(handOff.NoHoldoverPrediction);
    EXPECT_EQ(thread.FormIndex(TQuantity::Tracked), 1u);
    // The next identification, a clean one, is of the same unit.
    unit.noiseBeforeIdentity.clear();
    Cycle();
    EXPECT_FALSE(Sent(":SYNC:HOLD:TUNC:PRED?"));
    EXPECT_FALSE(Sent("GPS:SAT:TRACKING:COUNT?"));
    EXPECT_TRUE(handOff.NoHoldoverPrediction);
    EXPECT_EQ(thread.FormIndex(TQuantity::Tracked), 1u);
    EXPECT_EQ(handOff.Tracked.Text(), "20");
    EXPECT_TRUE(handOff.Tracked.Fresh());
  }
}

// A 58503A-like unit whose every 17th reply comes 6 s late (echo, answer and prompt together).
TEST_F(TCycleTest, ALateReplyIsNeverTakenForTheNextCommandsAnswer) {
  unit.identity = "HEWLETT-PACKARD,58503A,3710A01056,3704-C";
  // Every command has its own answer, so a reply in the wrong place shows.
  unit.answers = {{":PTIM:TINT?", "-2.3E-009"},
                  {":PTIM:TCOD?", "T2200701290147493000047"},
                  {":DIAG:ROSC:EFC:ABS?", "+3.60896E+001"},
                  {":SYNC:HOLD:TUNC:PRED?", "+4.320E-004,0"},
                  {":DIAG:LIF:COUN?", "+36865"},
                  {":ROSC:STAT?", "LOCK"},
                  {":PTIM:GPS:SAT:TRAC:COUN?", "+7"},
                  {":PTIM:GPS:SAT:VIS:PRED:COUN?", "+9"},
                  {":SYST:ERR?", "+0,\"No error\""},
                  {":PTIM:TZON?", "+0,+0"},
                  {":PTIM:LEAP:ACC?", "+18"}};
  int replies = 0;
  port.SetResponder([&](const std::string& command) {
    commands.push_back(command);
    Chunks c = unit.Respond(command);
    // The time zone and leap seconds of the first cycle answer at once and do not count, so the
    // late replies fall where they always fell.
    if (command == ":PTIM:TZON?" || command == ":PTIM:LEAP:ACC?") return c;
    if (++replies % 17 == 0) c.insert(c.begin(), 600, "");  // 600 polls: 6 s
    return c;
  });
  thread.Identify();
  std::map<std::string, std::string> expected = unit.answers;
  expected["*IDN?"] = unit.identity;
  for (int cycle = 0; cycle < 12; ++cycle) Cycle();
  // Every answer traced stands after its own command, or is empty (the late one).
  const auto trace = Trace();
  std::string command;
  int empty = 0, answered = 0;
  for (const auto& item : trace) {
    const auto send = item.find("Send    : ");
    if (send != std::string::npos) command = item.substr(send + 10, item.size() - send - 12);
    const auto received = item.find("Received: ");
    if (received == std::string::npos || !expected.count(command)) continue;
    const std::string answer = item.substr(received + 10, item.size() - received - 12);
    if (answer.empty()) {
      ++empty;
      continue;
    }
    ++answered;
    EXPECT_EQ(answer, expected[command]) << "after " << command;
  }
  EXPECT_GT(answered, 100);
  EXPECT_GE(empty, 4);
  EXPECT_FALSE(TraceWith("Discarded late reply: ").empty());
  // Every screen of the run came whole.
  EXPECT_EQ(handOff.StatusLines.Copy(), unit.screen);
}

}  // namespace
}  // namespace kavrel::test
