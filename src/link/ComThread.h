#pragma once
// TComThread: the polling thread. It owns the conversation with the receiver: identification,
// then one query cycle per UTC ten-second slot chosen by the receiver family, the status-screen
// capture that ends a cycle, and in manual mode the copy of the receiver's output to the manual
// command window. Results leave only through THandOff (pairs, status lines, trace, UI effects).
//
// Threads: Start() runs Execute() on a thread of its own; every other member except Terminate(),
// Terminated() and the read-only accessors belongs to that thread. Tests may instead call the
// members directly on one thread (the thread must then not be started). The port, the hand-off
// and the clock must outlive the object; the destructor asks the thread to end and joins it.
//
// Time comes from the injected clock (UTC now and sleep), so tests run in virtual time.
//
// Errors: an exception inside a cycle abandons that cycle; CycleBusy is cleared and the loop goes
// on. A device that vanished (SerialPort::DeviceLost) is reopened silently at the start of a later
// exchange, at most once per cycle; while it stays lost, exchanges and captures end at once with an
// empty answer instead of waiting out their countdowns, so the next slot tries again.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "link/DeviceFamily.h"
#include "link/HandOff.h"
#include "link/SerialPort.h"

namespace kavrel::link {

// Countdowns in polls of 10 ms.
constexpr int kPollMs = 10;
constexpr int kExchangeCountdown = 500;
constexpr int kCaptureFirstByteCountdown = 1000;
constexpr int kCaptureSilenceCountdown = 100;
// What one exchange or capture keeps of a receiver's output. A status screen is about 2 KB; a
// device that floods the line loses the oldest bytes instead of growing memory.
constexpr std::size_t kMaxReceiveBufferBytes = 64 * 1024;

class TComThread {
 public:
  TComThread(SerialPort& port, THandOff& handOff, base::Clock& clock = base::DefaultClock());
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
  // Stores SampleTime; true when a new ten-second slot has begun.
  bool IsNewSlot();
  // Sets CycleBusy, runs the cycle of the current family, clears CycleBusy. Never throws.
  void RunCycle();
  void RunStandardCycle();
  void RunUccmpCycle();
  void RunJacksonMtronCycle();
  void RunIdentifyOnlyCycle();
  // One manual-mode transfer from the port to the command window (UI effect queue).
  void PumpManualOutput();

  // One command, answer up to the prompt, cleaned, traced and stored in the pair.
  void QueryExchange(const std::string& command, THandOffPair& pair);
  void Identify();
  void SendStartupCommands();
  void QueryPpsTi();
  void QueryEfc();
  void QueryHoldoverUncertainty();
  void QueryLifeCount();
  void QueryReceiverState();
  void QueryTrackedCount();
  void QueryVisibleCount();
  void QueryErrors();
  void QueryTimeCode();
  void QueryTimeAndDate();
  void ToggleActivityLed();
  void CaptureStatusScreen();
  void CaptureUccmpStatus();

  // Read-only views, safe from any thread.
  TDeviceFamily DeviceFamily() const { return m_deviceFamily.load(); }
  bool TimeCodeFormatPending() const { return m_timeCodeFormatPending.load(); }
  bool ActivityLedOn() const { return m_activityLedOn.load(); }
  bool StartupCommandsSent() const { return m_startupSent.load(); }
  // Polling-thread state; read only from that thread or after it has ended.
  const std::string& ReceiveBuffer() const { return m_receiveBuffer; }
  const std::string& CurrentCommand() const { return m_currentCommand; }

 private:
  // Steps 1 to 6 of an exchange. False when terminated during the wait.
  bool SendAndWait(const std::string& command);
  // Steps 7 and 8: clean and trace; returns the cleaned text.
  std::string CleanAndTrace();
  // Steps 1 to 3 of a capture. False when terminated.
  bool CaptureLines();
  void FinishCapture(const std::string& capturedText);
  void Poll(std::string& chunk);
  void AppendReceived(const std::string& chunk);
  void BeginExchange();
  void SetFamily(TDeviceFamily family);

  SerialPort& m_port;
  THandOff& m_handOff;
  base::Clock& m_clock;

  std::atomic<bool> m_terminated{false};
  std::atomic<bool> m_finished{false};
  std::mutex m_finishMutex;
  std::condition_variable m_finishCv;
  std::thread m_thread;

  std::string m_receiveBuffer;
  std::string m_currentCommand;
  std::string m_capturedText;
  int m_lastSlotSecond = 0;
  bool m_reopenTriedThisCycle = false;
  std::atomic<TDeviceFamily> m_deviceFamily{TDeviceFamily::dfZ3812};
  std::atomic<bool> m_timeCodeFormatPending{true};
  std::atomic<bool> m_activityLedOn{false};
  std::atomic<bool> m_startupSent{false};
};

}  // namespace kavrel::link
