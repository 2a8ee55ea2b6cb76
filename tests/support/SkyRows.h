#pragma once
// Satellite rows as a status screen's table, and the session's learning step applied to them: for
// tests of the sky plot that feed rows by hand.

#include <algorithm>
#include <vector>

#include "displays/SkyPlot.h"
#include "sky/Horizon.h"
#include "sky/Satellites.h"

namespace kavrel::test {

inline sky::TTrackedSatTable TableOf(const std::vector<sky::TTrackedSat>& rows) {
  sky::TTrackedSatTable table;
  const std::size_t n = std::min(rows.size(), table.TrackedSats.size());
  std::copy_n(rows.begin(), n, table.TrackedSats.begin());
  table.TrackedSatCount = static_cast<int>(n);
  return table;
}

// What the session does with every table before the windows see it.
inline bool Learn(const std::vector<sky::TTrackedSat>& rows, sky::THorizonLine& line) {
  return sky::LearnHorizonFrom(TableOf(rows), line);
}

}  // namespace kavrel::test
