// What the user is told about the link: each failure of the port and of the exchanges reaches the
// health state with the text and details the status bar shows.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/AdvCom32.h"
#include "link/LinkFixture.h"
#include "link/LinkHealth.h"

namespace kavrel::link {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A port whose open fails with a chosen errno: root (as in CI) is never refused a device, so the
// permission case is produced at the open call itself.
class TRefusingPort : public T_AdvCom32 {
 public:
  explicit TRefusingPort(int error) : m_error(error) {}

 protected:
  int OpenDevice(const std::string&, int) override {
    errno = m_error;
    return -1;
  }

 private:
  int m_error;
};

TEST(LinkHealth, OpenFailuresNameThePathAndTheReason) {
  struct TCase {
    int error;
    std::string text;
    std::string reason;
  };
  const TCase cases[] = {
      {EACCES, "Port permission denied: /dev/ttyUSB7", "permission denied: add the user to the dialout group"},
      {ENOENT, "Port absent: /dev/ttyUSB7", "no such device"},
      {EBUSY, "Port open failed: /dev/ttyUSB7", "device busy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TLinkHealth health;
    TRefusingPort port(c.error);
    port.SetHealth(&health);
    port.SetDevice("/dev/ttyUSB7");
    EXPECT_FALSE(port.OpenPort());
    const THealthView view = health.View();
    EXPECT_EQ(view.lamp, TLamp::Red);
    EXPECT_EQ(view.text, c.text);
    EXPECT_TRUE(Contains(view.details, "/dev/ttyUSB7: " + c.reason)) << view.details;
    EXPECT_TRUE(Contains(port.LastOpenError(), c.reason));
    EXPECT_TRUE(port.DeviceLost());  // to be tried again
  }
}

TEST(LinkHealth, AnAbsentDeviceOnDiskAndItsReplug) {
  TLinkHealth health;
  T_AdvCom32 port;
  port.SetHealth(&health);
  port.SetDevice("/nonexistent/kavrel-tty");
  EXPECT_FALSE(port.OpenPort());
  EXPECT_EQ(health.View().text, "Port absent: /nonexistent/kavrel-tty");
  const auto revision = health.Revision();
  // A retry that fails the same way changes nothing.
  EXPECT_FALSE(port.ReopenLost());
  EXPECT_EQ(health.Revision(), revision);

  // The device appears: the next retry opens it.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string path = ::ptsname(master);
  port.SetDevice(path);
  EXPECT_TRUE(port.ReopenLost());
  EXPECT_EQ(health.View().lamp, TLamp::Green);
  EXPECT_EQ(health.View().text, "Port open");

  // It vanishes: the next read notices.
  ::close(master);
  std::string text;
  for (int i = 0; i < 50 && !port.DeviceLost(); ++i) {
    port.ReceiveText(text);
    ::usleep(10000);
  }
  ASSERT_TRUE(port.DeviceLost());
  EXPECT_EQ(health.View().lamp, TLamp::Red);
  EXPECT_EQ(health.View().text, "Port lost: " + path);

  // Closed by the user: grey, no alarm.
  port.ClosePort();
  EXPECT_EQ(health.View().lamp, TLamp::Grey);
  EXPECT_EQ(health.View().text, "Port closed");
}

TEST(LinkHealth, WriteFailuresOverrideAHealthyLinkUntilTheFileIsWrittenAgain) {
  base::TDateTime now = 0;
  base::TryEncodeDateTime({2016, 5, 4, 13, 5, 0, 0}, now);
  TLinkHealth health;
  health.PortOpened("/dev/ttyS0");
  health.Exchange(TExchangeResult::Answer, "*IDN?");
  EXPECT_EQ(health.View().text, "Receiving");
  health.WriteFailed(TWriteTarget::DataFile, "/data/2016CW18.txt", "disk full");
  EXPECT_EQ(health.View().lamp, TLamp::Red);
  EXPECT_EQ(health.View().text, "Data file not written");
  EXPECT_TRUE(Contains(health.View().details, "Data file not written: /data/2016CW18.txt: disk full"));
  health.WriteSucceeded(TWriteTarget::DataFile);
  EXPECT_EQ(health.View().text, "Receiving");
}

struct TExchangeHealth : test::TLinkFixture {};

TEST_F(TExchangeHealth, TimeOutsCountUntilAnAnswerAndRefusalsAreCounted) {
  handOff.Health.PortOpened("/dev/ttyS0");
  // Silence: a time-out, not an answer.
  test::RunQuery(thread, TQuantity::Efc);
  EXPECT_EQ(handOff.Health.ConsecutiveTimeouts(), 1);
  EXPECT_EQ(handOff.Health.View().lamp, TLamp::Yellow);
  EXPECT_EQ(handOff.Health.View().text, "No answer (1)");
  EXPECT_EQ(handOff.Health.LastAnswer(), 0.0);

  port.Answer(":PTIM:TINT?", test::TScriptedPort::Reply(":PTIM:TINT?", "+1.234E-009", "P> "));
  test::RunQuery(thread, TQuantity::PpsTi);
  EXPECT_EQ(handOff.Health.ConsecutiveTimeouts(), 0);
  EXPECT_GT(handOff.Health.LastAnswer(), 0.0);
  EXPECT_EQ(handOff.Health.View().text, "Receiving");

  port.Answer(":DIAG:ROSC:EFC:ABS?", test::TScriptedPort::Reply(":DIAG:ROSC:EFC:ABS?", "", "E-113> "));
  test::RunQuery(thread, TQuantity::Efc);
  EXPECT_EQ(handOff.Health.RefusedCommands(), 1);
  EXPECT_EQ(handOff.Health.View().text, "Receiving, 1 refused");
  EXPECT_TRUE(Contains(handOff.Health.View().details, "Refused commands: 1 (last: :DIAG:ROSC:EFC:ABS?)"));
}

// The total goes on where the run of time-outs is reset: by an answer, a reopened or a closed port.
TEST(LinkHealth, TotalTimeOutsOutliveTheRunThatAnAnswerEnds) {
  TLinkHealth health;
  health.PortOpened("/dev/ttyS0");
  health.Exchange(TExchangeResult::Timeout, ":PTIM:TINT?");
  health.Exchange(TExchangeResult::Timeout, ":DIAG:ROSC:EFC:ABS?");
  EXPECT_EQ(health.ConsecutiveTimeouts(), 2);
  health.Exchange(TExchangeResult::Answer, "*IDN?");
  health.Exchange(TExchangeResult::PortLost, ":PTIM:TINT?");  // nothing asked: no time-out
  health.Exchange(TExchangeResult::Terminated, ":PTIM:TINT?");
  EXPECT_EQ(health.ConsecutiveTimeouts(), 0);
  EXPECT_EQ(health.TotalTimeouts(), 2u);
  health.Exchange(TExchangeResult::Timeout, ":PTIM:TINT?");
  health.PortOpened("/dev/ttyS0");
  health.Exchange(TExchangeResult::Timeout, ":PTIM:TINT?");
  health.PortClosed("/dev/ttyS0");
  EXPECT_EQ(health.ConsecutiveTimeouts(), 0);
  EXPECT_EQ(health.TotalTimeouts(), 4u);
}

TEST_F(TExchangeHealth, ALostPortEndsTheExchangeAtOnceWithoutATimeOut) {
  port.SetDisconnected(true);
  port.SetReopenWorks(false);
  const double before = ElapsedMs();
  test::RunQuery(thread, TQuantity::Efc);
  EXPECT_LT(ElapsedMs() - before, 1000.0);
  EXPECT_EQ(handOff.Health.ConsecutiveTimeouts(), 0);
}

}  // namespace
}  // namespace kavrel::link
