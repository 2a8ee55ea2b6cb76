#include "stability/StabilityCsv.h"

#include <charconv>

namespace kavrel::stability {
namespace {

// printf's %.Ng in the C locale; to_chars never looks at the locale, which the windows set from the
// system's regional settings.
void AppendGeneral(std::string& out, double value, int digits) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  out.append(buffer, result.ptr);
}

}  // namespace

std::string StabilityCsvRow(std::string_view name, double tauS, double value) {
  std::string row(name);
  row += ',';
  AppendGeneral(row, tauS, 15);
  row += ',';
  AppendGeneral(row, value, 17);
  row += '\n';
  return row;
}

std::string StabilityCsvRowWithLimits(std::string_view name, double tauS, double value, double lo, double hi) {
  std::string row = StabilityCsvRow(name, tauS, value);
  row.pop_back();
  row += ',';
  AppendGeneral(row, lo, 17);
  row += ',';
  AppendGeneral(row, hi, 17);
  row += '\n';
  return row;
}

std::string StabilityCsvRowWithLimits(std::string_view name, double tauS, double value) {
  std::string row = StabilityCsvRow(name, tauS, value);
  row.pop_back();
  row += ",,\n";
  return row;
}

}  // namespace kavrel::stability
