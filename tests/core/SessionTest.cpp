// The session without any window: what it reads at start, how it takes settings, how it stops, and
// how every failure it meets reaches the link health with the right text.
#include "core/Session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/SessionCycle.h"
#include "core/TempDir.h"
#include "support/ScriptedPort.h"
#include "support/SessionProbe.h"

namespace kavrel::core {
namespace {

// A pseudo-terminal that stands in for the receiver's line (it never answers).
class TLine {
 public:
  TLine() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) m_path = ::ptsname(m_master);
  }
  ~TLine() {
    if (m_master >= 0) ::close(m_master);
  }
  const std::string& Path() const { return m_path; }

 private:
  int m_master = -1;
  std::string m_path;
};

// A whole ten-second slot some minutes back, so its week's file is the current one.
base::TDateTime RecentSlot(int secondsAgo) {
  return std::floor(base::UtcNow() * 8640.0) / 8640.0 - secondsAgo / 86400.0;
}

TSessionOptions OptionsIn(const std::string& folder) {
  TSessionOptions o;
  o.Folder = folder;
  o.IniPath = folder + "/kavrel.ini";
  return o;
}

void WriteIni(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using test::Cycle;

TEST(Session, StartUpReadsTheDataFilesOnceIntoAllFourSeries) {
  test::TTempDir dir;
  const base::TDateTime t0 = RecentSlot(600);
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(record::WriteDataLine(dir.Path(), {t0 + i * 10 / 86400.0, i * 1e-9, 100.0 + i, 2e-7, 5 + i}).Status,
              base::TAppendStatus::Ok);
  TSession session(OptionsIn(dir.Path()));
  EXPECT_EQ(session.LastHistoryLoad().FilesRead, 1);
  EXPECT_EQ(session.LastHistoryLoad().LinesRead, 6);
  const TTimeSeries& series = session.View().Series();
  // Six points and the file's closing null point in each.
  EXPECT_EQ(series.PpsTi.Count(), 7u);
  EXPECT_EQ(series.Efc.Count(), 7u);
  EXPECT_EQ(series.Hud.Count(), 7u);
  EXPECT_EQ(series.Sats.Count(), 7u);
  EXPECT_EQ(series.Sats[5].y, 10);
  // Nothing was opened: that is Start's job.
  EXPECT_FALSE(session.View().PortOpen());
  EXPECT_EQ(TSessionProbe::PollingThread(session), nullptr);
}

TEST(Session, CommittedSettingsReopenOnlyForALineChangeAndReloadOnlyForALargerSpan) {
  test::TTempDir dir;
  TLine line;
  ASSERT_FALSE(line.Path().empty());
  // A sample two days old: inside a span of three days only.
  ASSERT_EQ(record::WriteDataLine(dir.Path(), {RecentSlot(2 * 86400), 1e-9, 7.0, 2e-7, 6}).Status,
            base::TAppendStatus::Ok);
  WriteIni(dir.File("kavrel.ini"), "[Serial]\r\nDevice=" + line.Path() + "\r\n");
  TSession session(OptionsIn(dir.Path()));
  session.Start();
  ASSERT_TRUE(session.View().PortOpen());

  struct TCase {
    const char* what;
    void (*edit)(TSettings&, const std::string& device);
    bool reopened, open, reloaded;
  };
  const TCase cases[] = {
      {"nothing changed", [](TSettings&, const std::string&) {}, false, true, false},
      {"DTR only", [](TSettings& v, const std::string&) { v.serial.dtr = true; }, false, true, false},
      {"speed", [](TSettings& v, const std::string&) { v.serial.baud = 19200; }, true, true, false},
      {"absent device", [](TSettings& v, const std::string&) { v.serial.device = "/nonexistent/kavrel-adapter"; }, true,
       false, false},
      {"device back, span larger",
       [](TSettings& v, const std::string& device) {
         v.serial.device = device;
         v.spanMinutes = 3 * 1440;
       },
       true, true, true},
      {"span smaller", [](TSettings& v, const std::string&) { v.spanMinutes = 60; }, false, true, false},
  };
  for (const TCase& c : cases) {
    TSettings values = session.Settings();
    c.edit(values, line.Path());
    values.efcExponent -= 1;
    const TSettingsCommit commit = session.CommitSettings(values);
    EXPECT_EQ(commit.PortReopened, c.reopened) << c.what;
    EXPECT_EQ(commit.PortOpen, c.open) << c.what;
    EXPECT_EQ(commit.HistoryReloaded, c.reloaded) << c.what;
    EXPECT_TRUE(commit.Saved) << c.what;
    if (!c.open) {
      EXPECT_EQ(commit.PortError, "/nonexistent/kavrel-adapter: no such device: is the adapter plugged in?") << c.what;
    }
    // The session holds what was committed, and so does the file.
    const TSettings now = session.Settings();
    EXPECT_EQ(now.serial, values.serial) << c.what;
    EXPECT_EQ(now.spanMinutes, values.spanMinutes) << c.what;
    EXPECT_EQ(TSettingsFile(dir.File("kavrel.ini")).LoadSettings().efcExponent, values.efcExponent) << c.what;
  }
  // The larger span brought the two-day-old sample in; the smaller one leaves it to the next sample.
  EXPECT_EQ(session.View().Series().Efc[0].y, 7.0);
  session.Stop();
}

// A larger span reads the files again while the owner's events run; a tick among them must not
// handle a sample into half-read series: it waits for the end of the reload.
TEST(Session, NoSampleIsHandledWhileTheHistoryIsRead) {
  test::TTempDir dir;
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(record::WriteDataLine(dir.Path(), {RecentSlot(3600) + i / 86400.0, 1e-9, 5.0, 2e-7, 6}).Status,
              base::TAppendStatus::Ok);
  TSessionOptions options = OptionsIn(dir.Path());
  TSession* self = nullptr;
  int ticksHandled = 0, progressCalls = 0;
  options.Progress = [&] {
    ++progressCalls;
    if (self && Cycle(*self, RecentSlot(30)).SampleHandled) ++ticksHandled;
  };
  TSession session(options);
  self = &session;
  TSettings values = session.Settings();
  values.spanMinutes = 2 * 1440;
  EXPECT_TRUE(session.CommitSettings(values).HistoryReloaded);
  EXPECT_GE(progressCalls, 3);
  EXPECT_EQ(ticksHandled, 0);
  // The sample that came meanwhile is handled by the first tick after the reload.
  EXPECT_TRUE(session.Tick(0).SampleHandled);
}

// A program started again within the slot it has just recorded measures that slot a second time:
// the slot keeps its one line, and the next slot is recorded as usual.
TEST(Session, ARestartWithinARecordedSlotAddsNoSecondLine) {
  test::TTempDir dir;
  const base::TDateTime slot = RecentSlot(120);
  const std::string file = record::DataFilePath(dir.Path(), record::DataFileName(slot));
  {
    TSession first(OptionsIn(dir.Path()));
    EXPECT_TRUE(Cycle(first, slot + 0.2 / 86400.0).Sample.DataLineWritten);
  }
  TSession second(OptionsIn(dir.Path()));
  struct TCase {
    double secondsIntoSlot;
    bool written;
  };
  for (const TCase c : {TCase{0.9, false}, TCase{10.1, true}, TCase{10.6, false}, TCase{20.0, true}}) {
    const TTickResult tick = Cycle(second, slot + c.secondsIntoSlot / 86400.0);
    EXPECT_TRUE(tick.SampleHandled) << c.secondsIntoSlot;
    EXPECT_EQ(tick.Sample.DataLineWritten, c.written) << c.secondsIntoSlot;
    EXPECT_EQ(tick.Sample.SlotRecorded, !c.written) << c.secondsIntoSlot;
  }
  // A slot left out is no failed write.
  EXPECT_EQ(second.View().Health().details.find("not written"), std::string::npos);
  EXPECT_EQ(record::ReadLogLines(file).size(), 3u);
}

TEST(Session, StopsInOrderAndOnlyOnce) {
  test::TTempDir dir;
  TLine line;
  WriteIni(dir.File("kavrel.ini"), "[Serial]\r\nDevice=" + line.Path() + "\r\n");
  TSession session(OptionsIn(dir.Path()));
  session.Start();
  ASSERT_NE(TSessionProbe::PollingThread(session), nullptr);
  core::TSessionProbe::HorizonLine(session)[123] = 15;
  session.Stop();
  EXPECT_TRUE(TSessionProbe::PollingThread(session)->Finished());
  EXPECT_FALSE(session.View().PortOpen());
  EXPECT_EQ(session.View().Health().text, "Port closed");
  EXPECT_EQ(TSettingsFile(dir.File("kavrel.ini")).LoadSettings().horizonLine[123], 15);
  session.Stop();   // nothing more
  session.Start();  // a stopped session does not start again
  EXPECT_FALSE(session.View().PortOpen());
}

// A viewer of another program's folder: no port, no polling, no settings file written.
TEST(Session, AViewerNeverOpensPollsOrWritesSettings) {
  test::TTempDir dir;
  TLine line;
  const std::string ini = "[Serial]\r\nDevice=" + line.Path() + "\r\n";
  WriteIni(dir.File("kavrel.ini"), ini);
  TSessionOptions options = OptionsIn(dir.Path());
  options.Viewer = true;
  TSession session(options);
  session.Start();
  EXPECT_FALSE(session.View().PortOpen());
  EXPECT_EQ(TSessionProbe::PollingThread(session), nullptr);
  TSettings values = session.Settings();
  values.efcExponent = -3;
  values.serial.baud = 19200;
  const TSettingsCommit commit = session.CommitSettings(values);
  EXPECT_FALSE(commit.Saved);
  EXPECT_FALSE(session.View().PortOpen());
  EXPECT_EQ(session.Settings().serial.baud, 9600);
  session.Stop();
  EXPECT_EQ(test::ReadFileBytes(dir.File("kavrel.ini")), ini);
}

// A viewer with a settings file of its own (in the user's data folder): it starts from the
// recording program's settings, saves its changes only into its own file and reads them back next
// time; the folder it shows is left as it was.
TEST(Session, AViewerKeepsItsOwnSettingsOutsideTheFolder) {
  test::TTempDir dir;
  test::TTempDir own;
  const std::string ini = "[Serial]\r\nDevice=/dev/ttyUSB3\r\n[EFC]\r\nExponent=-9\r\n";
  WriteIni(dir.File("kavrel.ini"), ini);
  TSessionOptions options = OptionsIn(dir.Path());
  options.Viewer = true;
  options.ViewerIniPath = own.File("kavrel-viewer.ini");
  {
    TSession session(options);
    session.Start();
    EXPECT_EQ(session.Settings().serial.device, "/dev/ttyUSB3");
    EXPECT_EQ(session.Settings().efcExponent, -9);
    TSettings values = session.Settings();
    values.efcExponent = -3;
    const TSettingsCommit commit = session.CommitSettings(values);
    EXPECT_TRUE(commit.Saved);
    EXPECT_FALSE(session.View().PortOpen());
    session.Stop();
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("kavrel.ini")), ini);
  EXPECT_EQ(TSettingsFile(own.File("kavrel-viewer.ini")).LoadSettings().efcExponent, -3);
  TSession again(options);
  EXPECT_EQ(again.Settings().efcExponent, -3);
  EXPECT_EQ(again.SettingsPath(), own.File("kavrel-viewer.ini"));
}

