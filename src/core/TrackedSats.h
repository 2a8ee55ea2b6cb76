#pragma once
// The table of tracked satellites taken from the receiver's status screen. The session's sample
// pipeline (TSamplePipeline::Satellites, owned by TSession) keeps the one TTrackedSatTable and fills
// it at each status screen; the sky plot and the C/N chart read it right after, through the session.

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kavrel::core {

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

// Adds one trace entry: text (without line end) and whether the Debug window's Hold suppresses it.
using TTraceFn = std::function<void(const std::string& text, bool obeyHold)>;

// Reads the satellite rows of a status screen into table: the last line holding "PRN" is the header
// (a header in the first line or none leaves the table as it was); then up to trackedCount lines
// after it are taken, PRN / elevation / azimuth / C/N being numeric fields 1 to 4. A line without a
// number ends the table; a line whose first number is 0 is passed over but counts as one of the
// trackedCount. Rows beyond the 24th are not stored. On an error (a number that does not fit the
// table) the table is left entirely as it was and "A error in \"GetTrackedData\" has occurred" is
// traced. Returns false in that case.
bool GetTrackedData(const std::vector<std::string>& statusLines, int trackedCount, TTrackedSatTable& table,
                    const TTraceFn& trace);

}  // namespace kavrel::core
