#include "link/AdvCom32.h"

#include "link/TcpLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kavrel::link {

namespace {

speed_t SpeedFor(int baud, bool& known) {
  known = true;
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
#ifdef B460800
    case 460800:
      return B460800;
#endif
#ifdef B921600
    case 921600:
      return B921600;
#endif
    default:
      known = false;
      return B9600;
  }
}

// Errors after which the device is not coming back under this handle.
bool IsDeviceGone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE ||
         IsConnectionGone(error);
}

// Longest time one SendText may block: the bytes at the line rate plus a generous margin.
int WriteBudgetMs(std::size_t bytes, int baud) {
  const long rate = baud > 0 ? baud : 9600;
  return static_cast<int>(2000 + static_cast<long long>(bytes) * 11 * 1000 / rate);
}

}  // namespace

T_AdvCom32::T_AdvCom32(base::Clock& clock) : m_clock(clock) {}

T_AdvCom32::~T_AdvCom32() {
  std::lock_guard lock(m_lock);
  CloseLocked();
}

std::string T_AdvCom32::DevicePath() const {
  std::lock_guard lock(m_lock);
  return CurrentPathLocked();
}

bool T_AdvCom32::OpenPort() {
  for (;;) {
    LookUpUnlocked(DevicePath());
    std::string message;
    {
      std::lock_guard lock(m_lock);
      m_lost = false;
      if (OpenLocked()) return true;
      // Wanted but not open: the polling thread tries again, so an adapter plugged in later works.
      m_lost = true;
      if (!m_showErrors) return false;
      message = "Error opening COM" + std::to_string(m_port) + ": " + CurrentPathLocked() + ": " +
                OpenErrorReason(m_openErrno);
    }
    // The dialog runs without the lock, so the polling thread is not held up by the user.
    if (Report(TPortError::OpenFailed, message) != TErrorChoice::Retry) return false;
  }
}

void T_AdvCom32::ClosePort() {
  std::lock_guard lock(m_lock);
  const bool wanted = m_fd >= 0 || m_lost;
  m_lost = false;
  CloseLocked();
  if (m_health && wanted) m_health->PortClosed(CurrentPathLocked());
}

std::string T_AdvCom32::LastOpenError() const {
  std::lock_guard lock(m_lock);
  if (m_openErrno == 0) return {};
  return CurrentPathLocked() + ": " + OpenErrorReason(m_openErrno);
}

int T_AdvCom32::LastOpenErrno() const {
  std::lock_guard lock(m_lock);
  return m_openErrno;
}

void T_AdvCom32::SetHealth(TLinkHealth* health) {
  std::lock_guard lock(m_lock);
  m_health = health;
}

int T_AdvCom32::OpenDevice(const std::string& path, int flags) {
  return ::open(path.c_str(), flags);
}

std::string T_AdvCom32::CurrentPathLocked() const {
  return m_device.empty() ? "/dev/ttyS" + std::to_string(m_port - 1) : m_device;
}

void T_AdvCom32::LookUpUnlocked(const std::string& path) {
  if (!IsTcpDevice(path)) return;
  std::vector<TTcpAddress> addresses;
  std::string error;
  errno = 0;
  const bool ok = LookUpTcpDevice(path, kTcpLookupMs, addresses, error);
  const int reason = ok ? 0 : (errno != 0 ? errno : EHOSTUNREACH);
  std::lock_guard lock(m_lookupLock);
  m_lookupDevice = path;
  m_lookupOk = ok;
  m_lookupAddresses = std::move(addresses);
  m_lookupError = error;
  m_lookupErrno = reason;
}

