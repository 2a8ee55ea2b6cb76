#pragma once
// TComThread: the polling thread. It owns the conversation with the receiver: identification,
// then one query cycle per UTC ten-second slot, run from the cycle table of the receiver family
// (link/CycleTable.h), the status-screen capture that ends a cycle, and in manual mode the copy of
// the receiver's output to the manual command window. Results leave only through THandOff (pairs,
// status lines, trace, UI effects). The exchanges themselves are TExchange's (link/Exchange.h),
// the forms each unit takes TFormMemory's (link/FormMemory.h).
//
// Ownership: the session (core::TSession) owns the one polling thread of a run, together with the
// port and the hand-off it is given; the port, the hand-off and the clock must outlive the object.
// The destructor asks the thread to end and joins it.
//
// Threads: Start() runs Execute() on a thread of its own; every other member except Terminate(),
// Terminated(), WaitFor(), Stop(), Finished() and the read-only views marked as such belongs to
// that thread. Tests may instead call the members directly on one thread (the thread must then not
// be started).
//
// Time comes from the injected clock (UTC now and sleep), so tests run in virtual time.
//
// Errors: an exception inside a cycle abandons that cycle; CycleBusy is cleared and the loop goes
// on. A device that vanished (TSerialPort::DeviceLost) is reopened silently at the start of a later
// exchange, at most once per cycle; while it stays lost, exchanges and captures end at once with an
// empty answer instead of waiting out their countdowns, so the next slot tries again.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "link/CycleTable.h"
#include "link/DeviceFamily.h"
#include "link/Exchange.h"
#include "link/FormMemory.h"
#include "link/HandOff.h"
#include "link/SerialPort.h"

namespace kavrel::link {

class TComThread {
 public:
  TComThread(TSerialPort& port, THandOff& handOff, base::TClock& clock = base::DefaultClock());
  ~TComThread();
  TComThread(const TComThread&) = delete;
  TComThread& operator=(const TComThread&) = delete;

  // Creates the thread running Execute(). Once only.
  void Start();
  // Asks the thread to end; it notices within one poll and sends nothing on the way out.
  void Terminate() { m_terminated.store(true); }
  bool Terminated() const { return m_terminated.load(); }
  // Waits up to timeoutMs (real time) for Execute to return, without asking it to; joins when it
  // has. True when the thread has ended.
  bool WaitFor(int timeoutMs);
  // Terminate, then WaitFor.
  bool Stop(int timeoutMs = 2000);
  // Whether Execute has returned.
  bool Finished() const { return m_finished.load(); }

  // Thread body: start gate, first identification, then the slot loop until terminated.
  void Execute();
  // Counts the cycle (THandOff::Cycle), sets CycleBusy, runs the table of the current family, clears
  // CycleBusy. Never throws.
  void RunCycle();
  // One step of a cycle table, after its pause. A Value step asks for its quantity with the form
  // in use (see TFormMemory); the other kinds run the members below.
  void RunStep(const TCycleStep& step);
  // One manual-mode transfer from the port to the command window (UI effect queue).
  void PumpManualOutput();

  // The steps that ask for no single quantity.
  void Identify();
  void QueryTimeCode();
  void QueryTimeAndDate();
  void CaptureStatusScreen();
  void CaptureUccmpStatus();
  // A SmartClock's time scale: its time zone (":PTIM:TZON?") once per identity (the last one
  // identified), its accumulated leap seconds (":PTIM:LEAP:ACC?") then and every hour. Both go with
  // every time code read afterwards (TTimeCodeArrival), the zone also to THandOff::TimeZoneMinutes.
  void QueryTimeScale(const std::string& identity);

  // Index of the form in use for a quantity (forms.size() when every form was refused).
  // Polling-thread state; read only from that thread or after it has ended.
  std::size_t FormIndex(TQuantity quantity) const { return m_forms.Index(quantity); }

  // Read-only view, safe from any thread.
  TDeviceFamily DeviceFamily() const { return m_deviceFamily.load(); }

 private:
  // The tests' seam (tests/support/ComThreadProbe.h): the receive buffer and the running table.
  friend class TComThreadProbe;

  // Stores SampleTime; true when a new ten-second slot has begun.
  bool IsNewSlot();
  void RunValueStep(const TCycleStep& step);
  void SendStartupCommands();
  void ToggleActivityLed();
  void FinishCapture();
  void SetFamily(TDeviceFamily family);
  THandOffPair& PairOf(TQuantity quantity);
  const TCycleTable& CurrentTable() const;
  // Whether the running cycle's table is that of the unit identified now (see TFormMemory::Refused).
  bool TableOfThisUnit() const;
  void ResolveScreenForms(const std::vector<std::string>& lines, const TCycleTable& table);

  TSerialPort& m_port;
  THandOff& m_handOff;
  base::TClock& m_clock;

  std::atomic<bool> m_terminated{false};
  std::atomic<bool> m_finished{false};
  std::mutex m_finishMutex;
  std::condition_variable m_finishCv;
  std::thread m_thread;

  TExchange m_exchange{m_port, m_handOff, m_clock, m_terminated};
  TFormMemory m_forms{m_handOff};
  int m_lastSlotSecond = 0;
  std::atomic<TDeviceFamily> m_deviceFamily{TDeviceFamily::dfZ3812};
  // The time-code format is still to be set (again after a try that was not heard).
  bool m_timeCodeFormatPending = true;
  bool m_activityLedOn = false;
  bool m_startupSent = false;
  const TCycleTable* m_cycleTable = nullptr;
  // The time scale (see QueryTimeScale): the identity it was asked of, its answers, and when the
  // leap seconds were read (UTC, the injected clock).
  std::string m_identity;  // the last identification's answer
  std::string m_scaleIdentity;
  std::optional<int> m_zoneMinutes;
  std::optional<int> m_leapSeconds;
  base::TDateTime m_leapReadAt = 0;
};

}  // namespace kavrel::link
