// The line a session talks over: the device setting picks the serial port (here a pseudo-terminal)
// or the network line (a listener on the loopback address), a change of kind hands the open state
// over, and the polling thread's calls meet a swap safely.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link/LinePort.h"

namespace kavrel::link {
namespace {

// Bytes arriving on fd within waitMs (real time).
std::string ReadFrom(int fd, std::size_t count, int waitMs = 2000) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (out.size() < count && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  return out;
}

std::string ReceiveFrom(TLinePort& port, std::size_t count) {
  std::string all, chunk;
  for (int i = 0; i < 200 && all.size() < count; ++i) {
    port.ReceiveText(chunk);
    all += chunk;
    if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return all;
}

struct TPty {
  int master = -1;
  std::string path;
  TPty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) path = ::ptsname(master);
  }
  ~TPty() {
    if (master >= 0) ::close(master);
  }
};

struct TListener {
  int fd = -1;
  int port = 0;
  TListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return;
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~TListener() {
    if (fd >= 0) ::close(fd);
  }
  std::string Device() const { return "tcp://127.0.0.1:" + std::to_string(port); }
  // The next connection, or -1 when none came within waitMs.
  int Accept(int waitMs = 2000) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// A pseudo-terminal and a network server, with the settings that reach each.
struct TLinePortTest : ::testing::Test {
  TPty pty;
  TListener server;
  TLinePort port;
  TLineSettings serial;
  TLineSettings network;
  void SetUp() override {
    ASSERT_FALSE(pty.path.empty());
    ASSERT_NE(server.port, 0);
    serial.device = pty.path;
    serial.baud = 19200;
    network = serial;
    network.device = server.Device();
  }
};

TEST_F(TLinePortTest, TheDeviceSettingPicksTheLineAndAChangeOfKindKeepsItOpen) {
  TLinkHealth health;
  port.SetHealth(&health);
  EXPECT_FALSE(port.SetLineSettings(serial));  // closed: taken, nothing opened
  ASSERT_TRUE(port.OpenPort());
  EXPECT_EQ(port.DevicePath(), pty.path);
  ASSERT_TRUE(port.SendText("*IDN?\r"));
  EXPECT_EQ(ReadFrom(pty.master, 6), "*IDN?\r");

  // To the network: the serial port lets go, the network line connects in its place.
  EXPECT_TRUE(port.SetLineSettings(network));
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(port.Opened());
  EXPECT_FALSE(port.DeviceLost());
  EXPECT_EQ(port.DevicePath(), server.Device());
  EXPECT_EQ(port.LineSettings(), network);  // the serial settings are kept beside the device
  ASSERT_TRUE(port.SendText(":PTIM:TINT?\r"));
  EXPECT_EQ(ReadFrom(peer, 12), ":PTIM:TINT?\r");
  ASSERT_EQ(::write(peer, "+1.0E-09\r\n", 10), 10);
  EXPECT_EQ(ReceiveFrom(port, 10), "+1.0E-09\r\n");
  [[maybe_unused]] const ssize_t stray = ::write(pty.master, "stray", 5);  // no longer read
  EXPECT_EQ(ReceiveFrom(port, 1), "");
  EXPECT_NE(health.View().details.find(server.Device()), std::string::npos) << health.View().details;

  // A change of the speed alone leaves the network connection as it is.
  TLineSettings faster = network;
  faster.baud = 57600;
  EXPECT_FALSE(port.SetLineSettings(faster));
  EXPECT_EQ(server.Accept(100), -1);
  EXPECT_TRUE(port.Opened());

  // Back to the serial device: the connection ends, the pseudo-terminal is opened at the new speed.
  EXPECT_TRUE(port.SetLineSettings(serial));
  EXPECT_EQ(ReadFrom(peer, 1), "");  // end of file: the line closed its side
  ::close(peer);
  EXPECT_TRUE(port.Opened());
  EXPECT_EQ(port.DevicePath(), pty.path);
  ASSERT_TRUE(port.SendText("*CLS\r"));
  EXPECT_NE(ReadFrom(pty.master, 64, 500).find("*CLS\r"), std::string::npos);
}

TEST_F(TLinePortTest, AClosedLineStaysClosedAcrossAChangeOfKindAndALostOneStaysWanted) {
  TLineSettings line = network;
  EXPECT_FALSE(port.SetLineSettings(line));
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(server.Accept(100), -1);

  // Wanted but not there (a serial device that is absent): the other kind is tried at once.
  line.device = "/nonexistent/kavrel-adapter";
  port.SetLineSettings(line);
  EXPECT_FALSE(port.OpenPort());
  EXPECT_TRUE(port.DeviceLost());
  line.device = server.Device();
  EXPECT_TRUE(port.SetLineSettings(line));
  const int peer = server.Accept();
  EXPECT_GE(peer, 0);
  EXPECT_TRUE(port.Opened());
  if (peer >= 0) ::close(peer);
}

// The polling thread sends, reads and reopens while the owner's thread changes the kind of line
// back and forth: every call reaches one line or the other whole (run under ThreadSanitizer too).
TEST_F(TLinePortTest, ThePollingThreadsCallsMeetAChangeOfKindSafely) {
  port.SetLineSettings(serial);
  ASSERT_TRUE(port.OpenPort());

  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::thread polling([&] {
    std::string text;
    while (!stop.load()) {
      port.SendText(":SYST:ERR?\r");
      port.ReceiveText(text);
      if (port.DeviceLost()) port.ReopenLost();
      calls.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread accepting([&] {
    while (!stop.load()) {
      const int peer = server.Accept(20);
      if (peer >= 0) ::close(peer);
    }
  });
  for (int round = 0; round < 10; ++round) {
    port.SetLineSettings(round % 2 == 0 ? network : serial);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop.store(true);
  polling.join();
  accepting.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(port.DevicePath(), pty.path);
  EXPECT_TRUE(port.Opened());
  EXPECT_TRUE(port.SendText("*IDN?\r"));
}

}  // namespace
}  // namespace kavrel::link
