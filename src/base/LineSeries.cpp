/*
 * Keeps the points in one vector whose live part starts at m_begin: dropping old points only moves
 * m_begin, and the dead prefix is erased in one go later. Each change that readers can see bumps
 * the revision. Compact does not, because it leaves the live points unchanged.
 */
#include "base/LineSeries.h"

#include <algorithm>

namespace kavrel::base {

void TLineSeries::Clear() {
  m_points.clear();
  m_begin = 0;
  ++m_revision;
}

void TLineSeries::Reserve(std::size_t n) {
  m_points.reserve(m_begin + n);
}

void TLineSeries::Add(double x, double y, bool isNull) {
  ++m_revision;
  const TSeriesPoint p{x, y, isNull};
  if (Empty() || x >= m_points.back().x) {
    m_points.push_back(p);
    return;
  }
  auto pos = std::upper_bound(m_points.begin() + static_cast<std::ptrdiff_t>(m_begin), m_points.end(), x,
                              [](double v, const TSeriesPoint& q) { return v < q.x; });
  m_points.insert(pos, p);
}

void TLineSeries::TrimBefore(double xMin) {
  std::size_t n = 0;
  while (m_begin + n < m_points.size() && m_points[m_begin + n].x < xMin) ++n;
  DeleteFirst(n);
}

void TLineSeries::DeleteFirst(std::size_t n) {
  if (n == 0) return;
  m_begin += std::min(n, Count());
  ++m_revision;
  // Erases only when more than 4096 dead points lead the vector and they outnumber the live ones,
  // so one erase moves fewer points than it drops.
  if (m_begin > 4096 && m_begin > m_points.size() / 2) Compact();
}

void TLineSeries::Compact() {
  m_points.erase(m_points.begin(), m_points.begin() + static_cast<std::ptrdiff_t>(m_begin));
  m_begin = 0;
}

bool TLineSeries::DropClosingNull(double x) {
  if (Empty() || !m_points.back().isNull || m_points.back().x != x) return false;
  m_points.pop_back();
  ++m_revision;
  return true;
}

}  // namespace kavrel::base
