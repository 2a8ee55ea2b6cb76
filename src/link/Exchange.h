#pragma once
// TExchange: one conversation step with the receiver. It sends a command and waits for the answer
// up to the prompt (or until the line stays quiet), first throwing away a late reply that an
// earlier exchange left on the line, and it collects the status screen line by line. What came
// back stays in its buffer for the caller to read; CleanAndTrace strips the echo and the prompt.
// Time-code frames and NULs are filtered out of everything read.
//
// Ownership and threads: TComThread owns one and uses it on the polling thread only (or on the
// test's thread when a test drives the thread's members directly). The port, the hand-off, the
// clock and the termination flag belong to the thread's owner and must outlive it.
//
// Errors: a device that vanished is reopened at the start of an exchange, at most once per cycle;
// while it stays lost an exchange ends at once (PortLost) instead of waiting out its countdown.

#include <atomic>
#include <cstddef>
#include <string>

#include "base/Clock.h"
#include "link/Dialect.h"
#include "link/HandOff.h"
#include "link/LinkHealth.h"
#include "link/SerialPort.h"
#include "link/TimeCodeArrival.h"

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
// before the next command the exchange waits up to this many polls for that reply's prompt, then
// for the line to go quiet, and throws the late reply away.
constexpr int kLateReplyPolls = 500;
constexpr int kLateReplyQuietPolls = 5;
// Polls without a byte after which the start of a possible time-code frame is taken as text. A
// frame takes under 10 ms at 57600 baud, but a busy computer can leave the line unread (or the far
// end unscheduled) for far longer; a frame given up too early would put its bytes into an answer.
constexpr int kFrameHoldPolls = 50;

class TExchange {
 public:
  TExchange(TSerialPort& port, THandOff& handOff, base::TClock& clock, const std::atomic<bool>& terminated);
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;

  // A new cycle: a lost device may be reopened once more.
  void BeginCycle() { m_reopenTriedThisCycle = false; }

  // Sends the command and waits for its answer: Answer, Timeout, PortLost or Terminated (never
  // Refused: that is decided on the cleaned answer). Every outcome but Terminated is reported to
  // the link health. The raw answer is then in Buffer().
  TExchangeResult SendAndWait(const std::string& command);
  // Strips complete-line marks, the echo and the prompt from Buffer(), traces the answer and the
  // time-code frames left out; returns the cleaned text (also left in Buffer()).
  std::string CleanAndTrace();
  // Sends the status command and collects the screen: each line into the hand-off's StatusLines
  // (a new screen begun there) and into CapturedText(). False when terminated.
  bool CaptureScreen(const std::string& command);

  // One read of whatever has arrived, time-code frames and NULs left out.
  void Poll(std::string& chunk);
  // Traces how many binary time-code frames were left out since the last trace.
  void TraceFramesLeftOut();

  // The running exchange's text (bounded by kMaxReceiveBufferBytes).
  std::string& Buffer() { return m_receiveBuffer; }
  const std::string& Buffer() const { return m_receiveBuffer; }
  // The lines of the last capture, each ended by CR LF.
  const std::string& CapturedText() const { return m_capturedText; }
  // The reads of the last exchange, for the time code's on-time character.
  const TReadStamps& ReadStamps() const { return m_readStamps; }

 private:
  bool Terminated() const { return m_terminated.load(); }
  // Reopens a lost device (once per cycle) and drains a reply still owed. False when terminated.
  bool BeginExchange();
  bool DrainLateReply(std::string collected);
  void NoteEndOfExchange(bool promptSeen, bool answered);
  // The command line out, with its CR, and into the trace.
  void Send(const std::string& command);
  void AppendReceived(const std::string& chunk);

  TSerialPort& m_port;
  THandOff& m_handOff;
  base::TClock& m_clock;
  const std::atomic<bool>& m_terminated;

  std::string m_receiveBuffer;
  std::string m_currentCommand;
  std::string m_capturedText;
  bool m_reopenTriedThisCycle = false;
  TTimeCodeFilter m_frameFilter;
  TReadStamps m_readStamps;
  int m_quietPolls = 0;
  // The last exchange got no reply; the next one first waits for it (see kLateReplyPolls).
  bool m_replyOwed = false;
};

}  // namespace kavrel::link
