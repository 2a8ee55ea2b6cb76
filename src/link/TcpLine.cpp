#include "link/TcpLine.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrel::link {

// Only the exact lowercase prefix counts; rfind from position 0 tests the start without searching
// the rest.
bool IsTcpDevice(const std::string& device) {
  return device.rfind("tcp://", 0) == 0;
}

bool ParseTcpDevice(const std::string& device, std::string& host, int& port) {
  if (!IsTcpDevice(device)) return false;
  const std::string rest = device.substr(6);
  std::size_t colon = std::string::npos;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // The closing bracket must be followed by a colon; empty digits after it are rejected below,
    // as is an empty host such as "[]".
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    host = rest.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;  // an IPv6 address needs brackets
  }
  const std::string digits = rest.substr(colon + 1);
  // At most five digits keeps the sum far from int overflow; the range check then rejects 0 and
  // values such as 99999.
  if (host.empty() || digits.empty() || digits.size() > 5) return false;
  port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

namespace {

// Waits for a non-blocking connect; 0 on success, else the error.
int FinishConnect(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The time left is recomputed on each pass, so a retry after EINTR does not restart the full
    // timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return ETIMEDOUT;
    // Writability only says the attempt has ended; SO_ERROR gives its outcome, 0 for a connection
    // or an errno such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

namespace {

using SteadyClock = std::chrono::steady_clock;

// An answer less than this old serves another attempt without a new lookup.
constexpr auto kLookupReuse = std::chrono::seconds(10);

// One lookup of a name, shared by its thread and whoever waits for it.
struct TLookup {
  // Guards the fields below; the resolver thread sets all of them and then notifies Done while it
  // holds this lock.
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  // Set together with Finished; a later call reads it to decide whether the answer is recent
  // enough to reuse.
  SteadyClock::time_point FinishedAt;
  int Status = 0;
  std::vector<TTcpAddress> Addresses;
};

std::vector<TTcpAddress> Copy(const addrinfo* list) {
  std::vector<TTcpAddress> out;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // An address longer than the storage is skipped, so memcpy copies at most
    // sizeof(sockaddr_storage) bytes.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TTcpAddress t;
    std::memcpy(&t.Address, a->ai_addr, a->ai_addrlen);
    t.Length = a->ai_addrlen;
    t.Family = a->ai_family;
    t.Type = a->ai_socktype;
    t.Protocol = a->ai_protocol;
    out.push_back(t);
  }
  return out;
}

int Resolve(const std::string& host, const std::string& service, int flags, std::vector<TTcpAddress>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status == 0) out = Copy(found);
  if (found != nullptr) ::freeaddrinfo(found);
  // A successful call that yields no usable address is reported as EAI_NONAME, the same status as
  // an unknown name.
  return status == 0 && out.empty() ? EAI_NONAME : status;
}

// Guards the map only; the fields of each TLookup are guarded by their own Lock, which is taken
// inside this one.
std::mutex g_lookupsLock;
// The latest lookup of each device; entries are few (one per device ever used).
std::map<std::string, std::shared_ptr<TLookup>>& Lookups() {
  static auto* lookups = new std::map<std::string, std::shared_ptr<TLookup>>;  // outlives exit's threads
  return *lookups;
}

}  // namespace

