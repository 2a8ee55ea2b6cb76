#pragma once
// TLinePort: the line a session talks over. It holds both kinds of line, the serial port
// (T_AdvCom32) and a serial server on the network (TTcpLine), and the device setting picks the one
// in use: "tcp://HOST:PORT" the network line, anything else the serial port. Every call goes to the
// line in use; the polling thread and the manual command window hold this object, so a change of
// kind in the Parameters dialog reaches them without a restart.
//
// The serial port keeps the whole line settings (TLineSettings) whichever kind is in use, so they
// read back as they were set; the network line takes only the device.
//
// Ownership: the session (core::TSession) owns the one TLinePort of a run; tests make their own.
//
// Threads: SendText, ReceiveText, DeviceLost and ReopenLost come from the polling thread, the rest
// from the owner's thread; each line locks on its own, and the line in use is swapped atomically.
// A call that reaches the line just let go finds it closed (nothing sent, nothing read), as during
// any reopen.

#include <atomic>
#include <mutex>
#include <string>

#include "base/Clock.h"
#include "link/AdvCom32.h"
#include "link/LinkHealth.h"
#include "link/SerialPort.h"
#include "link/TcpLine.h"

namespace kavrel::link {

class TLinePort : public TSerialPort {
 public:
  // The clock times the serial port's terminator mode; it must outlive the object.
  explicit TLinePort(base::TClock& clock = base::DefaultClock());
  TLinePort(const TLinePort&) = delete;
  TLinePort& operator=(const TLinePort&) = delete;

  // Takes the settings whole. The same kind of line as before: that line's own rules (a changed
  // setting that needs it reopens an open line once). Another kind: the line in use is closed, and
  // the other one opened when the first was open or wanted. True when a (re)open was tried.
  bool SetLineSettings(const TLineSettings& line);
  TLineSettings LineSettings() const;
  // SetLineSettings with only the device changed.
  void SetDevice(const std::string& device);
  // Dialogs of the serial port (the network line never asks the user).
  void SetShowErrors(bool show);
  // Where both lines report opens, failures and losses; must outlive the object.
  void SetHealth(TLinkHealth* health);

  // Of the line in use (see TDescriptorLine).
  bool OpenPort();
  void ClosePort();
  bool Opened() const;
  std::string DevicePath() const;
  std::string LastOpenError() const;
  int InCount() const;

  bool SendText(const std::string& text) override;
  void ReceiveText(std::string& text) override;
  bool DeviceLost() const override;
  bool ReopenLost() override;

 private:
  TDescriptorLine& Active() const { return *m_active.load(); }

  T_AdvCom32 m_serial;
  TTcpLine m_tcp;
  std::atomic<TDescriptorLine*> m_active{&m_serial};
  // Keeps two configurations from crossing; never taken by the polling thread's calls.
  std::mutex m_configLock;
};

}  // namespace kavrel::link
