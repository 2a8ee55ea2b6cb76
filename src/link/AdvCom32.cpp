/*
 * Drives a serial line through POSIX termios. It opens a tty device, chosen by port number or
 * explicit path, in non-blocking mode, sets raw line settings and modem lines, and reads either
 * everything waiting or text up to a terminator within a time limit. All settings and the
 * descriptor sit behind m_lock, and changing a line setting on an open port reopens it so the
 * change takes effect. A failed open marks the port lost so ReopenLost can try again later. Error
 * and timeout handlers are copied out under the lock and called without it, and m_inUse keeps a
 * second ReceiveText from running at the same time.
 */
#include "link/AdvCom32.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace kavrel::link {

namespace {

// Maps a baud number to its termios constant. An unmatched rate returns B9600 with known false,
// and SetLineSettings then leaves the device speed as it was.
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

// Longest time one SendText may block: the bytes at the line rate plus a generous margin.
int WriteBudgetMs(std::size_t bytes, int baud) {
  // Worked: 100 bytes at 9600 baud give 2000 + 100*11*1000/9600 = 2000 + 114 = 2114 ms; 11 bits
  // per byte covers start, parity and stop bits, and a zero or negative baud counts as 9600.
  const long rate = baud > 0 ? baud : 9600;
  return static_cast<int>(2000 + static_cast<long long>(bytes) * 11 * 1000 / rate);
}

}  // namespace

T_AdvCom32::T_AdvCom32(base::TClock& clock) : m_clock(clock) {}

T_AdvCom32::~T_AdvCom32() = default;

bool T_AdvCom32::OpenPort() {
  // Loops only while the error handler answers Retry.
  for (;;) {
    std::string message;
    {
      std::lock_guard lock(m_lock);
      m_lost = false;
      if (OpenLocked()) return true;
      // Wanted but not open: the polling thread tries again, so an adapter plugged in later works.
      m_lost = true;
      // With error display off the failure is silent and the port stays marked lost.
      if (!m_showErrors) return false;
      message = "Error opening COM" + std::to_string(m_port) + ": " + CurrentPathLocked() + ": " +
                OpenErrorReason(m_openErrno);
    }
    // The dialog runs without the lock, so the polling thread is not held up by the user.
    if (Report(TPortError::OpenFailed, message) != TErrorChoice::Retry) return false;
  }
}

int T_AdvCom32::OpenDevice(const std::string& path, int flags) {
  return ::open(path.c_str(), flags);
}

std::string T_AdvCom32::CurrentPathLocked() const {
  // Without an explicit device, port n maps to /dev/ttyS(n-1); port 1 gives /dev/ttyS0.
  return m_device.empty() ? "/dev/ttyS" + std::to_string(m_port - 1) : m_device;
}

int T_AdvCom32::WriteBudgetMsLocked(std::size_t bytes) const {
  return WriteBudgetMs(bytes, m_baud);
}

bool T_AdvCom32::OpenLocked() {
  // Any earlier descriptor is closed first, so the same call also serves to reopen with new
  // settings.
  CloseLocked();
  const std::string path = CurrentPathLocked();
  // Non-blocking: reads only ever take what is waiting, and a write can be bounded in time.
  errno = 0;
  const int fd = OpenDevice(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno was cleared before the call, so a failure that does not set it is recorded as EIO
    // rather than a stale error.
    m_openErrno = errno != 0 ? errno : EIO;
    if (m_health) m_health->PortOpenFailed(path, m_openErrno);
    return false;
  }
  m_openErrno = 0;
  m_fd = fd;
  if (m_health) m_health->PortOpened(path);
  ::ioctl(m_fd, TIOCEXCL);  // no sharing; refused by some drivers, which is harmless
  // Settings are applied to every newly opened descriptor, which is how a changed setting reaches
  // the device.
  ApplyLineSettingsLocked();
  return true;
}

void SetLineSettings(termios& tio, int baud, char parity, int databits, int stopbits) {
  bool known = false;
  const speed_t speed = SpeedFor(baud, known);
  if (known) {
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
  }
  // Raw mode: no input translation, software flow control, break or parity handling, no output
  // processing, and no echo, line editing or signals, so bytes pass through unchanged.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Size, parity, stop-bit, hardware-flow and hang-up bits are cleared before being set from the
  // arguments; CLOCAL ignores modem-status lines and CREAD enables the receiver.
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
    // Any count other than 5, 6 or 7 gives 8 data bits.
    default:
      tio.c_cflag |= CS8;
      break;
  }
  // Letters other than E and O, such as N, leave parity off; the setters store the letter
  // upper-cased.
  if (parity == 'E') tio.c_cflag |= PARENB;
  if (parity == 'O') tio.c_cflag |= PARENB | PARODD;
  // Any stop-bit count other than 2 gives one.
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
  // The stored DTR and RTS states are asserted again on every open.
  ApplyModemLineLocked(TIOCM_DTR, m_dtr);
  ApplyModemLineLocked(TIOCM_RTS, m_rts);
}

void T_AdvCom32::ApplyModemLineLocked(int bit, bool on) {
  // With no port open the setter has still stored the state, and the next open applies it through
  // ApplyLineSettingsLocked.
  if (m_fd < 0) return;
  ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bit);  // a pseudo-terminal refuses: ignored
}

void T_AdvCom32::ApplyBreakLocked() {
  if (m_fd < 0) return;
  ::ioctl(m_fd, m_break ? TIOCSBRK : TIOCCBRK);
}

