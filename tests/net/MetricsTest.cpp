// The metrics page and its server, read back over HTTP on the loopback address: values equal the
// last sample, and requests that are not a plain GET /metrics are turned away without touching the
// samples.

#include "net/Metrics.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::net {
namespace {

TMetricsSample LockedSample() {
  TMetricsSample s;
  s.PpsTi = -3.5e-9;
  s.Efc = 809357;
  s.Hup = 6.5e-6;
  s.Tracked = 7;
  s.Visible = 9;
  s.State = "LOCK";
  s.UnixTime = 1797000000;
  s.DataLineWritten = true;
  return s;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends request (as far as the server takes it) and reads until the server closes or waitMs pass.
std::string Exchange(int port, const std::string& request, int waitMs = 5000) {
  const int fd = Connect(port);
  if (fd < 0) return "<no connection>";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server stopped reading: dropped
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 100};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

std::string Get(int port, const std::string& path = "/metrics") {
  return Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string StatusLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

TEST(Metrics, PageShowsTheLastSampleWithHelpAndType) {
  TMetrics metrics;
  metrics.SetIdentity("HEWLETT-PACKARD,Z3816A,0,\"3543\"");
  metrics.SetLinkUp(true);
  metrics.SetTimeouts(5, 2);
  TMetricsSample first = LockedSample();
  metrics.RecordSample(first);
  TMetricsSample second = LockedSample();
  second.PpsTi.reset();  // no PPS TI in this sample: no line, never the old value
  second.Efc = 809360.125;
  second.State = "HOLD";
  second.DataLineWritten = false;
  metrics.RecordSample(second);
  const std::string page = metrics.Render();
  const std::string unit = "{unit=\"HEWLETT-PACKARD,Z3816A,0,\\\"3543\\\"\"}";
  for (const char* line : {
           "# HELP kavrel_pps_ti_seconds 1PPS time interval of the last sample.\n",
           "# TYPE kavrel_pps_ti_seconds gauge\n",
           "# TYPE kavrel_samples_total counter\n",
           "# TYPE kavrel_timeouts_total counter\n",
           "# TYPE kavrel_consecutive_timeouts gauge\n",
       })
    EXPECT_NE(page.find(line), std::string::npos) << line << page;
  for (const std::string& line : {
           "kavrel_efc" + unit + " 809360.125\n",
           "kavrel_holdover_uncertainty_seconds" + unit + " 6.5e-06\n",
           "kavrel_satellites_tracked" + unit + " 7\n",
           "kavrel_satellites_visible" + unit + " 9\n",
           "kavrel_samples_total" + unit + " 2\n",
           "kavrel_data_lines_written_total" + unit + " 1\n",
           "kavrel_timeouts_total" + unit + " 5\n",
           "kavrel_consecutive_timeouts" + unit + " 2\n",
           "kavrel_link_up" + unit + " 1\n",
           "kavrel_last_sample_timestamp_seconds" + unit + " 1797000000\n",
       })
    EXPECT_NE(page.find(line), std::string::npos) << line << page;
  EXPECT_EQ(page.find("kavrel_pps_ti_seconds{"), std::string::npos) << page;
  const std::string labels = unit.substr(0, unit.size() - 1);
  EXPECT_NE(page.find("kavrel_receiver_state" + labels + ",state=\"HOLD\"} 1\n"), std::string::npos) << page;
  EXPECT_NE(page.find("kavrel_receiver_state" + labels + ",state=\"LOCK\"} 0\n"), std::string::npos) << page;

  // Before any sample: families without values, counters at zero.
  TMetrics empty;
  const std::string none = empty.Render();
  EXPECT_EQ(none.find("kavrel_efc{"), std::string::npos);
  EXPECT_EQ(none.find("kavrel_receiver_state{"), std::string::npos);
  EXPECT_NE(none.find("kavrel_samples_total{unit=\"\"} 0\n"), std::string::npos) << none;
}

// The gauges a view of many references reads: whether the receiver answers, how old the last
// sample is at the scrape, how long the current holdover spell has lasted, the missed cycles and the
// version.
TEST(Metrics, FleetGaugesFollowTheSamplesAndTheScrapeTime) {
  TMetrics metrics;
  metrics.SetIdentity("Z3805A");
  metrics.SetVersion("1.2.3");
  metrics.SetLinkUp(true);
  metrics.SetTimeouts(0, 0);
  TMetricsSample s = LockedSample();
  metrics.RecordSample(s);
  auto has = [&](double now, const std::string& line) {
    const std::string page = metrics.Render(now);
    return page.find(line + "\n") != std::string::npos;
  };
  const double t0 = s.UnixTime;
  EXPECT_TRUE(has(t0 + 4, "kavrel_receiver_up{unit=\"Z3805A\"} 1"));
  EXPECT_TRUE(has(t0 + 4, "kavrel_last_sample_age_seconds{unit=\"Z3805A\"} 4"));
  EXPECT_TRUE(has(t0 + 4, "kavrel_holdover_seconds{unit=\"Z3805A\"} 0"));
  EXPECT_TRUE(has(t0, "kavrel_build_info{unit=\"Z3805A\",version=\"1.2.3\"} 1"));
  // Holdover from its first sample on, however many follow; back in lock it is 0 again.
  for (int i = 1; i <= 3; ++i) {
    s.State = "HOLD";
    s.UnixTime = t0 + 10 * i;
    metrics.RecordSample(s);
  }
  EXPECT_TRUE(has(t0 + 95, "kavrel_holdover_seconds{unit=\"Z3805A\"} 85"));
  s.State = "LOCK";
  s.UnixTime = t0 + 100;
  metrics.RecordSample(s);
  EXPECT_TRUE(has(t0 + 105, "kavrel_holdover_seconds{unit=\"Z3805A\"} 0"));
  // Time-outs in a row or a closed line: the receiver is not up.
  metrics.SetTimeouts(3, 3);
  metrics.SetMissedCycles(3);
  EXPECT_TRUE(has(t0 + 105, "kavrel_receiver_up{unit=\"Z3805A\"} 0"));
  EXPECT_TRUE(has(t0 + 105, "kavrel_missed_cycles{unit=\"Z3805A\"} 3"));
  metrics.SetTimeouts(3, 0);
  metrics.SetLinkUp(false);
  EXPECT_TRUE(has(t0 + 105, "kavrel_receiver_up{unit=\"Z3805A\"} 0"));
  // A late prompt blank before the identity or the state word makes no second unit or word.
  metrics.SetIdentity(" Z3805A");
  s.State = " HOLD";
  metrics.RecordSample(s);
  EXPECT_TRUE(has(t0 + 105, "kavrel_receiver_state{unit=\"Z3805A\",state=\"HOLD\"} 1"));
  EXPECT_EQ(metrics.Render(t0).find("\" HOLD\""), std::string::npos);
  // Before any sample there is no age to give.
  TMetrics empty;
  EXPECT_EQ(empty.Render(t0).find("kavrel_last_sample_age_seconds{"), std::string::npos);
}

// The holdover gauge takes the unit's own count where it answers ":SYNC:HOLD:DUR?" (seconds, then 1
// while the holdover runs; z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt): a recorder
// started in the middle of a holdover shows how long it has really run, not since its own start.
// A sample without a state word shows no state, never the last one ever seen.
TEST(Metrics, HoldoverComesFromTheUnitsCountAndTheStateFromTheSampleOnly) {
  TMetrics metrics;
  metrics.SetIdentity("Z3801A");
  TMetricsSample s = LockedSample();
  const double t0 = s.UnixTime;
  auto has = [&](double now, const std::string& line) {
    return metrics.Render(now).find(line + "\n") != std::string::npos;
  };
  // Started while the unit has been in holdover (now WAIT) for 30 s.
  s.State = "WAIT";
  s.HoldDurationKnown = true;
  s.InHoldover = true;
  s.HoldDurationSec = 30;
  metrics.RecordSample(s);
  EXPECT_TRUE(has(t0 + 5, "kavrel_holdover_seconds{unit=\"Z3801A\"} 35"));
  // Back in lock: "+1.07000E+002,0" is the last holdover's length, none runs now.
  s.State = "LOCK";
  s.InHoldover = false;
  s.HoldDurationSec = 107;
  s.UnixTime = t0 + 10;
  metrics.RecordSample(s);
  EXPECT_TRUE(has(t0 + 15, "kavrel_holdover_seconds{unit=\"Z3801A\"} 0"));
  EXPECT_TRUE(has(t0 + 15, "kavrel_receiver_state{unit=\"Z3801A\",state=\"LOCK\"} 1"));
  // A cycle without a state answer: the state is unknown on the page.
  s.State.clear();
  s.UnixTime = t0 + 20;
  metrics.RecordSample(s);
  EXPECT_EQ(metrics.Render(t0 + 25).find("kavrel_receiver_state{"), std::string::npos);
}

TEST(Metrics, ListenAddresses) {
  struct TCase {
    const char* text;
    bool ok;
    const char* address;
    int port;
  } cases[] = {{"9105", true, "127.0.0.1", 9105}, {"0.0.0.0:9105", true, "0.0.0.0", 9105},
               {"[::1]:0", true, "::1", 0},       {":9105", false, "", 0},
               {"host:", false, "", 0},           {"127.0.0.1:65536", false, "", 0},
               {"127.0.0.1:9x", false, "", 0}};
  for (const auto& c : cases) {
    std::string address;
    int port = -1;
    EXPECT_EQ(ParseListenAddress(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// A pipeline stand-in: records samples as fast as it can while the server is busy, and counts
// how long the longest RecordSample took.
struct TSampler {
  TMetrics& metrics;
  std::atomic<bool> stop{false};
  std::atomic<long> count{0};
  std::atomic<long> longestUs{0};
  std::thread thread;
  explicit TSampler(TMetrics& m) : metrics(m) {
    thread = std::thread([this] {
      while (!stop.load()) {
        TMetricsSample s = LockedSample();
        s.Tracked = static_cast<int>(count.load() % 12);
        const auto t0 = std::chrono::steady_clock::now();
        metrics.RecordSample(s);
        const long us = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        if (us > longestUs.load()) longestUs.store(us);
        count.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~TSampler() {
    stop.store(true);
    thread.join();
  }
};

TEST(MetricsServer, ServesOnlyGetMetricsAndShrugsOffBadClients) {
  TMetrics metrics;
  metrics.SetIdentity("Z3816A");
  TMetricsServer server(metrics);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
  ASSERT_GT(server.Port(), 0);

  metrics.RecordSample(LockedSample());
  const std::string ok = Get(server.Port());
  EXPECT_EQ(StatusLine(ok), "HTTP/1.1 200 OK") << ok;
  EXPECT_NE(ok.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << ok;
  EXPECT_NE(ok.find("kavrel_pps_ti_seconds{unit=\"Z3816A\"} -3.5e-09\n"), std::string::npos) << ok;
  EXPECT_NE(ok.find("kavrel_efc{unit=\"Z3816A\"} 809357\n"), std::string::npos) << ok;

  {
    TSampler sampler(metrics);
    // Other paths and methods.
    for (const char* path : {"/", "/metrics/", "/metricsx", "/../metrics", "/metrics%00"})
      EXPECT_EQ(StatusLine(Get(server.Port(), path)), "HTTP/1.1 404 Not Found") << path;
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "BREW"}) {
      const std::string reply = Exchange(
          server.Port(),
          std::string(method) + " /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(reply.find("kavrel_"), std::string::npos) << method << reply;
      EXPECT_NE(StatusLine(reply).find(" 4"), std::string::npos) << method << StatusLine(reply);
    }
    // A megabyte of headers, in lines the library still takes and in one line it does not.
    std::string many = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 128; ++i) many += "X-Filler-" + std::to_string(i) + ": " + std::string(8000, 'a') + "\r\n";
    many += "Connection: close\r\n\r\n";
    const std::string manyReply = Exchange(server.Port(), many);
    EXPECT_TRUE(manyReply.empty() || StatusLine(manyReply).rfind("HTTP/1.1 ", 0) == 0) << StatusLine(manyReply);
    const std::string one =
        "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(1 << 20, 'b') + "\r\nConnection: close\r\n\r\n";
    const std::string oneReply = Exchange(server.Port(), one);
    EXPECT_EQ(oneReply.find("kavrel_"), std::string::npos) << StatusLine(oneReply);
    // A body where none belongs: answered or dropped.
    const std::string body =
        "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n" +
        std::string(1000000, 'c');
    // (The library answers a GET before its body; the body is never read into memory.)
    const std::string bodyReply = Exchange(server.Port(), body);
    EXPECT_TRUE(bodyReply.empty() || StatusLine(bodyReply).rfind("HTTP/1.1 ", 0) == 0) << StatusLine(bodyReply);

    // A slow client: half a request line, then nothing. It is dropped after the read time-out and
    // meanwhile the other thread serves.
    const int slow = Connect(server.Port());
    ASSERT_GE(slow, 0);
    ASSERT_EQ(::send(slow, "GET /met", 8, MSG_NOSIGNAL), 8);
    const auto slowStart = std::chrono::steady_clock::now();
    EXPECT_EQ(StatusLine(Get(server.Port())), "HTTP/1.1 200 OK");
    char c = 0;
    pollfd p{slow, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, (TMetricsServer::kTimeoutSec + 5) * 1000), 1);
    EXPECT_LE(::recv(slow, &c, 1, 0), 0);  // closed, nothing sent
    const double slowSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - slowStart).count();
    ::close(slow);
    std::printf("slow client dropped after %.2f s; %ld samples recorded meanwhile, longest %ld us\n", slowSec,
                sampler.count.load(), sampler.longestUs.load());
    EXPECT_GT(sampler.count.load(), 0);
  }

  // The page still follows the samples afterwards.
  TMetricsSample last = LockedSample();
  last.Tracked = 11;
  metrics.RecordSample(last);
  const std::string after = Get(server.Port());
  EXPECT_NE(after.find("kavrel_satellites_tracked{unit=\"Z3816A\"} 11\n"), std::string::npos) << after;
  const int port = server.Port();
  server.Stop();
  EXPECT_EQ(Connect(port), -1);
}

// Whether the server has closed its side of a client's connection (end of file or reset).
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char c = 0;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Seconds until a plain GET is answered with 200, trying every 50 ms for at most limitSec.
double SecondsUntilAnswered(int port, double limitSec) {
  const auto start = std::chrono::steady_clock::now();
  while (SecondsSince(start) < limitSec) {
    const std::string reply = Exchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1000);
    if (StatusLine(reply) == "HTTP/1.1 200 OK") return SecondsSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 1e9;
}

// Clients that send their request one byte every 400 ms, far inside any per-read time-out: the
// server must close each of them at the request's deadline, and serve again once they are gone.
TEST(MetricsServerUnderLoad, TricklingClientsAreClosedAtTheRequestDeadline) {
  TMetrics metrics;
  metrics.RecordSample(LockedSample());
  TMetricsServer server(metrics);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 's') + "\r\n\r\n";
  constexpr int kClients = 4;
  constexpr double kGiveUpSec = 12;
  std::vector<double> heldSec(kClients, kGiveUpSec);
  std::vector<std::thread> clients;
  TSampler sampler(metrics);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const int fd = Connect(server.Port());
      if (fd < 0) return;
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t sent = 0; SecondsSince(start) < kGiveUpSec; ++sent) {
        if (ClosedByServer(fd) ||
            (sent < request.size() && ::send(fd, &request[sent], 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)) {
          heldSec[i] = SecondsSince(start);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      }
      ::close(fd);
    });
  }
  for (std::thread& t : clients) t.join();
  const double longest = *std::max_element(heldSec.begin(), heldSec.end());
  const double again = SecondsUntilAnswered(server.Port(), 10);
  std::printf(
      "trickling clients held at most %.2f s (deadline %.1f s); page answered %.2f s after they ended; "
      "%ld samples recorded meanwhile\n",
      longest, TMetricsServer::kRequestDeadlineMs / 1000.0, again, sampler.count.load());
  for (int i = 0; i < kClients; ++i)
    EXPECT_LT(heldSec[i], TMetricsServer::kRequestDeadlineMs / 1000.0 + 1.5) << "client " << i;
  EXPECT_LT(again, 2.0);
  EXPECT_GT(sampler.count.load(), 0);
}

// Hundreds of connections that send nothing: the server holds only its bound of them, closes the
// rest at once, lets go of the ones it holds at their deadline, and answers again as soon as the
// flood ends.
TEST(MetricsServerUnderLoad, AFloodOfIdleConnectionsIsBoundedAndThePageAnswersOnceItEnds) {
  TMetrics metrics;
  metrics.RecordSample(LockedSample());
  TMetricsServer server(metrics);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
  TSampler sampler(metrics);
  constexpr int kFlood = 300;
  std::vector<int> flood;
  for (int i = 0; i < kFlood; ++i) {
    const int fd = Connect(server.Port());
    if (fd >= 0) flood.push_back(fd);
  }
  ASSERT_EQ(static_cast<int>(flood.size()), kFlood);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto held = [&] {
    return std::count_if(flood.begin(), flood.end(), [](int fd) { return !ClosedByServer(fd); });
  };
  const long heldAfterOne = held();
  // Past every held connection's deadline (a waiting one's time runs from its accept).
  std::this_thread::sleep_for(std::chrono::milliseconds(TMetricsServer::kRequestDeadlineMs + 1500));
  const long heldAfterDeadline = held();
  for (int fd : flood) ::close(fd);
  const double again = SecondsUntilAnswered(server.Port(), 10);
  std::printf(
      "%d idle connections: %ld held after 1 s, %ld after the deadline; page answered %.2f s after they "
      "closed; %ld samples recorded meanwhile, longest %ld us\n",
      kFlood, heldAfterOne, heldAfterDeadline, again, sampler.count.load(), sampler.longestUs.load());
  EXPECT_LE(heldAfterOne, TMetricsServer::kMaxConnections);
  EXPECT_EQ(heldAfterDeadline, 0);
  EXPECT_LT(again, 2.0);
  EXPECT_GT(sampler.count.load(), 0);
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own descriptor
}

// With only a few descriptors above the reserve, a flood of connections (from another process)
// leaves the reserve to the rest of the program: all of it can still be opened.
TEST(MetricsServerUnderLoad, ThePageNeverTakesTheDescriptorReserve) {
  TMetrics metrics;
  TMetricsServer server(metrics);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
  const int port = server.Port();
  int go[2];
  int connected[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(connected), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + TMetricsServer::kDescriptorReserve + 3);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls here: the parent has threads.
    ::close(go[1]);
    ::close(connected[0]);
    rlimit own = saved;
    ::setrlimit(RLIMIT_NOFILE, &own);
    for (int i = 0; i < 100; ++i) Connect(port);
    char c = 1;
    [[maybe_unused]] const ssize_t w = ::write(connected[1], &c, 1);
    [[maybe_unused]] const ssize_t n = ::read(go[0], &c, 1);
    ::_exit(0);
  }
  ::close(go[0]);
  ::close(connected[1]);
  // Once every connection was made (and the page has taken what it takes).
  pollfd p{connected[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  ::close(connected[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<int> opened;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    opened.push_back(fd);
  }
  const int got = static_cast<int>(opened.size());
  for (int fd : opened) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ::close(go[1]);
  ::waitpid(child, nullptr, 0);
  const TMetricsServer::TCounts counts = server.Counts();
  std::printf(
      "with %d descriptors above the reserve of %d and 100 connections made, %d could be opened; the page "
      "accepted %llu, refused %llu, held at most %d\n",
      3, TMetricsServer::kDescriptorReserve, got, counts.Accepted, counts.Refused, counts.MostHeld);
  EXPECT_GE(got, TMetricsServer::kDescriptorReserve);
  EXPECT_LT(SecondsUntilAnswered(port, 10), 5.0);
}

// Label values are UTF-8 and bounded whatever bytes the receiver sent as its identity or state.
TEST(Metrics, LabelValuesAreValidUtf8AndBounded) {
  struct TCase {
    std::string in;
    std::string out;
  } cases[] = {
      {"HP,Z3801A,0,3613A03812", "HP,Z3801A,0,3613A03812"},
      {"a\"b\\c\nd\re", "a\\\"b\\\\c\\nde"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1"},
      {"\xFF\xFE"
       "A",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},
      {"\xC3", "\xEF\xBF\xBD"},                                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {std::string(500, 'x'), std::string(128, 'x')},
      {std::string(127, 'x') + "\xC3\xA9", std::string(127, 'x')},  // never half a character
  };
  for (const TCase& c : cases) EXPECT_EQ(LabelValue(c.in), c.out) << c.in;

  // On the page: every byte of a garbled identity and state word ends up valid and short.
  TMetrics metrics;
  std::string garbled;
  for (int i = 0; i < 4096; ++i) garbled += static_cast<char>(i * 37 + 11);
  metrics.SetIdentity(garbled);
  TMetricsSample sample = LockedSample();
  sample.State = garbled.substr(100, 300);
  metrics.RecordSample(sample);
  const std::string page = metrics.Render();
  for (std::size_t i = 0; i < page.size();) {
    const std::size_t end = page.find('\n', i);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end - i, 600u) << page.substr(i, 80);
    i = end + 1;
  }
  for (std::size_t i = 0; i < page.size();) {
    const unsigned char c = static_cast<unsigned char>(page[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    ASSERT_NE(n, 0u) << "byte " << i;
    ASSERT_LE(i + n, page.size());
    for (std::size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<unsigned char>(page[i + k]) & 0xC0, 0x80) << i;
    i += n;
  }
}

}  // namespace
}  // namespace kavrel::net
