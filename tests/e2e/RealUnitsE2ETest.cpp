// The six real units as kavrel-sim plays them from their captures, each on its own pseudo-terminal:
// the real serial port, polling thread, hand-off, main-window timer logic, sample pipeline, data
// files and logs, in real time. All stations run side by side, so the test waits for the slots
// once. Two more stations: a 58503A whose every 17th reply comes 6 s late, and a Symmetricom Z3805A
// that loses its GPS lock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "core/MainDispatch.h"
#include "core/TempDir.h"
#include "e2e/SimProcess.h"
#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "record/DataFile.h"
#include "record/ErrorLog.h"
#include "record/StatusLog.h"
#include "scan/Scanner.h"

namespace kavrel {
namespace {

struct TUnitCase {
  const char* unit;
  std::vector<std::string> options;
  const char* detected;  // "Detected Device: ..." name
  bool errorQueue;       // the cycle reads the error queue
  bool noPrediction;     // the unit gives no holdover prediction
  const char* identity;
  int lines = 2;        // data lines to wait for
  int unlockAtSec = 0;  // --unlock-at: the unit loses its lock this long after start
};

// One receiver with everything the program runs for it, but the windows.
struct TStation {
  explicit TStation(TUnitCase c) : setup(std::move(c)), sim(Options()) {
    pipeline.DataFolder = dir.Path();
    hooks.HandleError = [this](const std::string& text) { errorLog.HandleError(handOff.SampleTime.load(), text); };
    hooks.HandleReceiverState = [this](const std::string& text, base::TDateTime cycleTime) {
      statusLog.HandleReceiverState(cycleTime, text);
    };
  }
  std::vector<std::string> Options() const {
    std::vector<std::string> o{"--unit", setup.unit};
    o.insert(o.end(), setup.options.begin(), setup.options.end());
    if (setup.unlockAtSec > 0) o.insert(o.end(), {"--unlock-at", std::to_string(setup.unlockAtSec)});
    return o;
  }

  TUnitCase setup;
  test::TTempDir dir;
  test::TSimProcess sim;
  link::T_AdvCom32 port;
  link::THandOff handOff;
  std::unique_ptr<link::TComThread> thread;
  core::TMonitor monitor;
  core::TSamplePipeline pipeline;
  core::TMainDispatch dispatch{handOff, monitor, pipeline};
  record::TErrorLog errorLog{dir.Path()};
  record::TStatusLog statusLog{dir.Path()};
  core::TTimerHooks hooks;
  int linesWritten = 0;
  base::TDateTime started = 0;
  std::vector<base::TDateTime> sampleTimes;