bool T_AdvCom32::OpenLocked() {
  CloseLocked();
  const std::string path = CurrentPathLocked();
  // Non-blocking: reads only ever take what is waiting, and a write can be bounded in time.
  errno = 0;
  std::string tcpReason;
  int fd = -1;
  if (IsTcpDevice(path)) {
    std::vector<TTcpAddress> addresses;
    bool found = false;
    bool looked = false;
    {
      std::lock_guard lock(m_lookupLock);
      if (m_lookupDevice == path) {
        looked = true;
        found = m_lookupOk;
        addresses = m_lookupAddresses;
        tcpReason = m_lookupError;
        errno = m_lookupErrno;
      }
    }
    // Not looked up before the lock (a device set under it): only an answer that is already there,
    // never a wait here; otherwise the open fails and the next attempt looks the name up.
    if (!looked) {
      found = LookUpTcpDevice(path, 0, addresses, tcpReason);
      if (!found && errno == 0) errno = EHOSTUNREACH;
    }
    if (found) fd = TcpConnectTo(addresses, kTcpConnectMs, tcpReason);
  } else {
    fd = OpenDevice(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    m_openErrno = errno != 0 ? errno : EIO;
    if (m_health) {
      if (tcpReason.empty()) {
        m_health->PortOpenFailed(path, m_openErrno);
      } else {
        m_health->PortOpenFailed(path, m_openErrno, tcpReason);
      }
    }
    return false;
  }
  m_openErrno = 0;
  m_fd = fd;
  if (m_health) m_health->PortOpened(path);
  ::ioctl(m_fd, TIOCEXCL);  // no sharing; refused by some drivers, which is harmless
  ApplyLineSettingsLocked();
  return true;
}

void T_AdvCom32::CloseLocked() {
  if (m_fd >= 0) {
    // A pseudo-terminal keeps exclusive mode after the close while its other side stays open, and
    // every later open by an ordinary user would fail with EBUSY (root is let through).
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
  }
}

void SetLineSettings(termios& tio, int baud, char parity, int databits, int stopbits) {
  bool known = false;
  const speed_t speed = SpeedFor(baud, known);
  if (known) {
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
  }
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CLOCAL | CREAD;
  switch (databits) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    default:
      tio.c_cflag |= CS8;
      break;
  }
  if (parity == 'E') tio.c_cflag |= PARENB;
  if (parity == 'O') tio.c_cflag |= PARENB | PARODD;
  if (stopbits == 2) tio.c_cflag |= CSTOPB;
  // Reads return at once with what is there; the callers poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

void T_AdvCom32::ApplyLineSettingsLocked() {
  termios tio{};
  // Unreadable settings leave the device as it was, modem lines included.
  if (::tcgetattr(m_fd, &tio) != 0) return;
  link::SetLineSettings(tio, m_baud, m_parity, m_databits, m_stopbits);
  ::tcsetattr(m_fd, TCSANOW, &tio);
  ApplyModemLineLocked(TIOCM_DTR, m_dtr);
  ApplyModemLineLocked(TIOCM_RTS, m_rts);
}

void T_AdvCom32::ApplyModemLineLocked(int bit, bool on) {
  if (m_fd < 0) return;
  ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bit);  // a pseudo-terminal refuses: ignored
}

void T_AdvCom32::ApplyBreakLocked() {
  if (m_fd < 0) return;
  ::ioctl(m_fd, m_break ? TIOCSBRK : TIOCCBRK);
}

void T_AdvCom32::ApplyFlowLocked(bool on) {
  termios tio{};
  if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0) return;
  if (on)
    tio.c_cflag |= CRTSCTS;
  else
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  ::tcsetattr(m_fd, TCSANOW, &tio);
}

void T_AdvCom32::ReopenIfOpenLocked() {
  if (m_fd >= 0) OpenLocked();
}

void T_AdvCom32::MarkLostLocked() {
  const int error = errno;
  // Closing at once lets a replugged adapter come back under its old name.
  CloseLocked();
  m_lost = true;
  if (m_health) m_health->PortLost(CurrentPathLocked(), IsDeviceGone(error) ? std::strerror(error) : "hung up");
}

bool T_AdvCom32::DeviceLost() const {
  std::lock_guard lock(m_lock);
  return m_lost;
}

bool T_AdvCom32::ReopenLost() {
  std::string path;
  {
    std::lock_guard lock(m_lock);
    if (!m_lost) return false;
    path = CurrentPathLocked();
  }
  LookUpUnlocked(path);
  std::lock_guard lock(m_lock);
  if (!m_lost) return false;  // closed or opened meanwhile
  if (!OpenLocked()) return false;
  m_lost = false;
  return true;
}

bool T_AdvCom32::SendText(const std::string& text) {
  std::lock_guard lock(m_lock);
  if (m_fd < 0) return false;
  std::size_t done = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteBudgetMs(text.size(), m_baud));
  while (done < text.size()) {
    const ssize_t n = WriteLine(m_fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (IsDeviceGone(errno)) MarkLostLocked();
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{m_fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      MarkLostLocked();
      return false;
    }
  }
  return true;
}

