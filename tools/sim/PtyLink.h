#pragma once
// A pseudo-terminal in raw mode with a symbolic link to its slave side, the simulator's stand-in
// for a serial port device. The simulator keeps the slave open itself, so a client that closes
// and reopens the link never leaves the master side hung up.

#include <string>

namespace kavrel::sim {

class TPtyLink {
 public:
  TPtyLink() = default;
  TPtyLink(const TPtyLink&) = delete;
  TPtyLink& operator=(const TPtyLink&) = delete;
  ~TPtyLink() { Close(); }

  // Opens a new pseudo-terminal and points linkPath at it. An existing symbolic link at linkPath is
  // replaced; any other file there is left alone and the call fails.
  bool Open(const std::string& linkPath, std::string& error);
  // Closes both sides (a client sees the line hang up) and removes the link if it still points here.
  void Close();

  bool IsOpen() const { return m_master >= 0; }
  int MasterFd() const { return m_master; }
  const std::string& SlavePath() const { return m_slavePath; }

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
  std::string m_linkPath;
};

}  // namespace kavrel::sim