void T_AdvCom32::ApplyFlowLocked(bool on) {
  termios tio{};
  // Both hardware-flow setters act on the single CRTSCTS flag.
  if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0) return;
  if (on)
    tio.c_cflag |= CRTSCTS;
  else
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  ::tcsetattr(m_fd, TCSANOW, &tio);
}

void T_AdvCom32::ReopenIfOpenLocked() {
  // Only an open port is reopened; a closed one picks up the new values when it is next opened.
  if (m_fd >= 0) OpenLocked();
}

bool T_AdvCom32::ReopenLost() {
  std::lock_guard lock(m_lock);
  if (!m_lost) return false;  // closed or opened meanwhile
  // A failed attempt leaves m_lost set, so the next poll tries again.
  if (!OpenLocked()) return false;
  m_lost = false;
  return true;
}

void T_AdvCom32::ReceiveText(std::string& text) {
  text.clear();
  // exchange sets the flag and returns the old value, so only one caller gets in; a caller that
  // finds it already set leaves the flag alone.
  if (m_inUse.exchange(true)) {
    // Another read is running; the flag stays theirs.
    if (ShowErrors()) Report(TPortError::PortInUse, "Port is in use -- operation aborted");
    return;
  }
  std::string terminator;
  int responseMs = 0;
  {
    std::lock_guard lock(m_lock);
    // Without a terminator, or without a port, the call returns at once with whatever is waiting,
    // with no size limit; a failed read yields empty text.
    if (m_fd < 0 || m_endOfResponse.empty()) {
      if (m_fd >= 0 && !ReadWaitingLocked(text, SIZE_MAX)) text.clear();
      m_inUse.store(false);
      return;
    }
    // Terminator and timeout are copied out, so the polling below holds the lock only for each
    // read.
    terminator = m_endOfResponse;
    responseMs = m_responseTimeMs;
  }
  // Terminator mode: poll, with the lock per poll only, until the terminator or the deadline.
  for (;;) {
    // Each attempt clears the timeout flag and takes a fresh deadline.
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
      // Pauses through the clock between polls rather than spinning.
      m_clock.SleepFor(1);
    }
    if (found) break;
    m_timedOut.store(true);
    DoTimeout();
    // Retry starts a new wait and keeps the text read so far; with errors hidden or any other
    // answer, the partial text is returned and m_timedOut stays true.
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
  // With no handler every error counts as Abort, so OpenPort and ReceiveText give up.
  return handler ? handler(error, message) : TErrorChoice::Abort;
}

template <class Value>
void T_AdvCom32::SetReopening(Value& member, Value value) {
  std::lock_guard lock(m_lock);
  // Setting the current value does nothing, which avoids a needless reopen.
  if (member == value) return;
  member = value;
  ReopenIfOpenLocked();
}

template <class Value>
Value T_AdvCom32::Read(const Value& member) const {
  std::lock_guard lock(m_lock);
  return member;
}

void T_AdvCom32::SetPort(int port) {
  SetReopening(m_port, port);
}

void T_AdvCom32::SetBaud(int baud) {
  SetReopening(m_baud, baud);
}

void T_AdvCom32::SetDatabits(int bits) {
  SetReopening(m_databits, bits);
}

void T_AdvCom32::SetStopbits(int bits) {
  SetReopening(m_stopbits, bits);
}

void T_AdvCom32::SetDevice(const std::string& path) {
  SetReopening(m_device, path);
}

void T_AdvCom32::SetParity(char parity) {
  // Stored upper-cased so that 'e' and 'E' both select even parity.
  SetReopening(m_parity, static_cast<char>(std::toupper(static_cast<unsigned char>(parity))));
}

bool T_AdvCom32::SetLineSettings(const TLineSettings& line) {
  std::lock_guard lock(m_lock);
  const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(line.parity)));
  // Only a change of port, device or framing forces a reopen; DTR and RTS alone are applied in
  // place.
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
  // True whenever an open port was reopened, even if that reopen failed.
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

int T_AdvCom32::Port() const {
  return Read(m_port);
}

std::string T_AdvCom32::Device() const {
  return Read(m_device);
}

int T_AdvCom32::Baud() const {
  return Read(m_baud);
}

char T_AdvCom32::Parity() const {
  return Read(m_parity);
}

int T_AdvCom32::Databits() const {
  return Read(m_databits);
}

int T_AdvCom32::Stopbits() const {
  return Read(m_stopbits);
}

bool T_AdvCom32::Dtr() const {
  return Read(m_dtr);
}

bool T_AdvCom32::Rts() const {
  return Read(m_rts);
}

bool T_AdvCom32::Break() const {
  return Read(m_break);
}

bool T_AdvCom32::HwInFlow() const {
  return Read(m_hwInFlow);
}

bool T_AdvCom32::HwOutFlow() const {
  return Read(m_hwOutFlow);
}

std::string T_AdvCom32::EndOfResponse() const {
  return Read(m_endOfResponse);
}

int T_AdvCom32::ResponseTime() const {
  return Read(m_responseTimeMs);
}

bool T_AdvCom32::ShowErrors() const {
  return Read(m_showErrors);
}

// Takes effect at the next ReceiveText; a call already running has its own copy.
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

// Report and DoTimeout copy the handler before calling it, so replacing it here does not affect a
// call already in progress.
void T_AdvCom32::SetOnError(ErrorHandler handler) {
  std::lock_guard lock(m_lock);
  m_onError = std::move(handler);
}

void T_AdvCom32::SetOnTimeout(TimeoutHandler handler) {
  std::lock_guard lock(m_lock);
  m_onTimeout = std::move(handler);
}

}  // namespace kavrel::link
