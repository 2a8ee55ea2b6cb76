#pragma once
// The CSV text of the stability measures: what `kavrel-tool stability` prints and what the stability
// window exports, from one formatter so that the two stay byte-equal.
//
// Rows are "name,tau,value" with tau in seconds to 15 significant digits and the value to 17 (enough
// to read the double back exactly); "." is the decimal point whatever the locale. Reentrant.

#include <string>
#include <string_view>

namespace kavrel::stability {

inline constexpr std::string_view kStabilityCsvHeader = "measure,tau,value\n";

// One row with its line feed; name is the measure's short name (adev, oadev, ...).
std::string StabilityCsvRow(std::string_view name, double tauS, double value);

// With confidence limits: "name,tau,value,lo,hi", the limits to 17 digits, or empty where a point has
// none (the time errors, or no identified noise type).
inline constexpr std::string_view kStabilityCsvHeaderWithLimits = "measure,tau,value,lo,hi\n";
std::string StabilityCsvRowWithLimits(std::string_view name, double tauS, double value, double lo, double hi);
std::string StabilityCsvRowWithLimits(std::string_view name, double tauS, double value);

}  // namespace kavrel::stability
