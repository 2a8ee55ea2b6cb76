// The polling thread in virtual time: start gate, slots, cycles and their order, manual mode,
// termination, start-up commands, recovery from errors and from a vanished device.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "link/ComThread.h"
#include "link/Dialect.h"
#include "link/LinkFixture.h"

namespace kavrel::test {
namespace {

using Chunks = TScriptedPort::Chunks;
using link::TDeviceFamily;

base::TDateTime At(int hour, int minute, int second, int ms = 0) {
  base::TDateTime t = 0;
  base::TryEncodeDateTime({2016, 5, 4, hour, minute, second, ms}, t);
  return t;
}

struct TSentCommand {
  std::string command;
  base::TDateTime time;
};

// A receiver of one identity that answers every command at once with echo, a value and a prompt;
// records every command line with the virtual time it was sent.
struct TThreadTest : TLinkFixture {
  std::mutex mutex;
  std::vector<TSentCommand> sent;
  std::string identity = "HEWLETT-PACKARD,Z3812A,1,1";
  std::function<Chunks(const std::string&)> special;  // overrides the answer when it returns chunks

  void SetUp() override {
    handOff.TraceHasReader = true;
    port.SetResponder([this](const std::string& command) {
      {
        std::lock_guard lock(mutex);
        sent.push_back({command, clock.NowUtc()});
      }
      if (special) {
        Chunks c = special(command);
        if (!c.empty()) return c;
      }
      if (command == "*IDN?") return TScriptedPort::Reply(command, identity);
      if (command == ":SYST:STAT?") {
        Chunks c{command + "\r\n"};
        for (int i = 0; i < 12; ++i) c.push_back("status line " + std::to_string(i) + "\r\n");
        c.push_back("scpi > ");
        return c;
      }
      return TScriptedPort::Reply(command, "+1");
    });
  }

  void Start(base::TDateTime start) {
    clock.Set(start);
    thread.Start();
  }
  // Runs the thread until the virtual clock passes end.
  void RunUntil(base::TDateTime end) {
    std::atomic<bool> stopped{false};
    clock.SetOnSleep([&, end](base::TDateTime now) {
      if (now >= end && !stopped.exchange(true)) thread.Terminate();
    });
    thread.Start();
    ASSERT_TRUE(thread.WaitFor(60000));
    clock.SetOnSleep(nullptr);
  }
  std::vector<TSentCommand> Sent() {
    std::lock_guard lock(mutex);
    return sent;
  }
  std::vector<base::TDateTime> TimesOf(const std::string& command) {
    std::vector<base::TDateTime> out;
    for (const auto& s : Sent())
      if (s.command == command) out.push_back(s.time);
    return out;
  }
  static std::string Stamp(base::TDateTime t) {
    const auto p = base::DecodeDateTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.ms);
    return buf;
  }
};

// A reply that keeps the line busy for about the given number of polls: one byte every 100 polls,
// then the answer and the prompt.
Chunks SlowReply(const std::string& command, const std::string& body, int polls) {
  Chunks c{command + "\r\n"};
  for (int i = 1; i < polls; ++i) c.push_back(i % 100 == 0 ? "." : "");
  c.push_back("\r\n" + body + "\r\nscpi > ");
  return c;
}

TEST_F(TThreadTest, StartGateHoldsTheThreadUntilTheDebugWindowExists) {
  handOff.TraceHasReader = false;
  clock.Set(At(12, 0, 1));
  clock.SetOnSleep([&](base::TDateTime now) {
    if (now >= At(12, 0, 3)) handOff.TraceHasReader = true;
  });
  const base::TDateTime end = At(12, 0, 4);
  std::atomic<bool> stopped{false};
  port.SetResponder([&](const std::string& command) {
    std::lock_guard lock(mutex);
    sent.push_back({command, clock.NowUtc()});
    if (!stopped.exchange(true)) thread.Terminate();
    return Chunks{};
  });
  (void)end;
  thread.Start();
  ASSERT_TRUE(thread.WaitFor(60000));
  const auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].command, "*IDN?");
  EXPECT_GE(s[0].time, At(12, 0, 3));
  EXPECT_LE(s[0].time, At(12, 0, 3, 100));
}

