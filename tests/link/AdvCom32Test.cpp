// T_AdvCom32 on real pseudo-terminals: open, line settings, send, both read modes, reopen on a
// changed setting, closed-port behaviour, errors reported through the handler, and a device that
// disappears and comes back under the same path.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "link/AdvCom32.h"
#include "support/VirtualClock.h"

namespace kavrel::link {
namespace {

namespace fs = std::filesystem;

// The controlling side of a pseudo-terminal; the port opens the other side by its path.
class TPty {
 public:
  TPty() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(m_master, 0);
    EXPECT_EQ(::grantpt(m_master), 0);
    EXPECT_EQ(::unlockpt(m_master), 0);
    m_path = ::ptsname(m_master);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
  }
  ~TPty() { Close(); }
  void Close() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }
  const std::string& Path() const { return m_path; }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  // Reads until count bytes came or the wait ran out (real time: the pty hands bytes over
  // asynchronously).
  std::string Read(std::size_t count, int waitMs = 2000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{m_master, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      }
    }
    return out;
  }
  termios Settings() const {
    termios t{};
    ::tcgetattr(m_master, &t);
    return t;
  }
  // Changes the line from outside, so that a reopen (which applies our settings again) shows.
  void SetEchoFlag() {
    termios t = Settings();
    t.c_lflag |= ECHO;
    ::tcsetattr(m_master, TCSANOW, &t);
  }
  bool EchoFlag() const { return Settings().c_lflag & ECHO; }

 private:
  int m_master = -1;
  std::string m_path;
};