bool LookUpTcpDevice(const std::string& device, int timeoutMs, std::vector<TTcpAddress>& addresses,
                     std::string& error) {
  std::string host;
  int port = 0;
  addresses.clear();
  if (!ParseTcpDevice(device, host, port)) {
    error = "not a tcp://HOST:PORT address";
    return false;
  }
  const std::string service = std::to_string(port);
  // The first try accepts only a numeric host, which getaddrinfo answers without asking the
  // resolver. EAI_NONAME means the host is a name, so only that status goes on to the threaded
  // lookup; any other result is final.
  int status = Resolve(host, service, AI_NUMERICSERV | AI_NUMERICHOST, addresses);
  if (status != EAI_NONAME) {
    if (status != 0) error = host + ": " + ::gai_strerror(status);
    return status == 0;
  }
  // A name: the resolver may take any time, so it runs on a thread that is never waited for longer
  // than the caller allows.
  std::shared_ptr<TLookup> lookup;
  {
    std::lock_guard lock(g_lookupsLock);
    std::shared_ptr<TLookup>& latest = Lookups()[device];
    if (latest) {
      std::lock_guard state(latest->Lock);
      // A running lookup is always joined, and a finished one is reused for 10 s: a retry 3 s
      // after a failed lookup gets the same failure without asking again, while one at 12 s starts
      // a new thread.
      if (!latest->Finished || SteadyClock::now() - latest->FinishedAt < kLookupReuse) lookup = latest;
    }
    if (!lookup) {
      lookup = std::make_shared<TLookup>();
      latest = lookup;
      // The thread holds its own shared_ptr, so the TLookup lives on after every waiter has timed
      // out and returned.
      std::thread([lookup, host, service] {
        std::vector<TTcpAddress> found;
        const int result = Resolve(host, service, AI_NUMERICSERV, found);
        std::lock_guard state(lookup->Lock);
        lookup->Status = result;
        lookup->Addresses = std::move(found);
        lookup->Finished = true;
        lookup->FinishedAt = SteadyClock::now();
        lookup->Done.notify_all();
      }).detach();
    }
  }
  std::unique_lock state(lookup->Lock);
  // A timeout of 0 or less only checks whether the answer is already there.
  lookup->Done.wait_for(state, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                        [&] { return lookup->Finished; });
  if (!lookup->Finished) {
    // errno is set so that callers which turn a failure into an error code report a time-out.
    errno = ETIMEDOUT;
    error = host + ": no answer from the name service within " + std::to_string(timeoutMs) + " ms";
    return false;
  }
  status = lookup->Status;
  if (status != 0) {
    error = host + ": " + ::gai_strerror(status);
    return false;
  }
  addresses = lookup->Addresses;
  return true;
}