TEST_F(TThreadTest, SlotRules) {
  struct TCase {
    const char* what;
    base::TDateTime start;
    int cycleMs;  // how long the identification of every cycle keeps the line busy
    std::vector<base::TDateTime> expectedStarts;
  };
  const TCase cases[] = {
      {"started at 12:00:05: first cycle at 12:00:10", At(12, 0, 5), 0, {At(12, 0, 10), At(12, 0, 20), At(12, 0, 30)}},
      {"first test in second 0: that slot is not taken", At(12, 0, 0), 0, {At(12, 0, 10), At(12, 0, 20)}},
      {"a cycle ending in second 22 skips the slot of second 20", At(12, 0, 5), 12000, {At(12, 0, 10), At(12, 0, 30)}},
      {"a cycle ending within second 20 is followed at once",
       At(12, 0, 5),
       10300,
       {At(12, 0, 10), At(12, 0, 20, 310), At(12, 0, 30, 620)}},
  };
  for (const auto& c : cases) {
    TVirtualClock vc{c.start};
    TScriptedPort p;
    link::THandOff h{vc};
    h.TraceHasReader = true;
    link::TComThread t{p, h, vc};
    std::mutex m;
    std::vector<base::TDateTime> idn;
    p.SetResponder([&](const std::string& command) {
      std::lock_guard lock(m);
      idn.push_back(vc.NowUtc());
      // The first identification answers at once; the cycles take cycleMs.
      if (idn.size() == 1 || c.cycleMs == 0) return TScriptedPort::Reply(command, "ACME");
      return SlowReply(command, "ACME", c.cycleMs / 10);
    });
    const base::TDateTime end = c.expectedStarts.back() + 500 / base::kMsPerDay;
    std::atomic<bool> stopped{false};
    vc.SetOnSleep([&](base::TDateTime now) {
      if (now >= end && !stopped.exchange(true)) t.Terminate();
    });
    t.Start();
    ASSERT_TRUE(t.WaitFor(60000));
    std::lock_guard lock(m);
    ASSERT_EQ(idn.size(), c.expectedStarts.size() + 1) << c.what;
    for (std::size_t i = 0; i < c.expectedStarts.size(); ++i) {
      const double lateMs = (idn[i + 1] - c.expectedStarts[i]) * base::kMsPerDay;
      EXPECT_GE(lateMs, -0.5) << c.what << " cycle " << i << " at " << Stamp(idn[i + 1]);
      EXPECT_LE(lateMs, 25) << c.what << " cycle " << i << " at " << Stamp(idn[i + 1]);
    }
  }
}

TEST_F(TThreadTest, TheScreenCarriesTheTimeOfItsSlotNotOfItsHandling) {
  // A status screen that keeps the line busy for 3 s; afterwards the thread idles on until 12:00:17
  // and renews SampleTime on every pass, as it does before the screen gets handled.
  special = [](const std::string& command) {
    if (command != ":SYST:STAT?") return Chunks{};
    Chunks c{command + "\r\n"};
    for (int line = 0; line < 6; ++line) {
      c.insert(c.end(), 49, "");
      c.push_back("screen line " + std::to_string(line) + "\r\n");
    }
    c.push_back("scpi > ");
    return c;
  };
  clock.Set(At(12, 0, 9, 500));
  RunUntil(At(12, 0, 17));
  const auto screens = TimesOf(":SYST:STAT?");
  ASSERT_EQ(screens.size(), 1u);
  std::vector<std::string> lines;
  base::TDateTime slot = 0;
  ASSERT_TRUE(handOff.TakeStatus(lines, slot));
  EXPECT_EQ(Stamp(slot), "12:00:10.000");
  EXPECT_GE(handOff.SampleTime.load(), At(12, 0, 16, 900)) << Stamp(handOff.SampleTime.load());
}