// The recorder's command line chooses the line for its run only; the file keeps the user's.
TEST(Session, ALineForTheRunIsUsedButNotStored) {
  test::TTempDir dir;
  TLine line;
  WriteIni(dir.File("kavrel.ini"), "[Serial]\r\nDevice=/dev/ttyUSB7\r\n");
  TSessionOptions options = OptionsIn(dir.Path());
  TSerialSettings run;
  run.device = line.Path();
  options.LineForRun = run;
  TSession session(options);
  session.Start();
  EXPECT_TRUE(session.View().PortOpen());
  EXPECT_EQ(session.View().PortPath(), line.Path());
  core::TSessionProbe::HorizonLine(session)[0] = 30;
  session.Stop();
  EXPECT_EQ(TSettingsFile(dir.File("kavrel.ini")).LoadSettings().serial.device, "/dev/ttyUSB7");
}

// Every failure the session meets reaches the health with the path and the system's reason, and
// the trace; the status bar shows the same view.
TEST(Session, FailuresReachTheHealthWithTheirText) {
  struct TCase {
    const char* what;
    // Prepares the folder; returns what the folder option is.
    std::string (*prepare)(const test::TTempDir& dir);
    std::string text;     // the short text
    std::string details;  // a piece of the details
  };
  const TCase cases[] = {
      {"absent device",
       [](const test::TTempDir& dir) {
         WriteIni(dir.File("kavrel.ini"), "[Serial]\r\nDevice=/nonexistent/ttyUSB9\r\n");
         return dir.Path();
       },
       "Port absent: /nonexistent/ttyUSB9", "cannot open /nonexistent/ttyUSB9: no such device"},
      {"folder that cannot hold files",
       [](const test::TTempDir& dir) {
         WriteIni(dir.File("kavrel.ini"), "[Serial]\r\nDevice=/nonexistent/ttyUSB9\r\n");
         std::ofstream(dir.File("plain-file")) << "x";
         return dir.File("plain-file");  // a regular file where the folder should be
       },
       "Port absent: /nonexistent/ttyUSB9", "Data file not written: " + std::string("/tmp/")},
  };
  for (const TCase& c : cases) {
    test::TTempDir dir;
    TSessionOptions options = OptionsIn(c.prepare(dir));
    options.IniPath = dir.File("kavrel.ini");
    TSession session(options);
    std::string trace;
    test::TraceInto(session, trace);
    session.Start();
    Cycle(session, RecentSlot(60));
    const link::THealthView view = session.View().Health();
    EXPECT_EQ(view.text, c.text) << c.what;
    EXPECT_EQ(view.lamp, link::TLamp::Red) << c.what;
    EXPECT_NE(view.details.find(c.details), std::string::npos) << c.what << "\n" << view.details;
    if (std::string(c.what) != "absent device") {
      EXPECT_NE(trace.find("Not written: "), std::string::npos) << c.what << "\n" << trace;
    }
    session.Stop();
  }
}