int TcpConnectTo(const std::vector<TTcpAddress>& addresses, int timeoutMs, std::string& error) {
  const auto start = SteadyClock::now();
  int fd = -1;
  // Starts as ETIMEDOUT, so an empty address list, or a budget spent before any attempt, reports a
  // time-out.
  int lastError = ETIMEDOUT;
  for (const TTcpAddress& a : addresses) {
    if (fd >= 0) break;
    // The addresses share one budget: with 1000 ms and a first address that fails after 400 ms,
    // the second gets about 600 ms. The loop stops at the first one that connects.
    const int left =
        timeoutMs -
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
    if (left <= 0) break;
    const int s = ::socket(a.Family, a.Type | SOCK_NONBLOCK | SOCK_CLOEXEC, a.Protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int result = ::connect(s, reinterpret_cast<const sockaddr*>(&a.Address), a.Length) == 0 ? 0 : errno;
    // A non-blocking connect normally reports EINPROGRESS and is waited for; an immediate success
    // needs no wait.
    if (result == EINPROGRESS) result = FinishConnect(s, left);
    if (result != 0) {
      lastError = result;
      ::close(s);
      continue;
    }
    fd = s;
  }
  if (fd < 0) {
    errno = lastError;
    error = lastError == ETIMEDOUT ? "no answer within " + std::to_string(timeoutMs) + " ms" : std::strerror(lastError);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // commands are short; send at once
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  const int idle = 5, interval = 2, count = 3;  // a silent dead peer is found within about 11 s
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // TCP_USER_TIMEOUT limits how long sent data may stay unacknowledged before the kernel drops the
  // connection, which covers a dead peer while a command is on its way, a case keepalive probes do
  // not.
  const unsigned userTimeout = kTcpUserTimeoutMs;
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  error.clear();
  return fd;
}

TTcpLine::~TTcpLine() = default;

std::string TTcpLine::Device() const {
  std::lock_guard lock(m_lock);
  return m_device;
}

// The possibly slow lookup runs without m_lock, so other calls on the line are not held up. Only
// the result is stored, under m_lookupLock, and it is tagged with its device so that OpenLocked
// can tell whether it applies.
void TTcpLine::LookUpUnlocked(const std::string& device) {
  std::vector<TTcpAddress> addresses;
  std::string error;
  errno = 0;
  const bool ok = LookUpTcpDevice(device, kTcpLookupMs, addresses, error);
  // A failure that left errno at 0, such as a bad address or a resolver status, is stored as
  // EHOSTUNREACH, so the health report always gets a nonzero code.
  const int reason = ok ? 0 : (errno != 0 ? errno : EHOSTUNREACH);
  std::lock_guard lock(m_lookupLock);
  m_lookupDevice = device;
  m_lookupOk = ok;
  m_lookupAddresses = std::move(addresses);
  m_lookupError = error;
  m_lookupErrno = reason;
}

bool TTcpLine::OpenLocked() {
  CloseLocked();
  const std::string device = m_device;
  errno = 0;
  std::string reason;
  std::vector<TTcpAddress> addresses;
  bool found = false;
  bool looked = false;
  {
    std::lock_guard lock(m_lookupLock);
    // Only a result for this same device is used; one left from an earlier device is ignored.
    if (m_lookupDevice == device) {
      looked = true;
      found = m_lookupOk;
      addresses = m_lookupAddresses;
      reason = m_lookupError;
      errno = m_lookupErrno;
    }
  }
  // Not looked up before the lock (a device set under it): only an answer that is already there,
  // never a wait here; otherwise the open fails and the next attempt looks the name up.
  if (!looked) {
    found = LookUpTcpDevice(device, 0, addresses, reason);
    if (!found && errno == 0) errno = EHOSTUNREACH;
  }
  const int fd = found ? TcpConnectTo(addresses, kTcpConnectMs, reason) : -1;
  if (fd < 0) {
    // A failure with errno still 0 is recorded as EIO, so m_openErrno is nonzero whenever the open
    // failed.
    m_openErrno = errno != 0 ? errno : EIO;
    if (m_health) {
      // Without text, the errno overload builds the reason. With it, the connection's own words
      // are reported, and repeats are compared by that text.
      if (reason.empty()) {
        m_health->PortOpenFailed(device, m_openErrno);
      } else {
        m_health->PortOpenFailed(device, m_openErrno, reason);
      }
    }
    return false;
  }
  m_openErrno = 0;
  m_fd = fd;
  if (m_health) m_health->PortOpened(device);
  return true;
}

bool TTcpLine::OpenPort() {
  // The lookup runs before m_lock is taken, so the open under the lock finds a fresh answer and
  // never waits for the resolver.
  LookUpUnlocked(Device());
  std::lock_guard lock(m_lock);
  m_lost = false;
  if (OpenLocked()) return true;
  // Wanted but not connected: the polling thread tries again, so a server started later works.
  m_lost = true;
  return false;
}

bool TTcpLine::ReopenLost() {
  std::string device;
  {
    std::lock_guard lock(m_lock);
    // Checked before the lookup, so a line that is not lost costs no resolver call.
    if (!m_lost) return false;
    device = m_device;
  }
  LookUpUnlocked(device);
  std::lock_guard lock(m_lock);
  if (!m_lost) return false;  // closed or opened meanwhile
  if (!OpenLocked()) return false;
  m_lost = false;
  return true;
}

bool TTcpLine::SetDevice(const std::string& device) {
  // A changed device is looked up before the lock, so the reconnect below can use its addresses;
  // an unchanged one returns false with no lookup.
  if (device != Device()) LookUpUnlocked(device);
  std::lock_guard lock(m_lock);
  if (m_device == device) return false;
  m_device = device;
  // A closed line only stores the device for the next OpenPort. An open line reconnects at once,
  // and the call returns true even when that reconnect fails.
  if (m_fd < 0) return false;
  // One that does not reconnect stays wanted.
  if (!OpenLocked()) m_lost = true;
  return true;
}

void TTcpLine::ReceiveText(std::string& text) {
  text.clear();
  std::lock_guard lock(m_lock);
  // When the read reports failure, anything it gathered is dropped, so the caller gets no text at
  // all.
  if (m_fd >= 0 && !ReadWaitingLocked(text, SIZE_MAX)) text.clear();
}

}  // namespace kavrel::link
