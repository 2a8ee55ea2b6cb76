/*
 * Thin wrappers over the base parsers: each parses into a local first and writes the caller's
 * value only after every check has passed.
 */
#include "core/ValueText.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/NumberFormat.h"

namespace kavrel::core {

bool TryTextToFloat(std::string_view text, double& value) {
  double parsed = 0;
  if (!base::TryParseDecimal(text, parsed) || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool TryTextToInt(std::string_view text, int& value) {
  std::int64_t parsed = 0;
  if (!base::TryParseWhole(text, parsed)) return false;
  // A whole number such as 3000000000 parses as a 64-bit value but is refused here.
  if (parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace kavrel::core
