#pragma once
// TLinkHealth: what the user is told about the link and the files, in one place. The port reports
// its opens, failures and losses, the polling thread the outcome of every exchange, the sample
// handling its write failures; the main window's status bar shows the result as a lamp, a short
// text and a tooltip with the details. Window-free and thread-safe: every member takes the object's
// own lock, which is never held while anything else is called.
//
// Ownership: the one of a run is THandOff::Health, in the hand-off the session owns; the port holds
// a pointer to it (SetHealth).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/DateTime.h"

namespace kavrel::link {

enum class TLamp : std::uint8_t { Grey, Green, Yellow, Red };

// What an exchange with the receiver came to.
enum class TExchangeResult : std::uint8_t {
  Answer,      // the receiver answered (prompt or text beyond the echo)
  Timeout,     // nothing but silence or the echo within the countdown
  Refused,     // the receiver answered with an error: it does not know the command
  PortLost,    // the port is not open (absent, lost): nothing could be asked
  Terminated,  // the polling thread was asked to end during the wait
};

// The files whose write failures are reported.
enum class TWriteTarget : std::uint8_t { DataFile, ErrorLog, StatusLog, Settings, Count };

// The reason for a failed open, as the user should read it: the system's own text, and for a
// permission problem what to do about it.
std::string OpenErrorReason(int error);

struct THealthView {
  TLamp lamp = TLamp::Grey;
  std::string text;     // short: fits a status-bar panel
  std::string details;  // several lines: port, path, reason, last answer, counters, files
};

class TLinkHealth {
 public:
  explicit TLinkHealth(base::TClock& clock = base::DefaultClock()) : m_clock(&clock) {}
  TLinkHealth(const TLinkHealth&) = delete;
  TLinkHealth& operator=(const TLinkHealth&) = delete;

  // Port side.
  void PortOpened(const std::string& path);
  void PortOpenFailed(const std::string& path, int error);
  // A network device: the connection's own words ("connection refused", "no answer within 700 ms").
  void PortOpenFailed(const std::string& path, int error, const std::string& reason);
  void PortLost(const std::string& path, const std::string& reason);
  // The user closed the port (or it was never asked to open): no retries, no alarm.
  void PortClosed(const std::string& path);

  // Polling-thread side: one call per exchange.
  void Exchange(TExchangeResult result, const std::string& command);

  // Files: a failure is kept until the same file is written again.
  void WriteFailed(TWriteTarget target, const std::string& path, const std::string& reason);
  void WriteSucceeded(TWriteTarget target);

  // Side services (the user's alarm program, ...): a failure is kept, under the service's name, until
  // the service works again. It turns a healthy lamp yellow and never hides a port or file failure.
  void ServiceFailed(const std::string& service, const std::string& reason);
  void ServiceWorked(const std::string& service);

  // A viewer shows the health of the program that records into its folder instead of its own (it
  // has no port); nullopt: its own again.
  void ShowRemote(std::optional<THealthView> view);
  // The time-server outputs in one line ("" when none are configured); shown in the details. A
  // time-server listener that is not there yet is no fault of the link: the lamp stays as it is.
  void TimeServer(const std::string& summary);

  THealthView View() const;
  // Grows on every change that alters the view; lets a window repaint only when needed.
  std::uint64_t Revision() const;

  // Counters, for tests and the details.
  int ConsecutiveTimeouts() const;
  // Every time-out since the object was made; no answer, reopen or close resets it.
  std::uint64_t TotalTimeouts() const;
  int RefusedCommands() const;
  base::TDateTime LastAnswer() const;  // 0 when none yet

 private:
  enum class TPortState : std::uint8_t { NotOpened, Open, OpenFailed, Lost, Closed };
  struct TWriteFailure {
    bool failed = false;
    std::string path;
    std::string reason;
  };

  base::TClock* m_clock;
  mutable std::mutex m_mutex;
  std::uint64_t m_revision = 0;
  TPortState m_port = TPortState::NotOpened;
  std::string m_path;
  std::string m_reason;
  int m_openErrno = 0;
  base::TDateTime m_lastAnswer = 0.0;
  int m_timeouts = 0;
  std::uint64_t m_totalTimeouts = 0;
  int m_refused = 0;
  std::string m_lastRefused;
  TWriteFailure m_writes[static_cast<int>(TWriteTarget::Count)];
  std::map<std::string, std::string> m_services;  // failed service -> reason
  std::optional<THealthView> m_remote;
  std::string m_timeServer;
};

}  // namespace kavrel::link
