#include "core/TrackedSats.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "base/Exceptions.h"
#include "scan/Scanner.h"

namespace kavrel::core {
namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Round half to even, as the receiver figures have always been rounded here; a value that does not
// fit a 32-bit integer is an error of the whole table.
int RoundToInt(double value) {
  const double r = std::nearbyint(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw std::range_error("satellite figure out of range");
  return static_cast<int>(r);
}

void Trace(const TTraceFn& trace, const std::string& text, bool obeyHold) {
  if (trace) trace(text, obeyHold);
}

}  // namespace

bool GetTrackedData(const std::vector<std::string>& statusLines, int trackedCount, sky::TTrackedSatTable& table,
                    const TTraceFn& trace) {
  try {
    std::size_t header = 0;
    for (std::size_t i = 0; i < statusLines.size(); ++i) {
      if (UpperAscii(statusLines[i]).find("PRN") != std::string::npos) header = i;
    }
    if (header == 0) return true;

    Trace(trace, "", true);
    Trace(trace, "", true);
    Trace(trace, "String PRN found in line " + std::to_string(header + 1) + " of status screen", true);

    // Work on a copy: an error half-way must not leave a mix of old and new rows behind.
    sky::TTrackedSatTable result = table;
    int captured = 0;
    for (int repetition = 0; repetition < trackedCount; ++repetition) {
      const std::size_t index = header + 1 + static_cast<std::size_t>(repetition);
      const std::string line = index < statusLines.size() ? UpperAscii(statusLines[index]) : std::string();
      scan::TNumericFields fields;
      if (!scan::ScanNumericFields(line, fields)) break;
      if (fields[1] == 0) continue;
      // The table has 24 rows; a screen listing more tracked satellites keeps the first 24.
      if (captured == sky::kMaxTrackedSats) break;
      Trace(trace, "Using line \"" + line.substr(0, 30) + ".....\" for capturing sat data", true);
      sky::TTrackedSat& sat = result.TrackedSats[static_cast<std::size_t>(captured)];
      sat.Prn = RoundToInt(fields[1]);
      sat.Elevation = RoundToInt(fields[2]);
      sat.Azimuth = RoundToInt(fields[3]);
      sat.CarrierToNoise = RoundToInt(fields[4]);
      ++captured;
    }
    result.TrackedSatCount = captured;
    table = result;
    return true;
  } catch (...) {
    Trace(trace, "A error in \"GetTrackedData\" has occurred", false);
    Trace(trace, base::CurrentExceptionText(), false);
    return false;
  }
}

}  // namespace kavrel::core