TEST_F(TThreadTest, CycleOrderPerFamily) {
  struct TCase {
    std::string identity;
    std::vector<std::string> cycle;
  };
  // A SmartClock new to the thread is asked its time zone and leap seconds before the time code.
  const std::vector<std::string> standard = {":PTIM:TINT?",
                                             ":PTIM:TZON?",
                                             ":PTIM:LEAP:ACC?",
                                             ":PTIM:TCOD:FORM F2",
                                             ":PTIM:TCOD?",
                                             ":DIAG:ROSC:EFC:ABS?",
                                             ":SYNC:HOLD:TUNC:PRED?",
                                             ":DIAG:LIF:COUN?",
                                             "*IDN?",
                                             ":ROSC:STAT?",
                                             ":SYNC:HOLD:DUR?",
                                             ":PTIM:GPS:SAT:TRAC:COUN?",
                                             ":PTIM:GPS:SAT:VIS:PRED:COUN?",
                                             ":SYST:ERR?",
                                             ":SYST:STAT?",
                                             ":LED:ACT ON;"};
  const TCase cases[] = {
      {"HEWLETT-PACKARD,58503A,3710A01056,3704-C", standard},
      {"SYMMETRICOM,Z3816A,1,1", standard},
      {"Trimble 090-1234", {"*IDN?", ":DIAG:ROSC:EFC:ABS?", ":SYST:ERR?", ":SYST:STAT?"}},
      {"Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17",
       {":PTIM:TINT?", "PTIM:TIME?", "PTIM:DATE?", ":DIAG:ROSC:EFC:ABS?", ":SYNC:HOLD:TUNC:PRED?", ":DIAG:LIF:COUN?",
        "*IDN?", "GPS:SAT:TRACKING:COUNT?", "GPS:SAT:VISIBLE:COUNT?", "SYNC:HOLD:DUR?", ":SYST:STAT?"}},
      {"MTRON",
       {":PTIM:TINT?", "PTIM:TIME?", "PTIM:DATE?", ":DIAG:ROSC:EFC:ABS?", ":SYNC:HOLD:TUNC:PRED?", ":DIAG:LIF:COUN?",
        "*IDN?", "GPS:SAT:TRACKING:COUNT?", "GPS:SAT:VISIBLE:COUNT?", "SYNC:HOLD:DUR?", ":SYST:STAT?"}},
      {"ACME", {"*IDN?"}},
  };
  for (const auto& c : cases) {
    TScriptedPort p;
    TVirtualClock vc{At(12, 0, 10)};
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.SetResponder([&](const std::string& command) {
      if (command == "*IDN?") return TScriptedPort::Reply(command, c.identity);
      return TScriptedPort::Reply(command, "+1");
    });
    t.Identify();
    t.RunCycle();
    auto commands = p.Commands();
    commands.erase(commands.begin());
    EXPECT_EQ(commands, c.cycle) << c.identity;
    EXPECT_FALSE(h.CycleBusy);
  }
}

// A SmartClock's time scale: the zone once per identity, the leap seconds then and every hour,
// both going with every time code; the uncertainty now only in a holdover cycle.
TEST_F(TThreadTest, TimeScaleOncePerIdentityLeapSecondsHourly) {
  identity = "SYMMETRICOM,Z3816A,1,1";
  std::string zone = "+1,+0";
  std::string state = "LOCK";
  special = [&](const std::string& command) -> Chunks {
    if (command == ":PTIM:TZON?") return TScriptedPort::Reply(command, zone);
    if (command == ":PTIM:LEAP:ACC?") return TScriptedPort::Reply(command, "+18");
    if (command == ":ROSC:STAT?") return TScriptedPort::Reply(command, state);
    if (command == ":SYNC:HOLD:TUNC:PRES?") return TScriptedPort::Reply(command, "+2.5E-006,1");
    return {};
  };
  auto count = [&](const std::string& command) { return TimesOf(command).size(); };
  clock.Set(At(12, 0, 10));
  thread.Identify();
  thread.RunCycle();
  EXPECT_EQ(count(":PTIM:TZON?"), 1u);
  EXPECT_EQ(count(":PTIM:LEAP:ACC?"), 1u);
  EXPECT_EQ(count(":SYNC:HOLD:TUNC:PRES?"), 0u);  // locked: not asked
  link::TTimeCodeArrival arrival;
  ASSERT_TRUE(handOff.TimeCodeArrival.Take(arrival));
  EXPECT_EQ(arrival.ZoneMinutes, 60);
  EXPECT_EQ(arrival.LeapSeconds, 18);
  EXPECT_EQ(handOff.TimeZoneMinutes.load(), 60);
  EXPECT_EQ(TraceWith("Receiver time zone +1:00: taken out").size(), 1u);

  // Holdover: the uncertainty now, with the cycle's number.
  state = "HOLD";
  clock.Set(At(12, 30, 0));
  thread.RunCycle();
  EXPECT_EQ(count(":PTIM:TZON?"), 1u);
  EXPECT_EQ(count(":PTIM:LEAP:ACC?"), 1u);
  EXPECT_EQ(count(":SYNC:HOLD:TUNC:PRES?"), 1u);
  std::string present;
  long cycle = 0;
  ASSERT_TRUE(handOff.HupPresent.Take(present, link::kAnyCycle, &cycle));
  EXPECT_EQ(present, "+2.5E-006,1");
  EXPECT_EQ(cycle, handOff.Cycle.load());

  // An hour after the last read the leap seconds are read again; the zone is not.
  clock.Set(At(13, 0, 11));
  thread.RunCycle();
  EXPECT_EQ(count(":PTIM:TZON?"), 1u);
  EXPECT_EQ(count(":PTIM:LEAP:ACC?"), 2u);

  // Another unit: asked again. One that does not answer its zone gives time codes without one.
  identity = "SYMMETRICOM,Z3816A,2,1";
  zone = "";
  thread.RunCycle();  // its identification comes after this cycle's time code
  thread.RunCycle();
  EXPECT_EQ(count(":PTIM:TZON?"), 2u);
  EXPECT_EQ(count(":PTIM:LEAP:ACC?"), 3u);
  ASSERT_TRUE(handOff.TimeCodeArrival.Take(arrival));
  EXPECT_FALSE(arrival.ZoneMinutes);
  EXPECT_EQ(handOff.TimeZoneMinutes.load(), 0);
  EXPECT_EQ(TraceWith("Receiver time zone not answered").size(), 1u);

  // The other families are not asked.
  identity = "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17";
  thread.Identify();
  thread.QueryTimeScale(identity);
  EXPECT_EQ(count(":PTIM:TZON?"), 2u);
}

