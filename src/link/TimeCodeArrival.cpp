/*
 * Stamps each read of an exchange with the system's realtime clock, finds which read brought a
 * given byte of the receive buffer, and locates the on-time 'T' in a raw reply. The resulting
 * arrival passes from the polling thread to the taking thread through a single mutex-guarded slot
 * that holds only the latest one.
 */
#include "link/TimeCodeArrival.h"

#include <time.h>

namespace kavrel::link {

std::int64_t RealtimeNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The cast to 64 bits comes before the multiplication, so a 32-bit time_t cannot overflow;
  // tv_sec 2 and tv_nsec 5 give 2000000005.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void TReadStamps::Clear() {
  m_reads.clear();
  m_lastNs = 0;
}

void TReadStamps::Note(std::size_t offset, bool gotBytes, std::int64_t realtimeNs) {
  // The first read after Clear gets window 0 because m_lastNs is 0; an empty read adds no entry
  // but still moves m_lastNs, so reads at 100 ms (empty) and 110 ms (bytes) give a 10 ms window.
  if (gotBytes) m_reads.push_back({offset, realtimeNs, m_lastNs > 0 ? realtimeNs - m_lastNs : 0});
  m_lastNs = realtimeNs;
}

bool TReadStamps::StampOf(std::size_t offset, std::int64_t& readNs, std::int64_t& windowNs) const {
  // The last read that began at or before the offset brought it.
  for (auto it = m_reads.rbegin(); it != m_reads.rend(); ++it) {
    // Searching from the end relies on reads being noted with rising offsets; with reads at
    // offsets 0 and 12, offset 15 belongs to the read at 12.
    if (it->Offset <= offset) {
      readNs = it->Ns;
      windowNs = it->WindowNs;
      return true;
    }
  }
  return false;
}

std::size_t OnTimeCharacterOffset(const std::string& raw, const std::string& command) {
  std::size_t from = 0;
  const std::size_t echo = raw.find(command);
  // Searching after the echo keeps a 'T' inside the echoed command text from being taken.
  if (echo != std::string::npos) from = echo + command.size();
  return raw.find('T', from);
}

void TTimeCodeArrivalRecord::Publish(TTimeCodeArrival arrival) {
  std::lock_guard lock(m_mutex);
  m_arrival = std::move(arrival);
  m_fresh = true;
}

bool TTimeCodeArrivalRecord::Take(TTimeCodeArrival& arrival) {
  std::lock_guard lock(m_mutex);
  // Take clears the flag, so a second Take fails until the next Publish.
  if (!m_fresh) return false;
  m_fresh = false;
  arrival = m_arrival;
  return true;
}

}  // namespace kavrel::link
