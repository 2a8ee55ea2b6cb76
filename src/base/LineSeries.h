#pragma once
// Window-free model of one line series of a time chart: points with ascending x, each with a
// null flag. A null point keeps its time and value but is not drawn and breaks the line; readers
// such as the stability estimators and the EFC statistics still see its value.

#include <cstddef>
#include <vector>

namespace kavrel::base {

struct TSeriesPoint {
  double x = 0;
  double y = 0;
  bool isNull = false;
};

class TLineSeries {
 public:
  void Clear();
  void Reserve(std::size_t n);

  // Inserts keeping x ascending; a point with the same x as existing ones goes after them.
  // Appending at the end (the usual case) is amortised O(1).
  void Add(double x, double y, bool isNull = false);

  // Removes the oldest points while their x is below xMin. Amortised O(removed).
  void TrimBefore(double xMin);
  // Removes the oldest n points.
  void DeleteFirst(std::size_t n);
  // Removes the newest point when it is a null point at x (the break a loader puts after a file's
  // last line, when the record turns out to go on without a gap). True when it did.
  bool DropClosingNull(double x);

  std::size_t Count() const { return m_points.size() - m_begin; }
  bool Empty() const { return Count() == 0; }
  const TSeriesPoint& operator[](std::size_t i) const { return m_points[m_begin + i]; }
  const TSeriesPoint& First() const { return m_points[m_begin]; }
  const TSeriesPoint& Last() const { return m_points.back(); }
  const TSeriesPoint* begin() const { return m_points.data() + m_begin; }
  const TSeriesPoint* end() const { return m_points.data() + m_points.size(); }

  // Bumped on every change, so binders can tell whether to rebuild their plot data.
  unsigned long Revision() const { return m_revision; }

 private:
  void Compact();

  std::vector<TSeriesPoint> m_points;
  std::size_t m_begin = 0;  // index of the first live point; the space before it is reclaimed lazily
  unsigned long m_revision = 0;
};

}  // namespace kavrel::base
