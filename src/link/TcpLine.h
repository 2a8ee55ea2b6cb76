#pragma once
// A serial line reached over the network: a raw TCP serial server (ser2net, serial device servers)
// that passes the bytes of the line and nothing else. TTcpLine is that line, the second kind of
// TSerialPort beside the termios port; TLinePort (link/LinePort.h) opens one when the device setting
// reads "tcp://HOST:PORT". The socket stands where a device's file descriptor stands (reads of what
// has arrived, FIONREAD, poll), and line settings stay the server's business.
//
// Ownership: the session's TLinePort owns the program's one TTcpLine; tests make their own. The
// host lookups (LookUpTcpDevice) are shared by the whole process.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "link/DescriptorLine.h"

namespace kavrel::link {

// Longest a connection attempt may take: a host that never answers cannot hold a polling cycle.
constexpr int kTcpConnectMs = 700;
// Longest wait for the system's resolver to look up a host name. The lookup runs on a thread of its
// own, so a resolver that never answers costs its caller at most this long (and never while the
// port's lock is held); its late answer serves the next attempt.
constexpr int kTcpLookupMs = 1000;
// Unacknowledged data older than this ends the connection, so that a host that vanished without a
// word (power cut, cable) is seen as a lost line and reconnected like an unplugged adapter.
constexpr int kTcpUserTimeoutMs = 10000;

// True for a device text of the form "tcp://...".
bool IsTcpDevice(const std::string& device);

// Splits "tcp://HOST:PORT" ("tcp://[v6]:PORT" for an IPv6 address); false for anything else,
// a missing host, or a port outside 1..65535.
bool ParseTcpDevice(const std::string& device, std::string& host, int& port);

// One address a host name stands for.
struct TTcpAddress {
  sockaddr_storage Address{};
  socklen_t Length = 0;
  int Family = 0;
  int Type = 0;
  int Protocol = 0;
};

// The addresses of the device's host and port. A numeric address answers at once; a name is
// looked up by the system's resolver on a thread of its own, waited for at most timeoutMs (0: only
// an answer that is already there). A lookup still running for the same device is waited for
// rather than started again, and an answer less than a cycle old is used again, so a slow resolver
// holds at most one thread per device. False with the reason in error.
bool LookUpTcpDevice(const std::string& device, int timeoutMs, std::vector<TTcpAddress>& addresses, std::string& error);

// Connects to the first of addresses that answers within timeoutMs. Returns a non-blocking socket,
// or -1 with the reason in error ("connection refused", "no answer within 700 ms", ...).
int TcpConnectTo(const std::vector<TTcpAddress>& addresses, int timeoutMs, std::string& error);

// Longest time one SendText may block on a network line: a server that takes no more bytes cannot
// hold a cycle.
constexpr int kTcpWriteMs = 2000;

// The line to a serial server. The host name is looked up before the lock is taken (bounded by
// kTcpLookupMs), so a slow resolver never holds up another thread's call, a stop included; an open
// under the lock uses that answer, or one that is already there, and otherwise fails like an
// unreachable host and is tried again. A connection that the server drops, or that stops carrying
// data (kTcpUserTimeoutMs), counts as a lost device: ReopenLost connects again.
//
// Threads: as T_AdvCom32 (the polling thread sends and reads, the UI thread sends manual commands
// and reconfigures); every operation under the line's lock, held for that operation only.
class TTcpLine : public TDescriptorLine {
 public:
  TTcpLine() = default;
  ~TTcpLine() override;  // closes the connection

  // Connects to the server (kTcpConnectMs at most); true when connected. One that does not
  // connect stays wanted (see TDescriptorLine::OpenPort). Never asks the user.
  bool OpenPort() override;
  // Whatever has arrived; never waits.
  void ReceiveText(std::string& text) override;
  bool ReopenLost() override;

  // The server, "tcp://HOST:PORT". A changed address reconnects an open line once; one that does
  // not reconnect stays wanted. A closed line stays closed. True when a reconnect was tried.
  bool SetDevice(const std::string& device);
  std::string Device() const;

 protected:
  std::string CurrentPathLocked() const override { return m_device; }
  int WriteBudgetMsLocked(std::size_t) const override { return kTcpWriteMs; }

 private:
  bool OpenLocked();
  // Looks up the device's host for the next OpenLocked; called without m_lock.
  void LookUpUnlocked(const std::string& device);

  std::string m_device;
  // The last host lookup, by LookUpUnlocked; its own lock, never held while waiting.
  std::mutex m_lookupLock;
  std::string m_lookupDevice;
  bool m_lookupOk = false;
  std::vector<TTcpAddress> m_lookupAddresses;
  std::string m_lookupError;
  int m_lookupErrno = 0;
};

}  // namespace kavrel::link
