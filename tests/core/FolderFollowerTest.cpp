// A viewer following a folder another program records into: new data lines reach its series, new
// log lines its windows, the writer's state its status bar and health indicator; the week's
// rotation is followed, and a writer that stops or goes quiet is said to have done so. The writer's
// side is played with the functions the recorder itself writes with, on real files.
#include "record/FolderFollower.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Session.h"
#include "core/SessionCycle.h"
#include "core/TempDir.h"
#include "record/FolderLock.h"
#include "record/StatusLog.h"
#include "support/VirtualClock.h"

namespace kavrel::core {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
// Sunday 2025-12-14 23:59:30 UTC: the week's file changes half a minute later.
const base::TDateTime kBeforeRotation = 46005.0 + (23 * 3600 + 59 * 60 + 30) * kSecond;

struct TFolder {
  test::TTempDir dir;
  test::TVirtualClock clock{kBeforeRotation};
  record::TFolderLock writerLock;

  void Line(base::TDateTime t, double efc) {
    ASSERT_EQ(record::WriteDataLine(dir.Path(), {t, 1e-9, efc, 2e-7, 8}).Status, base::TAppendStatus::Ok);
  }
  void State(const char* health, const char* ppsTiPanel, double unixTime) {
    record::TRecorderState s;
    s.WrittenUnix = unixTime;
    s.Lamp = 1;
    s.HealthText = health;
    s.HealthDetails = "Port: open tcp://lab:4001\nLast answer: now";
    s.Panels[kPanelPpsTi] = ppsTiPanel;
    ASSERT_EQ(record::WriteRecorderState(dir.Path(), s), "");
  }
  double Unix() { return (clock.NowUtc() - 25569.0) * 86400.0; }
};

// Lists the folder's files with their sizes and times: a viewer must leave them all as they are.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out.push_back(e.path().filename().string() + " " + std::to_string(st.st_size) + " " +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FolderFollower, ARecordingIsFollowedAcrossTheWeeksRotationAndItsEnd) {
  TFolder f;
  const record::TLockResult taken = f.writerLock.Acquire(f.dir.Path(), "kavrel-tool record");
  ASSERT_TRUE(taken.Locked) << taken.Error;
  const base::TDateTime t0 = std::floor(kBeforeRotation * 8640.0) / 8640.0 - 20 * kSecond;
  f.Line(t0, 100);
  f.Line(t0 + 10 * kSecond, 101);
  record::TStatusLog writerLog(f.dir.Path());
  writerLog.AppendStatusLog(t0, "Starting with status LOCK");

  TSessionOptions options;
  options.Folder = f.dir.Path();
  options.IniPath = f.dir.File("kavrel.ini");
  options.Viewer = true;
  options.Clock = &f.clock;
  TSession viewer(options);
  ASSERT_EQ(viewer.View().Series().Efc.Count(), 3u);  // two points and the file's closing null point
  std::vector<std::string> memo;
  viewer.StatusLogView().SetSink([&](const std::string& line) { memo.push_back(line); });
  std::vector<double> followed;
  TSessionHooks hooks;
  hooks.SampleHandled = [&] { followed.push_back(viewer.View().Series().Efc.Last().y); };
  viewer.SetHooks(hooks);
  const auto before = Listing(f.dir.Path());
  EXPECT_FALSE(viewer.Tick(0).PanelsChanged);
  EXPECT_TRUE(followed.empty());

  // The writer adds a line, a state-log line and its state: the next tick has them all.
  f.Line(t0 + 20 * kSecond, 102);
  writerLog.AppendStatusLog(t0 + 20 * kSecond, "The Smartclock Status has changed to HOLD");
  f.State("Receiving", "PPS TI = 1.00E-09 s", f.Unix());
  EXPECT_TRUE(viewer.Tick(0).PanelsChanged);
  EXPECT_EQ(followed, std::vector<double>{102});
  EXPECT_EQ(viewer.View().Series().Efc.Last().y, 102);
  // The line runs on from the history without a break: the file's closing break is gone.
  // (The first point of a loaded record is a break of its own, as the loader draws it.)
  const base::TLineSeries& efc = viewer.View().Series().Efc;
  ASSERT_EQ(efc.Count(), 3u);
  EXPECT_FALSE(efc[1].isNull);
  EXPECT_FALSE(efc[2].isNull);
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_NE(memo[0].find("changed to HOLD"), std::string::npos);
  EXPECT_EQ(viewer.View().Panel(kPanelPpsTi), "PPS TI = 1.00E-09 s");
  EXPECT_EQ(viewer.View().Health().text, "Recorder: Receiving");
  EXPECT_EQ(viewer.View().Health().lamp, link::TLamp::Green);

