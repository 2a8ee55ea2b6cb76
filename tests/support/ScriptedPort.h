#pragma once
// A scripted receiver behind the TSerialPort interface, for the polling thread in virtual time.
//
// Time is counted in polls: every ReceiveText call is one poll and hands out at most the next
// scripted chunk (an empty chunk is a poll on which nothing arrives). What a command produces is
// decided when it is sent: a fixed answer per command line, or a responder function. The answer
// chunks join the end of the pending queue, so leftovers of an earlier answer come first, as on a
// real line.
//
// Fault switches: Garbage (every poll delivers the given bytes, on top of the script), NoPrompt
// (every '>' is taken out of what arrives), Stall (nothing arrives, chunks stay queued),
// Disconnect (the device is lost: sends fail, reads are empty until ReopenLost).
//
// Thread-safe: the polling thread reads while a test (or the manual window) sends.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace kavrel::test {

class TScriptedPort : public link::TSerialPort {
 public:
  using Chunks = std::vector<std::string>;
  // Gets the command line without its CR; returns the chunks the receiver sends back.
  using Responder = std::function<Chunks(const std::string& command)>;

  bool SendText(const std::string& text) override;
  void ReceiveText(std::string& text) override;
  bool DeviceLost() const override;
  bool ReopenLost() override;

  // Fixed answer for one command line (exact match); replaces an earlier one.
  void Answer(const std::string& command, Chunks chunks);
  // Fallback for commands without a fixed answer; without one they get no answer at all.
  void SetResponder(Responder responder);
  // Chunks that arrive without a command (stale bytes, spontaneous output).
  void Queue(const Chunks& chunks);
  // Called with every text about to be sent, before the port looks at it, on the sender's thread
  // and outside the port's lock: a test may switch faults on for what follows.
  void SetOnSend(std::function<void(const std::string& text)> hook);

  void SetGarbage(const std::string& bytesPerPoll);
  void SetNoPrompt(bool noPrompt);
  void SetStall(bool stall);
  void SetDisconnected(bool lost);
  // Whether ReopenLost succeeds while disconnected (the device is back).
  void SetReopenWorks(bool works);

  // Every text sent, as sent (with its CR).
  std::vector<std::string> Sent() const;
  // The command lines sent, without CR, in order.
  std::vector<std::string> Commands() const;
  // Forgets what was sent so far (a long run would otherwise keep every command).
  void ClearSent();
  long Polls() const;
  long Reopens() const;
  std::size_t Pending() const;

  // Helpers that build the receiver's usual answer: echo line, body lines (CR LF each), prompt.
  static Chunks Reply(const std::string& command, const std::string& body, const std::string& prompt = "scpi > ");
  // The same text cut into pieces of n bytes (1 = every byte boundary).
  static Chunks Split(const std::string& text, std::size_t n);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Chunks> m_answers;
  Responder m_responder;
  std::function<void(const std::string& text)> m_onSend;
  std::deque<std::string> m_pending;
  std::vector<std::string> m_sent;
  std::string m_partialLine;
  std::string m_garbage;
  bool m_noPrompt = false;
  bool m_stall = false;
  bool m_lost = false;
  bool m_reopenWorks = true;
  long m_polls = 0;
  long m_reopens = 0;
};

}  // namespace kavrel::test
