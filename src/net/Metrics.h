#pragma once
// The recorder's figures for a monitoring server: the last sample's values and a few counters, kept
// as one snapshot behind a lock that is held only to copy, and served as "GET /metrics" in the
// Prometheus text format by a small HTTP server (cpp-httplib) on threads of its own. A slow or
// hostile client can hold one of the server's threads, never the polling or the sample pipeline.

#include <atomic>
#include <functional>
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
  std::string State;  // the receiver's state word ("LOCK", "HOLD", ...); empty: none in this sample
  // The unit's own holdover count (":SYNC:HOLD:DUR?"): known when it answered in this sample; then
  // whether a holdover runs and how long it had run at the sample. Without it the page counts from
  // the first sample in "HOLD".
  bool HoldDurationKnown = false;
  bool InHoldover = false;
  double HoldDurationSec = 0;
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
  // Cycles in a row without a complete sample (the alarm watch's count).
  void SetMissedCycles(int missed);
  // The program's version, for kavrel_build_info.
  void SetVersion(const std::string& version);
  // The time-server outputs (chrony socket, NTP shared memory): one series each.
  struct TTimeServerGauge {
    std::string Output;
    std::string Target;
    bool Up = false;
    unsigned long long Samples = 0;
  };
  void SetTimeServer(std::vector<TTimeServerGauge> outputs);
  // The whole page: HELP and TYPE lines, one family after the other, the identity as a label.
  // nowUnix: the time of the scrape (seconds since 1970, UTC), for the ages on the page.
  std::string Render(double nowUnix) const;
  // The page at the time of the clock (the system's unless SetClock gave another).
  std::string Render() const;
  // The time the page's ages are counted to, seconds since 1970 (tests give a fixed one).
  void SetClock(std::function<double()> nowUnix);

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
    int MissedCycles = 0;
    std::string Version;
    // When the current holdover began (the unit's count back from its sample, or the stamp of the
    // first sample in "HOLD"); 0 while not in holdover.
    double HoldoverSince = 0;
    std::vector<TTimeServerGauge> TimeServer;
  };
  mutable std::mutex m_lock;
  TState m_state;
  std::function<double()> m_clock;  // set before the page is served; read without the lock
};

// A label value as the page shows it: valid UTF-8 whatever the bytes (a byte that is not part of a
// valid sequence becomes U+FFFD), at most 128 bytes of it (cut between characters), carriage
// returns dropped, backslash, double quote and line end escaped.
std::string LabelValue(const std::string& text);

// The state words a labelled gauge carries, one series each (1 for the current word).
const char* const* MetricsStateWords();

// The server of the page, bounded whatever its clients do:
// - at most kMaxConnections connections are held at once (being served or waiting for a thread);
//   any further one is closed the moment it is accepted, unread;
// - a request has kRequestDeadlineMs from its accept to its last byte read, however slowly the
//   bytes trickle in (a waiting connection's time runs too), and its answer kTimeoutSec to go out;
// - the page never takes one of the last kDescriptorReserve descriptors of the process: a
//   connection accepted into them is closed at once, so data files, logs, settings and the serial
//   line always find descriptors;
// - once clients close or time out, their places are free again.
// The packaged HTTP library reads with a time-out per read and queues accepted connections without
// limit; the bounds are therefore kept by this class's own task queue (counting the connections it
// holds) and its own reading of each connection (a stream with one deadline for the whole request).
class TMetricsServer {
 public:
  static constexpr int kThreads = 2;               // connections served at once
  static constexpr int kMaxConnections = 8;        // connections held at once, served or waiting
  static constexpr int kRequestDeadlineMs = 3000;  // from accept to the end of the request
  static constexpr int kTimeoutSec = 2;            // longest time to write the answer
  static constexpr int kDescriptorReserve = 64;    // descriptors the page never takes
  static constexpr std::size_t kMaxBody = 1024;    // a GET carries none

  // What the server did with its connections, for tests and measurements.
  struct TCounts {
    unsigned long long Accepted = 0;  // connections the listening socket gave
    unsigned long long Refused = 0;   // closed at once: over the bound or into the reserve
    unsigned long long TimedOut = 0;  // closed at the request's deadline
    unsigned long long Answered = 0;  // requests answered (any status)
    int Held = 0;                     // connections held now
    int MostHeld = 0;                 // the most held at once since Start
  };

  explicit TMetricsServer(const TMetrics& metrics);
  ~TMetricsServer();
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

  // "ADDR:PORT" or "PORT" (address 127.0.0.1); port 0 takes any free port. False with a reason.
  bool Start(const std::string& where, std::string& error);
  int Port() const { return m_port; }
  void Stop();
  TCounts Counts() const;

  struct TShared;  // the counts and bounds shared with the server's threads

 private:
  const TMetrics& m_metrics;
  std::shared_ptr<TShared> m_shared;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

// Raises the soft limit of open descriptors of the process to its hard limit (a recorder with a
// metrics page calls it at start, so that the page's reserve is a small part of the whole).
// Returns the soft limit in force afterwards.
long RaiseDescriptorLimit();

// Splits "ADDR:PORT" or "PORT" (address 127.0.0.1). False for anything else.
bool ParseListenAddress(const std::string& where, std::string& address, int& port);

}  // namespace kavrel::net
