#include "net/Metrics.h"

#include <httplib.h>

#include <cstdio>

namespace kavrel::net {

namespace {

const char* const kStateWords[] = {"LOCK", "HOLD", "REC", "POW", "WAIT", "OTH", nullptr};

// A label value in the exposition format: backslash, double quote and line end escaped.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

const char* const* MetricsStateWords() {
  return kStateWords;
}

void TMetrics::SetIdentity(const std::string& identity) {
  std::lock_guard lock(m_lock);
  m_state.Identity = identity;
}

void TMetrics::RecordSample(const TMetricsSample& sample) {
  std::lock_guard lock(m_lock);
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

void TMetrics::SetTimeServer(std::vector<TTimeServerGauge> outputs) {
  std::lock_guard lock(m_lock);
  m_state.TimeServer = std::move(outputs);
}

std::string TMetrics::Render() const {
  TState now;
  {
    std::lock_guard lock(m_lock);  // copy only; the page is built outside the lock
    now = m_state;
  }
  const TMetricsSample& last = now.Last;
  const std::string unit = "unit=\"" + LabelValue(now.Identity) + "\"";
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
  if (now.HaveSample && !last.State.empty()) {
    bool known = false;
    for (const char* const* w = kStateWords; *w; ++w) {
      known = known || last.State == *w;
      value("kavrel_receiver_state", unit + ",state=\"" + *w + "\"", last.State == *w ? "1" : "0");
    }
    if (!known) value("kavrel_receiver_state", unit + ",state=\"" + LabelValue(last.State) + "\"", "1");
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

TMetricsServer::TMetricsServer(const TMetrics& metrics) : m_metrics(metrics) {}

TMetricsServer::~TMetricsServer() {
  Stop();
}

bool TMetricsServer::Start(const std::string& where, std::string& error) {
  Stop();
  std::string address;
  int port = 0;
  if (!ParseListenAddress(where, address, port)) {
    error = "'" + where + "' is not ADDR:PORT";
    return false;
  }
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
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
  m_port = bound;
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
