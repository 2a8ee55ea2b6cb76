#pragma once
// The recorder's figures for a monitoring server: the last sample's values and a few counters, kept
// as one snapshot behind a lock that is held only to copy, and served as "GET /metrics" in the
// Prometheus text format by a small HTTP server (cpp-httplib) on threads of its own. A slow or
// hostile client can hold one of the server's threads, never the polling or the sample pipeline.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kavrel::net {

// One sample as the metrics show it; a quantity without a value in that sample stays empty and
// is left out of the page rather than shown with an old value.
struct TMetricsSample {
  std::optional<double> PpsTi;  // seconds
  std::optional<double> Efc;    // receiver EFC units
  std::optional<double> Hup;    // seconds
  std::optional<int> Tracked;
  std::optional<int> Visible;
  std::string State;    // the receiver's state word ("LOCK", "HOLD", ...); empty: none yet
  double UnixTime = 0;  // time of the sample, seconds since 1970 (UTC)
  bool DataLineWritten = false;
};

class TMetrics {
 public:
  void SetIdentity(const std::string& identity);
  void RecordSample(const TMetricsSample& sample);
  // The link's time-out counts: all since start (a counter) and those in a row (a gauge, 0 after
  // any answer).
  void SetTimeouts(unsigned long long total, int consecutive);
  void SetLinkUp(bool up);
  // The time-server outputs (chrony socket, NTP shared memory): one series each.
  struct TTimeServerGauge {
    std::string Output;
    std::string Target;
    bool Up = false;
    unsigned long long Samples = 0;
  };
  void SetTimeServer(std::vector<TTimeServerGauge> outputs);
  // The whole page: HELP and TYPE lines, one family after the other, the identity as a label.
  std::string Render() const;

 private:
  // Everything the page shows, copied whole under the lock.
  struct TState {
    std::string Identity;
    TMetricsSample Last;
    bool HaveSample = false;
    unsigned long long Samples = 0;
    unsigned long long LinesWritten = 0;
    unsigned long long Timeouts = 0;
    int ConsecutiveTimeouts = 0;
    bool LinkUp = false;
    std::vector<TTimeServerGauge> TimeServer;
  };
  mutable std::mutex m_lock;
  TState m_state;
};

// The state words a labelled gauge carries, one series each (1 for the current word).
const char* const* MetricsStateWords();

class TMetricsServer {
 public:
  // Limits of the server; a request over them is answered with an error or the connection dropped.
  static constexpr int kThreads = 2;             // connections served at once
  static constexpr int kTimeoutSec = 2;          // longest wait for a read or a write
  static constexpr std::size_t kMaxBody = 1024;  // a GET carries none

  explicit TMetricsServer(const TMetrics& metrics);
  ~TMetricsServer();
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

  // "ADDR:PORT" or "PORT" (address 127.0.0.1); port 0 takes any free port. False with a reason.
  bool Start(const std::string& where, std::string& error);
  int Port() const { return m_port; }
  void Stop();

 private:
  const TMetrics& m_metrics;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

// Splits "ADDR:PORT" or "PORT" (address 127.0.0.1). False for anything else.
bool ParseListenAddress(const std::string& where, std::string& address, int& port);

}  // namespace kavrel::net
