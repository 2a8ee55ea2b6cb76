// The host name of a tcp:// device is looked up by the real system resolver against a name server
// that never answers (a silent UDP socket on 127.0.0.1:53, named in a private copy of
// /etc/resolv.conf in a private mount and network namespace of a child process). While one thread
// opens the port, another must still get the port's lock at once, the open must give up within
// the lookup's bound, and closing the port must not wait for the resolver.

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "link/LinePort.h"
#include "link/TcpLine.h"

namespace kavrel::link {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct TLookupTimes {
  int setUp = 0;        // 0: ready; otherwise the step that failed (the test is then skipped)
  long lockWaitMs = 0;  // another thread's Opened() while the open looks the name up
  long openMs = 0;      // the whole OpenPort
  long closeMs = 0;     // ClosePort right after an open was started
  bool opened = false;
  char reason[200] = {};
};

long MsSince(SteadyClock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count());
}

// Waits for f at most capMs; its time, or capMs when it did not end.
template <class F>
long TimedCall(F&& f, long capMs) {
  const auto start = SteadyClock::now();
  auto done = std::async(std::launch::async, std::forward<F>(f));
  if (done.wait_for(std::chrono::milliseconds(capMs)) != std::future_status::ready) return capMs;
  return MsSince(start);
}

// In the child: a resolver whose only name server stays silent. Returns 0 or the failed step.
int SilentResolver() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return 1;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::snprintf(lo.ifr_name, sizeof lo.ifr_name, "lo");
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &lo) != 0) return 3;
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
  if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0) return 4;
  char conf[] = "/tmp/kavrel-resolv-XXXXXX";
  const int fd = ::mkstemp(conf);
  const std::string text = "nameserver 127.0.0.1\noptions timeout:20 attempts:1\n";
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 5;
  ::close(fd);
  if (::mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return 6;
  ::unlink(conf);
  // The silent server: takes the queries and never answers.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 7;
  return 0;  // s stays open for the child's life
}

TEST(TcpLookup, ASilentResolverNeitherHoldsThePortsLockNorTheOpen) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    TLookupTimes t;
    t.setUp = SilentResolver();
    if (t.setUp == 0) {
      const std::string device = "tcp://kavrel-lookup-test.invalid:4001";
      TLinePort port;
      TLineSettings line;
      line.device = device;
      port.SetLineSettings(line);
      // One thread opens (and looks the name up); another wants the port meanwhile.
      const auto openStart = SteadyClock::now();
      auto opening = std::async(std::launch::async, [&] { return port.OpenPort(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      t.lockWaitMs = TimedCall([&] { return port.Opened(); }, 5000);
      if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        t.opened = opening.get();
        t.openMs = MsSince(openStart);
        std::snprintf(t.reason, sizeof t.reason, "%s", port.LastOpenError().c_str());
        // A close while another open is looking the name up (the lookup of the first open is
        // still running in the resolver; a new device name starts another).
        TLineSettings other = line;
        other.device = "tcp://kavrel-lookup-other.invalid:4001";
        auto again = std::async(std::launch::async, [&] {
          port.SetDevice(other.device);
          return port.OpenPort();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        t.closeMs = TimedCall(
            [&] {
              port.ClosePort();
              return true;
            },
            5000);
        again.wait_for(std::chrono::seconds(5));
      } else {
        t.openMs = 5000 + MsSince(openStart);
      }
    }
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &t, sizeof t);
    ::_exit(0);  // the resolver's threads may still wait; nothing is cleaned up
  }
  ::close(pipeFds[1]);
  TLookupTimes t;
  const ssize_t n = ::read(pipeFds[0], &t, sizeof t);
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof t));
  if (t.setUp != 0)
    GTEST_SKIP() << "a private network and mount namespace is needed (root, unshare): step " << t.setUp << " failed";
  std::printf("silent resolver: lock waited %ld ms, open gave up after %ld ms (%s), close took %ld ms\n", t.lockWaitMs,
              t.openMs, t.reason, t.closeMs);
  EXPECT_LT(t.lockWaitMs, 300);
  EXPECT_FALSE(t.opened);
  EXPECT_LT(t.openMs, kTcpLookupMs + 800);
  EXPECT_LT(t.closeMs, 300);
}

}  // namespace
}  // namespace kavrel::link
