#pragma once
// A serial line reached over the network: a raw TCP serial server (ser2net, serial device servers)
// that passes the bytes of the line and nothing else. The port opens one when its device reads
// "tcp://HOST:PORT"; the socket then stands where the device's file descriptor stands (reads of
// what has arrived, FIONREAD, poll), and line settings stay the server's business.

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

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

// LookUpTcpDevice (kTcpLookupMs) and TcpConnectTo (timeoutMs) in one.
int TcpConnect(const std::string& device, int timeoutMs, std::string& error);

// write() that does not raise SIGPIPE when fd is a socket whose peer has gone.
ssize_t WriteLine(int fd, const void* data, std::size_t size);

// Errors after which a connection is not coming back.
bool IsConnectionGone(int error);

}  // namespace kavrel::link
