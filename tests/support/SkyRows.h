#pragma once
// Satellite rows as a status screen's table, and the session's learning step applied to them: for
// tests of the sky plot that feed rows by hand.

#include <algorithm>
#include <vector>

#include "displays/SkyPlot.h"
#include "sky/Horizon.h"
#include "sky/Satellites.h"

namespace kavrel::test {

inline sky::TTrackedSatTable TableOf(const std::vector<displays::SkySat>& rows) {
  sky::TTrackedSatTable table;
  table.TrackedSatCount = static_cast<int>(std::min(rows.size(), table.TrackedSats.size()));
  for (int i = 0; i < table.TrackedSatCount; ++i) {
    const displays::SkySat& r = rows[static_cast<std::size_t>(i)];
    table.TrackedSats[static_cast<std::size_t>(i)] = {r.prn, r.cn, r.azimuthDeg, r.elevationDeg};
  }
  return table;
}

// What the session does with every table before the windows see it.
inline bool Learn(const std::vector<displays::SkySat>& rows, sky::THorizonLine& line) {
  return sky::LearnHorizonFrom(TableOf(rows), line);
}

}  // namespace kavrel::test
