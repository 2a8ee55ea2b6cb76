// The line reaching a receiver over a raw TCP serial server: kavrel-sim --tcp on the loopback
// address, the session's line (picked from the device text) and the polling thread, in real time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "e2e/SimProcess.h"
#include "link/ComThread.h"
#include "link/HandOff.h"
#include "link/LinePort.h"
#include "link/TcpLine.h"
#include "sim/Families.h"

namespace kavrel {
namespace {

std::string Unblank(std::string text) {
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

double SecondsToNextSlot() {
  const double t = base::UtcNow();
  const double secondOfDay = (t - std::floor(t)) * base::kSecondsPerDay;
  return 10.0 - std::fmod(secondOfDay, 10.0);
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Port, hand-off and polling thread on a TCP simulator.
struct TTcpStation {
  explicit TTcpStation(std::vector<std::string> options) : sim(std::move(options)) {}
  test::TTcpSimProcess sim;
  link::TLinePort port;
  link::THandOff handOff;
  std::unique_ptr<link::TComThread> thread;

  bool Start() {
    if (sim.WaitForPort() == 0) return false;
    return test::StartPolling(sim.Device(), port, handOff, thread);
  }
  bool WaitForCycle(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!handOff.StatusReady.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return handOff.StatusReady.load();
  }
  std::string Trace() {
    std::string all;
    for (const auto& item : handOff.TraceSnapshot()) all += item;
    return all;
  }
};

TEST(TcpLineEndToEnd, SamplesArriveOverTcp) {
  TTcpStation s({"--family", "z3816", "--fast"});
  ASSERT_TRUE(s.Start()) << s.sim.Log();
  const bool done = s.WaitForCycle(40);
  EXPECT_TRUE(s.thread->Stop(3000));
  ASSERT_TRUE(done) << s.Trace() << "\n--- simulator:\n" << s.sim.Log();
  EXPECT_EQ(Unblank(s.handOff.Identity.Text()), sim::IdentityOf(sim::TFamily::Z3816));
  EXPECT_TRUE(std::regex_match(Unblank(s.handOff.PpsTi.Text()), std::regex("[+-]\\d\\.\\d{3}E[+-]\\d{3}")))
      << s.handOff.PpsTi.Text();
  EXPECT_TRUE(std::regex_match(Unblank(s.handOff.Efc.Text()), std::regex("[+-]\\d+"))) << s.handOff.Efc.Text();
  EXPECT_EQ(Unblank(s.handOff.ReceiverState.Text()), "LOCK");
  std::vector<std::string> lines;
  base::TDateTime slot = 0;
  ASSERT_TRUE(s.handOff.TakeStatus(lines, slot));
  EXPECT_GT(lines.size(), 20u);
}

// The server drops the connection after the start-up commands and listens again 1.5 s later: the
// port sees the line gone, reconnects at the start of a later exchange and the cycle completes.
TEST(TcpLineEndToEnd, ReconnectsAfterTheConnectionDrops) {
  const double toSlot = SecondsToNextSlot();
  if (toSlot < 5) std::this_thread::sleep_for(std::chrono::duration<double>(toSlot + 1.2));
  if (toSlot > 8.8) std::this_thread::sleep_for(std::chrono::duration<double>(toSlot - 8.8));
  TTcpStation s({"--family", "z3816", "--verbose", "--disconnect-at", "1", "--reappear-after", "1.5"});
  ASSERT_TRUE(s.Start()) << s.sim.Log();
  const bool done = s.WaitForCycle(60);
  EXPECT_TRUE(s.thread->Stop(3000));
  const std::string log = s.sim.Log();
  ASSERT_TRUE(done) << s.Trace() << "\n--- simulator:\n" << log;
  const auto gone = log.find("link gone");
  const auto back = log.find("link back");
  ASSERT_NE(gone, std::string::npos) << log;
  ASSERT_NE(back, std::string::npos) << log;
  EXPECT_LT(log.find("<- *IDN?"), gone) << log;
  EXPECT_NE(log.find("<- :SYST:STAT?", back), std::string::npos) << log;
  EXPECT_EQ(Unblank(s.handOff.ReceiverState.Text()), "LOCK");
  EXPECT_TRUE(s.port.Opened());
  EXPECT_FALSE(s.port.DeviceLost());
}

// A listener on the loopback address that never accepts, with its queue full: further connection
// attempts get no answer at all, as from a dead host.
struct TSilentHost {
  int listener = -1;
  std::vector<int> queued;
  int port = 0;
  TSilentHost() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0) return;
    socklen_t n = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Fill the queue: connect until a connection is no longer completed by the kernel.
    for (int i = 0; i < 16; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      queued.push_back(c);
      if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 300) == 0) return;  // this one hangs: the queue is full
    }
    port = 0;
  }
  ~TSilentHost() {
    for (int c : queued) ::close(c);
    if (listener >= 0) ::close(listener);
  }
};