// Waits (real time) until the port sees at least n bytes waiting.
void WaitForInput(T_AdvCom32& port, int n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (port.InCount() < n && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(AdvCom32, DefaultsAndDevicePath) {
  T_AdvCom32 port;
  EXPECT_EQ(port.Port(), 1);
  EXPECT_EQ(port.Baud(), 9600);
  EXPECT_EQ(port.Parity(), 'N');
  EXPECT_EQ(port.Databits(), 8);
  EXPECT_EQ(port.Stopbits(), 1);
  EXPECT_FALSE(port.Dtr());
  EXPECT_FALSE(port.Rts());
  EXPECT_FALSE(port.Break());
  EXPECT_FALSE(port.HwInFlow());
  EXPECT_FALSE(port.HwOutFlow());
  EXPECT_EQ(port.EndOfResponse(), "");
  EXPECT_EQ(port.ResponseTime(), 1000);
  EXPECT_FALSE(port.ShowErrors());
  EXPECT_FALSE(port.TimedOut());
  EXPECT_FALSE(port.InUse());
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(port.DevicePath(), "/dev/ttyS0");
  port.SetPort(4);
  EXPECT_EQ(port.DevicePath(), "/dev/ttyS3");
  port.SetDevice("/dev/ttyUSB0");
  EXPECT_EQ(port.DevicePath(), "/dev/ttyUSB0");
}

TEST(AdvCom32, ClosedPortIsQuiet) {
  T_AdvCom32 port;
  port.SetDevice("/nonexistent/tty");
  EXPECT_FALSE(port.OpenPort());
  EXPECT_FALSE(port.Opened());
  EXPECT_FALSE(port.SendText("*IDN?\r"));
  std::string text = "stale";
  port.ReceiveText(text);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(port.InUse());
  port.SetEndOfResponse(">");
  port.ReceiveText(text);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(port.InUse());
  EXPECT_EQ(port.InCount(), 0);
  EXPECT_EQ(port.OutCount(), 0);
  // A changed setting leaves a closed port closed.
  port.SetBaud(19200);
  EXPECT_FALSE(port.Opened());
  // Still wanted: it failed to open, it was not closed.
  EXPECT_TRUE(port.DeviceLost());
}

TEST(AdvCom32, APortThatDidNotOpenStaysWantedUntilClosed) {
  T_AdvCom32 port;
  port.SetDevice("/nonexistent/tty");
  EXPECT_FALSE(port.OpenPort());
  // Wanted: the polling thread tries it again once per cycle.
  EXPECT_TRUE(port.DeviceLost());
  EXPECT_FALSE(port.ReopenLost());
  EXPECT_TRUE(port.DeviceLost());
  // Closed on purpose: no more tries.
  port.ClosePort();
  EXPECT_FALSE(port.DeviceLost());
  EXPECT_FALSE(port.ReopenLost());
}

TEST(AdvCom32, OpenFailureIsReportedOnlyWithShowErrors) {
  T_AdvCom32 port;
  port.SetDevice("/nonexistent/tty");
  port.SetPort(3);
  int calls = 0;
  std::string message;
  port.SetOnError([&](TPortError error, const std::string& text) {
    EXPECT_EQ(error, TPortError::OpenFailed);
    message = text;
    return ++calls < 2 ? TErrorChoice::Retry : TErrorChoice::Abort;
  });
  EXPECT_FALSE(port.OpenPort());
  EXPECT_EQ(calls, 0);
  port.SetShowErrors(true);
  EXPECT_FALSE(port.OpenPort());
  EXPECT_EQ(calls, 2);
  // The system's reason and the device path follow the familiar head.
  EXPECT_EQ(message, "Error opening COM3: /nonexistent/tty: no such device: is the adapter plugged in?");
}

TEST(AdvCom32, LineSettingsMapping) {
  struct TCase {
    int baud;
    char parity;
    int databits;
    int stopbits;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityFlags;
    bool twoStops;
  };
  const TCase cases[] = {
      {9600, 'N', 8, 1, B9600, CS8, 0, false},
      {19200, 'E', 7, 2, B19200, CS7, PARENB, true},
      {57600, 'O', 8, 1, B57600, CS8, PARENB | PARODD, false},
      {4800, 'X', 8, 3, B4800, CS8, 0, false},
      {115200, 'N', 5, 0, B115200, CS5, 0, false},
      {300, 'N', 9, 1, B300, CS8, 0, false},
      {14400, 'N', 6, 2, B2400, CS6, 0, true},  // no such rate here: the speed stays
  };
  for (const auto& c : cases) {
    termios t{};
    t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    ::cfsetispeed(&t, B2400);
    ::cfsetospeed(&t, B2400);
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_iflag = IXON | IXOFF | ICRNL | INPCK;
    t.c_oflag = OPOST;
    SetLineSettings(t, c.baud, c.parity, c.databits, c.stopbits);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parityFlags) << c.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.baud;
    EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & (CLOCAL | CREAD), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  }
}

TEST(AdvCom32, OpensWithItsLineSettings) {
  // A pseudo-terminal keeps speed, stop bits and raw mode (it forces 8 bits and no parity).
  TPty pty;
  T_AdvCom32 port;
  port.SetDevice(pty.Path());
  port.SetBaud(57600);
  port.SetParity('e');
  port.SetStopbits(2);
  EXPECT_EQ(port.Parity(), 'E');
  port.SetParity('x');
  EXPECT_EQ(port.Parity(), 'X');
  pty.SetEchoFlag();
  ASSERT_TRUE(port.OpenPort()) << pty.Path();
  const termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), B57600);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "binary mode";
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
}

