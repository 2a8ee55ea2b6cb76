#include "net/Metrics.h"

#include "base/Blanks.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace kavrel::net {

namespace {

const char* const kStateWords[] = {"LOCK", "HOLD", "REC", "POW", "WAIT", "OTH", nullptr};

// Longest label value shown, in bytes of UTF-8 before escaping: an identity is a few dozen
// characters, a garbled one is cut here.
constexpr std::size_t kMaxLabelBytes = 128;

// Length of the valid UTF-8 sequence at text[i] (shortest form, no surrogates, at most U+10FFFF),
// or 0 when the bytes there are not one.
std::size_t Utf8Sequence(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string LabelValue(const std::string& text) {
  static const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
  std::string out;
  std::size_t shown = 0;  // bytes of the value before escaping
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = Utf8Sequence(text, i);
    const std::string piece = n == 0 ? kReplacement : text.substr(i, n);
    i += n == 0 ? 1 : n;
    if (piece == "\r") continue;
    if (shown + piece.size() > kMaxLabelBytes) break;  // cut between characters, never inside one
    shown += piece.size();
    if (piece == "\\")
      out += "\\\\";
    else if (piece == "\"")
      out += "\\\"";
    else if (piece == "\n")
      out += "\\n";
    else
      out += piece;
  }
  return out;
}

namespace {

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

namespace {

// A late prompt blank may stand before an answer (" LOCK", " HEWLETT-PACKARD,..."): the same word
// and the same unit with or without it, never a second series.
std::string Trimmed(const std::string& text) {
  return std::string(base::TrimBlanks(text));
}

}  // namespace

const char* const* MetricsStateWords() {
  return kStateWords;
}

void TMetrics::SetIdentity(const std::string& identity) {
  std::lock_guard lock(m_lock);
  m_state.Identity = Trimmed(identity);
}

void TMetrics::RecordSample(const TMetricsSample& given) {
  TMetricsSample sample = given;
  sample.State = Trimmed(sample.State);
  std::lock_guard lock(m_lock);
  // The unit's own count where it gives one: it does not restart with the recorder. Otherwise a
  // holdover spell runs from its first sample in "HOLD" to the first sample in another state.
  if (sample.HoldDurationKnown)
    m_state.HoldoverSince = sample.InHoldover ? sample.UnixTime - std::max(0.0, sample.HoldDurationSec) : 0;
  else if (sample.State != "HOLD")
    m_state.HoldoverSince = 0;
  else if (m_state.HoldoverSince == 0)
    m_state.HoldoverSince = sample.UnixTime;
  m_state.Last = sample;
  m_state.HaveSample = true;
  ++m_state.Samples;
  if (sample.DataLineWritten) ++m_state.LinesWritten;
}

void TMetrics::SetTimeouts(unsigned long long total, int consecutive) {
  std::lock_guard lock(m_lock);
  m_state.Timeouts = total;
  m_state.ConsecutiveTimeouts = consecutive;
}

void TMetrics::SetLinkUp(bool up) {
  std::lock_guard lock(m_lock);
  m_state.LinkUp = up;
}

void TMetrics::SetMissedCycles(int missed) {
  std::lock_guard lock(m_lock);
  m_state.MissedCycles = missed;
}

void TMetrics::SetVersion(const std::string& version) {
  std::lock_guard lock(m_lock);
  m_state.Version = version;
}

void TMetrics::SetTimeServer(std::vector<TTimeServerGauge> outputs) {
  std::lock_guard lock(m_lock);
  m_state.TimeServer = std::move(outputs);
}

std::string TMetrics::Render() const {
  if (m_clock) return Render(m_clock());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return Render(std::chrono::duration<double>(now).count());
}

void TMetrics::SetClock(std::function<double()> nowUnix) {
  m_clock = std::move(nowUnix);
}

std::string TMetrics::Render(double nowUnix) const {
  TState now;
  {
    std::lock_guard lock(m_lock);  // copy only; the page is built outside the lock
    now = m_state;
  }
  const TMetricsSample& last = now.Last;
  const std::string unit = "unit=\"" + LabelValue(now.Identity) + "\"";
  const std::string& state = now.Last.State;
  std::string page;
  auto family = [&](const char* name, const char* type, const char* help) {
    page += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  };
  auto value = [&](const char* name, const std::string& labels, const std::string& v) {
    page += std::string(name) + "{" + labels + "} " + v + "\n";
  };
  auto gauge = [&](const char* name, const char* help, const auto& v) {
    family(name, "gauge", help);
    if (v) value(name, unit, Number(static_cast<double>(*v)));
  };
  gauge("kavrel_pps_ti_seconds", "1PPS time interval of the last sample.", last.PpsTi);
  gauge("kavrel_efc", "Electronic frequency control value of the last sample (receiver units).", last.Efc);
  gauge("kavrel_holdover_uncertainty_seconds", "Predicted holdover uncertainty of the last sample.", last.Hup);
  gauge("kavrel_satellites_tracked", "Satellites tracked in the last sample.", last.Tracked);
  gauge("kavrel_satellites_visible", "Satellites visible in the last sample.", last.Visible);
  family("kavrel_receiver_state", "gauge", "Receiver state word of the last sample (1 for the current word).");
  if (now.HaveSample && !state.empty()) {
    bool known = false;
    for (const char* const* w = kStateWords; *w; ++w) {
      known = known || state == *w;
      value("kavrel_receiver_state", unit + ",state=\"" + *w + "\"", state == *w ? "1" : "0");
    }
    if (!known) value("kavrel_receiver_state", unit + ",state=\"" + LabelValue(state) + "\"", "1");
  }
  family("kavrel_samples_total", "counter", "Samples taken since the recorder started.");
  value("kavrel_samples_total", unit, std::to_string(now.Samples));
  family("kavrel_data_lines_written_total", "counter", "Lines written to the data files since the recorder started.");
  value("kavrel_data_lines_written_total", unit, std::to_string(now.LinesWritten));
  family("kavrel_timeouts_total", "counter", "Exchanges with the receiver that timed out.");
  value("kavrel_timeouts_total", unit, std::to_string(now.Timeouts));
  family("kavrel_consecutive_timeouts", "gauge", "Exchanges in a row that timed out (0 after any answer).");
  value("kavrel_consecutive_timeouts", unit, std::to_string(now.ConsecutiveTimeouts));
  family("kavrel_link_up", "gauge", "1 while the serial line (device or network) is open.");
  value("kavrel_link_up", unit, now.LinkUp ? "1" : "0");
  family("kavrel_last_sample_timestamp_seconds", "gauge", "Time of the last sample, seconds since 1970 (UTC).");
  if (now.HaveSample) value("kavrel_last_sample_timestamp_seconds", unit, Number(last.UnixTime));
  // What a view of many references needs without arithmetic of its own.
  family("kavrel_receiver_up", "gauge",
         "1 while the line is open and the receiver answered its last exchange, else 0.");
  value("kavrel_receiver_up", unit, now.LinkUp && now.ConsecutiveTimeouts == 0 ? "1" : "0");
  family("kavrel_last_sample_age_seconds", "gauge", "Seconds from the last sample to this scrape.");
  if (now.HaveSample) value("kavrel_last_sample_age_seconds", unit, Number(std::max(0.0, nowUnix - last.UnixTime)));
  family("kavrel_holdover_seconds", "gauge",
         "Seconds since the receiver entered holdover (0 while it is not in holdover).");
  if (now.HaveSample)
    value("kavrel_holdover_seconds", unit,
          Number(now.HoldoverSince > 0 ? std::max(0.0, nowUnix - now.HoldoverSince) : 0.0));
  family("kavrel_missed_cycles", "gauge", "Cycles in a row without a complete sample (the alarm comes at 3).");
  value("kavrel_missed_cycles", unit, std::to_string(now.MissedCycles));
  family("kavrel_build_info", "gauge", "The recorder's version; always 1.");
  value("kavrel_build_info", unit + ",version=\"" + LabelValue(now.Version) + "\"", "1");
  if (!now.TimeServer.empty()) {
    auto labels = [&](const TTimeServerGauge& o) {
      return unit + ",output=\"" + LabelValue(o.Output) + "\",target=\"" + LabelValue(o.Target) + "\"";
    };
    family("kavrel_time_server_up", "gauge", "1 when the time-server output took the last sample.");
    for (const auto& o : now.TimeServer) value("kavrel_time_server_up", labels(o), o.Up ? "1" : "0");
    family("kavrel_time_server_samples_total", "counter", "Samples given to the time-server output.");
    for (const auto& o : now.TimeServer)
      value("kavrel_time_server_samples_total", labels(o), std::to_string(o.Samples));
  }
  return page;
}

bool ParseListenAddress(const std::string& where, std::string& address, int& port) {
  const std::size_t colon = where.rfind(':');
  address = colon == std::string::npos ? "127.0.0.1" : where.substr(0, colon);
  const std::string digits = colon == std::string::npos ? where : where.substr(colon + 1);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address.empty() || digits.empty() || digits.size() > 5) return false;
  port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= 65535;
}

namespace {

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// Waits until fd is ready for events or the deadline passes; true when ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, MsUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// One connection as the library's request parser reads it: every read waits at most until the
// request's deadline, so the whole request has that long however its bytes trickle in; the answer
// has its own time to go out, counted from its first write.
class TDeadlineStream final : public httplib::Stream {
 public:
  TDeadlineStream(int fd, Clock::time_point readDeadline) : m_fd(fd), m_readDeadline(readDeadline) {}

