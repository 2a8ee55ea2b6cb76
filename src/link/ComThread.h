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

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "link/DeviceFamily.h"
#include "link/Dialect.h"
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
// After an exchange that got nothing but silence (or its echo) the receiver may still answer it:
// before the next command the thread waits up to this many polls for that reply's prompt, then
// for the line to go quiet, and throws the late reply away.
constexpr int kLateReplyPolls = 500;
constexpr int kLateReplyQuietPolls = 5;
// Polls without a byte after which the start of a possible time-code frame is taken as text. A
// frame takes under 10 ms at 57600 baud, but a busy computer can leave the line unread (or the far
// end unscheduled) for far longer; a frame given up too early would put its bytes into an answer.
constexpr int kFrameHoldPolls = 50;

// The quantities a cycle asks for, each with its hand-off pair.
enum class TQuantity : std::uint8_t { PpsTi, Efc, Hup, Life, ReceiverState, Tracked, Visible, Errors, Count };

// One step of a query cycle. A Value step asks for one quantity with the first form that the unit
// has not refused; an empty form means "from the status screen of the same cycle".
struct TCycleStep {
  enum class Kind : std::uint8_t { Value, Identify, TimeCode, TimeAndDate, StatusScreen, UccmpStatusScreen, Led };
  Kind kind = Kind::Value;
  TQuantity quantity = TQuantity::Count;
  std::vector<std::string> forms;
  int pauseMs = 0;  // before the step; skipped when the step sends nothing
};
using TCycleTable = std::vector<TCycleStep>;

// The cycle of a family (standard, UCCMP, Jackson Labs and Mtron, identify-only).
const TCycleTable& CycleTable(TDeviceFamily family);
// The screen form, as it stands in a table.
inline const std::string kFromScreen;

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
  // Counts the cycle (THandOff::Cycle), sets CycleBusy, runs the cycle of the current family, clears
  // CycleBusy. Never throws.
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
  // The one exchange routine of the cycle tables: asks for the step's quantity with its current
  // form. A refused form is left for the next one from the next cycle on; the form that answers
  // is kept until the identity changes.
  void RunValueStep(const TCycleStep& step);
  void RunStep(const TCycleStep& step);

  // Index of the form in use for a quantity (forms.size() when every form was refused).
  // Polling-thread state; read only from that thread or after it has ended.
  std::size_t FormIndex(TQuantity quantity) const { return m_formIndex[static_cast<std::size_t>(quantity)]; }

  // Read-only views, safe from any thread.
  TDeviceFamily DeviceFamily() const { return m_deviceFamily.load(); }
  bool TimeCodeFormatPending() const { return m_timeCodeFormatPending.load(); }
  bool ActivityLedOn() const { return m_activityLedOn.load(); }
  bool StartupCommandsSent() const { return m_startupSent.load(); }
  // Polling-thread state; read only from that thread or after it has ended.
  const std::string& ReceiveBuffer() const { return m_receiveBuffer; }
  const std::string& CurrentCommand() const { return m_currentCommand; }
  // The table of the running cycle (chosen as it began); null between cycles.
  const TCycleTable* RunningTable() const { return m_cycleTable; }

 private:
  // Steps 1 to 6 of an exchange: Answer, Timeout, PortLost or Terminated (never Refused: that is
  // decided on the cleaned answer). Every outcome but Terminated is reported to the health.
  TExchangeResult SendAndWait(const std::string& command);
  // Steps 7 and 8: clean and trace; returns the cleaned text.
  std::string CleanAndTrace();
  // Steps 1 to 3 of a capture. False when terminated.
  bool CaptureLines();
  void FinishCapture(const std::string& capturedText);
  void Poll(std::string& chunk);
  void AppendReceived(const std::string& chunk);
  // False when terminated.
  bool BeginExchange();
  bool DrainLateReply(std::string collected);
  void NoteEndOfExchange(bool promptSeen, bool answered);
  void SetFamily(TDeviceFamily family);
  THandOffPair& PairOf(TQuantity quantity);
  const TCycleTable& CurrentTable() const;
  const TCycleStep* StepOf(TQuantity quantity) const;
  void ResolveScreenForms(const std::vector<std::string>& lines, const TCycleTable& table);
  void FormRefused(const TCycleStep& step, const std::string& form);
  void TraceFramesLeftOut();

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

  TTimeCodeFilter m_frameFilter;
  // The reads of the running exchange, for the time code's on-time character.
  TReadStamps m_readStamps;
  int m_quietPolls = 0;
  // The last exchange got no reply; the next one first waits for it (see kLateReplyPolls).
  bool m_replyOwed = false;
  // A wait for a late reply met only silence: the line is dead, not late; no further waits until
  // the receiver sends something again.
  bool m_lineSilent = false;
  std::array<std::size_t, static_cast<std::size_t>(TQuantity::Count)> m_formIndex{};
  std::array<bool, static_cast<std::size_t>(TQuantity::Count)> m_refusedThisCycle{};
  std::string m_formsIdentity;
  const TCycleTable* m_cycleTable = nullptr;
};

}  // namespace kavrel::link
