#include "link/Exchange.h"

#include <algorithm>

#include "base/Blanks.h"
#include "base/Seam.h"
#include "link/DeviceFamily.h"

namespace kavrel::link {

namespace {

// For the trace: line ends and other control bytes as blanks.
std::string Readable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return text;
}

}  // namespace

TExchange::TExchange(TSerialPort& port, THandOff& handOff, base::TClock& clock, const std::atomic<bool>& terminated)
    : m_port(port), m_handOff(handOff), m_clock(clock), m_terminated(terminated) {}

void TExchange::Poll(std::string& chunk) {
  std::string raw;
  m_port.ReceiveText(raw);
  // The UCCM-P's binary time codes and NULs never reach a buffer (they may split any reply).
  chunk = m_frameFilter.Feed(raw);
  if (!raw.empty() || !m_frameFilter.Holding()) {
    m_quietPolls = 0;
  } else if (++m_quietPolls >= kFrameHoldPolls) {
    m_quietPolls = 0;
    chunk += m_frameFilter.Flush();
  }
}

void TExchange::AppendReceived(const std::string& chunk) {
  m_receiveBuffer += chunk;
  // Keep the tail: the prompt and the end of the answer are what the exchange looks for.
  if (m_receiveBuffer.size() > kMaxReceiveBufferBytes)
    m_receiveBuffer.erase(0, m_receiveBuffer.size() - kMaxReceiveBufferBytes);
}

bool TExchange::BeginExchange() {
  // A device that vanished (adapter unplugged) comes back here, once per cycle at most, so a
  // replug costs at most the samples of the cycles while it was away.
  if (!m_reopenTriedThisCycle && m_port.DeviceLost()) {
    m_reopenTriedThisCycle = true;
    m_port.ReopenLost();
  }
  std::string stale;
  Poll(stale);
  if (m_replyOwed) return DrainLateReply(std::move(stale));
  return true;
}

bool TExchange::DrainLateReply(std::string collected) {
  // The reply to the exchange that timed out may still be on its way; taken as the answer to the
  // next command it would put every later value in the wrong place. Wait for its prompt, then for
  // the line to go quiet, and throw it away.
  m_replyOwed = false;
  bool prompt = collected.find('>') != std::string::npos;
  int quiet = 0;
  std::string chunk;
  for (int polls = 0; polls < kLateReplyPolls; ++polls) {
    if (prompt && quiet >= kLateReplyQuietPolls) break;
    if (m_port.DeviceLost()) break;
    Poll(chunk);
    if (chunk.empty()) {
      ++quiet;
    } else {
      quiet = 0;
      collected += chunk;
      if (collected.size() > kMaxReceiveBufferBytes) collected.erase(0, collected.size() - kMaxReceiveBufferBytes);
      if (chunk.find('>') != std::string::npos) prompt = true;
    }
    m_clock.SleepFor(kPollMs);
    if (Terminated()) return false;
  }
  TraceFramesLeftOut();
  if (collected.empty()) return true;  // no late reply: the receiver is silent, not slow
  m_handOff.AddTraceLine(true, "Discarded late reply: " + Readable(collected));
  return true;
}

void TExchange::NoteEndOfExchange(bool promptSeen, bool answered) {
  // Only a reply that never came is owed. A unit without a prompt that answered in full is not.
  // It is owed even when the line has been silent for a while: the receiver may answer any command
  // late, and the exchange after it cannot tell that reply from its own (the same query of another
  // cycle has the same echo).
  m_replyOwed = !promptSeen && !answered;
}

void TExchange::Send(const std::string& command) {
  m_currentCommand = command;
  m_port.SendText(command + "\r");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(false, "");
  m_handOff.AddTraceLine(true, "Send    : " + command);
}

TExchangeResult TExchange::SendAndWait(const std::string& command) {
  m_receiveBuffer.clear();
  m_readStamps.Clear();
  if (!BeginExchange()) return TExchangeResult::Terminated;
  Send(command);
  int countdown = kExchangeCountdown;
  std::string chunk;
  bool promptSeen = false;
  bool anyByte = false;
  for (;;) {
    // A vanished device cannot answer: waiting out the countdown on it would only stretch the
    // cycle past the slots in which it may come back.
    if (m_port.DeviceLost()) break;
    Poll(chunk);
    m_readStamps.Note(m_receiveBuffer.size(), !chunk.empty(), RealtimeNowNs());
    bool prompt = false;
    if (!chunk.empty()) {
      AppendReceived(chunk);
      countdown = kExchangeCountdown;
      prompt = chunk.find('>') != std::string::npos;
      anyByte = true;
    }
    m_clock.SleepFor(kPollMs);
    --countdown;
    if (Terminated()) return TExchangeResult::Terminated;
    if (countdown <= 0) break;
    // Every earlier chunk was free of '>', so this chunk decides whether the buffer holds one.
    if (prompt) {
      promptSeen = true;
      break;
    }
  }
  TExchangeResult result = TExchangeResult::Answer;
  if (m_port.DeviceLost()) {
    result = TExchangeResult::PortLost;
  } else if (!promptSeen) {
    // Anything beyond the echo and line ends counts as an answer.
    std::string rest = m_receiveBuffer;
    const std::size_t echo = rest.find(command);
    if (echo != std::string::npos) rest.erase(echo, command.size());
    const bool answered = rest.find_first_not_of(" \r\n\t") != std::string::npos;
    NoteEndOfExchange(false, answered);
    if (!answered) result = TExchangeResult::Timeout;
  } else {
    NoteEndOfExchange(promptSeen, anyByte);
  }
  m_handOff.Health.Exchange(result, command);
  return result;
}