bool T_AdvCom32::ReadWaitingLocked(std::string& out, std::size_t cap) {
  if (m_fd < 0) return false;
  // POLLRDHUP: a network line whose server closed its side (a terminal never reports it).
  pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
  const int r = ::poll(&p, 1, 0);
  if (r < 0) return errno == EINTR;
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
    MarkLostLocked();
    return false;
  }
  int waiting = 0;
  if (::ioctl(m_fd, FIONREAD, &waiting) != 0) {
    if (IsDeviceGone(errno)) MarkLostLocked();
    return false;
  }
  if (waiting <= 0) {
    if (r > 0 && (p.revents & (POLLHUP | POLLRDHUP))) MarkLostLocked();
    return true;
  }
  std::string chunk(static_cast<std::size_t>(waiting), '\0');
  const ssize_t n = ::read(m_fd, chunk.data(), chunk.size());
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return true;
    if (IsDeviceGone(errno)) MarkLostLocked();
    return false;
  }
  if (n == 0) {  // end of file on a terminal: it hung up
    MarkLostLocked();
    return false;
  }
  chunk.resize(static_cast<std::size_t>(n));
  out += chunk;
  if (out.size() > cap) out.erase(0, out.size() - cap);
  return true;
}

void T_AdvCom32::ReceiveText(std::string& text) {
  text.clear();
  if (m_inUse.exchange(true)) {
    // Another read is running; the flag stays theirs.
    if (ShowErrors()) Report(TPortError::PortInUse, "Port is in use -- operation aborted");
    return;
  }
  std::string terminator;
  int responseMs = 0;
  {
    std::lock_guard lock(m_lock);
    if (m_fd < 0 || m_endOfResponse.empty()) {
      if (m_fd >= 0 && !ReadWaitingLocked(text, SIZE_MAX)) text.clear();
      m_inUse.store(false);
      return;
    }
    terminator = m_endOfResponse;
    responseMs = m_responseTimeMs;
  }
  // Terminator mode: poll, with the lock per poll only, until the terminator or the deadline.
  for (;;) {
    m_timedOut.store(false);
    const base::TDateTime deadline = m_clock.NowUtc() + responseMs / base::kMsPerDay;
    bool found = false;
    for (;;) {
      {
        std::lock_guard lock(m_lock);
        ReadWaitingLocked(text, kMaxReceiveBytes);
      }
      if (text.find(terminator) != std::string::npos) {
        found = true;
        break;
      }
      if (m_clock.NowUtc() >= deadline) break;
      m_clock.SleepFor(1);
    }
    if (found) break;
    m_timedOut.store(true);
    DoTimeout();
    if (!ShowErrors() || Report(TPortError::Timeout, "Timeout waiting for response.") != TErrorChoice::Retry) break;
  }
  m_inUse.store(false);
}

void T_AdvCom32::DoTimeout() {
  TimeoutHandler handler;
  {
    std::lock_guard lock(m_lock);
    handler = m_onTimeout;
  }
  if (handler) handler(*this);
}

TErrorChoice T_AdvCom32::Report(TPortError error, const std::string& message) {
  ErrorHandler handler;
  {
    std::lock_guard lock(m_lock);
    handler = m_onError;
  }
  return handler ? handler(error, message) : TErrorChoice::Abort;
}

int T_AdvCom32::InCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0) return 0;
  return n;
}

int T_AdvCom32::OutCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &n) != 0) return 0;
  return n;
}

bool T_AdvCom32::Opened() const {
  std::lock_guard lock(m_lock);
  return m_fd >= 0;
}

// Line parameters: a change reopens an open port so that it takes effect.
#define KAVREL_REOPENING_SETTER(Name, member, Type) \
  void T_AdvCom32::Set##Name(Type value) {          \
    std::lock_guard lock(m_lock);                   \
    if (member == value) return;                    \
    member = value;                                 \
    ReopenIfOpenLocked();                           \
  }
KAVREL_REOPENING_SETTER(Port, m_port, int)
KAVREL_REOPENING_SETTER(Baud, m_baud, int)
KAVREL_REOPENING_SETTER(Databits, m_databits, int)
KAVREL_REOPENING_SETTER(Stopbits, m_stopbits, int)
#undef KAVREL_REOPENING_SETTER

void T_AdvCom32::SetDevice(const std::string& path) {
  if (path != Device()) LookUpUnlocked(path);
  std::lock_guard lock(m_lock);
  if (m_device == path) return;
  m_device = path;
  ReopenIfOpenLocked();
}

void T_AdvCom32::SetParity(char parity) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
  std::lock_guard lock(m_lock);
  if (m_parity == upper) return;
  m_parity = upper;
  ReopenIfOpenLocked();
}