  bool TimedOut() const { return m_timedOut; }

  bool is_readable() const override { return m_begin < m_end || WaitFor(m_fd, POLLIN, m_readDeadline); }
  bool is_writable() const override { return WaitFor(m_fd, POLLOUT, WriteDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    while (m_begin == m_end) {
      if (!WaitFor(m_fd, POLLIN, m_readDeadline)) {
        m_timedOut = true;
        return -1;
      }
      const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return n;
      m_begin = 0;
      m_end = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, m_end - m_begin);
    std::memcpy(ptr, m_buffer + m_begin, n);
    m_begin += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        if (!WaitFor(m_fd, POLLOUT, WriteDeadline())) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return m_fd; }

 private:
  Clock::time_point WriteDeadline() const {
    if (!m_writeDeadline) m_writeDeadline = Clock::now() + std::chrono::seconds(TMetricsServer::kTimeoutSec);
    return *m_writeDeadline;
  }

  void Address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    ip.clear();
    port = 0;
    const int r = peer ? ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &length)
                       : ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  int m_fd;
  Clock::time_point m_readDeadline;
  mutable std::optional<Clock::time_point> m_writeDeadline;
  bool m_timedOut = false;
  char m_buffer[4096];
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

// How the task queue tells the connection's job what to do with it: set on the thread that runs
// the job, just before it runs.
struct TJobTicket {
  bool Refused = false;
  Clock::time_point Deadline;
};
thread_local TJobTicket t_ticket;

}  // namespace

struct TMetricsServer::TShared {
  std::mutex Lock;
  TCounts Counts;
};

namespace {

// Whether a connection just accepted must be refused to keep the reserve. Accepting the next
// connection (to refuse it) and counting take two more descriptors for a moment, so a connection
// is held only while two more than the reserve stay free beside it; that way not even the moment
// of a refusal reaches into the reserve. The open ones are counted (their numbers may have gaps);
// when even counting needs a descriptor that is not there, the answer is yes.
bool IntoTheReserve() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
  if (limit.rlim_cur == RLIM_INFINITY) return false;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return true;
  long open = -1;  // the folder's own descriptor
  while (const dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.') ++open;
  ::closedir(folder);
  return static_cast<long>(limit.rlim_cur) - open < TMetricsServer::kDescriptorReserve + 2;
}

// The library's thread pool, bounded: at most kMaxConnections jobs (one per accepted connection)
// queued or running. A job over the bound runs at once on the accepting thread with a refused
// ticket, which closes its connection unread; so does one whose descriptor was taken from the
// reserve.
class TBoundedQueue final : public httplib::TaskQueue {
 public:
  explicit TBoundedQueue(std::shared_ptr<TMetricsServer::TShared> shared) : m_shared(std::move(shared)) {
    for (int i = 0; i < TMetricsServer::kThreads; ++i) m_threads.emplace_back([this] { Work(); });
  }
  ~TBoundedQueue() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TMetricsServer::kRequestDeadlineMs);
    // The connection's descriptor is open by now: counted with all the others.
    const bool reserve = IntoTheReserve();
    {
      std::lock_guard lock(m_lock);
      std::lock_guard counts(m_shared->Lock);
      TMetricsServer::TCounts& c = m_shared->Counts;
      ++c.Accepted;
      if (!m_stopping && !reserve && c.Held < TMetricsServer::kMaxConnections) {
        ++c.Held;
        c.MostHeld = std::max(c.MostHeld, c.Held);
        m_jobs.push_back({std::move(fn), deadline});
        m_wake.notify_one();
        return;
      }
      ++c.Refused;
    }
    RunJob(fn, {true, deadline});
  }