TEST(TcpLine, AHostThatNeverAnswersCostsAtMostTheConnectTime) {
  TSilentHost host;
  ASSERT_NE(host.port, 0) << "could not fill the listen queue";
  link::TLinePort port;
  port.SetDevice("tcp://127.0.0.1:" + std::to_string(host.port));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.OpenPort());
  const double ms = MsSince(start);
  // It did wait for an answer, and gave up at its own bound (generous margin for a loaded machine).
  EXPECT_GE(ms, link::kTcpConnectMs - 50);
  EXPECT_LT(ms, link::kTcpConnectMs + 2000);
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(port.InCount(), 0);
  EXPECT_FALSE(port.SendText("*IDN?\r"));
  std::printf("connect to a silent host gave up after %.0f ms\n", ms);
}

// The connection drops, and the host no longer answers: the polling thread's cycles keep their
// pace (each reconnect attempt costs the bounded connect time, once per cycle) and it stops on time.
TEST(TcpLine, ALostConnectionToASilentHostKeepsTheCycleBounded) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t n = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  link::TLinePort port;
  port.SetDevice("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  ASSERT_TRUE(port.OpenPort());
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ::close(accepted);  // the server drops the line
  ::close(listener);  // ... and is gone: nothing listens on the port any more
  std::string text;
  for (int i = 0; i < 50 && !port.DeviceLost(); ++i) {
    port.ReceiveText(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(port.DeviceLost());
  EXPECT_FALSE(port.Opened());

  TSilentHost silent;  // another port, silent from now on
  ASSERT_NE(silent.port, 0);
  port.SetDevice("tcp://127.0.0.1:" + std::to_string(silent.port));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.ReopenLost());
  const double ms = MsSince(start);
  EXPECT_LT(ms, link::kTcpConnectMs + 2000);
  EXPECT_TRUE(port.DeviceLost());  // still lost: the next cycle tries again

  link::THandOff handOff;
  link::TComThread thread(port, handOff);
  thread.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto stopAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(thread.Stop(3000));
  std::printf("reconnect to a silent host: %.0f ms; thread stopped in %.0f ms\n", ms, MsSince(stopAt));
}

TEST(TcpLine, DeviceTexts) {
  struct TCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"tcp://127.0.0.1:2000", true, "127.0.0.1", 2000},
      {"tcp://ser2net.lab:7001", true, "ser2net.lab", 7001},
      {"tcp://[::1]:4001", true, "::1", 4001},
      {"tcp://127.0.0.1", false, "", 0},
      {"tcp://:2000", false, "", 0},
      {"tcp://host:0", false, "", 0},
      {"tcp://host:65536", false, "", 0},
      {"tcp://host:20a0", false, "", 0},
      {"tcp://::1:4001", false, "", 0},
      {"tcp://[::1]4001", false, "", 0},
      {"/dev/ttyUSB0", false, "", 0},
      {"TCP://host:1", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(link::ParseTcpDevice(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  link::TLinePort port;
  port.SetDevice("tcp://127.0.0.1");  // no port: fails like an absent device, no dialog, no throw
  EXPECT_FALSE(port.OpenPort());
}

}  // namespace
}  // namespace kavrel
