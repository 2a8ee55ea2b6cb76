#pragma once
// The simulator's receiver behind a raw TCP serial server on the loopback address, as ser2net and
// serial device servers offer one: the bytes of the line, nothing else. One client at a time; a
// new connection takes the line over from the old one.

#include <string>

namespace kavrel::sim {

class TTcpLink {
 public:
  TTcpLink() = default;
  TTcpLink(const TTcpLink&) = delete;
  TTcpLink& operator=(const TTcpLink&) = delete;
  ~TTcpLink() { Close(); }

  // Listens on 127.0.0.1:port (0: any free port; later calls reuse the port first bound).
  bool Open(int port, std::string& error);
  // Closes the listener and the client: the client sees the connection drop.
  void Close();
  // Accepts a waiting connection, if any, dropping the previous client.
  void AcceptWaiting();
  // Drops the client (it closed its side).
  void DropClient();

  bool IsOpen() const { return m_listener >= 0; }
  int ListenFd() const { return m_listener; }
  int ClientFd() const { return m_client; }
  int BoundPort() const { return m_port; }

 private:
  int m_listener = -1;
  int m_client = -1;
  int m_port = 0;
};

}  // namespace kavrel::sim
