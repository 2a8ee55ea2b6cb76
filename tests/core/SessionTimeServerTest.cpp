// The session's time-server decision per handled sample: the time code of the sample's own cycle,
// the state word and holdover figure of that cycle, and one trace line per change of outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Session.h"
#include "core/TempDir.h"
#include "core/TimeCode.h"
#include "link/TimeCodeArrival.h"
#include "net/ChronySock.h"
#include "support/ChronyListener.h"
#include "support/SessionProbe.h"

namespace kavrel::core {
namespace {

constexpr double kUnixEpoch = 25569.0;

struct TTimeServerRig {
  test::TTempDir dir;
  std::vector<TFeedDecision> decisions;
  std::vector<std::string> trace;
  std::unique_ptr<TSession> session;

  // rulesForRun: the recorder's way (the rules given for the run, a socket in the folder); else
  // the desktop program's (the settings file's rules, none until committed).
  explicit TTimeServerRig(bool rulesForRun = true) {
    TSessionOptions o;
    o.Folder = dir.Path();
    o.IniPath = dir.Path() + "/kavrel.ini";
    TTimeServerSettings rules;
    rules.chronySock = dir.Path() + "/chrony.sock";
    if (rulesForRun) o.TimeServerForRun = rules;
    session = std::make_unique<TSession>(o);
    TSessionHooks hooks;
    hooks.TimeSample = [this](const TFeedDecision& d) { decisions.push_back(d); };
    hooks.Trace = [this](const std::vector<std::string>& items) {
      trace.insert(trace.end(), items.begin(), items.end());
    };
    // What happens while a sample is being handled (a stalled disk lets the polling thread go on).
    hooks.StatusScreen = [this](const std::vector<std::string>&) {
      if (duringSample) std::exchange(duringSample, nullptr)();
    };
    session->SetHooks(hooks);
  }
  std::function<void()> duringSample;

  link::THandOff& HandOff() { return TSessionProbe::HandOff(*session); }

  // Cycle `cycle` hands on its time code, naming the whole second aheadSec ahead of now, its 'T'
  // read 3 ms after it was due; returns that second (since 1970).
  std::int64_t Code(long cycle, int aheadSec) {
    const std::int64_t edgeSec = link::RealtimeNowNs() / 1000000000 + aheadSec;
    const base::TDateTimeParts p = base::DecodeDateTime(kUnixEpoch + static_cast<double>(edgeSec) / 86400.0);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    const std::string body = std::string("T2") + stamp + "30000";
    link::TTimeCodeArrival a;
    a.Text = body + TimeCodeCheckValue(body);
    a.ReadNs = edgeSec * 1000000000 - 980000000 + 3000000;
    a.WindowNs = 10000000;
    a.Cycle = cycle;
    a.Family = link::TDeviceFamily::dfZ3815;
    a.ZoneMinutes = 0;
    a.LeapSeconds = 18;
    HandOff().Cycle.store(cycle);
    HandOff().TimeCodeArrival.Publish(a);
    return edgeSec;
  }
  // The rest of cycle `cycle`: its values, its state word (none: empty) and its screen.
  // present: the screen's "Present" figure in holdover ("" none); presentAnswer: the cycle's
  // ":SYNC:HOLD:TUNC:PRES?" answer ("" none).
  void Rest(long cycle, base::TDateTime slot, const std::string& state, const std::string& hup = "2.5E-7",
            const std::string& present = "", const std::string& presentAnswer = "") {
    link::THandOff& h = HandOff();
    h.Cycle.store(cycle);
    h.PpsTi.Store("1.5E-9");
    h.Efc.Store("-1234");
    h.Hup.Store(hup);
    h.Tracked.Store("8");
    if (!state.empty()) h.ReceiverState.Store(state);
    if (!presentAnswer.empty()) h.HupPresent.Store(presentAnswer);
    h.BeginStatus();
    h.StatusLines.Add("Tracking: 8  UTC      12:00:00     17 Dec 2026");
    if (!present.empty()) h.StatusLines.Add("                 Holdover Duration: 11m 34s   Present  " + present);
    h.PublishStatus(slot, cycle);
  }

  // One cycle as the polling thread leaves it: the time code (of codeCycle) names the whole second
  // 2 s ahead of now and its 'T' was read 3 ms after it was due.
  void Cycle(long cycle, long codeCycle, const std::string& state, const std::string& hup = "2.5E-7",
             const std::string& present = "", const std::string& presentAnswer = "") {
    Code(codeCycle, 2);
    const base::TDateTime slot = std::floor(base::UtcNow() * 8640.0) / 8640.0;
    HandOff().SampleTime.store(slot);
    Rest(cycle, slot, state, hup, present, presentAnswer);
    session->Tick(0);
  }

