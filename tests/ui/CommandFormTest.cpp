#include "link/ui/CommandUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "support/ScriptedPort.h"
#include "support/VirtualClock.h"

namespace kavrel::link {
namespace {

using test::TScriptedPort;
using test::TVirtualClock;

// Waits in real time for a condition that another thread makes true; fails the test after 20 s
// instead of hanging it.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Feeds the manual-mode output from the queue into the form, as the main window's timer does.
void DrainInto(THandOff& handOff, TCommandForm& form) {
  for (const auto& effect : handOff.TakeUiEffects()) {
    if (effect.kind == TUiEffect::TKind::ManualOutput) form.WriteConsole(effect.text);
  }
}

class TCommandFormTest : public ::testing::Test {
 protected:
  TCommandFormTest() : form(link, activityClock) {
    form.Timer1->stop();  // ticks are driven by hand
  }
  TVirtualClock activityClock;
  THandOff handOff;
  TScriptedPort port;
  THandOffManualLink link{handOff, port};
  TCommandForm form;
};

TEST_F(TCommandFormTest, LayoutAndCommandList) {
  EXPECT_EQ(form.windowTitle(), "Kavrel Manual Command Entry");
  EXPECT_EQ(form.Label1->text(), "Wait until the yellow LED indicates a stop of the normal communication thread");
  EXPECT_EQ(form.GroupBox1->title(), "Commands && Answers");
  EXPECT_EQ(form.SendButton->text(), "&Send");
  EXPECT_EQ(form.Label2->text(), "Note: Not all units will understand all commands and give a response ");
  EXPECT_EQ(form.LED->geometry(), QRect(389, 5, 20, 20));
  EXPECT_EQ(form.LED->LEDColor(), QColor(Qt::yellow));
  EXPECT_EQ(form.LED->LEDOffColor(), QColor(Qt::black));
  EXPECT_FALSE(form.LED->DrawEllipse());
  EXPECT_EQ(form.Console->Cols(), 1000);
  EXPECT_EQ(form.Console->Rows(), 1000);
  EXPECT_EQ(form.Timer1->interval(), 100);

  ASSERT_EQ(form.ComboBox->count(), 114);
  EXPECT_TRUE(form.ComboBox->isEditable());
  EXPECT_EQ(form.ComboBox->maxVisibleItems(), 30);
  EXPECT_EQ(form.ComboBox->currentText(), "*IDN?");
  const std::pair<int, const char*> spots[] = {
      {0, "*CLS"},
      {17, ":PTIME:TZONE (-12..+12);"},
      {37, ":GPS:INIT:POS (N,deg,min,sec,W,deg,min,sec,elev);"},
      {95, ":SNC:HOLD:DUR:THR:EXC?"},
      {112, ":SYST:COMM:SER:ECHO OFF"},
      {113, ""},
  };
  for (const auto& [index, text] : spots) EXPECT_EQ(form.ComboBox->itemText(index), text) << index;
  // Every command of the list is there once.
  for (int i = 0; i < 113; ++i) EXPECT_EQ(form.ComboBox->findText(form.ComboBox->itemText(i)), i);
}

TEST_F(TCommandFormTest, SendWritesTheFieldWithOneCarriageReturn) {
  form.ComboBox->setCurrentText(":GPS:INIT:DATE (2016,5,4);");
  form.SendButtonClick();
  form.ComboBox->setCurrentIndex(113);  // the empty entry
  form.SendButtonClick();
  EXPECT_EQ(port.Sent(), (std::vector<std::string>{":GPS:INIT:DATE (2016,5,4);\r", "\r"}));
  // The window does not echo the command itself.
  EXPECT_TRUE(form.Console->Text().trimmed().isEmpty());
}

TEST_F(TCommandFormTest, SendOnAClosedPortChangesNothing) {
  T_AdvCom32 closedPort;
  THandOffManualLink closedLink(handOff, closedPort);
  TCommandForm other(closedLink, activityClock);
  other.SendButtonClick();
  EXPECT_TRUE(other.Console->Text().trimmed().isEmpty());
}

TEST_F(TCommandFormTest, ClosesAfter180SecondsWithoutActivity) {
  form.show();
  EXPECT_TRUE(handOff.ManualMode.load());
  activityClock.AdvanceMs(170'000);
  form.ComboBox->setEditText(":SYST:ERR");  // typing restarts the 180 s
  activityClock.AdvanceMs(179'000);
  form.Timer1Timer();
  EXPECT_TRUE(form.isVisible());
  form.SendButtonClick();
  activityClock.AdvanceMs(180'000);
  form.Timer1Timer();
  EXPECT_TRUE(form.isVisible()) << "exactly 180 s is not more than 180 s";
  activityClock.AdvanceMs(1'000);
  form.Timer1Timer();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(handOff.ManualMode.load());

  // Still ticking while hidden: a stale ManualMode is cleared again.
  handOff.ManualMode.store(true);
  form.Timer1Timer();
  EXPECT_FALSE(handOff.ManualMode.load());
  // Showing again is fresh activity.
  form.show();
  form.Timer1Timer();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(handOff.ManualMode.load());
  form.close();
  EXPECT_FALSE(handOff.ManualMode.load());
}

TEST_F(TCommandFormTest, ConsoleFollowsTheGroupBoxDownToTheMinimumSize) {
  form.show();
  for (const QSize client : {QSize(443, 317), QSize(438, 206), QSize(900, 700)}) {
    form.resize(client);
    QApplication::processEvents();
    const QRect group = form.GroupBox1->geometry();
    EXPECT_EQ(form.Console->width(), form.GroupBox1->width() - 16);
    EXPECT_EQ(form.Console->height(), form.GroupBox1->height() - 65);
    EXPECT_TRUE(QRect(QPoint(0, 0), group.size()).contains(form.Console->geometry())) << client.width();
    EXPECT_TRUE(form.rect().contains(group));
    EXPECT_TRUE(form.rect().contains(form.Label2->geometry()));
    EXPECT_LE(form.ComboBox->geometry().right(), form.SendButton->geometry().left());
    EXPECT_LE(form.SendButton->geometry().right(), group.width());
  }
  form.resize(300, 100);
  EXPECT_GE(form.width(), 438);
  EXPECT_GE(form.height(), 206);
}

// The hand-over against a running polling thread: the receiver holds the first command of a cycle
// until the test lets it go, so the window is opened while the cycle is surely running.
TEST(CommandFormHandOver, LampWaitsForTheCycleThenOutputReachesTheConsole) {
  TVirtualClock pollClock;  // 2016-05-01 12:00:00, free running as the thread sleeps
  TVirtualClock activityClock;
  THandOff handOff(pollClock);
  TScriptedPort port;

  std::mutex mutex;
  std::condition_variable cv;
  bool holding = false, released = false, armed = true;
  port.SetResponder([&](const std::string& command) {
    if (handOff.CycleBusy.load()) {
      std::unique_lock lock(mutex);
      if (armed) {
        armed = false;
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      }
    }
    if (command == ":SYST:ERR?") return TScriptedPort::Reply(command, "+0,\"No error\"");
    return TScriptedPort::Reply(command, "+0");
  });

  THandOffManualLink link(handOff, port);
  TCommandForm form(link, activityClock);
  form.Timer1->stop();
  TComThread thread(port, handOff, pollClock);
  handOff.TraceHasReader.store(true);
  thread.Start();

  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }))
        << port.Commands().size() << " " << base::FormatStamp(pollClock.NowUtc());
  }
  ASSERT_TRUE(handOff.CycleBusy.load());
  form.show();
  form.Timer1Timer();
  EXPECT_FALSE(form.LED->LEDOn());
  EXPECT_FALSE(form.SendButton->isEnabled());

  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitFor([&] { return !handOff.CycleBusy.load(); }));
  form.Timer1Timer();
  EXPECT_TRUE(form.LED->LEDOn());
  EXPECT_TRUE(form.SendButton->isEnabled());

