#pragma once
// The table of tracked satellites as the receiver's status screen gives it: one row per satellite
// with its C/N and its place in the sky. The session reads it from each status screen
// (core/TrackedSats.h) and keeps the one table; the sky plot and the C/N chart are handed it.

#include <array>

namespace kavrel::sky {

struct TTrackedSat {
  int Prn = 0;
  int CarrierToNoise = 0;  // the receiver's own C/N (or signal strength) figure
  int Azimuth = 0;         // degrees, 0 to 359
  int Elevation = 0;       // degrees, 0 to 90
  bool operator==(const TTrackedSat&) const = default;
};

constexpr int kMaxTrackedSats = 24;

struct TTrackedSatTable {
  // Rows from the first up to TrackedSatCount are valid; rows past it hold old contents and are
  // never read.
  std::array<TTrackedSat, kMaxTrackedSats> TrackedSats{};
  int TrackedSatCount = 0;
};

}  // namespace kavrel::sky
