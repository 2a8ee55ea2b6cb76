// The real serial port and polling thread against kavrel-sim on a pseudo-terminal, in real time.
// All families run side by side in one test, so the whole check waits for one ten-second slot.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "core/TimeCode.h"
#include "e2e/SimProcess.h"
#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "link/DeviceFamily.h"
#include "link/HandOff.h"
#include "scan/Scanner.h"
#include "sim/Families.h"
#include "sim/Formats.h"

namespace kavrel {
namespace {

using link::TDeviceFamily;

enum class TCycle { Standard, Uccmp, JacksonMtron, IdentifyOnly };

struct TFamilyCase {
  const char* name;
  std::vector<std::string> options;
  TDeviceFamily family;
  TCycle cycle;
  const char* detected;
  std::string stateWord = "LOCK";
};

// One monitor link (port, hand-off, polling thread) on one simulator.
struct TStation {
  explicit TStation(const TFamilyCase& c) : setup(c), sim(c.options) {}
  TFamilyCase setup;
  test::TSimProcess sim;
  link::T_AdvCom32 port;
  link::THandOff handOff;
  std::unique_ptr<link::TComThread> thread;

  bool Start() {
    if (!sim.WaitForLink()) return false;
    return test::StartPolling(sim.Link(), port, handOff, thread);
  }
  std::string Trace() {
    std::string all;
    for (const auto& item : handOff.TraceSnapshot()) all += item;
    return all;
  }
  int Count(const std::string& text) {
    int n = 0;
    const std::string all = Trace();
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // One full cycle has run: a status screen for the polling families, the second identification
  // (start-up, then the slot's cycle) for the others.
  bool CycleDone() {
    if (setup.cycle == TCycle::IdentifyOnly) return Count("Detected Device: ") >= 2;
    return handOff.StatusReady.load();
  }
};

double SecondsToNextSlot() {
  const double t = base::UtcNow();
  const double secondOfDay = (t - std::floor(t)) * base::kSecondsPerDay;
  return 10.0 - std::fmod(secondOfDay, 10.0);
}

bool Matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

double Number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// The time in a time code ("T2yyyymmddhhnnss...") as a date-time value; 0 when unreadable.
base::TDateTime TimeCodeTime(const std::string& code) {
  if (code.size() < 16 || code.compare(0, 2, "T2") != 0) return 0;
  auto field = [&](int at, int n) { return std::atoi(code.substr(at, n).c_str()); };
  base::TDateTime t = 0;
  base::TryEncodeDateTime({field(2, 4), field(6, 2), field(8, 2), field(10, 2), field(12, 2), field(14, 2), 0}, t);
  return t;
}

// The rows of tracked satellites under the "PRN" header, read the way the monitor reads them.
int TableRows(const std::vector<std::string>& lines, int tracked) {
  int header = -1;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("PRN") != std::string::npos) header = static_cast<int>(i);
  if (header < 0) return -1;
  int rows = 0;
  for (int i = header + 1; i < static_cast<int>(lines.size()) && rows < tracked; ++i) {
    scan::TNumericFields fields;
    if (!scan::ScanNumericFields(lines[i], fields) || fields.Count < 4) break;
    if (fields[1] < 1 || fields[1] > 32 || fields[2] < 0 || fields[2] > 90 || fields[3] < 0 || fields[3] >= 360) break;
    ++rows;
  }
  return rows;
}

bool HasOption(const TFamilyCase& c, const char* option) {
  return std::find(c.options.begin(), c.options.end(), option) != c.options.end();
}

// The answer proper in a handed-off text. The prompt's trailing blank may open the next answer
// (always with --late-blank, now and then on a paced line, as on real receivers); with --garbage
// the tail of the line noise may stand before it. A text that does not fit the pattern comes back
// in angle brackets, so the failing check shows it.
std::string Answer(const TFamilyCase& c, const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (HasOption(c, "--garbage")) {
    if (std::regex_search(text, m, std::regex("(" + pattern + ")$"))) return m[1];
  } else if (std::regex_match(text, m, std::regex((HasOption(c, "--late-blank") ? " (" : " ?(") + pattern + ")"))) {
    return m[1];
  }
  return "<" + text + ">";
}

// Without the prompt blank that may open an answer.
std::string Unblank(std::string text) {
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void CheckStandard(TStation& s, const std::vector<std::string>& lines) {
  const auto& c = s.setup;
  const std::string identity = sim::IdentityOf(*sim::FamilyFromName(c.name));
  if (HasOption(c, "--garbage"))
    EXPECT_TRUE(EndsWith(s.handOff.Identity.Text(), identity)) << s.handOff.Identity.Text();
  else
    EXPECT_EQ(Answer(c, s.handOff.Identity.Text(), ".+"), identity);

  const std::string pps = Answer(c, s.handOff.PpsTi.Text(), "[+-]\\d\\.\\d{3}E[+-]\\d{3}");
  EXPECT_LE(std::fabs(Number(pps)), c.stateWord == "LOCK" ? 30e-9 : 300e-9) << pps;
  const std::string efc =
      Answer(c, s.handOff.Efc.Text(), HasOption(c, "--efc-fraction") ? "[+-]\\d+\\.\\d{3}" : "[+-]\\d+");
  EXPECT_NEAR(Number(efc), 809357, 10) << efc;
  const std::string hup = Answer(c, s.handOff.Hup.Text(), "\\+\\d\\.\\dE-00[56],[01]");
  EXPECT_EQ(hup.back(), c.stateWord == "HOLD" ? '1' : '0') << hup;
  EXPECT_EQ(Answer(c, s.handOff.Life.Text(), "\\+\\d+"), "+36865");
  // The word itself is the pattern: line noise may end in a capital letter ("NLOCK" was seen),
  // which a pattern of any capitals would take as part of the answer.
  EXPECT_EQ(Answer(c, s.handOff.ReceiverState.Text(), c.stateWord), c.stateWord);

  const std::string tracked = Answer(c, s.handOff.Tracked.Text(), "\\+\\d+");
  const std::string visible = Answer(c, s.handOff.Visible.Text(), "\\+\\d+");
  const int n = std::atoi(tracked.c_str() + 1);
  EXPECT_GT(n, 0) << tracked;
  EXPECT_GE(std::atoi(visible.c_str() + 1), n) << visible;
  EXPECT_EQ(TableRows(lines, n), n);

  EXPECT_EQ(Answer(c, s.handOff.Error.Text(), "[+-]\\d+,\".*\""),
            HasOption(c, "--errors") ? "-230,\"Data stale\"" : "+0,\"No error\"");

  // F2 time code from the simulator's UTC clock, with its checksum.
  const std::string code = Answer(c, s.handOff.TimeCode.Text(), "T2\\d{19}[0-9A-F]{2}");
  ASSERT_EQ(code.size(), 23u) << code;
  EXPECT_EQ(code.substr(21), core::TimeCodeCheckValue(code.substr(0, 21)));
  EXPECT_LT(std::fabs(TimeCodeTime(code) - base::UtcNow()) * base::kSecondsPerDay, 30) << code;

  // The screen: more than 20 lines, one ">>" marker on the reported state.
  EXPECT_GT(lines.size(), 20u);
  int markers = 0;
  for (const auto& line : lines)
    if (line.rfind(">>", 0) == 0) ++markers;
  EXPECT_EQ(markers, 1);

  const std::string trace = s.Trace();
  for (const char* command : {":PTIM:TINT?", ":PTIM:TCOD:FORM F2", ":PTIM:TCOD?", ":DIAG:ROSC:EFC:ABS?",
                              ":SYNC:HOLD:TUNC:PRED?", ":DIAG:LIF:COUN?", ":ROSC:STAT?", ":PTIM:GPS:SAT:TRAC:COUN?",
                              ":PTIM:GPS:SAT:VIS:PRED:COUN?", ":SYST:ERR?", ":SYST:STAT?"})
    EXPECT_NE(trace.find(std::string("Send    : ") + command + "\r\n"), std::string::npos) << command;
  EXPECT_NE(trace.find("Received: " + s.handOff.PpsTi.Text() + "\r\n"), std::string::npos);
  EXPECT_NE(trace.find("Received:\r\n"), std::string::npos);
}

void CheckJacksonMtron(TStation& s, const std::vector<std::string>& lines) {
  const std::string identity = sim::IdentityOf(*sim::FamilyFromName(s.setup.name));
  EXPECT_EQ(Unblank(s.handOff.Identity.Text()), identity);
  const std::string pps = Unblank(s.handOff.PpsTi.Text());
  EXPECT_TRUE(Matches(pps, "-?\\d\\.\\d{3}E[+-]\\d{2}")) << pps;
  EXPECT_LE(std::fabs(Number(pps)), 30e-9);
  EXPECT_TRUE(Matches(Unblank(s.handOff.Efc.Text()), "\\d+")) << s.handOff.Efc.Text();
  EXPECT_EQ(Unblank(s.handOff.Life.Text()), "36865");
  EXPECT_TRUE(Matches(Unblank(s.handOff.Hup.Text()), "\\d\\.\\dE-0[56],0")) << s.handOff.Hup.Text();
  // Time and date answers composed into "T2yyyymmddhhnnss0000" by the monitor.
  const std::string code = s.handOff.TimeCode.Text();
  ASSERT_TRUE(Matches(code, "T2\\d{14}0000")) << code;
  EXPECT_LT(std::fabs(TimeCodeTime(code) - base::UtcNow()) * base::kSecondsPerDay, 30) << code;
  const std::string tracked = Unblank(s.handOff.Tracked.Text());
  ASSERT_TRUE(Matches(tracked, "\\d+")) << tracked;
  const int n = std::atoi(tracked.c_str());
  EXPECT_GE(std::atoi(Unblank(s.handOff.Visible.Text()).c_str()), n);
  EXPECT_EQ(TableRows(lines, n), n);
  EXPECT_GT(lines.size(), 10u);
  const std::string trace = s.Trace();
  for (const char* command : {"PTIM:TIME?", "PTIM:DATE?", "GPS:SAT:TRACKING:COUNT?", "GPS:SAT:VISIBLE:COUNT?"})
    EXPECT_NE(trace.find(std::string("Send    : ") + command + "\r\n"), std::string::npos) << command;
}

void CheckUccmp(TStation& s, const std::vector<std::string>& lines) {
  // The UCCM-P's "Command complete" lines, binary time codes and NULs never reach an answer.
  EXPECT_EQ(s.handOff.Identity.Text(), sim::IdentityOf(sim::TFamily::Uccmp));
  EXPECT_TRUE(Matches(s.handOff.Efc.Text(), "[+-]?\\d+")) << s.handOff.Efc.Text();
  EXPECT_EQ(s.handOff.Error.Text(), "+0,\"No error\"");
  // Values the monitor takes from the screen.
  EXPECT_EQ(s.handOff.ReceiverState.Text(), "LOCK");
  EXPECT_EQ(s.handOff.Life.Text(), "1");
  const std::string pps = s.handOff.PpsTi.Text();
  ASSERT_FALSE(pps.empty());
  EXPECT_LE(std::fabs(Number(pps)), 30e-9) << pps;
  EXPECT_GE(Number(s.handOff.Hup.Text()), 1e-6);
  EXPECT_LE(Number(s.handOff.Hup.Text()), 1e-5);
  const int n = std::atoi(s.handOff.Tracked.Text().c_str());
  EXPECT_GE(std::atoi(s.handOff.Visible.Text().c_str()), n);
  EXPECT_EQ(TableRows(lines, n), n);
  // Screen lines end CR LF NUL on this unit; the kept lines carry neither the NUL nor a frame byte.
  EXPECT_GT(lines.size(), 20u);
  for (const auto& line : lines) {
    for (char ch : line) EXPECT_TRUE(ch != '\0' && static_cast<unsigned char>(ch) < 0x80) << line;
    EXPECT_EQ(line.find("Command complete"), std::string::npos);
  }
}

TEST(LinkEndToEnd, EveryFamilyRunsOneRealCycle) {
  const std::vector<TFamilyCase> cases = {
      {"z3811", {"--state-script", "0:HOLD"}, TDeviceFamily::dfZ3811, TCycle::Standard, "Z3811", "HOLD"},
      {"z3812", {"--efc-fraction"}, TDeviceFamily::dfZ3812, TCycle::Standard, "Z3812"},
      {"z3815", {"--seed", "3"}, TDeviceFamily::dfZ3815, TCycle::Standard, "Z3815"},
      {"z3816", {"--errors"}, TDeviceFamily::dfZ3816, TCycle::Standard, "Z3816"},
      {"z3817", {"--late-blank"}, TDeviceFamily::dfZ3817, TCycle::Standard, "Z3817"},
      {"58503", {"--garbage", "12"}, TDeviceFamily::dfHP58503, TCycle::Standard, "HP58"},
      {"uccmp", {"--bursts", "--nul-after-eol"}, TDeviceFamily::dfUCCMP, TCycle::Uccmp, "UCCM"},
      {"jackson", {}, TDeviceFamily::dfJacksonLabs, TCycle::JacksonMtron, "Jackson Labs"},
      {"csac", {}, TDeviceFamily::dfJacksonLabs, TCycle::JacksonMtron, "Jackson Labs"},
      {"gpstcxo", {}, TDeviceFamily::dfJacksonLabs, TCycle::JacksonMtron, "Jackson Labs"},
      {"gpsocxo", {}, TDeviceFamily::dfJacksonLabs, TCycle::JacksonMtron, "Jackson Labs"},
      {"mtron", {}, TDeviceFamily::dfMtron, TCycle::JacksonMtron, "Mtron"},
      {"unknown", {}, TDeviceFamily::dfUndefined, TCycle::IdentifyOnly, "Undefined"},
      {"silent", {}, TDeviceFamily::dfUndefined, TCycle::IdentifyOnly, "Undefined"},
  };
  std::vector<std::unique_ptr<TStation>> stations;
  for (auto c : cases) {
    c.options.insert(c.options.begin(), {"--family", c.name});
    stations.push_back(std::make_unique<TStation>(c));
  }
  for (auto& s : stations) ASSERT_TRUE(s->Start()) << s->setup.name << ": " << s->sim.Log();
  const double slotAfter = SecondsToNextSlot();

  // One slot (at most 10 s), the cycle itself, and the silent receiver's 5 s identification take
  // about 16 s; the bound leaves room for a loaded machine, where every 10 ms poll takes longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto allDone = [&] {
    for (auto& s : stations)
      if (!s->CycleDone()) return false;
    return true;
  };
  const auto begin = std::chrono::steady_clock::now();
  std::vector<double> doneAfter(stations.size(), -1);
  while (std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < stations.size(); ++i)
      if (doneAfter[i] < 0 && stations[i]->CycleDone()) {
        doneAfter[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        stations[i]->thread->Terminate();  // one cycle: what it handed off stays as it is
      }
    if (allDone()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& s : stations) EXPECT_TRUE(s->thread->Stop(3000)) << s->setup.name;
  std::printf("first slot %.1f s after start; cycle done after:", slotAfter);
  for (std::size_t i = 0; i < stations.size(); ++i) std::printf(" %s %.1f s", stations[i]->setup.name, doneAfter[i]);
  std::printf("\n");

  for (auto& s : stations) {
    SCOPED_TRACE(s->setup.name);
    const auto& c = s->setup;
    ASSERT_TRUE(s->CycleDone()) << s->Trace() << "\n--- simulator:\n" << s->sim.Log();
    // Every identification, the first one and the cycle's, found the family the simulator plays.
    // (DeviceFamily itself may already be in the next slot's identification on a slow machine.)
    EXPECT_EQ(link::DetectedDeviceMessage(c.family), std::string("Detected Device: ") + c.detected);
    EXPECT_GE(s->Count(std::string("Detected Device: ") + c.detected + "\r\n"), 2);
    EXPECT_EQ(s->Count("Detected Device: "), s->Count(std::string("Detected Device: ") + c.detected + "\r\n"));
    std::vector<std::string> lines;
    base::TDateTime slot = 0;
    const bool screen = s->handOff.TakeStatus(lines, slot);
    // The screen carries the time of the slot that started its cycle: a UTC second divisible by ten.
    if (screen) {
      EXPECT_EQ(base::DecodeDateTime(slot).second % 10, 0);
    }
    switch (c.cycle) {
      case TCycle::Standard:
        ASSERT_TRUE(screen);
        CheckStandard(*s, lines);
        break;
      case TCycle::Uccmp:
        ASSERT_TRUE(screen);
        CheckUccmp(*s, lines);
        break;
      case TCycle::JacksonMtron:
        ASSERT_TRUE(screen);
        CheckJacksonMtron(*s, lines);
        break;
      case TCycle::IdentifyOnly:
        EXPECT_FALSE(screen);
        if (std::string(c.name) == "silent") {
          EXPECT_TRUE(s->handOff.Identity.Text().empty());
          EXPECT_FALSE(s->handOff.Identity.Fresh());
        } else {
          EXPECT_EQ(Unblank(s->handOff.Identity.Text()), sim::IdentityOf(sim::TFamily::Unknown));
        }
        EXPECT_EQ(s->Count("Send    : :PTIM:TINT?"), 0);
        break;
    }
    EXPECT_EQ(s->sim.Stop(), 0);
    EXPECT_NE(::access(s->sim.Link().c_str(), F_OK), 0) << "link left behind";
  }
}

// The link vanishes after the first identification and comes back before the first slot: the
// port finds the line hung up, reopens the link at the start of an exchange of the cycle, and the
// cycle completes on the new pseudo-terminal.
TEST(LinkEndToEnd, PortRecoversAfterTheLinkComesBack) {
  // Leave the first slot at least five seconds away, so the link is back before it.
  // (Past the slot's own second too: a polling thread started within it would take that slot.)
  // Waiting until 1.2 s past a slot's second leaves the next one 8.8 s away.
  const double toSlot = SecondsToNextSlot();
  if (toSlot < 5) std::this_thread::sleep_for(std::chrono::duration<double>(toSlot + 1.2));
  if (toSlot > 8.8) std::this_thread::sleep_for(std::chrono::duration<double>(toSlot - 8.8));
  TFamilyCase c{"z3816",
                {"--family", "z3816", "--verbose", "--disconnect-at", "1", "--reappear-after", "1.5"},
                TDeviceFamily::dfZ3816,
                TCycle::Standard,
                "Z3816"};
  TStation s(c);
  ASSERT_TRUE(s.Start()) << s.sim.Log();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!s.CycleDone() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(s.thread->Stop(3000));
  const std::string log = s.sim.Log();
  ASSERT_TRUE(s.CycleDone()) << s.Trace() << "\n--- simulator:\n" << log;

  // The first identification went to the first terminal, the cycle's screen to the second one.
  const auto gone = log.find("link gone");
  const auto back = log.find("link back");
  ASSERT_NE(gone, std::string::npos) << log;
  ASSERT_NE(back, std::string::npos) << log;
  EXPECT_LT(log.find("<- *IDN?"), gone) << log;
  EXPECT_NE(log.find("<- :SYST:STAT?", back), std::string::npos) << log;
  EXPECT_EQ(Unblank(s.handOff.Identity.Text()), sim::IdentityOf(sim::TFamily::Z3816));
  EXPECT_TRUE(Matches(Unblank(s.handOff.Efc.Text()), "[+-]\\d+")) << s.handOff.Efc.Text();
  EXPECT_EQ(Unblank(s.handOff.ReceiverState.Text()), "LOCK");
  std::vector<std::string> lines;
  base::TDateTime slot = 0;
  ASSERT_TRUE(s.handOff.TakeStatus(lines, slot));
  EXPECT_EQ(base::DecodeDateTime(slot).second % 10, 0);
  EXPECT_GT(lines.size(), 20u);
  EXPECT_TRUE(s.port.Opened());
  EXPECT_FALSE(s.port.DeviceLost());
}

}  // namespace
}  // namespace kavrel
