#pragma once
// The tests' seam into the polling thread (link/ComThread.h): state that only a test reads. Both
// are the polling thread's own; read them from that thread or after it has ended.

#include <string>

#include "link/ComThread.h"

namespace kavrel::link {

class TComThreadProbe {
 public:
  // What waits unread from the port (bounded by kMaxReceiveBufferBytes).
  static const std::string& ReceiveBuffer(const TComThread& t) { return t.m_exchange.Buffer(); }
  // The table of the running cycle (chosen as it began); null between cycles.
  static const TCycleTable* RunningTable(const TComThread& t) { return t.m_cycleTable; }
};

}  // namespace kavrel::link