TEST(AdvCom32, SettersReopenOnlyOnAChangedValue) {
  TPty pty;
  T_AdvCom32 port;
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  pty.SetEchoFlag();
  port.SetBaud(9600);
  port.SetParity('n');
  port.SetDatabits(8);
  port.SetStopbits(1);
  port.SetPort(1);
  port.SetDevice(pty.Path());
  EXPECT_TRUE(pty.EchoFlag()) << "same values must not reopen";
  port.SetBaud(19200);
  EXPECT_FALSE(pty.EchoFlag()) << "a new baud rate reopens";
  EXPECT_TRUE(port.Opened());
  const termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  pty.SetEchoFlag();
  ASSERT_TRUE(port.OpenPort()) << "OpenPort on an open port closes and opens again";
  EXPECT_FALSE(pty.EchoFlag());
  // Modem lines and break: a pseudo-terminal refuses them, which is not an error.
  port.SetDtr(true);
  port.SetDtr(true);
  port.SetRts(true);
  port.SetBreak(true);
  port.SetBreak(false);
  EXPECT_TRUE(port.Dtr());
  EXPECT_TRUE(port.Rts());
  EXPECT_TRUE(port.Opened());
  // Hardware handshake replaces the control flags at once; the next open clears it again.
  port.SetHwInFlow(true);
  EXPECT_NE(pty.Settings().c_cflag & CRTSCTS, 0u);
  port.SetHwOutFlow(true);
  port.SetHwOutFlow(false);
  EXPECT_EQ(pty.Settings().c_cflag & CRTSCTS, 0u);
  port.SetHwOutFlow(true);
  ASSERT_TRUE(port.OpenPort());
  EXPECT_EQ(pty.Settings().c_cflag & CRTSCTS, 0u);
}

TEST(AdvCom32, SendsBytesUnchanged) {
  TPty pty;
  T_AdvCom32 port;
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  EXPECT_TRUE(port.SendText(""));
  const std::string bytes = std::string(":PTIM:TINT?\r\n", 13) + std::string("\0\xff\x80", 3);
  EXPECT_TRUE(port.SendText(bytes));
  EXPECT_EQ(pty.Read(bytes.size()), bytes);
}

TEST(AdvCom32, ImmediateModeReturnsWhatIsWaiting) {
  TPty pty;
  T_AdvCom32 port;
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  std::string text = "x";
  port.ReceiveText(text);
  EXPECT_EQ(text, "");
  const std::string answer = std::string("+1.234E-009\r\n\0\xff", 15) + "scpi > ";
  pty.Write(answer);
  WaitForInput(port, static_cast<int>(answer.size()));
  EXPECT_EQ(port.InCount(), static_cast<int>(answer.size()));
  port.ReceiveText(text);
  EXPECT_EQ(text, answer);
  EXPECT_EQ(port.InCount(), 0);
  EXPECT_FALSE(port.InUse());
}

TEST(AdvCom32, TerminatorModeKeepsWhatFollowsTheTerminator) {
  TPty pty;
  test::TVirtualClock clock;
  T_AdvCom32 port(clock);
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  port.SetEndOfResponse("OK");
  pty.Write("1OK2");
  WaitForInput(port, 4);
  std::string text;
  port.ReceiveText(text);
  EXPECT_EQ(text, "1OK2");
  EXPECT_FALSE(port.TimedOut());
}

TEST(AdvCom32, TerminatorModeTimesOutOnTheClockOncePerWait) {
  TPty pty;
  test::TVirtualClock clock;
  T_AdvCom32 port(clock);
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  port.SetEndOfResponse(">");
  port.SetResponseTime(50);
  int timeouts = 0;
  port.SetOnTimeout([&](T_AdvCom32& sender) {
    EXPECT_EQ(&sender, &port);
    ++timeouts;
  });
  pty.Write("part");
  WaitForInput(port, 4);
  const auto start = clock.NowUtc();
  std::string text;
  port.ReceiveText(text);
  EXPECT_EQ(text, "part");
  EXPECT_TRUE(port.TimedOut());
  EXPECT_EQ(timeouts, 1);
  EXPECT_NEAR((clock.NowUtc() - start) * base::kMsPerDay, 50.0, 1.5);
  // With ShowErrors the handler's Retry waits again and keeps what was collected.
  int reports = 0;
  port.SetShowErrors(true);
  port.SetOnError([&](TPortError error, const std::string& message) {
    EXPECT_EQ(error, TPortError::Timeout);
    EXPECT_EQ(message, "Timeout waiting for response.");
    return ++reports < 2 ? TErrorChoice::Retry : TErrorChoice::Abort;
  });
  pty.Write("more");
  WaitForInput(port, 4);
  port.ReceiveText(text);
  EXPECT_EQ(text, "more");
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(timeouts, 3);
  // A wait that succeeds clears TimedOut.
  pty.Write("done>");
  WaitForInput(port, 5);
  port.ReceiveText(text);
  EXPECT_EQ(text, "done>");
  EXPECT_FALSE(port.TimedOut());
}

