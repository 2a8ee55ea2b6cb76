#pragma once
// A serial line reached over the network: a raw TCP serial server (ser2net, serial device servers)
// that passes the bytes of the line and nothing else. The port opens one when its device reads
// "tcp://HOST:PORT"; the socket then stands where the device's file descriptor stands (reads of
// what has arrived, FIONREAD, poll), and line settings stay the server's business.

#include <sys/types.h>

#include <string>

namespace kavrel::link {

// Longest a connection attempt may take: a host that never answers cannot hold a polling cycle.
constexpr int kTcpConnectMs = 700;
// Unacknowledged data older than this ends the connection, so that a host that vanished without a
// word (power cut, cable) is seen as a lost line and reconnected like an unplugged adapter.
constexpr int kTcpUserTimeoutMs = 10000;

// True for a device text of the form "tcp://...".
bool IsTcpDevice(const std::string& device);

// Splits "tcp://HOST:PORT" ("tcp://[v6]:PORT" for an IPv6 address); false for anything else,
// a missing host, or a port outside 1..65535.
bool ParseTcpDevice(const std::string& device, std::string& host, int& port);

// Connects to the device's host and port within timeoutMs. Returns a non-blocking socket, or -1
// with the reason in error ("connection refused", "no answer within 700 ms", ...). A host name is
// looked up by the system's resolver first (numeric addresses are not looked up).
int TcpConnect(const std::string& device, int timeoutMs, std::string& error);

// write() that does not raise SIGPIPE when fd is a socket whose peer has gone.
ssize_t WriteLine(int fd, const void* data, std::size_t size);

// Errors after which a connection is not coming back.
bool IsConnectionGone(int error);

}  // namespace kavrel::link
