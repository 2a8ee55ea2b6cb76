#pragma once
// T_AdvCom32: the serial port component over POSIX termios.
//
// Port number n opens "/dev/ttyS<n-1>"; a non-empty Device() opens that path instead (USB adapters,
// pseudo-terminals). Line settings, DTR, RTS and break, queue counts, a blocking send and a read in
// one of two modes: immediate (EndOfResponse empty: whatever has arrived) and terminator (collect
// until EndOfResponse has arrived or ResponseTime ms have passed on the injected clock). The send,
// the queue counts (InCount, OutCount), Opened, ClosePort and the loss of a vanished device are
// those of every descriptor line (link/DescriptorLine.h). A serial server on the network is the
// other kind of line (TTcpLine, link/TcpLine.h); TLinePort (link/LinePort.h) picks one of the two
// from the device setting.
//
// Ownership: the session's TLinePort owns the program's one instance; tests make their own.
//
// Threads: the polling thread sends and reads during its cycles, the UI thread sends manual
// commands and reconfigures the port. Every public operation runs under one lock owned by the
// object, held for that operation only: never across a sleep of the terminator wait and never
// while the error handler (the dialogs of ShowErrors) runs.
//
// A device that vanishes (read/write/poll report hang-up or EIO/ENXIO/ENODEV) is closed at once and
// marked lost, so that a replugged USB adapter can take its old name again; ReopenLost() opens it
// again with the same settings. The polling thread calls it at most once per cycle.

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "base/Clock.h"
#include "link/DescriptorLine.h"

namespace kavrel::link {

// What a report of the port asks for; the windows turn it into an Abort/Retry or an OK dialog.
enum class TPortError {
  OpenFailed,  // "Error opening COM<n>: " (Abort/Retry)
  PortInUse,   // "Port is in use -- operation aborted" (information only)
  Timeout,     // "Timeout waiting for response." (Abort/Retry)
};
enum class TErrorChoice { Abort, Retry };

// Puts the line settings into tio: the speed (an unsupported rate keeps the speed tio had),
// character size, parity ('E' even, 'O' odd, anything else none), stop bits (2, else 1), and
// binary mode alone: raw bytes, no parity check, no flow control, modem lines under our control.
void SetLineSettings(termios& tio, int baud, char parity, int databits, int stopbits);

// Everything that decides how the port talks to the device, as one value: the settings file stores
// it, the Parameters dialog edits a copy of it, the port takes it whole.
struct TLineSettings {
  int port = 1;
  int baud = 9600;
  int databits = 8;
  int stopbits = 1;
  char parity = 'N';  // 'N', 'E', 'O'; another letter is kept and means odd to the dialog
  bool dtr = false;
  bool rts = false;
  // A device path ("/dev/ttyUSB0") that replaces the COM number when not empty, or "tcp://HOST:PORT"
  // for a serial server on the network (TLinePort then opens a TTcpLine instead).
  std::string device;
  bool operator==(const TLineSettings&) const = default;
};

class T_AdvCom32 : public TDescriptorLine {
 public:
  // Called only when ShowErrors is true, on the thread of the failing call, without the lock held.
  using ErrorHandler = std::function<TErrorChoice(TPortError error, const std::string& message)>;
  // Raised once per terminator-mode time-out, on the reading thread, without the lock held.
  using TimeoutHandler = std::function<void(T_AdvCom32& sender)>;

  // The clock times the terminator mode; it must outlive the port.
  explicit T_AdvCom32(base::TClock& clock = base::DefaultClock());
  ~T_AdvCom32() override;  // closes the port

  // Closes an open port first; true when the port is open afterwards. With ShowErrors a failure
  // asks the error handler, whose Retry tries again. A port that does not open stays wanted: it
  // counts as lost, so the polling thread tries it again once per cycle (see ReopenLost).
  bool OpenPort() override;
  // Immediate mode: exactly the bytes waiting. Terminator mode: see the class comment.
  // Re-entrant calls (InUse) return empty text.
  void ReceiveText(std::string& text) override;
  bool ReopenLost() override;

