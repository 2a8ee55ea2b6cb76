/*
 * The scripted port's methods share one lock, so the polling thread can read while a test sends or
 * switches faults. SendText turns completed command lines into answer chunks on the pending queue.
 * ReceiveText hands out one chunk per poll, shaped by the fault switches.
 */
#include "support/ScriptedPort.h"

#include <utility>

namespace kavrel::test {

bool TScriptedPort::SendText(const std::string& text) {
  // The hook is copied under the lock and called outside it. A hook that calls a setter such as
  // SetDisconnected would otherwise deadlock on the non-recursive mutex.
  std::function<void(const std::string&)> onSend;
  {
    std::lock_guard lock(m_mutex);
    onSend = m_onSend;
  }
  if (onSend) onSend(text);
  std::lock_guard lock(m_mutex);
  // A lost port drops the text entirely: it is neither recorded nor added to the partial line.
  if (m_lost) return false;
  m_sent.push_back(text);
  // A command is complete at its CR; the receiver answers then.
  m_partialLine += text;
  std::size_t cr;
  // One text can complete several commands, each answered in order. For example, "A\rB" queues A's
  // answer and keeps "B" until a later send brings its CR.
  while ((cr = m_partialLine.find('\r')) != std::string::npos) {
    const std::string command = m_partialLine.substr(0, cr);
    m_partialLine.erase(0, cr + 1);
    Chunks chunks;
    // A fixed answer wins over the responder; with neither, the command produces nothing.
    if (auto it = m_answers.find(command); it != m_answers.end())
      chunks = it->second;
    else if (m_responder)
      chunks = m_responder(command);
    for (auto& c : chunks) m_pending.push_back(std::move(c));
  }
  return true;
}

void TScriptedPort::ReceiveText(std::string& text) {
  std::lock_guard lock(m_mutex);
  text.clear();
  ++m_polls;
  // While lost, a poll is still counted but returns empty, without garbage.
  if (m_lost) return;
  // Stall keeps the queue intact, yet garbage is still appended below.
  if (!m_stall && !m_pending.empty()) {
    text = std::move(m_pending.front());
    m_pending.pop_front();
  }
  text += m_garbage;
  // The prompt removal also covers '>' bytes in the garbage.
  if (m_noPrompt) std::erase(text, '>');
}

bool TScriptedPort::DeviceLost() const {
  std::lock_guard lock(m_mutex);
  return m_lost;
}

bool TScriptedPort::ReopenLost() {
  std::lock_guard lock(m_mutex);
  // Every attempt while lost is counted, including failed ones.
  if (!m_lost) return false;
  ++m_reopens;
  if (!m_reopenWorks) return false;
  m_lost = false;
  return true;
}

void TScriptedPort::Answer(const std::string& command, Chunks chunks) {
  std::lock_guard lock(m_mutex);
  m_answers[command] = std::move(chunks);
}

void TScriptedPort::SetResponder(Responder responder) {
  std::lock_guard lock(m_mutex);
  m_responder = std::move(responder);
}

void TScriptedPort::Queue(const Chunks& chunks) {
  std::lock_guard lock(m_mutex);
  for (const auto& c : chunks) m_pending.push_back(c);
}

void TScriptedPort::SetOnSend(std::function<void(const std::string& text)> hook) {
  std::lock_guard lock(m_mutex);
  m_onSend = std::move(hook);
}

void TScriptedPort::SetGarbage(const std::string& bytesPerPoll) {
  std::lock_guard lock(m_mutex);
  m_garbage = bytesPerPoll;
}

void TScriptedPort::SetNoPrompt(bool noPrompt) {
  std::lock_guard lock(m_mutex);
  m_noPrompt = noPrompt;
}

void TScriptedPort::SetStall(bool stall) {
  std::lock_guard lock(m_mutex);
  m_stall = stall;
}

void TScriptedPort::SetDisconnected(bool lost) {
  std::lock_guard lock(m_mutex);
  m_lost = lost;
  if (lost) m_pending.clear();  // what was on its way is gone with the device
}

void TScriptedPort::SetReopenWorks(bool works) {
  std::lock_guard lock(m_mutex);
  m_reopenWorks = works;
}

std::vector<std::string> TScriptedPort::Sent() const {
  std::lock_guard lock(m_mutex);
  return m_sent;
}

std::vector<std::string> TScriptedPort::Commands() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  std::string all;
  // Joining first lets a command split over several sends count once; a trailing piece without CR
  // is left out.
  for (const auto& s : m_sent) all += s;
  std::size_t start = 0, cr;
  while ((cr = all.find('\r', start)) != std::string::npos) {
    out.push_back(all.substr(start, cr - start));
    start = cr + 1;
  }
  return out;
}

long TScriptedPort::Polls() const {
  std::lock_guard lock(m_mutex);
  return m_polls;
}

long TScriptedPort::Reopens() const {
  std::lock_guard lock(m_mutex);
  return m_reopens;
}

std::size_t TScriptedPort::Pending() const {
  std::lock_guard lock(m_mutex);
  return m_pending.size();
}

TScriptedPort::Chunks TScriptedPort::Reply(const std::string& command, const std::string& body,
                                           const std::string& prompt) {
  // For example, Reply("X", "1") gives {"X\r\n", "1\r\n", "scpi > "}.
  Chunks chunks{command + "\r\n"};
  if (!body.empty()) chunks.push_back(body + "\r\n");
  if (!prompt.empty()) chunks.push_back(prompt);
  return chunks;
}

TScriptedPort::Chunks TScriptedPort::Split(const std::string& text, std::size_t n) {
  Chunks chunks;
  // A size of 0 is treated as 1; an empty text gives no chunks.
  if (n == 0) n = 1;
  for (std::size_t i = 0; i < text.size(); i += n) chunks.push_back(text.substr(i, n));
  return chunks;
}

void TScriptedPort::ClearSent() {
  std::lock_guard lock(m_mutex);
  m_sent.clear();
  m_sent.shrink_to_fit();
}

}  // namespace kavrel::test