TEST(TimeScaleAnswers, ZoneAndLeapSeconds) {
  struct TZone {
    const char* answer;
    std::optional<int> minutes;
  };
  const TZone zones[] = {{"+0,+0", 0},    {" +1,+0", 60},  {"-5,+0", -300}, {"-5,-30", -330}, {"+5,+30", 330},
                         {"-0,+30", -30}, {"+14,+0", 840}, {"+15,+0", {}},  {"+1,+60", {}},   {"", {}},
                         {"+1", {}},      {"1,0,0", {}},   {"x,0", {}}};
  for (const TZone& z : zones) {
    SCOPED_TRACE(z.answer);
    EXPECT_EQ(link::ParseTimeZoneAnswer(z.answer), z.minutes);
  }
  EXPECT_EQ(link::ParseLeapCountAnswer("+18"), 18);
  EXPECT_EQ(link::ParseLeapCountAnswer(" 0"), 0);
  EXPECT_FALSE(link::ParseLeapCountAnswer(""));
  EXPECT_FALSE(link::ParseLeapCountAnswer("-1"));
  EXPECT_FALSE(link::ParseLeapCountAnswer("+18,0"));
  EXPECT_FALSE(link::ParseLeapCountAnswer("256"));
}

TEST_F(TThreadTest, UccmpCyclePausesBetweenSteps) {
  identity = "Trimble 090-1234";
  clock.Set(At(12, 0, 10));
  thread.Identify();
  const auto before = clock.NowUtc();
  const long sleepsBefore = clock.Sleeps();
  thread.RunCycle();
  // Three exchanges of one poll each for echo/answer/prompt, a capture ending on its prompt, and
  // three pauses of 200 ms.
  const auto sleeps = clock.Sleeps() - sleepsBefore;
  const double ms = (clock.NowUtc() - before) * base::kMsPerDay;
  EXPECT_NEAR(ms, (sleeps - 3) * 10.0 + 600.0, 0.5);
}

TEST_F(TThreadTest, SecondStandardCycleSendsNoFormatAndTogglesTheLed) {
  auto counts = [this] {
    std::map<std::string, int> counted;
    for (const auto& s : Sent()) ++counted[s.command];
    return counted;
  };
  clock.Set(At(12, 0, 10));
  thread.Identify();
  EXPECT_EQ(counts()[":PTIM:TCOD:FORM F2"], 0);
  thread.RunCycle();
  // The first cycle sets the format and turns the lamp on; the second only turns the lamp off.
  EXPECT_EQ(counts()[":PTIM:TCOD:FORM F2"], 1);
  EXPECT_EQ(counts()[":LED:ACT ON;"], 1);
  EXPECT_EQ(counts()[":LED:ACT OFF;"], 0);
  thread.RunCycle();
  EXPECT_EQ(counts()[":PTIM:TCOD:FORM F2"], 1);
  EXPECT_EQ(counts()[":PTIM:TCOD?"], 2);
  EXPECT_EQ(counts()[":LED:ACT ON;"], 1);
  EXPECT_EQ(counts()[":LED:ACT OFF;"], 1);
}

