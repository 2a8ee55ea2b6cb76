#pragma once
// TDescriptorLine: what the two kinds of line share, a serial device (T_AdvCom32) and a serial
// server on the network (TTcpLine). Each talks through one non-blocking file descriptor under one
// lock: the bounded blocking write, the read of whatever is waiting, the queue counts, closing,
// and marking the line lost when the descriptor shows that the device or the connection has gone
// (closed at once, so that a replugged adapter can take its old name again). Opening, reopening a
// lost line and reading are each kind's own.
//
// Ownership: the derived line's owner (the session owns the line it polls, through TLinePort).
//
// Threads: every public operation takes the lock for that operation only; the lock is never held
// across a sleep or while a handler of the owner runs.

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "link/LinkHealth.h"
#include "link/SerialPort.h"

namespace kavrel::link {

class TDescriptorLine : public TSerialPort {
 public:
  ~TDescriptorLine() override;  // closes the descriptor
  TDescriptorLine(const TDescriptorLine&) = delete;
  TDescriptorLine& operator=(const TDescriptorLine&) = delete;

  // Closes an open line first; true when the line is open afterwards. A line that does not open
  // stays wanted: it counts as lost, so the polling thread tries it again once per cycle.
  virtual bool OpenPort() = 0;
  // Closes the descriptor if valid (errors ignored) and marks the line closed and no longer wanted.
  void ClosePort();
  // The last failed open: the system's reason with the device, e.g.
  // "/dev/ttyUSB0: permission denied: add the user to the dialout group". Empty after a good open.
  std::string LastOpenError() const;
  // Where opens, failures and losses are reported; must outlive the line. Null: nowhere.
  void SetHealth(TLinkHealth* health);
  // What OpenPort opens ("/dev/ttyS0", "/dev/ttyUSB0", "tcp://HOST:PORT").
  std::string DevicePath() const;

  // Writes all bytes (bounded in time: a peer that never drains cannot hold the caller for ever).
  // True when every byte went out; false at once when closed. Appends nothing.
  bool SendText(const std::string& text) override;
  bool DeviceLost() const override;

  bool Opened() const;
  // Open, or lost and still to be reopened: Opened() || DeviceLost() read at one moment.
  bool Wanted() const;
  int InCount() const;   // bytes waiting to be read; 0 when closed
  int OutCount() const;  // bytes waiting to be sent; 0 when closed

 protected:
  TDescriptorLine() = default;

  // The device the line opens; called under m_lock.
  virtual std::string CurrentPathLocked() const = 0;
  // Longest time one SendText of this many bytes may block; called under m_lock.
  virtual int WriteBudgetMsLocked(std::size_t bytes) const = 0;

  void CloseLocked();
  // Closes the descriptor and marks the line lost; errno at the call names the reason.
  void MarkLostLocked();
  // Appends the bytes waiting to out, keeping at most cap bytes. False when the read failed (the
  // line is then marked lost when it has gone); true otherwise, also when nothing was waiting.
  bool ReadWaitingLocked(std::string& out, std::size_t cap);

  mutable std::mutex m_lock;
  int m_fd = -1;
  bool m_lost = false;
  int m_openErrno = 0;
  TLinkHealth* m_health = nullptr;
};

// Errors after which the device (or the connection) is not coming back under this descriptor.
bool IsDeviceGone(int error);
// Of those, the ones only a network connection gives (reset, refused, unreachable, timed out).
bool IsConnectionGone(int error);

// write() on either kind of descriptor that does not raise SIGPIPE when fd is a socket whose peer
// has gone (a socket is sent to without the signal; anything else is written to).
ssize_t WriteLine(int fd, const void* data, std::size_t size);

}  // namespace kavrel::link
