// Alarms as the main window raises them: a status-log line for each, a desktop note where there is no
// tray (the offscreen platform has none), a tray message where there is one, nothing shown when the
// notifications are switched off in the settings.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/Clock.h"
#include "core/ui/AlarmNotifier.h"
#include "core/ui/MainUnit.h"
#include "support/SessionProbe.h"

namespace kavrel::core {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TAlarmFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<TSession> session;
  std::unique_ptr<TSessionSignals> hub;
  std::unique_ptr<TMainForm> form;
  std::vector<TAlarm> raised;
  double slot0 = std::floor(base::UtcNow() * 8640.0) / 8640.0 - 3600 / 86400.0;
  int slot = 0;

  void Create(const std::string& iniText = {}) {
    ASSERT_TRUE(dir.isValid());
    TSessionOptions options;
    options.Folder = dir.path().toStdString();
    options.IniPath = options.Folder + "/kavrel.ini";
    if (!iniText.empty()) std::ofstream(options.IniPath, std::ios::binary) << iniText;
    session = std::make_unique<TSession>(options);  // not started: no port, no polling thread
    hub = std::make_unique<TSessionSignals>(*session);
    form = std::make_unique<TMainForm>(*session, session->View(), *hub);
    QObject::connect(hub.get(), &TSessionSignals::AlarmRaised, [this](const TAlarm& a) { raised.push_back(a); });
  }
  // One polling cycle: its state word and whether all four values come valid.
  void TearDown() override {
    form.reset();
    hub.reset();
    session.reset();
  }
  // The Parameters dialog's way of switching the notifications.
  void SetNotifications(bool on) {
    TSettings values = session->Settings();
    values.notifications = on;
    session->CommitSettings(values);
  }
  void Cycle(const std::string& state, bool complete = true) {
    link::THandOff& h = core::TSessionProbe::HandOff(*session);
    const double t = slot0 + (slot++) * 10 / 86400.0;
    h.SampleTime.store(t);
    h.StatusSampleTime.store(t);
    h.PpsTi.Store(complete ? "1.5E-9" : "garbled");
    h.Efc.Store("-1234");
    h.Hup.Store("2.5E-7");
    h.Tracked.Store("8");
    h.ReceiverState.Store(state);
    h.StatusLines.Clear();
    h.StatusLines.Add("Receiver Status");
    h.StatusReady.store(true);
    form->Timer1Timer();
  }
  std::string StatusLog() { return ReadFile(dir.filePath("KavrelStatus.Txt").toStdString()); }
  QLabel* Note() { return form->Notifier().StatusNote(); }
};

TEST_F(TAlarmFixture, LeavingAndRegainingLockAndMissingSamples) {
  Create();
  Cycle("LOCK");
  Cycle("LOCK");
  EXPECT_TRUE(raised.empty());
  EXPECT_EQ(Note(), nullptr);

  Cycle("HOLD");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].kind, TAlarmKind::LeftLock);
  // Without a tray the note stands in the status bar, after the seven panels.
  ASSERT_NE(Note(), nullptr);
  EXPECT_TRUE(Note()->text().endsWith("Alarm: the reference has left lock")) << Note()->text().toStdString();
  EXPECT_EQ(Note()->parentWidget(), form->statusBar());
  // The status log: the state change, then the alarm line.
  std::string log = StatusLog();
  const std::size_t change = log.find(": The Smartclock Status has changed to HOLD\r\n");
  const std::size_t alarm = log.find(": Alarm: the reference has left lock\r\n");
  ASSERT_NE(change, std::string::npos) << log;
  ASSERT_NE(alarm, std::string::npos) << log;
  EXPECT_LT(change, alarm);

  Cycle("LOCK");
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[1].kind, TAlarmKind::ReturnedToLock);
  EXPECT_TRUE(Note()->text().endsWith("Alarm: the reference is back in lock"));

  // Three cycles whose PPS TI does not convert: no data line, and the alarm when the third has ended.
  Cycle("LOCK", false);
  Cycle("LOCK", false);
  Cycle("LOCK", false);
  EXPECT_EQ(raised.size(), 2u);
  Cycle("LOCK", false);
  ASSERT_EQ(raised.size(), 3u);
  EXPECT_EQ(raised[2].kind, TAlarmKind::NoCompleteSample);
  EXPECT_NE(StatusLog().find(": Alarm: no complete sample for 3 cycles\r\n"), std::string::npos);
  Cycle("LOCK", false);
  EXPECT_EQ(raised.size(), 3u);  // once per silence

  // Repeated ticks within one cycle raise nothing more.
  for (int i = 0; i < 5; ++i) form->Timer1Timer();
  EXPECT_EQ(raised.size(), 3u);
}

// Switched off in the settings: the log keeps its line, the desktop stays quiet. Switched on in the
// running program (the Parameters dialog writes the same value), the next alarm shows again.
TEST_F(TAlarmFixture, SwitchedOffNothingIsShownButTheLogLineIsWritten) {
  Create("[Desktop]\r\nNotifications=False\r\n");
  EXPECT_FALSE(session->Settings().notifications);
  int shown = 0;
  QObject::connect(&form->Notifier(), &TAlarmNotifier::Notified, [&] { ++shown; });
  Cycle("LOCK");
  Cycle("HOLD");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(Note(), nullptr);
  EXPECT_NE(StatusLog().find(": Alarm: the reference has left lock\r\n"), std::string::npos);

  SetNotifications(true);
  Cycle("LOCK");
  EXPECT_EQ(shown, 1);
  ASSERT_NE(Note(), nullptr);
  // And the choice is kept in the settings file.
  SetNotifications(false);
  EXPECT_NE(ReadFile(dir.filePath("kavrel.ini").toStdString()).find("[Desktop]\r\nNotifications=False\r\n"),
            std::string::npos);
}

// Where the desktop has a tray, the alarm is a tray message instead of a note.
TEST(AlarmNotifier, TrayMessageWhereThereIsATray) {
  QMainWindow window;
  TAlarmNotifier notifier(&window);
  notifier.SetTrayCheck([] { return true; });
  const TAlarm alarm{TAlarmKind::LeftLock, "Reference left lock", "Alarm: the reference has left lock"};
  EXPECT_EQ(notifier.Notify(alarm), TAlarmNotifier::TShown::TrayMessage);
  ASSERT_NE(notifier.TrayIcon(), nullptr);
  EXPECT_FALSE(notifier.TrayIcon()->icon().isNull());
  EXPECT_EQ(notifier.StatusNote(), nullptr);

  notifier.SetTrayCheck([] { return false; });
  EXPECT_EQ(notifier.Notify(alarm), TAlarmNotifier::TShown::StatusNote);
  ASSERT_NE(notifier.StatusNote(), nullptr);
  notifier.SetEnabled(false);
  EXPECT_EQ(notifier.Notify(alarm), TAlarmNotifier::TShown::Nothing);
}

}  // namespace
}  // namespace kavrel::core