TEST_F(TThreadTest, IdentificationHandsOffTextFamilyAndMenuEffect) {
  struct TCase {
    Chunks answer;
    TDeviceFamily family;
    std::string text;
    bool fresh;
    bool menu;
  };
  const TCase cases[] = {
      {TScriptedPort::Reply("*IDN?", "VENDOR,Z3816A,0001,1.0"), TDeviceFamily::dfZ3816, "VENDOR,Z3816A,0001,1.0", true,
       true},
      {TScriptedPort::Reply("*IDN?", "Trimble,090-1"), TDeviceFamily::dfUCCMP, "Trimble,090-1", true, false},
      {{"P> "}, TDeviceFamily::dfUndefined, "P", true, false},
      {{}, TDeviceFamily::dfUndefined, "", false, false},
  };
  for (const auto& c : cases) {
    TScriptedPort p;
    TVirtualClock vc;
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.Answer("*IDN?", c.answer);
    h.Identity.Store("previous");
    t.Identify();
    EXPECT_EQ(t.DeviceFamily(), c.family) << c.text;
    EXPECT_EQ(h.Identity.Text(), c.text);
    EXPECT_EQ(h.Identity.Fresh(), c.fresh) << c.text;
    const auto effects = h.TakeUiEffects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].kind, link::TUiEffect::TKind::TimeStabEnabled);
    EXPECT_EQ(effects[0].enabled, c.menu) << c.text;
    const auto trace = h.TraceSnapshot();
    EXPECT_NE(trace.back().find(link::DetectedDeviceMessage(c.family)), std::string::npos);
  }
}

TEST_F(TThreadTest, FamilyReadsZ3812UntilTheFirstIdentificationAndUndefinedDuringOne) {
  EXPECT_EQ(thread.DeviceFamily(), TDeviceFamily::dfZ3812);
  special = [&](const std::string& command) {
    if (command == "*IDN?") {
      EXPECT_EQ(thread.DeviceFamily(), TDeviceFamily::dfUndefined);
    }
    return Chunks{};
  };
  thread.Identify();
  EXPECT_EQ(thread.DeviceFamily(), TDeviceFamily::dfZ3812);
}

TEST_F(TThreadTest, StartupCommandsOnceAfterTheFirstZ3811OrZ3815) {
  struct TCase {
    std::string identity;
    bool sent;
  };
  const TCase cases[] = {{"HEWLETT-PACKARD,Z3815A,1,1", true},
                         {"LUCENT,Z3811A,1,1", true},
                         {"HEWLETT-PACKARD,Z3812A,1,1", false},
                         {"HEWLETT-PACKARD,58503A,1,1", false}};
  for (const auto& c : cases) {
    TScriptedPort p;
    TVirtualClock vc{At(12, 0, 10)};
    link::THandOff h{vc};
    link::TComThread t{p, h, vc};
    p.SetResponder([&](const std::string& command) {
      if (command == "*IDN?") return TScriptedPort::Reply(command, c.identity);
      return TScriptedPort::Reply(command, "+1", "scpi > ");
    });
    t.Identify();
    const auto afterFirst = vc.NowUtc();
    t.RunCycle();
    t.Identify();
    const auto commands = p.Commands();
    int startups = 0;
    for (const auto& cmd : commands) startups += cmd == "PTIM:TCOD:CONT 0";
    EXPECT_EQ(startups, c.sent ? 1 : 0) << c.identity;
    if (c.sent) {
      ASSERT_GE(commands.size(), 5u);
      EXPECT_EQ(
          std::vector<std::string>(commands.begin(), commands.begin() + 5),
          (std::vector<std::string>{"*IDN?", "PTIM:TCOD:CONT 0", ":SYST:COMM:SER1:FDUP 0", "*CLS", ":PTIM:TINT?"}))
          << c.identity;
      // Three waits of one second after the first identification's own polls.
      EXPECT_GE((afterFirst - At(12, 0, 10)) * base::kMsPerDay, 3000.0);
      // The answers of the three commands did not leak into the next query.
      EXPECT_EQ(h.PpsTi.Text(), "+1");
    }
  }
}

