#pragma once
// One cycle's answers as the polling thread leaves them in a session's hand-off, then the tick that
// handles them: for tests that drive a session without a polling thread.

#include <string>
#include <vector>

#include "core/Session.h"
#include "link/SerialPort.h"
#include "support/SessionProbe.h"

namespace kavrel::test {

inline core::TTickResult Cycle(core::TSession& s, base::TDateTime slot, const std::string& state = "LOCK",
                               const std::string& error = "+0,\"No error\"") {
  link::THandOff& h = core::TSessionProbe::HandOff(s);
  h.SampleTime.store(slot);
  h.StatusSampleTime.store(slot);
  h.PpsTi.Store("1.5E-9");
  h.Efc.Store("-1234");
  h.Hup.Store("2.5E-7");
  h.Tracked.Store("8");
  h.ReceiverState.Store(state);
  h.Error.Store(error);
  h.StatusLines.Clear();
  h.StatusLines.Add("Receiver Status");
  h.StatusReady.store(true);
  return s.Tick(0);
}

// A line that takes every command and never answers: the session polls it, nothing more.
struct TSilentLine : link::TSerialPort {
  bool SendText(const std::string&) override { return true; }
  void ReceiveText(std::string&) override {}
  bool DeviceLost() const override { return false; }
  bool ReopenLost() override { return true; }
};

// A writer polling a silent line into folder on clock, its settings file in folder.
inline core::TSessionOptions SilentWriterIn(const std::string& folder, base::TClock& clock, TSilentLine& line) {
  core::TSessionOptions options;
  options.Folder = folder;
  options.IniPath = folder + "/kavrel.ini";
  options.Clock = &clock;
  options.Line = &line;
  return options;
}

// Every trace line the session sends from now on, appended to `trace`.
inline void TraceInto(core::TSession& s, std::string& trace) {
  core::TSessionHooks hooks;
  hooks.Trace = [&trace](const std::vector<std::string>& items) {
    for (const std::string& item : items) trace += item;
  };
  s.SetHooks(hooks);
}

}  // namespace kavrel::test
