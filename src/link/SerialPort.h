#pragma once
// What the polling thread needs of a serial line: send a command, read what has arrived without
// waiting, and get back on its feet after the device has vanished. Two real lines implement it,
// the termios port T_AdvCom32 and the network line TTcpLine, and TLinePort picks one of them from
// the device setting; tests use a scripted receiver (tests/support/ScriptedPort.h).
//
// Ownership: the session owns the line it polls (a TLinePort, or a line given to it for a test);
// the polling thread and the manual command window hold references.

#include <string>

namespace kavrel::link {

class TSerialPort {
 public:
  virtual ~TSerialPort() = default;

  // Writes the text as it is (callers append the CR). False when closed or not all bytes went out.
  virtual bool SendText(const std::string& text) = 0;

  // Returns in text whatever has arrived so far, possibly nothing; never waits for data.
  virtual void ReceiveText(std::string& text) = 0;

  // True after an I/O error showed that the device has gone (adapter unplugged, pseudo-terminal
  // closed). Cleared by a successful reopen and by any explicit OpenPort/ClosePort of the owner.
  virtual bool DeviceLost() const { return false; }

  // Tries to open the lost device again with the same settings. True when the port is open
  // afterwards. Does nothing (false) when the device was not lost.
  virtual bool ReopenLost() { return false; }
};

}  // namespace kavrel::link