TEST_F(TThreadTest, TerminateInsideACycleLeavesThePairAndClearsCycleBusy) {
  clock.Set(At(12, 0, 5));
  handOff.Efc.Store("+42");
  special = [&](const std::string& command) {
    if (command == ":DIAG:ROSC:EFC:ABS?") return SlowReply(command, "+809357", 300);
    return Chunks{};
  };
  std::atomic<bool> busySeen{false};
  clock.SetOnSleep([&](base::TDateTime) {
    if (!Sent().empty() && Sent().back().command == ":DIAG:ROSC:EFC:ABS?" && !busySeen.exchange(true)) {
      EXPECT_TRUE(handOff.CycleBusy);
      thread.Terminate();
    }
  });
  thread.Start();
  ASSERT_TRUE(thread.WaitFor(60000));
  EXPECT_TRUE(busySeen);
  EXPECT_FALSE(handOff.CycleBusy);
  EXPECT_EQ(handOff.Efc.Text(), "+42");
  EXPECT_EQ(Sent().back().command, ":DIAG:ROSC:EFC:ABS?");
  EXPECT_TRUE(TraceWith("Received: +809357").empty());
}

TEST_F(TThreadTest, ManualModeHandOver) {
  clock.Set(At(12, 0, 5));
  std::atomic<int> phase{0};
  std::atomic<bool> busyDuringManual{false};
  clock.SetOnSleep([&](base::TDateTime now) {
    // The window opens during the first cycle, sends a command, and closes a minute later.
    if (phase == 0 && now >= At(12, 0, 10, 50)) {
      handOff.ManualMode = true;
      phase = 1;
    } else if (phase == 1 && now >= At(12, 0, 40)) {
      port.SendText("*IDN?\r");
      phase = 2;
    } else if (phase == 2 && now >= At(12, 0, 55)) {
      if (handOff.CycleBusy) busyDuringManual = true;
      handOff.ManualMode = false;
      phase = 3;
    } else if (phase == 3 && now >= At(12, 1, 15)) {
      thread.Terminate();
      phase = 4;
    }
  });
  thread.Start();
  ASSERT_TRUE(thread.WaitFor(60000));
  const auto s = Sent();
  // The first cycle ran to its end, then nothing but the manual command until the next slot after
  // the window closed.
  std::size_t led = 0;
  while (led < s.size() && s[led].command != ":LED:ACT ON;") ++led;
  ASSERT_LT(led + 2, s.size());
  EXPECT_EQ(s[led + 1].command, "*IDN?");
  EXPECT_GE(s[led + 1].time, At(12, 0, 40));
  EXPECT_LT(s[led + 1].time, At(12, 0, 41));
  EXPECT_EQ(s[led + 2].command, ":PTIM:TINT?");
  EXPECT_GE(s[led + 2].time, At(12, 1, 0));
  EXPECT_LT(s[led + 2].time, At(12, 1, 0, 30));
  EXPECT_FALSE(busyDuringManual);
  std::string console;
  for (const auto& e : handOff.TakeUiEffects())
    if (e.kind == link::TUiEffect::TKind::ManualOutput) console += e.text;
  EXPECT_EQ(console, "*IDN?\r\nHEWLETT-PACKARD,Z3812A,1,1\r\nscpi > ");
  // Nothing of the manual exchange reached the trace.
  EXPECT_EQ(TraceWith("Send    : *IDN?").size(), TimesOf("*IDN?").size() - 1);
}

TEST_F(TThreadTest, AnErrorInsideACycleAbandonsOnlyThatCycle) {
  clock.Set(At(12, 0, 5));
  std::atomic<int> throws{0};
  special = [&](const std::string& command) -> Chunks {
    if (command == ":DIAG:ROSC:EFC:ABS?" && throws++ == 0) throw std::runtime_error("driver fault");
    return {};
  };
  RunUntil(At(12, 0, 25));
  EXPECT_EQ(throws.load(), 2);
  const auto tint = TimesOf(":PTIM:TINT?");
  ASSERT_EQ(tint.size(), 2u);
  EXPECT_LT(tint[1] - At(12, 0, 20), 30 / base::kMsPerDay);
  // The abandoned cycle sent nothing after the failing step.
  EXPECT_EQ(TimesOf(":SYNC:HOLD:TUNC:PRED?").size(), 1u);
  EXPECT_FALSE(handOff.CycleBusy);
}