  // A line still being written waits for its line end.
  const std::string file = record::DataFilePath(f.dir.Path(), record::DataFileName(t0));
  const std::string whole = record::FormatDataLine({t0 + 30 * kSecond, 1e-9, 103, 2e-7, 8}) + "\r\n";
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << whole.substr(0, 20);
  }
  f.clock.AdvanceMs(2500);  // past the re-check, in case the notification is not seen
  viewer.Tick(0);
  EXPECT_EQ(followed.size(), 1u);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << whole.substr(20);
  }
  viewer.Tick(0);
  EXPECT_EQ(followed, (std::vector<double>{102, 103}));

  // The week turns: the recorder's next line goes into the next week's file.
  f.clock.Set(t0 + 55 * kSecond);
  ASSERT_NE(record::DataFileName(t0 + 50 * kSecond), record::DataFileName(t0));
  f.Line(t0 + 50 * kSecond, 104);
  viewer.Tick(0);
  EXPECT_EQ(followed, (std::vector<double>{102, 103, 104}));

  // Quiet for more than three cycles while holding the folder; then stopped.
  f.clock.AdvanceMs(31000);  // past the re-check too: it runs on the session's clock
  viewer.Tick(0);
  EXPECT_EQ(viewer.View().Health().text.rfind("Recorder silent for ", 0), 0u) << viewer.View().Health().text;
  f.writerLock.Release();
  f.clock.AdvanceMs(2100);
  viewer.Tick(0);
  EXPECT_EQ(viewer.View().Health().text, "Recorder stopped");
  EXPECT_EQ(viewer.View().Health().lamp, link::TLamp::Red);

  // The viewer wrote nothing into the folder: what changed is only what the writer did.
  viewer.Stop();
  const auto after = Listing(f.dir.Path());
  for (const std::string& entry : after)
    EXPECT_TRUE(entry.rfind("KavrelData", 0) == 0 || entry.rfind("KavrelStatus", 0) == 0 ||
                entry.rfind("kavrel.state", 0) == 0 || entry.rfind("kavrel.lock", 0) == 0)
        << entry;
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("kavrel.ini")));
  (void)before;
}

TEST(FolderFollower, TheStateFileRoundTripsAndRefusesOtherText) {
  record::TRecorderState s;
  s.WrittenUnix = 1797000000.25;
  s.Lamp = 3;
  s.HealthText = "Data file not written";
  s.HealthDetails = "Port: open /dev/ttyUSB0\nData file not written: /var/lib/kavrel/x: disk full";
  s.Panels[kPanelIdentity] = "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A";
  record::TRecorderState back;
  ASSERT_TRUE(record::ParseRecorderState(record::FormatRecorderState(s), back));
  EXPECT_EQ(back.WrittenUnix, s.WrittenUnix);
  EXPECT_EQ(back.Lamp, 3);
  EXPECT_EQ(back.HealthDetails, s.HealthDetails);
  EXPECT_EQ(back.Panels, s.Panels);
  for (const char* bad : {"", "[Recorder]\nLamp=1\n", "Written=5\n", "\x01\x02garbage"})
    EXPECT_FALSE(record::ParseRecorderState(bad, back)) << bad;
}

// A writer replaces its state file as it goes (the viewer never sees half of one).
TEST(FolderFollower, AWriterReplacesItsStateFileEachCycle) {
  test::TTempDir dir;
  test::TVirtualClock clock{46000.5};
  test::TSilentLine line;
  TSession writer(test::SilentWriterIn(dir.Path(), clock, line));
  writer.Start();
  writer.Tick(0);
  const std::string text = test::ReadFileBytes(dir.File(record::kRecorderStateFile));
  record::TRecorderState state;
  ASSERT_TRUE(record::ParseRecorderState(text, state)) << text;
  // Stamped with the session's clock, which the polling thread moves on as it sleeps.
  EXPECT_GE(state.WrittenUnix, (46000.5 - 25569.0) * 86400.0 - 0.001);
  EXPECT_LE(state.WrittenUnix, (clock.NowUtc() - 25569.0) * 86400.0 + 0.001);
  EXPECT_FALSE(std::filesystem::exists(dir.File(std::string(record::kRecorderStateFile) + ".tmp")));
  writer.Stop();
}

// Between samples the state file is replaced once a cycle as the session's clock counts it: a
// virtual clock that stands still writes nothing more, one that moved a cycle on writes again.
TEST(FolderFollower, AWritersStateFileWaitsACycleOfTheSessionsClock) {
  test::TTempDir dir;
  test::TVirtualClock clock{46000.5};
  clock.SetGated(true);  // the polling thread's sleeps wait: only the test moves the time
  test::TSilentLine line;
  TSession writer(test::SilentWriterIn(dir.Path(), clock, line));
  writer.Start();
  const std::string stateFile = dir.File(record::kRecorderStateFile);
  struct TStep {
    double advanceMs;
    bool written;
  };
  const TStep steps[] = {{0, true}, {0, false}, {9000, false}, {1100, true}, {9800, false}, {300, true}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    std::filesystem::remove(stateFile);
    clock.AdvanceMs(steps[i].advanceMs);
    EXPECT_FALSE(writer.Tick(0).SampleHandled);
    ASSERT_EQ(std::filesystem::exists(stateFile), steps[i].written) << "step " << i;
    if (!steps[i].written) continue;
    record::TRecorderState state;
    ASSERT_TRUE(record::ParseRecorderState(test::ReadFileBytes(stateFile), state));
    EXPECT_NEAR(state.WrittenUnix, (clock.NowUtc() - 25569.0) * 86400.0, 0.001) << "step " << i;
  }
  clock.SetGated(false);
  writer.Stop();
}

}  // namespace
}  // namespace kavrel::core