  bool Start() {
    if (!sim.WaitForLink()) return false;
    started = base::UtcNow();
    return test::StartPolling(sim.Link(), port, handOff, thread);
  }
  // The main window's 100 ms timer.
  void Tick() {
    const std::time_t now = std::time(nullptr);
    const core::TTickResult r = dispatch.Timer1Timer(static_cast<int>(now % 60), hooks);
    if (r.SampleHandled) sampleTimes.push_back(pipeline.LastSampleTime);
    if (r.Sample.DataLineWritten) ++linesWritten;
  }
  std::string Trace() {
    std::string all;
    for (const auto& item : handOff.TraceSnapshot()) all += item;
    return all;
  }
};

// One exchange of the trace: when it was sent (whole seconds of the stamp), the command, the answer.
struct TTracedExchange {
  base::TDateTime sent = 0;
  std::string command;
  std::string answer;
  bool screen = false;
};

base::TDateTime StampOf(const std::string& item) {
  base::TDateTime t = 0;
  int y, mo, d, h, mi, s;
  if (std::sscanf(item.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6)
    base::TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t);
  return t;
}

std::string Body(const std::string& item, std::size_t from) {
  std::string text = item.substr(from);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

std::vector<TTracedExchange> Exchanges(const std::vector<std::string>& trace) {
  std::vector<TTracedExchange> out;
  TTracedExchange current;
  bool open = false, screenNext = false;
  for (const auto& item : trace) {
    if (screenNext) {
      screenNext = false;
      if (open) {
        current.answer = item;
        current.screen = true;
        out.push_back(current);
        open = false;
      }
      continue;
    }
    const auto send = item.find("Send    : ");
    if (send != std::string::npos) {
      current = {StampOf(item), Body(item, send + 10), "", false};
      open = true;
      continue;
    }
    if (item.find("Received:\r\n") != std::string::npos) {
      screenNext = true;
      continue;
    }
    const auto received = item.find("Received: ");
    if (received != std::string::npos && open) {
      current.answer = Body(item, received + 10);
      out.push_back(current);
      open = false;
    }
  }
  return out;
}

double FirstNumber(const std::string& text) {
  scan::TNumericFields f;
  std::string t = text;
  for (char& c : t)
    if (c == ',') c = '\t';
  return scan::ScanNumericFields(t, f) ? f[1] : NAN;
}

int TrackingOf(const std::string& screen) {
  const auto at = screen.find("Tracking:");
  if (at == std::string::npos) return -1;
  return std::atoi(screen.c_str() + at + 9);
}

bool OneOf(const std::string& command, std::initializer_list<const char*> forms) {
  for (const char* f : forms)
    if (command == f) return true;
  return false;
}

std::vector<std::string> FileLines(const std::string& path) {
  return record::ReadLogLines(path);
}

std::string ReadFileText(const std::string& path) {
  std::string all;
  for (const auto& l : FileLines(path)) all += l + "\n";
  return all;
}

// What the unit answered in the cycle of the slot t, for the four fields of a data line.
struct TCycleAnswers {
  double ppsTi = NAN, efc = NAN, hup = NAN;
  int tracked = -1;
};

TCycleAnswers AnswersOfCycle(const std::vector<TTracedExchange>& exchanges, base::TDateTime t) {
  TCycleAnswers a;
  const double end = t + 10.0 / base::kSecondsPerDay;
  const double begin = t - 0.5 / base::kSecondsPerDay;
  for (const auto& e : exchanges) {
    if (e.sent < begin || e.sent >= end || record::TrimBlanks(e.answer).empty()) continue;
    if (OneOf(e.command, {":PTIM:TINT?", ":SYNC:TINT?", "SYNC:TINT?"})) a.ppsTi = FirstNumber(e.answer);
    if (OneOf(e.command, {":DIAG:ROSC:EFC:ABS?", ":DIAG:ROSC:EFC:REL?", "DIAG:ROSC:EFC:REL?"}))
      a.efc = FirstNumber(e.answer);
    if (e.command == ":SYNC:HOLD:TUNC:PRED?") a.hup = FirstNumber(e.answer);
    if (OneOf(e.command,
              {":PTIM:GPS:SAT:TRAC:COUN?", ":GPS:SAT:TRAC:COUN?", "GPS:SAT:TRACKING:COUNT?", "GPS:SAT:TRAC:COUN?"}))
      a.tracked = static_cast<int>(FirstNumber(e.answer));
    if (e.screen && a.tracked < 0) a.tracked = TrackingOf(e.answer);
  }
  return a;
}

double SecondsToNextSlot() {
  const double t = base::UtcNow();
  const double secondOfDay = (t - std::floor(t)) * base::kSecondsPerDay;
  return 10.0 - std::fmod(secondOfDay, 10.0);
}

void RunStations(std::vector<std::unique_ptr<TStation>>& stations, int maxSeconds) {
  for (auto& s : stations) ASSERT_TRUE(s->Start()) << s->setup.unit << ": " << s->sim.Log();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
  const auto begin = std::chrono::steady_clock::now();
  std::vector<double> doneAfter(stations.size(), -1);
  std::printf("first slot %.1f s after start\n", SecondsToNextSlot());
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      auto& s = *stations[i];
      if (doneAfter[i] >= 0) continue;
      s.Tick();
      // A unit that loses its lock runs on until it has been unlocked for three slots.
      const bool unlockSeen =
          s.setup.unlockAtSec == 0 || (base::UtcNow() - s.started) * base::kSecondsPerDay > s.setup.unlockAtSec + 30;
      if (s.linesWritten >= s.setup.lines && unlockSeen) {
        s.thread->Terminate();
        doneAfter[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      } else {
        all = false;
      }
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::size_t i = 0; i < stations.size(); ++i) {
    EXPECT_TRUE(stations[i]->thread->Stop(10000)) << stations[i]->setup.unit;
    std::printf("%s: %d data lines after %.1f s\n", stations[i]->setup.unit, stations[i]->linesWritten, doneAfter[i]);
  }
}

// What an answer to each command looks like; a reply in the wrong place does not.
const std::map<std::string, std::string>& AnswerPatterns() {
  static const std::map<std::string, std::string> patterns = {
      {":PTIM:TINT?", "[+-]?\\d\\.?\\d*E[+-]\\d+"},
      {":SYNC:TINT?", "[+-]?\\d\\.?\\d*E[+-]\\d+"},
      {"SYNC:TINT?", "[+-]?\\d\\.?\\d*E[+-]\\d+"},
      {":DIAG:ROSC:EFC:ABS?", "[+-]?\\d+(\\.\\d+)?"},
      {":DIAG:ROSC:EFC:REL?", "[+-]?\\d+(\\.\\d+)?(E[+-]\\d+)?"},
      {":SYNC:HOLD:TUNC:PRED?", "[+-]\\d\\.\\d+E[+-]\\d+,[01]"},
      {":DIAG:LIF:COUN?", "[+-]?\\d+"},
      {":ROSC:STAT?", "LOCK|HOLD"},
      {":SYNC:STAT?", "LOCK|HOLD"},
      {":SYNC:HOLD:DUR?", "[+-]?\\d\\.?\\d*(E[+-]\\d+)?,[01]"},
      {"SYNC:HOLD:DUR?", "[+-]?\\d\\.?\\d*(E[+-]\\d+)?,[01]"},
      {":PTIM:GPS:SAT:TRAC:COUN?", "[+-]?\\d+"},
      {":PTIM:GPS:SAT:VIS:PRED:COUN?", "[+-]?\\d+"},
      {"GPS:SAT:TRACKING:COUNT?", "\\d+"},
      {"GPS:SAT:VISIBLE:COUNT?", "\\d+"},
      {":SYST:ERR?", "[+-]\\d+,\".*\""},
      {":PTIM:TCOD?", "T[12].+"},
      {"PTIM:TIME?", "\\d+,\\d+,\\d+"},
      {"PTIM:DATE?", "\\d+,\\d+,\\d+"},
      {":PTIM:TZON?", "[+-]\\d+,[+-]\\d+"},
      {":PTIM:LEAP:ACC?", "[+-]?\\d+"},
      {":SYNC:HOLD:TUNC:PRES?", "[+-]\\d\\.\\d+E[+-]\\d+,[01]"},
  };
  return patterns;
}

void CheckStation(TStation& s) {
  const auto& c = s.setup;
  SCOPED_TRACE(c.unit);
  const std::string trace = s.Trace();
  ASSERT_GE(s.linesWritten, c.lines) << trace << "\n--- simulator:\n" << s.sim.Log();
  // Identified, with its own name.
  EXPECT_NE(trace.find(std::string("Detected Device: ") + c.detected + "\r\n"), std::string::npos);
  const bool late = std::find(c.options.begin(), c.options.end(), "--late-every") != c.options.end();
  // An identification whose reply came late found no unit for that cycle, as a silent one.
  if (!late) {
    EXPECT_EQ(trace.find("Detected Device: Undefined"), std::string::npos);
  }
  // The panel shows the identity answer (the HP units' late prompt blank may stand before it).
  EXPECT_EQ(record::TrimBlanks(s.monitor.Panel(core::kPanelIdentity)), c.identity);
  // Nothing of the UCCM-P's framing in the trace.
  for (char ch : trace) ASSERT_TRUE(ch != '\0' && static_cast<unsigned char>(ch) < 0x80) << "binary in the trace";
  EXPECT_EQ(trace.find("Command complete"), std::string::npos);
  const auto discarded = trace.find("Discarded late reply: ");
  EXPECT_EQ(discarded != std::string::npos, late);
  // Samples were recorded after the first late reply, too.
  if (late && discarded != std::string::npos) {
    const base::TDateTime firstLate = StampOf(trace.substr(trace.rfind("\r\n", discarded) + 2));
    EXPECT_GT(s.sampleTimes.back(), firstLate);
  }

  // Every answer stands after its own command (a refusal is an answer too).
  const auto& patterns = AnswerPatterns();
  for (const auto& e : Exchanges(s.handOff.TraceSnapshot())) {
    const std::string answer = record::TrimBlanks(e.answer);
    if (e.screen || answer.empty()) continue;
    if (answer == "Command Error" || answer == "Undefined header") continue;
    if (e.command == "*IDN?") {
      EXPECT_EQ(answer, c.identity);
      continue;
    }
    const auto p = patterns.find(e.command);
    ASSERT_NE(p, patterns.end()) << e.command;
    EXPECT_TRUE(std::regex_match(answer, std::regex(p->second))) << e.command << " answered " << answer;
  }

  // Every data line holds what the unit answered in the cycle of its slot, and lies on its slot.
  const auto exchanges = Exchanges(s.handOff.TraceSnapshot());
  std::vector<std::string> dataLines;
  for (const auto& t : s.sampleTimes) {
    const auto file = FileLines(record::DataFilePath(s.dir.Path(), record::DataFileName(t)));
    for (const auto& l : file)
      if (std::find(dataLines.begin(), dataLines.end(), l) == dataLines.end()) dataLines.push_back(l);
  }
  ASSERT_EQ(static_cast<int>(dataLines.size()), s.linesWritten);
  for (const auto& line : dataLines) {
    record::TDataLine d;
    ASSERT_TRUE(record::ParseDataLine(line, d)) << line;
    const auto parts = base::DecodeDateTime(d.Time);
    EXPECT_EQ(parts.second % 10, 0) << line;
    base::TDateTime slot = 0;
    base::TryEncodeDateTime({parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second, 0}, slot);
    EXPECT_LT((d.Time - slot) * base::kSecondsPerDay, 1.0) << "sample off its slot: " << line;
    const TCycleAnswers a = AnswersOfCycle(exchanges, slot);
    EXPECT_DOUBLE_EQ(d.Fields[2], a.ppsTi) << line;
    EXPECT_DOUBLE_EQ(d.Fields[3], a.efc) << line;
    EXPECT_DOUBLE_EQ(d.Fields[4], c.noPrediction ? record::kHupNoPrediction : a.hup) << line;
    EXPECT_EQ(d.Fields[5], a.tracked) << line;
  }

  // The state log starts with the unit's state.
  const auto status = FileLines(s.statusLog.FilePath());
  ASSERT_FALSE(status.empty());
  // "The last Smartclock Status is undefined", then the state the unit reported.
  ASSERT_GE(status.size(), 2u);
  EXPECT_EQ(status[1].substr(21), "Starting with status LOCK");
  if (c.unlockAtSec == 0) {
    for (const auto& l : status) EXPECT_EQ(l.find("changed"), std::string::npos) << l;
  } else {
    // Unlocked: the state change is logged, the queue's "Data stale" entries reach the error log,
    // and no sample after the loss carries a PPS TI (the queries answer nothing now).
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[2].substr(21), "The Smartclock Status has changed to HOLD");
    const std::string errors = ReadFileText(s.errorLog.FilePath());
    EXPECT_NE(errors.find("-230,\"Data stale\""), std::string::npos) << errors;
    const base::TDateTime unlocked = s.started + (c.unlockAtSec + 10) / base::kSecondsPerDay;
    for (const auto& line : dataLines) {
      record::TDataLine d;
      ASSERT_TRUE(record::ParseDataLine(line, d));
      EXPECT_LT(d.Time, unlocked) << line;
    }
    EXPECT_GT(s.sampleTimes.back(), unlocked);
    EXPECT_LT(s.pipeline.Series.PpsTi.Last().x, unlocked);
  }

  // The error log holds what the queue returned: each answer that differs from the one before.
  std::vector<std::string> answers;
  for (const auto& e : exchanges)
    if (e.command == ":SYST:ERR?" && !record::TrimBlanks(e.answer).empty() &&
        (answers.empty() || answers.back() != record::TrimBlanks(e.answer)))
      answers.push_back(record::TrimBlanks(e.answer));
  std::vector<std::string> logged;
  for (const auto& l : FileLines(s.errorLog.FilePath())) logged.push_back(l.substr(21));
  EXPECT_EQ(logged, answers);
  if (c.errorQueue) {
    ASSERT_FALSE(logged.empty());
    for (const auto& l : logged) EXPECT_TRUE(std::regex_match(l, std::regex("[+-]\\d+,\".*\""))) << l;
  }
  if (::testing::Test::HasFailure()) {
    const std::string path = "/tmp/kavrel-e2e-trace-" + std::to_string(::getpid()) + "-" + c.unit + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(trace.data(), 1, trace.size(), f);
      std::fclose(f);
    }
    std::printf("trace of %s in %s\n", c.unit, path.c_str());
  }
}

TEST(RealUnitsEndToEnd, EveryCapturedUnitIsIdentifiedPolledAndRecorded) {
  const std::vector<TUnitCase> cases = {
      {"z3801a", {}, "Z3801", true, false, "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A"},
      {"z3805a-hp", {}, "Z3805", true, false, "HEWLETT-PACKARD,Z3805A,3625A01487,3543B-A"},
      {"z3805a-sym", {}, "Z3805", true, false, "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A"},
      {"58503a", {}, "HP58", true, false, "HEWLETT-PACKARD,58503A,3710A01056,3704-C"},
      {"uccmp-trimble", {}, "UCCM", true, true, "TRIMBLE,57964-80,40896646,V2.0.1.6-01"},
      {"jackson-lnrb", {}, "Jackson Labs", false, true, "Jackson Labs, LN Rb GPSDO (PRE), Firmware Rev 1.17"},
      // Every 17th reply 6 s late: every later value, state word and error entry in its own
      // place, every sample on its slot.
      {"58503a",
       {"--late-every", "17", "--late-by", "6"},
       "HP58",
       true,
       false,
       "HEWLETT-PACKARD,58503A,3710A01056,3704-C",
       3},
      // Loses its lock 35 s after start: E-230, "Data stale" in the queue, HOLD.
      {"z3805a-sym", {}, "Z3805", true, false, "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A", 2, 35},
  };
  std::vector<std::unique_ptr<TStation>> stations;
  for (const auto& c : cases) stations.push_back(std::make_unique<TStation>(c));
  RunStations(stations, 90);
  for (auto& s : stations) {
    CheckStation(*s);
    EXPECT_EQ(s->sim.Stop(), 0) << s->setup.unit;
  }
}

}  // namespace
}  // namespace kavrel