  void shutdown() override {
    {
      std::lock_guard lock(m_lock);
      if (m_stopping && m_threads.empty()) return;
      m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }

 private:
  struct TJob {
    std::function<void()> Fn;
    Clock::time_point Deadline;
  };

  static void RunJob(const std::function<void()>& fn, TJobTicket ticket) {
    t_ticket = ticket;
    fn();
    t_ticket = {};
  }

  void Work() {
    for (;;) {
      TJob job;
      bool refused = false;
      {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
        if (m_jobs.empty()) return;  // stopping, and every connection handled
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        refused = m_stopping;  // a stopping server closes what still waits, unread
      }
      RunJob(job.Fn, {refused, job.Deadline});
      std::lock_guard counts(m_shared->Lock);
      --m_shared->Counts.Held;
    }
  }

  std::shared_ptr<TMetricsServer::TShared> m_shared;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<TJob> m_jobs;
  std::vector<std::thread> m_threads;
  bool m_stopping = false;
};

// The library's server with its connections read by TDeadlineStream, one request each.
class TPageServer final : public httplib::Server {
 public:
  explicit TPageServer(std::shared_ptr<TMetricsServer::TShared> shared) : m_shared(std::move(shared)) {}

  // The library listens with a queue of 5 connections not yet accepted; under a flood a client's
  // connection attempt then waits for the kernel's retry (a second and more) before the page even
  // sees it. The kernel keeps that queue without a descriptor of this process.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const TJobTicket ticket = t_ticket;
    bool answered = false;
    if (!ticket.Refused) {
      TDeadlineStream stream(sock, ticket.Deadline);
      bool closed = false;
      answered = process_request(stream, true, closed, nullptr);
      std::lock_guard counts(m_shared->Lock);
      if (stream.TimedOut()) ++m_shared->Counts.TimedOut;
      if (answered) ++m_shared->Counts.Answered;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return answered;
  }

