#pragma once
// What the simulated receiver has still to send, in order, each piece with the moment it is due.
// Replies queue behind one another; an interjection (the UCCM-P's binary time code) goes out the
// moment it is due, between two bytes of whatever reply is under way.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Receiver.h"

namespace kavrel::sim {

class TOutputQueue {
 public:
  // Chunks after everything queued; each one's delay counts from the end of the one before it
  // (or from nowSec when the queue has gone quiet).
  void Schedule(std::vector<TOutputChunk> chunks, double nowSec);
  // Bytes sent next, ahead of the rest of the reply under way.
  void Interject(std::string bytes, double nowSec);

  // The bytes that may go out at nowSec (a view into the front piece), empty when none is due.
  std::string_view Due(double nowSec) const;
  // count bytes of Due() went out.
  void Consumed(std::size_t count);

  bool Empty() const { return m_pieces.empty(); }
  double NextDueSec() const { return m_pieces.empty() ? 0 : m_pieces.front().DueSec; }
  void Clear();

 private:
  struct TPiece {
    double DueSec = 0;
    std::string Bytes;
  };
  std::deque<TPiece> m_pieces;
  double m_lastDue = 0;
};

}  // namespace kavrel::sim