  // All line settings at once. When one of those that need a reopen (port, device, speed, size,
  // parity, stop bits) changed, an open port is reopened once; DTR and RTS are set on the line.
  // A closed port stays closed; one that does not reopen stays wanted (see OpenPort). True when a
  // reopen was tried.
  bool SetLineSettings(const TLineSettings& line);
  TLineSettings LineSettings() const;

  // Single line parameters; a changed value reopens an open port, a closed port stays closed.
  int Port() const;
  void SetPort(int port);
  std::string Device() const;
  void SetDevice(const std::string& path);
  int Baud() const;
  void SetBaud(int baud);
  char Parity() const;  // stored upper-cased: 'N', 'E', 'O'; any other letter means none
  void SetParity(char parity);
  int Databits() const;  // 5 to 8; anything else opens with 8
  void SetDatabits(int bits);
  int Stopbits() const;  // 2 gives two stop bits, anything else one
  void SetStopbits(int bits);

  // Stored always; on an open port the line is set at once. Refused requests (a pseudo-terminal
  // has no modem lines) are ignored.
  bool Dtr() const;
  void SetDtr(bool on);
  bool Rts() const;
  void SetRts(bool on);
  bool Break() const;
  void SetBreak(bool on);

  // RTS/CTS hardware handshake; Linux has one flag for both directions, so the last setter wins
  // on an open port. The next OpenPort clears both from the line again.
  bool HwInFlow() const;
  void SetHwInFlow(bool on);
  bool HwOutFlow() const;
  void SetHwOutFlow(bool on);

  std::string EndOfResponse() const;
  void SetEndOfResponse(const std::string& terminator);
  int ResponseTime() const;  // milliseconds, default 1000
  void SetResponseTime(int ms);
  bool TimedOut() const { return m_timedOut.load(); }
  bool ShowErrors() const;
  void SetShowErrors(bool show);
  void SetOnError(ErrorHandler handler);
  void SetOnTimeout(TimeoutHandler handler);

  bool InUse() const { return m_inUse.load(); }

  // Bytes kept by one terminator-mode read; older bytes are dropped so that a device that never
  // sends the terminator cannot grow memory without bound.
  static constexpr std::size_t kMaxReceiveBytes = 1 << 20;

 protected:
  // Raises OnTimeout when a handler is assigned.
  virtual void DoTimeout();
  // The one call that opens the device: ::open, or -1 with errno set. Tests override it to see
  // what the user is told for errors they cannot cause here (a permission refused to root).
  virtual int OpenDevice(const std::string& path, int flags);

  // "/dev/ttyS<Port-1>", or Device() when set.
  std::string CurrentPathLocked() const override;
  // The bytes at the line rate plus a generous margin.
  int WriteBudgetMsLocked(std::size_t bytes) const override;

 private:
  bool OpenLocked();
  // A changed line parameter: an open port is opened again so that it takes effect.
  template <class Value>
  void SetReopening(Value& member, Value value);
  template <class Value>
  Value Read(const Value& member) const;
  void ReopenIfOpenLocked();
  void ApplyLineSettingsLocked();
  void ApplyModemLineLocked(int bit, bool on);
  void ApplyBreakLocked();
  void ApplyFlowLocked(bool on);
  TErrorChoice Report(TPortError error, const std::string& message);

  base::TClock& m_clock;
  int m_port = 1;
  std::string m_device;
  int m_baud = 9600;
  char m_parity = 'N';
  int m_databits = 8;
  int m_stopbits = 1;
  bool m_dtr = false;
  bool m_rts = false;
  bool m_break = false;
  bool m_hwInFlow = false;
  bool m_hwOutFlow = false;
  std::string m_endOfResponse;
  int m_responseTimeMs = 1000;
  bool m_showErrors = false;
  ErrorHandler m_onError;
  TimeoutHandler m_onTimeout;
  std::atomic<bool> m_inUse{false};
  std::atomic<bool> m_timedOut{false};
};

}  // namespace kavrel::link