  // No cycle starts while the window is open, however many slots pass.
  const std::size_t sentBefore = port.Sent().size();
  const base::TDateTime start = pollClock.NowUtc();
  ASSERT_TRUE(WaitFor([&] { return (pollClock.NowUtc() - start) * base::kSecondsPerDay > 60; }));
  EXPECT_EQ(port.Sent().size(), sentBefore);
  EXPECT_FALSE(handOff.CycleBusy.load());

  // A command goes out from this thread; the receiver's echo, answer and prompt come back through
  // the queue in order and appear as the receiver formatted them.
  form.ComboBox->setCurrentText(":SYST:ERR?");
  form.SendButtonClick();
  ASSERT_TRUE(WaitFor([&] {
    DrainInto(handOff, form);
    return form.Console->Text().contains("scpi >");
  }));
  EXPECT_EQ(form.Console->Text().trimmed(), ":SYST:ERR?\n+0,\"No error\"\nscpi >");

  // Closing hands the port back: cycles resume.
  form.close();
  EXPECT_FALSE(handOff.ManualMode.load());
  ASSERT_TRUE(WaitFor([&] { return port.Sent().size() > sentBefore + 1; }));
  EXPECT_TRUE(thread.Stop(5000));
}

}  // namespace
}  // namespace kavrel::link