bool T_AdvCom32::SetLineSettings(const TLineSettings& line) {
  if (IsTcpDevice(line.device) && line.device != Device()) LookUpUnlocked(line.device);
  std::lock_guard lock(m_lock);
  const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(line.parity)));
  const bool reopen = line.port != m_port || line.device != m_device || line.baud != m_baud ||
                      line.databits != m_databits || line.stopbits != m_stopbits || parity != m_parity;
  m_port = line.port;
  m_device = line.device;
  m_baud = line.baud;
  m_databits = line.databits;
  m_stopbits = line.stopbits;
  m_parity = parity;
  m_dtr = line.dtr;
  m_rts = line.rts;
  const bool reopened = reopen && m_fd >= 0;
  if (reopened) {
    // Sets both modem lines from the values above. One that does not open stays wanted.
    if (!OpenLocked()) m_lost = true;
  } else {
    ApplyModemLineLocked(TIOCM_DTR, m_dtr);
    ApplyModemLineLocked(TIOCM_RTS, m_rts);
  }
  return reopened;
}

TLineSettings T_AdvCom32::LineSettings() const {
  std::lock_guard lock(m_lock);
  TLineSettings line;
  line.port = m_port;
  line.device = m_device;
  line.baud = m_baud;
  line.databits = m_databits;
  line.stopbits = m_stopbits;
  line.parity = m_parity;
  line.dtr = m_dtr;
  line.rts = m_rts;
  return line;
}

void T_AdvCom32::SetDtr(bool on) {
  std::lock_guard lock(m_lock);
  m_dtr = on;
  ApplyModemLineLocked(TIOCM_DTR, on);
}

void T_AdvCom32::SetRts(bool on) {
  std::lock_guard lock(m_lock);
  m_rts = on;
  ApplyModemLineLocked(TIOCM_RTS, on);
}

void T_AdvCom32::SetBreak(bool on) {
  std::lock_guard lock(m_lock);
  m_break = on;
  ApplyBreakLocked();
}

void T_AdvCom32::SetHwInFlow(bool on) {
  std::lock_guard lock(m_lock);
  if (m_hwInFlow == on) return;
  m_hwInFlow = on;
  ApplyFlowLocked(on);
}

void T_AdvCom32::SetHwOutFlow(bool on) {
  std::lock_guard lock(m_lock);
  if (m_hwOutFlow == on) return;
  m_hwOutFlow = on;
  ApplyFlowLocked(on);
}

#define KAVREL_GETTER(Type, Name, member) \
  Type T_AdvCom32::Name() const {         \
    std::lock_guard lock(m_lock);         \
    return member;                        \
  }
KAVREL_GETTER(int, Port, m_port)
KAVREL_GETTER(std::string, Device, m_device)
KAVREL_GETTER(int, Baud, m_baud)
KAVREL_GETTER(char, Parity, m_parity)
KAVREL_GETTER(int, Databits, m_databits)
KAVREL_GETTER(int, Stopbits, m_stopbits)
KAVREL_GETTER(bool, Dtr, m_dtr)
KAVREL_GETTER(bool, Rts, m_rts)
KAVREL_GETTER(bool, Break, m_break)
KAVREL_GETTER(bool, HwInFlow, m_hwInFlow)
KAVREL_GETTER(bool, HwOutFlow, m_hwOutFlow)
KAVREL_GETTER(std::string, EndOfResponse, m_endOfResponse)
KAVREL_GETTER(int, ResponseTime, m_responseTimeMs)
KAVREL_GETTER(bool, ShowErrors, m_showErrors)
#undef KAVREL_GETTER

void T_AdvCom32::SetEndOfResponse(const std::string& terminator) {
  std::lock_guard lock(m_lock);
  m_endOfResponse = terminator;
}

void T_AdvCom32::SetResponseTime(int ms) {
  std::lock_guard lock(m_lock);
  m_responseTimeMs = ms;
}

void T_AdvCom32::SetShowErrors(bool show) {
  std::lock_guard lock(m_lock);
  m_showErrors = show;
}

void T_AdvCom32::SetOnError(ErrorHandler handler) {
  std::lock_guard lock(m_lock);
  m_onError = std::move(handler);
}

void T_AdvCom32::SetOnTimeout(TimeoutHandler handler) {
  std::lock_guard lock(m_lock);
  m_onTimeout = std::move(handler);
}

}  // namespace kavrel::link