  int TraceCount(const std::string& part) {
    int n = 0;
    for (const std::string& line : trace)
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }
};

TEST(SessionTimeServer, EachSampleDecidesWithItsOwnCycle) {
  TTimeServerRig rig;
  rig.Cycle(1, 1, "LOCK");
  ASSERT_EQ(rig.decisions.size(), 1u);
  EXPECT_EQ(rig.decisions[0].Outcome, TFeedOutcome::Sample);
  EXPECT_NEAR(rig.decisions[0].Sample.OffsetSec, -0.003, 1e-9);

  // The code came with the cycle before: none of this sample's.
  rig.Cycle(2, 1, "LOCK");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::NoTimeCode);

  // Holdover within the bound still feeds; recovery does not, and says so once.
  rig.Cycle(3, 3, "HOLD", "2.5E-6", "2.5 us");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::Sample);
  rig.Cycle(4, 4, "HOLD", "2.5E-5", "25.0 us");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::HoldoverBeyondBound);
  rig.Cycle(5, 5, "REC");
  rig.Cycle(6, 6, "REC");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::NotLocked);
  EXPECT_EQ(rig.TraceCount("Time server: no sample: receiver not locked"), 1);
  rig.Cycle(7, 7, "LOCK");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::Sample);
  EXPECT_EQ(rig.TraceCount("Time server: samples from the time code"), 3);
  EXPECT_EQ(rig.decisions.size(), 7u);
}

// Holdover feeds by the uncertainty now: a prediction within the bound does not let a unit feed
// whose present uncertainty has gone beyond it, and a cycle with neither figure feeds nothing.
TEST(SessionTimeServer, HoldoverFeedsByItsPresentUncertaintyOnly) {
  TTimeServerRig rig;
  // The 24-hour prediction 2.5 us is within 10 us; the screen says 25 us now.
  rig.Cycle(1, 1, "HOLD", "2.5E-6", "25.0 us");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::HoldoverBeyondBound);
  EXPECT_EQ(rig.TraceCount("Time server: no sample: holdover beyond the bound (present 25.0 us, bound 10.0 us)"), 1);
  // No figure on the screen and no answer: nothing.
  rig.Cycle(2, 2, "HOLD", "2.5E-6");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::HoldoverNoPresent);
  // The cycle's ":SYNC:HOLD:TUNC:PRES?" answer serves where the screen has none.
  rig.Cycle(3, 3, "HOLD", "2.5E-6", "", "+3.0E-006,1");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::Sample);
  // The answer is taken with its cycle: the next cycle without one has none.
  rig.Cycle(4, 4, "HOLD", "2.5E-6");
  EXPECT_EQ(rig.decisions.back().Outcome, TFeedOutcome::HoldoverNoPresent);
}

// A sample is decided with its own cycle's time code and state word only. A cycle whose screen was
// lost leaves its LOCK to no later sample; a sample whose handling stalls while the next cycle runs
// (and publishes its screen) keeps its own code, and no code is given out twice.
TEST(SessionTimeServer, EachSampleTakesItsOwnCyclesCodeAndStateOnly) {
  TTimeServerRig rig;
  link::THandOff& h = rig.HandOff();
  const base::TDateTime slot = std::floor(base::UtcNow() * 8640.0) / 8640.0;
  // Cycle 1 answers LOCK and its code; its screen is lost. Cycle 2 answers no state.
  rig.Code(1, 2);
  h.ReceiverState.Store("LOCK");
  rig.session->Tick(0);
  rig.Code(2, 2);
  rig.session->Tick(0);
  rig.Rest(2, slot, "");
  rig.session->Tick(0);
  ASSERT_EQ(rig.decisions.size(), 1u);
  EXPECT_EQ(rig.decisions[0].Outcome, TFeedOutcome::StateUnknown);

  // Cycle 3: its code reaches the owner, then its state and screen; while its sample is handled,
  // cycle 4 answers and publishes its screen.
  const std::int64_t edge3 = rig.Code(3, 2);
  rig.session->Tick(0);
  std::int64_t edge4 = 0;
  rig.duringSample = [&] {
    edge4 = rig.Code(4, 12);
    rig.Rest(4, slot + 10 / 86400.0, "LOCK");
  };
  rig.Rest(3, slot, "LOCK");
  rig.session->Tick(0);
  rig.session->Tick(0);
  ASSERT_EQ(rig.decisions.size(), 3u);
  for (std::size_t i : {1u, 2u}) ASSERT_EQ(rig.decisions[i].Outcome, TFeedOutcome::Sample) << i;
  const auto instant = [](std::int64_t edgeSec) { return kUnixEpoch + static_cast<double>(edgeSec) / 86400.0; };
  EXPECT_NEAR(rig.decisions[1].Sample.Instant, instant(edge3), 1e-9);
  EXPECT_NEAR(rig.decisions[2].Sample.Instant, instant(edge4), 1e-9);
  EXPECT_NEAR(rig.decisions[2].Sample.OffsetSec, -0.003, 1e-9);
}

