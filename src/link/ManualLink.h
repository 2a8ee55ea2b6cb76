#pragma once
// The manual command window's hold on the line: entering manual mode pauses the polling thread's
// cycles (it finishes the running one first), sending writes a command to the line the thread polls,
// and the receiver's answers come back through the owner's drain of the hand-off (TUiEffect).
//
// TManualLink is the role the window sees; THandOffManualLink is the one implementation, over a
// hand-off and the line its polling thread talks to. Owned by whoever owns the hand-off and the line
// (the session); both must outlive it. UI thread only (the flags it sets are atomics the polling
// thread reads).

#include <string>

#include "link/HandOff.h"
#include "link/SerialPort.h"

namespace kavrel::link {

class TManualLink {
 public:
  virtual ~TManualLink() = default;
  // Manual mode on: the polling thread stops starting cycles.
  virtual void Enter() = 0;
  // Manual mode off: polling resumes.
  virtual void Leave() = 0;
  // Writes text as it stands to the polled line; a closed line refuses quietly.
  virtual void Send(const std::string& text) = 0;
  // A query cycle is still running (the window waits for it to end before it sends).
  virtual bool Busy() const = 0;
};

class THandOffManualLink final : public TManualLink {
 public:
  THandOffManualLink(THandOff& handOff, TSerialPort& line) : m_handOff(handOff), m_line(line) {}

  void Enter() override { m_handOff.ManualMode.store(true); }
  void Leave() override { m_handOff.ManualMode.store(false); }
  void Send(const std::string& text) override { m_line.SendText(text); }
  bool Busy() const override { return m_handOff.CycleBusy.load(); }

 private:
  THandOff& m_handOff;
  TSerialPort& m_line;
};

}  // namespace kavrel::link
