/*
 * Sends one line to the system log over a Unix datagram socket that is opened on the first Send
 * and kept until destruction. Each call builds the address, stamps the line with local time, tag
 * and process id, blanks control bytes, cuts it to 2048 bytes and sends it without blocking.
 */
#include "record/SystemLog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace kavrel::record {

namespace {
constexpr int kFacilityDaemon = 3;
}

TSystemLog::TSystemLog(std::string tag, std::string socketPath)
    : m_tag(std::move(tag)), m_path(std::move(socketPath)) {}

TSystemLog::~TSystemLog() {
  if (m_socket >= 0) ::close(m_socket);
}

TLogLineResult TSystemLog::Send(TSeverity severity, const std::string& text) {
  sockaddr_un address{};
  // The path must fit together with its terminating NUL, so one exactly as long as sun_path is
  // refused.
  if (m_path.size() >= sizeof address.sun_path) return {false, ENAMETOOLONG};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
  // A failed creation leaves m_socket at -1, so the next Send tries again.
  if (m_socket < 0) m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_socket < 0) return {false, errno};

  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  // Priority is facility times eight plus severity: daemon 3 with Warning 4 gives "<28>".
  std::string line = "<" + std::to_string(kFacilityDaemon * 8 + static_cast<int>(severity)) + ">" + stamp + " " +
                     m_tag + "[" + std::to_string(::getpid()) + "]: ";
  for (char c : text) line += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c;
  // The journal takes datagrams up to its own limit; a line of a few hundred bytes is far below it.
  if (line.size() > 2048) line.resize(2048);
  const ssize_t sent = ::sendto(m_socket, line.data(), line.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (sent == static_cast<ssize_t>(line.size())) return {};
  // A datagram sent only in part has no errno, so it is reported as EMSGSIZE.
  return {false, sent < 0 ? errno : EMSGSIZE};
}

}  // namespace kavrel::record