// The chrony datagram waiting at the listener; none: nullopt.
std::optional<net::TChronySockSample> Datagram(test::TChronyListener& chronyd) {
  unsigned char buffer[128];
  if (chronyd.Receive(buffer, sizeof buffer) != static_cast<ssize_t>(sizeof(net::TChronySockSample)))
    return std::nullopt;
  net::TChronySockSample got{};
  std::memcpy(&got, buffer, sizeof got);
  return got;
}

// The session itself feeds the outputs its rules name: the recorder and the desktop program need no
// window and no hook for chronyd to get its samples, and the health tells how they went.
TEST(SessionTimeServer, TheSessionFeedsTheOutputsOfItsRules) {
  TTimeServerRig rig;
  const std::string path = rig.dir.Path() + "/chrony.sock";
  rig.session->SetHooks({});  // nobody listens: the outputs are fed all the same
  test::TChronyListener chronyd(path);
  rig.Cycle(1, 1, "LOCK");
  const std::optional<net::TChronySockSample> got = Datagram(chronyd);
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->offset, -0.003, 1e-9);
  EXPECT_EQ(got->leap, 0);
  ASSERT_EQ(rig.session->TimeServerStates().size(), 1u);
  EXPECT_TRUE(rig.session->TimeServerStates()[0].Up);
  EXPECT_EQ(rig.session->TimeServerStates()[0].Samples, 1u);
  EXPECT_NE(rig.session->View().Health().details.find("Time server: chrony " + path + ": sending, 1 samples"),
            std::string::npos)
      << rig.session->View().Health().details;

  // A cycle that gives no sample sends nothing and says why.
  rig.Cycle(2, 2, "REC");
  EXPECT_FALSE(Datagram(chronyd).has_value());
  EXPECT_EQ(rig.session->TimeServerStates()[0].Samples, 1u);
  EXPECT_NE(rig.session->TimeServerSummary().find("last cycle withheld: "), std::string::npos)
      << rig.session->TimeServerSummary();
}

// The desktop program's rules are the settings': no output until the Parameters dialog names one,
// then the next sample goes there.
TEST(SessionTimeServer, OutputsFollowTheCommittedSettings) {
  TTimeServerRig rig(false);
  const std::string path = rig.dir.Path() + "/chrony.sock";
  test::TChronyListener chronyd(path);
  rig.Cycle(1, 1, "LOCK");
  EXPECT_TRUE(rig.session->TimeServerStates().empty());
  EXPECT_FALSE(Datagram(chronyd).has_value());
  EXPECT_EQ(rig.session->View().Health().details.find("Time server:"), std::string::npos);

  TSettings values = rig.session->Settings();
  values.timeServer.chronySock = path;
  rig.session->CommitSettings(values);
  rig.Cycle(2, 2, "LOCK");
  const std::optional<net::TChronySockSample> got = Datagram(chronyd);
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->offset, -0.003, 1e-9);
  ASSERT_EQ(rig.session->TimeServerStates().size(), 1u);
  EXPECT_EQ(rig.session->TimeServerStates()[0].Target, path);

  // Named none again: the outputs go, and so does their line in the health.
  values.timeServer.chronySock.clear();
  rig.session->CommitSettings(values);
  rig.Cycle(3, 3, "LOCK");
  EXPECT_FALSE(Datagram(chronyd).has_value());
  EXPECT_TRUE(rig.session->TimeServerStates().empty());
  EXPECT_EQ(rig.session->View().Health().details.find("Time server:"), std::string::npos);
}

}  // namespace
}  // namespace kavrel::core
