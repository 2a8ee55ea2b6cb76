/*
 * Holds a deque of byte pieces, each with the time it is due. Schedule appends behind m_lastDue,
 * while Interject pushes to the front. The sender calls Due, writes what it can, then reports the
 * count to Consumed, which drops the front piece once it is emptied.
 */
#include "sim/OutputQueue.h"

#include <algorithm>

namespace kavrel::sim {

void TOutputQueue::Schedule(std::vector<TOutputChunk> chunks, double nowSec) {
  for (auto& chunk : chunks) {
    if (chunk.Interject) {
      Interject(std::move(chunk.Bytes), nowSec + chunk.DelaySec);
      continue;
    }
    // Worked example: with m_lastDue 5, now 3 and delay 0.5, the chunk is due at 5.5; at now 7 it
    // is due at 7.5. A chunk with no bytes still moves the time along.
    m_lastDue = std::max(m_lastDue, nowSec) + chunk.DelaySec;
    if (!chunk.Bytes.empty()) m_pieces.push_back({m_lastDue, std::move(chunk.Bytes)});
  }
}

void TOutputQueue::Interject(std::string bytes, double nowSec) {
  if (bytes.empty()) return;
  // This does not move m_lastDue, so later replies keep their own times.
  m_pieces.push_front({nowSec, std::move(bytes)});
}

std::string_view TOutputQueue::Due(double nowSec) const {
  if (m_pieces.empty() || m_pieces.front().DueSec > nowSec) return {};
  return m_pieces.front().Bytes;
}

void TOutputQueue::Consumed(std::size_t count) {
  if (m_pieces.empty()) return;
  auto& bytes = m_pieces.front().Bytes;
  bytes.erase(0, std::min(count, bytes.size()));
  if (bytes.empty()) m_pieces.pop_front();
}

void TOutputQueue::Clear() {
  m_pieces.clear();
}

}  // namespace kavrel::sim
