#pragma once
// Lines for the system's log: the journal, or a syslog daemon, through the local socket they both
// listen on (/dev/log), in the form syslog(3) itself sends: "<PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT",
// facility daemon. The socket's path is a parameter so that a test (or a machine whose syslog listens
// elsewhere) can name another. Sending never blocks: a log that is not there or full loses the line,
// and Send says so.

#include <string>

namespace kavrel::record {

inline constexpr const char* kSystemLogSocket = "/dev/log";

// Severities as syslog numbers them.
enum class TSeverity { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether a line reached the log, and the system's reason when it did not.
struct TLogLineResult {
  bool Sent = true;
  int Errno = 0;
  explicit operator bool() const { return Sent; }
};

class TSystemLog {
 public:
  explicit TSystemLog(std::string tag, std::string socketPath = kSystemLogSocket);
  ~TSystemLog();
  TSystemLog(const TSystemLog&) = delete;
  TSystemLog& operator=(const TSystemLog&) = delete;

  // Control bytes in text become blanks, so one call is one line. Not Sent, with the reason, when the
  // line did not reach the log.
  TLogLineResult Send(TSeverity severity, const std::string& text);
  const std::string& SocketPath() const { return m_path; }

 private:
  std::string m_tag;
  std::string m_path;
  int m_socket = -1;
};

}  // namespace kavrel::record
