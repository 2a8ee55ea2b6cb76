#include "link/HandOff.h"

#include <utility>

namespace kavrel::link {

void THandOffPair::Store(const std::string& text, bool fresh) {
  std::lock_guard lock(m_mutex);
  m_text = text;
  m_cycle = m_cycleSource != nullptr ? m_cycleSource->load() : 0;
  // The flag follows the text, so a reader that sees it set also sees this text.
  m_fresh.store(fresh, std::memory_order_release);
}

bool THandOffPair::Fresh(long lastCycle) const {
  if (!m_fresh.load(std::memory_order_acquire)) return false;
  if (lastCycle == kAnyCycle) return true;
  std::lock_guard lock(m_mutex);
  return m_fresh.load(std::memory_order_relaxed) && m_cycle <= lastCycle;
}

bool THandOffPair::Take(std::string& text, long lastCycle, long* cycle) {
  if (!m_fresh.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(m_mutex);
  if (!m_fresh.load(std::memory_order_relaxed) || m_cycle > lastCycle) return false;
  m_fresh.store(false, std::memory_order_relaxed);
  text = m_text;
  if (cycle != nullptr) *cycle = m_cycle;
  return true;
}

bool TakeTogether(THandOffPair& a, THandOffPair& b, std::string& textA, std::string& textB, long lastCycle,
                  long oldestCycle, long& cycle) {
  std::scoped_lock lock(a.m_mutex, b.m_mutex);
  auto waiting = [&](THandOffPair& pair) {
    if (!pair.m_fresh.load(std::memory_order_relaxed) || pair.m_cycle > lastCycle) return false;
    if (pair.m_cycle >= oldestCycle) return true;
    pair.m_fresh.store(false, std::memory_order_relaxed);
    return false;
  };
  const bool freshA = waiting(a);
  const bool freshB = waiting(b);
  if (!freshA || !freshB) return false;
  if (a.m_cycle != b.m_cycle) {
    (a.m_cycle < b.m_cycle ? a : b).m_fresh.store(false, std::memory_order_relaxed);
    return false;
  }
  a.m_fresh.store(false, std::memory_order_relaxed);
  b.m_fresh.store(false, std::memory_order_relaxed);
  textA = a.m_text;
  textB = b.m_text;
  cycle = a.m_cycle;
  return true;
}

void THandOffPair::ClearFresh() {
  std::lock_guard lock(m_mutex);
  m_fresh.store(false, std::memory_order_relaxed);
}

std::string THandOffPair::Text() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

void TStatusLines::Clear() {
  std::lock_guard lock(m_mutex);
  m_lines.clear();
}

void TStatusLines::Add(const std::string& line) {
  std::lock_guard lock(m_mutex);
  m_lines.push_back(line);
}

std::vector<std::string> TStatusLines::Copy() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

std::size_t TStatusLines::Count() const {
  std::lock_guard lock(m_mutex);
  return m_lines.size();
}

bool THandOff::BeginStatus() {
  std::lock_guard lock(m_statusMutex);
  const bool dropped = StatusReady.exchange(false);
  StatusLines.Clear();
  return dropped;
}

void THandOff::PublishStatus(base::TDateTime slotTime, long cycle) {
  std::lock_guard lock(m_statusMutex);
  StatusSampleTime.store(slotTime);
  StatusCycle.store(cycle);
  StatusReady.store(StatusLines.Count() > 0);
}

bool THandOff::TakeStatus(std::vector<std::string>& lines, base::TDateTime& slotTime, long lastCycle, long* cycle) {
  std::lock_guard lock(m_statusMutex);
  if (!StatusReady.load() || StatusCycle.load() > lastCycle) return false;
  StatusReady.store(false);
  lines = StatusLines.Copy();
  slotTime = StatusSampleTime.load();
  if (cycle != nullptr) *cycle = StatusCycle.load();
  return true;
}

long THandOff::WaitingStatusCycle() {
  std::lock_guard lock(m_statusMutex);
  return StatusReady.load() ? StatusCycle.load() : -1;
}

void THandOff::AddTraceLine(bool stamped, const std::string& text, bool obeyHold) {
  if (obeyHold && TraceHold.load()) return;
  std::string item;
  if (stamped) {
    item = base::FormatStamp(m_clock->NowUtc());
    item += ' ';
  }
  item += text;
  item += "\r\n";
  std::lock_guard lock(TraceLock);
  TraceLines.push_back(std::move(item));
}

std::size_t THandOff::DrainTraceLines(const std::function<void(const std::string& item)>& sink) {
  std::lock_guard lock(TraceLock);
  const std::size_t n = TraceLines.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (sink) sink(TraceLines.front());
    TraceLines.pop_front();
  }
  return n;
}

std::vector<std::string> THandOff::TraceSnapshot() {
  std::lock_guard lock(TraceLock);
  return {TraceLines.begin(), TraceLines.end()};
}

void THandOff::PostUiEffect(TUiEffect effect) {
  std::lock_guard lock(m_effectsMutex);
  m_effects.push_back(std::move(effect));
}

std::vector<TUiEffect> THandOff::TakeUiEffects() {
  std::lock_guard lock(m_effectsMutex);
  return std::exchange(m_effects, {});
}

}  // namespace kavrel::link