void TExchange::TraceFramesLeftOut() {
  const int frames = m_frameFilter.TakeFramesRemoved();
  if (frames > 0)
    m_handOff.AddTraceLine(true, "Left out: " + std::to_string(frames) + " binary time-code frame" +
                                     (frames == 1 ? "" : "s") + " (44 bytes, 0xC5 ... 0xCA)");
}

std::string TExchange::CleanAndTrace() {
  RemoveCompleteLines(m_receiveBuffer);
  StripResponse(m_receiveBuffer, m_currentCommand);
  m_handOff.AddTraceLine(true, "Received: " + m_receiveBuffer);
  TraceFramesLeftOut();
  return m_receiveBuffer;
}

bool TExchange::CaptureScreen(const std::string& command) {
  m_receiveBuffer.clear();
  if (!BeginExchange()) return false;
  m_capturedText.clear();
  if (m_handOff.BeginStatus()) {
    KAVREL_SEAM(ScreenLeftOut);
    m_handOff.AddTraceLine(true, "The previous status screen was not taken before this capture: left out", false);
  }
  KAVREL_SEAM(ScreenCaptureBegun);
  Send(command);
  int countdown = kCaptureFirstByteCountdown;
  std::size_t kept = 0;
  bool anyByte = false;
  std::string chunk;
  for (;;) {
    if (m_port.DeviceLost()) break;  // as in SendAndWait
    Poll(chunk);
    if (!chunk.empty()) {
      AppendReceived(chunk);
      countdown = kCaptureSilenceCountdown;
      anyByte = true;
    }
    // One line per poll, ended by whichever of CR LF and LF CR comes first. (Letting a later LF CR
    // win would merge every buffered line up to the CR LF CR LF of an empty line into one, and
    // then drop the line after it: a fast receiver's screen came apart that way.)
    const std::size_t crlf = m_receiveBuffer.find("\r\n");
    const std::size_t lfcr = m_receiveBuffer.find("\n\r");
    const std::size_t end = std::min(crlf, lfcr);
    if (end != std::string::npos) {
      std::string line = m_receiveBuffer.substr(0, end);
      m_receiveBuffer.erase(0, end + 2);
      if (line.find(m_currentCommand) != std::string::npos) {
        // The echo: the screen itself is still to come, unless it came with it (a fast line or a
        // network serial server hands over the whole reply at once).
        if (m_receiveBuffer.empty()) countdown = kCaptureFirstByteCountdown;
      } else if (IsCompleteLine(line)) {
        // The UCCM-P's end mark after the screen: no line of it.
      } else {
        m_capturedText += line;
        m_capturedText += "\r\n";
        m_handOff.StatusLines.Add(std::move(line));
        ++kept;
      }
    }
    m_clock.SleepFor(kPollMs);
    --countdown;
    if (Terminated()) return false;
    if (countdown <= 0) break;
    // ">>" markers inside the screen must not end it: the prompt counts only after ten lines. It
    // may have come in an earlier poll together with the screen's last lines; then it is what is
    // left once those lines are taken (no line end, a '>', and not the start of a ">>" line).
    const bool promptLeft = m_receiveBuffer.find_first_of("\r\n") == std::string::npos &&
                            m_receiveBuffer.find('>') != std::string::npos &&
                            base::TrimBlanks(m_receiveBuffer).rfind(">>", 0) != 0;
    if (kept > 10 && (chunk.find('>') != std::string::npos || promptLeft)) break;
  }
  if (!m_port.DeviceLost()) {
    NoteEndOfExchange(kept > 10, anyByte);
    m_handOff.Health.Exchange(anyByte ? TExchangeResult::Answer : TExchangeResult::Timeout, m_currentCommand);
  }
  return true;
}

}  // namespace kavrel::link