// A full disk: the data line and both log lines of the cycle are refused, each named with its
// file and "disk full"; nothing half-written is left behind.
TEST(Session, AFullDiskStopsEveryFileAndSaysSo) {
  test::TTempDir dir;
  const std::string folder = dir.File("small");
  std::filesystem::create_directory(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteIni(dir.File("kavrel.ini"), "[Serial]\r\nDevice=/nonexistent/ttyUSB9\r\n");
  TSessionOptions options = OptionsIn(folder);
  options.IniPath = dir.File("kavrel.ini");
  {
    TSession session(options);
    // Fill the disk to the last byte.
    {
      std::ofstream filler(folder + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    {
      std::ofstream filler(folder + "/filler2", std::ios::binary);
      while (filler.put('x')) filler.flush();
    }
    session.Start();
    Cycle(session, RecentSlot(60), "LOCK", "-221,\"Settings conflict\"");
    const link::THealthView view = session.View().Health();
    EXPECT_EQ(view.lamp, link::TLamp::Red);
    for (const std::string& file : {folder + "/" + record::DataFileName(RecentSlot(60)), folder + "/KavrelStatus.Txt",
                                    folder + "/KavrelError.Txt"}) {
      EXPECT_NE(view.details.find(file + ": disk full"), std::string::npos) << file << "\n" << view.details;
      EXPECT_EQ(test::ReadFileBytes(file), "") << file;
    }
    session.Stop();
  }
  ::umount2(folder.c_str(), MNT_DETACH);
}

// With the port closed on purpose the write failures lead the view; the settings file on a full
// disk is one of them.
TEST(Session, ASettingsFileOnAFullDiskIsReported) {
  test::TTempDir dir;
  const std::string folder = dir.File("full");
  std::optional<test::TFullDisk> disk(std::in_place, folder);
  if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TSession session(OptionsIn(folder));
  core::TSessionProbe::HorizonLine(session)[7] = 20;
  EXPECT_FALSE(session.SaveSettings());
  const link::THealthView view = session.View().Health();
  EXPECT_EQ(view.text, "Settings not written");
  EXPECT_NE(view.details.find("Settings not written: " + folder + "/kavrel.ini: disk full"), std::string::npos)
      << view.details;
  disk.reset();  // room again: the folder beneath the mount
  EXPECT_TRUE(session.SaveSettings());
  EXPECT_EQ(session.View().Health().text, "Port not opened");
}

// The trace is drained inside the tick: whoever listens gets every item in order, and without a
// listener nothing piles up.
TEST(Session, TheTickHandsTheTraceToItsListener) {
  test::TTempDir dir;
  TSession session(OptionsIn(dir.Path()));
  link::THandOff& h = TSessionProbe::HandOff(session);
  h.AddTraceLine(false, "dropped");
  session.Tick(0);
  EXPECT_TRUE(h.TraceSnapshot().empty());

  std::vector<std::string> heard;
  int calls = 0;
  TSessionHooks hooks;
  hooks.Trace = [&](const std::vector<std::string>& items) {
    ++calls;
    heard.insert(heard.end(), items.begin(), items.end());
  };
  session.SetHooks(hooks);
  h.AddTraceLine(false, "one");
  h.AddTraceLine(false, "two");
  session.Tick(0);
  EXPECT_EQ(heard, (std::vector<std::string>{"one\r\n", "two\r\n"}));
  EXPECT_TRUE(h.TraceSnapshot().empty());
  session.Tick(0);  // nothing new: not called
  EXPECT_EQ(calls, 1);

  // Hold drops what obeys it at the source.
  session.HoldTrace(true);
  h.AddTraceLine(false, "held");
  h.AddTraceLine(false, "kept", false);
  session.Tick(0);
  EXPECT_EQ(heard.back(), "kept\r\n");
  EXPECT_EQ(heard.size(), 3u);
}

// One noisy state word ("NLOCK" among LOCKs) raises nothing: no status-log line, no alarm, and its
// sample's state is unknown. A state read from the screen (taken once its cycle has ended and the
// polling thread's clock reading has moved on) is logged with its own cycle's stamp.
TEST(Session, AGarbledStateWordRaisesNoLogLineAndNoAlarm) {
  test::TTempDir dir;
  TSession session(OptionsIn(dir.Path()));
  std::vector<std::string> alarms, states;
  TSessionHooks hooks;
  hooks.Alarm = [&](const TAlarm& alarm) { alarms.push_back(alarm.message); };
  session.SetHooks(hooks);
  link::THandOff& h = TSessionProbe::HandOff(session);
  const base::TDateTime first = RecentSlot(120);
  long cycle = 0;
  for (const char* word : {"LOCK", "LOCK", "NLOCK", "LOCK", "LOCK"}) {
    const base::TDateTime slot = first + static_cast<double>(cycle) * 10 / 86400.0;
    h.Cycle.store(++cycle);
    h.PpsTi.Store("1.5E-9");
    h.Efc.Store("-1234");
    h.Hup.Store("2.5E-7");
    h.Tracked.Store("8");
    h.ReceiverState.Store(word);
    h.StatusLines.Clear();
    h.StatusLines.Add("GPS Receiver Status: 3D Fix             GPSDO Status : Locked");
    h.PublishStatus(slot, cycle);
    h.SampleTime.store(slot + 2.5 / 86400.0);
    states.push_back(session.Tick(0).State);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"LOCK", "LOCK", "", "LOCK", "LOCK"}));
  EXPECT_TRUE(alarms.empty());
  const std::string stamp = base::FormatStamp(first);
  EXPECT_EQ(test::ReadFileBytes(dir.File("KavrelStatus.Txt")),
            stamp + ": The last Smartclock Status is undefined\r\n" + stamp + ": Starting with status LOCK\r\n");
}

// The horizon learns inside the session from every satellite table, before the windows hear of it,
// under the one rule; saving the settings saves it.
TEST(Session, TheHorizonLearnsFromEachScreen) {
  test::TTempDir dir;
  TSession session(OptionsIn(dir.Path()));
  std::vector<int> seenAt316;
  TSessionHooks hooks;
  hooks.Satellites = [&](const sky::TTrackedSatTable&) { seenAt316.push_back(session.Horizon().Line()[316]); };
  session.SetHooks(hooks);
  link::THandOff& h = TSessionProbe::HandOff(session);
  const base::TDateTime slot = RecentSlot(60);
  h.SampleTime.store(slot);
  h.StatusSampleTime.store(slot);
  h.Tracked.Store("2");
  h.StatusLines.Clear();
  for (const char* line : {"Receiver Status", "  PRN  El  Az  C/N", "   4  46 316   45", "   7  12  20    0"})
    h.StatusLines.Add(line);
  h.StatusReady.store(true);
  EXPECT_FALSE(session.Horizon().Unsaved());
  session.Tick(0);
  ASSERT_EQ(seenAt316, std::vector<int>{46});
  sky::THorizonLine expected = sky::DefaultHorizonLine();
  expected[316] = 46;  // PRN 7 has no C/N: not learned from
  EXPECT_EQ(session.Horizon().Line(), expected);
  EXPECT_TRUE(session.Horizon().Unsaved());
  EXPECT_TRUE(session.Horizon().Save());
  EXPECT_FALSE(session.Horizon().Unsaved());
  EXPECT_EQ(TSettingsFile(dir.File("kavrel.ini")).LoadSettings().horizonLine, expected);

  session.Horizon().Reset();
  EXPECT_EQ(session.Horizon().Line(), sky::DefaultHorizonLine());
  EXPECT_TRUE(session.Horizon().Unsaved());
}

// The manual link goes to the line the polling thread polls (here a line given in the options,
// not the serial port) and switches manual mode.
TEST(Session, TheManualLinkTalksToThePolledLine) {
  test::TTempDir dir;
  test::TScriptedPort line;
  TSessionOptions options = OptionsIn(dir.Path());
  options.Line = &line;
  TSession session(options);
  link::TManualLink& manual = session.ManualLink();
  manual.Enter();
  EXPECT_TRUE(TSessionProbe::HandOff(session).ManualMode.load());
  EXPECT_FALSE(manual.Busy());
  manual.Send("*IDN?\r");
  EXPECT_EQ(line.Sent(), std::vector<std::string>{"*IDN?\r"});
  manual.Leave();
  EXPECT_FALSE(TSessionProbe::HandOff(session).ManualMode.load());
}

// A user comment is a status-log line; one that cannot be written is reported like every other
// write, and a later one that can be clears it.
TEST(Session, ACommentThatCannotBeWrittenIsReported) {
  test::TTempDir dir;
  std::filesystem::create_directory(dir.File("KavrelStatus.Txt"));  // the name is taken by a folder
  TSession session(OptionsIn(dir.Path()));
  std::vector<std::string> memo;
  session.StatusLogView().SetSink([&](const std::string& line) { memo.push_back(line); });
  EXPECT_EQ(session.CommentLog().Write("antenna moved"), "");
  EXPECT_TRUE(memo.empty());
  const link::THealthView view = session.View().Health();
  EXPECT_EQ(view.lamp, link::TLamp::Red);
  EXPECT_NE(view.details.find(dir.File("KavrelStatus.Txt")), std::string::npos) << view.details;

  std::filesystem::remove(dir.File("KavrelStatus.Txt"));
  const std::string line = session.CommentLog().Write("antenna moved");
  EXPECT_NE(line.find(": User comment: antenna moved"), std::string::npos) << line;
  EXPECT_EQ(memo, std::vector<std::string>{line});
  EXPECT_EQ(session.View().Health().details.find(dir.File("KavrelStatus.Txt")), std::string::npos);
  EXPECT_EQ(session.CommentLog().Write(""), "");
}

// The span has one home, the settings: a sample trims to the span in force, and the window that
// shows it is told when it changes.
TEST(Session, TheSpanLivesInTheSettingsOnly) {
  test::TTempDir dir;
  TSession session(OptionsIn(dir.Path()));
  std::vector<int> told;
  TSessionHooks hooks;
  hooks.SettingsChanged = [&](const TSettings& v) { told.push_back(v.spanMinutes); };
  session.SetHooks(hooks);
  const base::TDateTime t0 = RecentSlot(3600);
  Cycle(session, t0);
  Cycle(session, t0 + 1200 / 86400.0);
  ASSERT_EQ(session.View().Series().Efc.Count(), 2u);
  TSettings values = session.Settings();
  values.spanMinutes = 10;
  session.CommitSettings(values);
  EXPECT_EQ(told, std::vector<int>{10});
  EXPECT_EQ(session.Settings().spanMinutes, 10);
  Cycle(session, t0 + 2400 / 86400.0);
  EXPECT_EQ(session.View().Series().Efc.Count(), 1u);  // the points older than ten minutes are gone
}

// Reading a setting reads the session's own values, not a copy of the whole taken once: a reader
// that holds on to them (the export dialogs' folder, the drift window's EFC scale) sees every change.
TEST(Session, ASettingIsReadInPlace) {
  test::TTempDir dir;
  TSession session(OptionsIn(dir.Path()));
  const TSettings& seen = session.Settings();
  session.SetExportFolder("/home/ann/charts");
  EXPECT_EQ(seen.exportFolder, "/home/ann/charts");
  TSettings values = session.Settings();
  values.efcMantissa = 2.5;
  values.efcExponent = -11;
  session.CommitSettings(values);
  EXPECT_EQ(seen.efcMantissa, 2.5);
  EXPECT_EQ(seen.efcExponent, -11);
}

}  // namespace
}  // namespace kavrel::core
