#pragma once
// Window-free model of the satellite sky plot: the polar series that draw the learned horizon (the
// session learns it by the rule in sky/Horizon.h) and the satellites, and the C/N bars of the level chart.
//
// Chart convention: chart angle 0 is at the top and chart angles grow counter-clockwise, so a
// satellite at azimuth a (degrees clockwise from north) stands at chart angle 360 - a; radius is
// 90 - elevation (zenith in the centre, elevation 0 on the outer circle).
// Everything here is used from the user-interface thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sky/Horizon.h"
#include "sky/Satellites.h"

namespace kavrel::displays {

// The valid rows of the session's satellite table (at most its 24 rows).
std::vector<sky::TTrackedSat> SkySatsOf(const sky::TTrackedSatTable& table);

struct TPolarPoint {
  double angleDeg = 0;  // chart angle
  double radius = 0;    // 90 - elevation
  std::string label;
};

// Points kept in ascending chart angle; equal angles keep their insertion order.
class TPolarSeries {
 public:
  void Clear() { m_points.clear(); }
  void Add(double angleDeg, double radius, std::string label = {});
  std::size_t Count() const { return m_points.size(); }
  bool Empty() const { return m_points.empty(); }
  const TPolarPoint& operator[](std::size_t i) const { return m_points[i]; }
  void SetRadius(std::size_t i, double radius) { m_points[i].radius = radius; }
  const std::vector<TPolarPoint>& Points() const { return m_points; }

 private:
  std::vector<TPolarPoint> m_points;
};

// The horizon series: entry i at chart angle 359 - i (hence at position 359 - i), radius
// 90 - entry. Entries above 90 (a hand-edited settings file) are drawn as 90.
TPolarSeries BuildHorizonSeries(const sky::THorizonLine& horizon);
// Moves outwards every horizon point whose entry has dropped below the elevation it shows.
void UpdateHorizonSeries(const sky::THorizonLine& horizon, TPolarSeries& horizonSeries);
// After a reset of the line: every horizon point into the centre.
void ResetHorizonSeries(TPolarSeries& horizonSeries);

// "PRN: 5 C/N: 45", the tip of a satellite point.
std::string SatTipLabel(int prn, int cn);
// "PRN 5", the mark above a C/N bar.
std::string LevelBarLabel(int prn);

struct TLevelBar {
  int cn = 0;
  std::string label;
};

// The C/N bars of one cycle: the rows of sats that have one, in table order.
std::vector<TLevelBar> LevelBarsOf(const std::vector<sky::TTrackedSat>& sats);

// The sky plot's step of one cycle: replaces the satellite points with the drawable rows (in table
// order) and then moves the horizon series out to the line, which the session has learned from the
// same table already.
void SatelliteStep(const std::vector<sky::TTrackedSat>& sats, const sky::THorizonLine& horizon,
                   TPolarSeries& horizonSeries, TPolarSeries& satSeries);

// Plot coordinates of a polar point with north up and east right: x to the right, y upwards.
struct TSkyXY {
  double x = 0;
  double y = 0;
};
TSkyXY PolarToXY(double angleDeg, double radius);

}  // namespace kavrel::displays