TEST(AdvCom32, ReentrantReceiveIsRefused) {
  TPty pty;
  test::TVirtualClock clock;
  T_AdvCom32 port(clock);
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  port.SetEndOfResponse(">");
  port.SetResponseTime(20);
  clock.SetGated(true);
  std::thread waiter([&] {
    std::string text;
    port.ReceiveText(text);
  });
  clock.WaitForSleeps(0);
  while (!port.InUse()) std::this_thread::yield();
  std::string message;
  port.SetShowErrors(true);
  port.SetOnError([&](TPortError error, const std::string& text) {
    EXPECT_EQ(error, TPortError::PortInUse);
    message = text;
    return TErrorChoice::Abort;
  });
  std::string text = "x";
  port.ReceiveText(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(message, "Port is in use -- operation aborted");
  EXPECT_TRUE(port.InUse());
  // Sending does not look at InUse, and the lock is not held across the waiter's sleeps.
  EXPECT_TRUE(port.SendText("x"));
  port.SetShowErrors(false);
  clock.SetGated(false);
  waiter.join();
  EXPECT_FALSE(port.InUse());
}

TEST(AdvCom32, VanishedDeviceIsClosedAndReopenedUnderTheSamePath) {
  const fs::path dir = fs::temp_directory_path() / ("kavrel-pty-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "ttyUSB0";
  auto first = std::make_unique<TPty>();
  fs::create_symlink(first->Path(), link);
  T_AdvCom32 port;
  port.SetDevice(link.string());
  ASSERT_TRUE(port.OpenPort());
  port.SetBaud(19200);
  port.SetDtr(true);
  EXPECT_FALSE(port.ReopenLost()) << "nothing to do while the device is there";
  // Unplugged: the controlling side goes away.
  first.reset();
  std::string text;
  for (int i = 0; i < 200 && !port.DeviceLost(); ++i) {
    port.ReceiveText(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(port.DeviceLost());
  EXPECT_FALSE(port.Opened());
  EXPECT_FALSE(port.SendText("x\r"));
  EXPECT_FALSE(port.ReopenLost()) << "the path leads nowhere yet";
  // Plugged back: a new device under the same name.
  TPty second;
  fs::remove(link);
  fs::create_symlink(second.Path(), link);
  ASSERT_TRUE(port.ReopenLost());
  EXPECT_TRUE(port.Opened());
  EXPECT_FALSE(port.DeviceLost());
  const termios t = second.Settings();
  EXPECT_EQ(cfgetospeed(&t), B19200) << "same settings after the reopen";
  EXPECT_TRUE(port.SendText("*IDN?\r"));
  EXPECT_EQ(second.Read(6), "*IDN?\r");
  second.Write("HP\r\n");
  WaitForInput(port, 4);
  port.ReceiveText(text);
  EXPECT_EQ(text, "HP\r\n");
  fs::remove_all(dir);
}

TEST(AdvCom32, WriteToAVanishedDeviceMarksItLost) {
  auto pty = std::make_unique<TPty>();
  T_AdvCom32 port;
  port.SetDevice(pty->Path());
  ASSERT_TRUE(port.OpenPort());
  pty.reset();
  EXPECT_FALSE(port.SendText("*IDN?\r"));
  EXPECT_TRUE(port.DeviceLost());
  // An explicit close by the owner ends the loss: nothing is reopened behind its back.
  port.ClosePort();
  EXPECT_FALSE(port.DeviceLost());
  EXPECT_FALSE(port.ReopenLost());
}

TEST(AdvCom32, ConcurrentReadsSendsAndReconfiguration) {
  TPty pty;
  T_AdvCom32 port;
  port.SetDevice(pty.Path());
  ASSERT_TRUE(port.OpenPort());
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::string text;
    while (!stop) {
      port.ReceiveText(text);
      port.InCount();
    }
  });
  for (int i = 0; i < 200; ++i) {
    port.SetBaud(i % 2 ? 9600 : 19200);
    port.SendText("x");
    port.SetDtr(i % 2);
    if (i % 50 == 0) port.OpenPort();
  }
  stop = true;
  reader.join();
  EXPECT_TRUE(port.Opened());
  EXPECT_FALSE(port.InUse());
}

// The line settings as one value: however many of them change, an open port is opened once more;
// when none that need it changed (DTR and RTS go straight to the line) it is not reopened at all.
class TCountingPort : public T_AdvCom32 {
 public:
  int opens = 0;

 protected:
  int OpenDevice(const std::string& path, int flags) override {
    ++opens;
    return T_AdvCom32::OpenDevice(path, flags);
  }
};

TEST(LineSettings, AnOpenPortReopensAtMostOnce) {
  TPty pty;
  TLineSettings base;
  base.device = pty.Path();
  auto changed = [&](auto change) {
    TLineSettings line = base;
    change(line);
    return line;
  };
  struct TCase {
    const char* what;
    TLineSettings line;
    bool reopen;
  };
  const TCase cases[] = {
      {"nothing", base, false},
      {"DTR and RTS only", changed([](TLineSettings& l) { l.dtr = l.rts = true; }), false},
      {"parity in lower case", changed([](TLineSettings& l) { l.parity = 'n'; }), false},
      {"speed", changed([](TLineSettings& l) { l.baud = 19200; }), true},
      {"all six that need it", changed([](TLineSettings& l) {
         l.port = 4;
         l.baud = 4800;
         l.databits = 7;
         l.stopbits = 2;
         l.parity = 'E';
         l.device = l.device + "";  // the same device: still opened once
       }),
       true},
  };
  for (const TCase& c : cases) {
    TCountingPort port;
    port.SetLineSettings(base);
    ASSERT_TRUE(port.OpenPort()) << c.what;
    port.opens = 0;
    EXPECT_EQ(port.SetLineSettings(c.line), c.reopen) << c.what;
    EXPECT_EQ(port.opens, c.reopen ? 1 : 0) << c.what;
    EXPECT_TRUE(port.Opened()) << c.what;
    TLineSettings expected = c.line;
    expected.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(expected.parity)));
    EXPECT_EQ(port.LineSettings(), expected) << c.what;
  }
  // A closed port only takes the values; the next open uses them.
  TCountingPort closed;
  EXPECT_FALSE(closed.SetLineSettings(changed([](TLineSettings& l) { l.baud = 38400; })));
  EXPECT_EQ(closed.opens, 0);
  EXPECT_FALSE(closed.Opened());
  ASSERT_TRUE(closed.OpenPort());
  const termios tio = pty.Settings();
  EXPECT_EQ(::cfgetospeed(&tio), B38400);
}

// A reopen onto a device that is not there leaves the port wanted, so the polling thread keeps
// trying it.
TEST(LineSettings, AReopenThatFailsStaysWanted) {
  TPty pty;
  T_AdvCom32 port;
  TLineSettings line;
  line.device = pty.Path();
  port.SetLineSettings(line);
  ASSERT_TRUE(port.OpenPort());
  line.device = "/nonexistent/kavrel-adapter";
  EXPECT_TRUE(port.SetLineSettings(line));
  EXPECT_FALSE(port.Opened());
  EXPECT_TRUE(port.DeviceLost());
}

}  // namespace
}  // namespace kavrel::link