TEST_F(TThreadTest, VanishedDeviceIsReopenedOncePerCycle) {
  // An identify-only receiver; the device disappears at 12:00:12 and is back at 12:00:35.
  identity = "ACME";
  clock.Set(At(12, 0, 5));
  std::atomic<int> phase{0};
  port.SetReopenWorks(false);
  clock.SetOnSleep([&](base::TDateTime now) {
    if (phase == 0 && now >= At(12, 0, 12)) {
      port.SetDisconnected(true);
      phase = 1;
    } else if (phase == 1 && now >= At(12, 0, 35)) {
      port.SetReopenWorks(true);
      phase = 2;
    } else if (phase == 2 && now >= At(12, 0, 45)) {
      thread.Terminate();
      phase = 3;
    }
  });
  thread.Start();
  ASSERT_TRUE(thread.WaitFor(60000));
  // Cycles at :20 and :30 try once each and fail; the cycle at :40 gets the device back.
  EXPECT_EQ(port.Reopens(), 3);
  EXPECT_FALSE(port.DeviceLost());
  const auto idn = TimesOf("*IDN?");
  ASSERT_EQ(idn.size(), 3u);  // start-up, :10, :40 (sends while lost fail)
  EXPECT_GE(idn[2], At(12, 0, 40));
  EXPECT_EQ(handOff.Identity.Text(), "ACME");
  EXPECT_TRUE(handOff.Identity.Fresh());
}

TEST_F(TThreadTest, ReopenIsTriedAtMostOnceInAWholeStandardCycle) {
  clock.Set(At(12, 0, 10));
  thread.Identify();
  port.SetReopenWorks(false);
  port.SetDisconnected(true);
  thread.RunCycle();
  EXPECT_EQ(port.Reopens(), 1);
  thread.RunCycle();
  EXPECT_EQ(port.Reopens(), 2);
}

TEST_F(TThreadTest, AVanishedDeviceCostsTheCycleNoWaiting) {
  std::string text;
  std::vector<std::string> lines;
  base::TDateTime slot = 0;
  clock.Set(At(12, 0, 10));
  thread.Identify();
  thread.RunCycle();
  ASSERT_TRUE(handOff.Efc.Take(text));
  ASSERT_TRUE(handOff.TakeStatus(lines, slot));

  // Gone before the cycle, and still gone when the reopen is tried: every exchange ends at once
  // with the empty answer of a silent receiver. (Waiting out twelve countdowns would hold the
  // thread for over a minute and skip the slots in which the device may come back.)
  port.SetReopenWorks(false);
  port.SetDisconnected(true);
  clock.Set(At(12, 0, 20));
  thread.RunCycle();
  EXPECT_LT((clock.NowUtc() - At(12, 0, 20)) * base::kMsPerDay, 100);
  EXPECT_EQ(handOff.Efc.Text(), "");
  EXPECT_FALSE(handOff.Efc.Fresh());
  EXPECT_FALSE(handOff.StatusReady);
  EXPECT_EQ(TraceWith("Send    : :SYST:STAT?").size(), 2u) << "the trace still shows every step";

  // Gone in the middle of an answer (the echo has come, the value has not): that exchange and the
  // rest of the cycle end at once too.
  port.SetDisconnected(false);
  special = [](const std::string& command) {
    return command == ":DIAG:ROSC:EFC:ABS?" ? Chunks{command + "\r\n"} : Chunks{};
  };
  clock.SetOnSleep([&](base::TDateTime) {
    if (TimesOf(":DIAG:ROSC:EFC:ABS?").size() == 2) port.SetDisconnected(true);
  });
  clock.Set(At(12, 0, 30));
  thread.RunCycle();
  clock.SetOnSleep(nullptr);
  EXPECT_LT((clock.NowUtc() - At(12, 0, 30)) * base::kMsPerDay, 200);
  EXPECT_EQ(TimesOf(":SYNC:HOLD:TUNC:PRED?").size(), 1u);  // nothing reaches a lost device
  EXPECT_FALSE(handOff.Efc.Fresh());
  EXPECT_FALSE(handOff.StatusReady);
}

}  // namespace
}  // namespace kavrel::test
