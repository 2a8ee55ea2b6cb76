#pragma once
// Window-free model of the satellite sky plot: the learned horizon table, the polar series that
// draw it and the satellites, and the per-cycle satellite step that also fills the C/N bars.
//
// Chart convention: chart angle 0 is at the top and chart angles grow counter-clockwise, so a
// satellite at azimuth a (degrees clockwise from north) stands at chart angle 360 - a; radius is
// 90 - elevation (zenith in the centre, elevation 0 on the outer circle).
// Everything here is used from the user-interface thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TrackedSats.h"

namespace kavrel::displays {

constexpr int kHorizonEntries = 360;
// Elevation of an azimuth at which nothing has been seen yet (also what a reset writes).
constexpr std::uint8_t kHorizonUnseen = 90;

// Lowest elevation seen per whole azimuth degree 0 to 359, in whole degrees.
using THorizonLine = std::array<std::uint8_t, kHorizonEntries>;

THorizonLine DefaultHorizonLine();

// One row of the receiver's satellite table, as whole numbers.
struct SkySat {
  int prn = 0;
  int cn = 0;
  int azimuthDeg = 0;
  int elevationDeg = 0;
};

// The valid rows of the session's satellite table (at most its 24 rows).
std::vector<SkySat> SkySatsOf(const core::TTrackedSatTable& table);

// A row gets a C/N bar when PRN and C/N are non-zero.
bool HasLevelBar(const SkySat& sat);
// A row gets a sky point and is learned from only when it has a bar and its azimuth is 0..359 and
// its elevation 0..90: anything else would draw off the chart or write a value the horizon table
// cannot hold.
bool IsDrawableSat(const SkySat& sat);

// Lowers the entry of the satellite's azimuth when the elevation is lower than it; returns whether
// the entry changed. Out-of-range positions change nothing.
bool LearnHorizon(THorizonLine& horizon, int azimuthDeg, int elevationDeg);

struct PolarPoint {
  double angleDeg = 0;  // chart angle
  double radius = 0;    // 90 - elevation
  std::string label;
};

// Points kept in ascending chart angle; equal angles keep their insertion order.
class PolarSeries {
 public:
  void Clear() { m_points.clear(); }
  void Add(double angleDeg, double radius, std::string label = {});
  std::size_t Count() const { return m_points.size(); }
  bool Empty() const { return m_points.empty(); }
  const PolarPoint& operator[](std::size_t i) const { return m_points[i]; }
  void SetRadius(std::size_t i, double radius) { m_points[i].radius = radius; }
  const std::vector<PolarPoint>& Points() const { return m_points; }

 private:
  std::vector<PolarPoint> m_points;
};

// The horizon series: entry i at chart angle 359 - i (hence at position 359 - i), radius
// 90 - entry. Entries above 90 (a hand-edited settings file) are drawn as 90.
PolarSeries BuildHorizonSeries(const THorizonLine& horizon);
// Moves outwards every horizon point whose entry has dropped below the elevation it shows.
void UpdateHorizonSeries(const THorizonLine& horizon, PolarSeries& horizonSeries);
// Reset: every entry back to 90 and every horizon point into the centre.
void ResetHorizon(THorizonLine& horizon, PolarSeries& horizonSeries);

// "PRN: 5 C/N: 45", the tip of a satellite point.
std::string SatTipLabel(int prn, int cn);
// "PRN 5", the mark above a C/N bar.
std::string LevelBarLabel(int prn);

struct LevelBar {
  int cn = 0;
  std::string label;
};

// The satellite step of one cycle: replaces the C/N bars with the rows of sats that have one and
// the satellite points with the drawable rows (both in table order), learns the horizon from the
// drawable rows and then updates the horizon series.
void SatelliteStep(const std::vector<SkySat>& sats, THorizonLine& horizon, PolarSeries& horizonSeries,
                   PolarSeries& satSeries, std::vector<LevelBar>& bars);

// Plot coordinates of a polar point with north up and east right: x to the right, y upwards.
struct SkyXY {
  double x = 0;
  double y = 0;
};
SkyXY PolarToXY(double angleDeg, double radius);

}  // namespace kavrel::displays