  std::shared_ptr<TMetricsServer::TShared> m_shared;
};

}  // namespace

long RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

TMetricsServer::TMetricsServer(const TMetrics& metrics) : m_metrics(metrics) {}

TMetricsServer::~TMetricsServer() {
  Stop();
}

TMetricsServer::TCounts TMetricsServer::Counts() const {
  if (!m_shared) return {};
  std::lock_guard lock(m_shared->Lock);
  return m_shared->Counts;
}

bool TMetricsServer::Start(const std::string& where, std::string& error) {
  Stop();
  std::string address;
  int port = 0;
  if (!ParseListenAddress(where, address, port)) {
    error = "'" + where + "' is not ADDR:PORT";
    return false;
  }
  auto shared = std::make_shared<TShared>();
  auto server = std::make_unique<TPageServer>(shared);
  server->new_task_queue = [shared] { return new TBoundedQueue(shared); };
  server->set_read_timeout(kTimeoutSec, 0);
  server->set_write_timeout(kTimeoutSec, 0);
  server->set_keep_alive_max_count(1);  // one request per connection
  server->set_keep_alive_timeout(kTimeoutSec);
  server->set_payload_max_length(kMaxBody);
  const TMetrics& metrics = m_metrics;
  server->Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& response) {
    response.set_content(metrics.Render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  // Every other path and method: no content, the status says why.
  server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::to_string(response.status) + "\n", "text/plain");
  });
  const int bound = port == 0 ? server->bind_to_any_port(address) : (server->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port);
    return false;
  }
  server->WidenBacklog();
  m_port = bound;
  m_shared = std::move(shared);
  m_server = std::move(server);
  m_thread = std::thread([s = m_server.get()] { s->listen_after_bind(); });
  return true;
}

void TMetricsServer::Stop() {
  if (!m_server) return;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
  m_port = 0;
}

}  // namespace kavrel::net
