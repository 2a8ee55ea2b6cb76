/*
 * Carries answers, status screens, trace lines and window effects from the polling thread to the
 * user-interface thread. Each hand-off pair stamps an answer with the current cycle and lets a
 * consumer take it once, alone or together with a partner pair. The status screen is begun,
 * published and taken whole under one mutex. Every pair keeps a lock-free flag, refreshed after
 * each change under its mutex, so a consumer can skip the lock when nothing waits.
 */
#include "link/HandOff.h"

#include <utility>

namespace kavrel::link {

void THandOffPair::Store(const std::string& text, bool fresh) {
  std::lock_guard lock(m_mutex);
  // A pair without a cycle source stores every answer as cycle 0, so it never moves one into
  // m_before.
  const long cycle = m_cycleSource != nullptr ? m_cycleSource->load() : 0;
  // Example: a CycleBefore pair holds an untaken answer of cycle 7; a Store in cycle 8 moves it to
  // m_before and drops the old m_before. A second Store in cycle 8 only overwrites m_newest.
  if (cycle != m_newest.cycle) {
    // The first answer of a later cycle: an untaken one of the cycle before is kept beside it (when
    // this pair keeps it); anything older goes.
    const bool keep = m_keep == TKeep::CycleBefore && m_newest.fresh;
    m_before = keep ? std::move(m_newest) : TSlot{};
  }
  m_newest.text = text;
  m_newest.cycle = cycle;
  m_newest.fresh = fresh;
  // The quick flag follows the slots, so a reader that sees it set also sees this text.
  UpdateAnyFresh();
}

// Newest first: with answers of cycles 7 and 8 both takeable, cycle 8's is taken.
THandOffPair::TSlot* THandOffPair::Candidate(long lastCycle) {
  if (Takeable(m_newest, lastCycle)) return &m_newest;
  if (Takeable(m_before, lastCycle)) return &m_before;
  return nullptr;
}

void THandOffPair::Consume(TSlot* slot) {
  slot->fresh = false;
  // Taking the newest also withdraws m_before, so an older answer is never taken after a newer
  // one.
  if (slot == &m_newest) m_before.fresh = false;
  UpdateAnyFresh();
}

bool THandOffPair::Fresh(long lastCycle) const {
  if (!m_anyFresh.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(m_mutex);
  return Takeable(m_newest, lastCycle) || Takeable(m_before, lastCycle);
}

bool THandOffPair::Take(std::string& text, long lastCycle, long* cycle) {
  // A cleared flag means no slot was fresh, so the lock is skipped.
  if (!m_anyFresh.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(m_mutex);
  TSlot* slot = Candidate(lastCycle);
  if (slot == nullptr) return false;
  text = slot->text;
  if (cycle != nullptr) *cycle = slot->cycle;
  Consume(slot);
  return true;
}

bool TakeTogether(THandOffPair& a, THandOffPair& b, std::string& textA, std::string& textB, long lastCycle,
                  long oldestCycle, long& cycle) {
  // scoped_lock takes both mutexes without deadlock, whatever order callers pass the pairs in.
  std::scoped_lock lock(a.m_mutex, b.m_mutex);
  // What can never be completed any more goes first: answers of cycles before oldestCycle.
  for (THandOffPair* pair : {&a, &b}) {
    for (THandOffPair::TSlot* slot : {&pair->m_newest, &pair->m_before})
      if (slot->fresh && slot->cycle < oldestCycle) slot->fresh = false;
  }
  THandOffPair::TSlot* slotA = a.Candidate(lastCycle);
  THandOffPair::TSlot* slotB = b.Candidate(lastCycle);
  // Example: PpsTi fresh from cycle 5 and Efc from cycle 6: PpsTi's answer is withdrawn and
  // nothing is taken; Efc's waits for its partner.
  if (slotA != nullptr && slotB != nullptr && slotA->cycle != slotB->cycle) {
    // Two cycles: the older answer's partner of its own cycle was replaced unanswered.
    if (slotA->cycle < slotB->cycle)
      slotA->fresh = false;
    else
      slotB->fresh = false;
    slotA = slotB = nullptr;
  }
  const bool both = slotA != nullptr && slotB != nullptr;
  if (both) {
    textA = slotA->text;
    textB = slotB->text;
    cycle = slotA->cycle;
    a.Consume(slotA);
    b.Consume(slotB);
  }
  // Refreshed even when nothing was taken, since the withdrawals above may have cleared the last
  // fresh slot.
  a.UpdateAnyFresh();
  b.UpdateAnyFresh();
  return both;
}

void THandOffPair::ClearFresh() {
  std::lock_guard lock(m_mutex);
  m_newest.fresh = false;
  m_before.fresh = false;
  UpdateAnyFresh();
}

std::string THandOffPair::Text() const {
  std::lock_guard lock(m_mutex);
  return m_newest.text;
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
  // Clears and reports the waiting screen in one step, under the same mutex as TakeStatus, so a
  // take never sees half-cleared lines.
  const bool dropped = StatusReady.exchange(false);
  StatusLines.Clear();
  return dropped;
}

void THandOff::PublishStatus(base::TDateTime slotTime, long cycle) {
  std::lock_guard lock(m_statusMutex);
  StatusSampleTime.store(slotTime);
  StatusCycle.store(cycle);
  // A capture that got no lines leaves nothing to take.
  StatusReady.store(StatusLines.Count() > 0);
}

bool THandOff::TakeStatus(std::vector<std::string>& lines, base::TDateTime& slotTime, long lastCycle, long* cycle) {
  std::lock_guard lock(m_statusMutex);
  // A screen of a cycle later than lastCycle stays for a later take.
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
  // Tested first, so a held line costs no stamp formatting.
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

// The sink runs under TraceLock, which is not recursive: it must not call AddTraceLine or
// TraceSnapshot.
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
  // Leaves the queue empty and hands back every effect in posting order.
  return std::exchange(m_effects, {});
}

}  // namespace kavrel::link
