#pragma once
// Reading the table of tracked satellites from the receiver's status screen. The session's sample
// pipeline (TSamplePipeline::Satellites, owned by TSession) keeps the one sky::TTrackedSatTable and
// fills it at each status screen; the sky plot and the C/N chart are handed it right after.

#include <functional>
#include <string>
#include <vector>

#include "sky/Satellites.h"

namespace kavrel::core {

// Adds one trace entry: text (without line end) and whether the Debug window's Hold suppresses it.
using TTraceFn = std::function<void(const std::string& text, bool obeyHold)>;

// Reads the satellite rows of a status screen into table: the last line holding "PRN" is the header
// (a header in the first line or none leaves the table as it was); then up to trackedCount lines
// after it are taken, PRN / elevation / azimuth / C/N being numeric fields 1 to 4. A line without a
// number ends the table; a line whose first number is 0 is passed over but counts as one of the
// trackedCount. Rows beyond the 24th are not stored. On an error (a number that does not fit the
// table) the table is left entirely as it was and "A error in \"GetTrackedData\" has occurred" is
// traced. Returns false in that case.
bool GetTrackedData(const std::vector<std::string>& statusLines, int trackedCount, sky::TTrackedSatTable& table,
                    const TTraceFn& trace);

}  // namespace kavrel::core
