#pragma once
// Conversion of receiver answers to numbers, as the status-bar handlers take them: the whole text
// must be one number, "." is the only decimal separator whatever the regional settings, and
// nothing may follow the number (so '1.5E-9 s' is refused).

#include <string_view>

namespace kavrel::core {

// Optional leading blanks, optional sign, digits with an optional "." and fraction (at least one
// digit in all), an optional exponent ("E"/"e", optional sign, digits). Refuses "NaN", "Inf",
// hexadecimal forms and values that overflow a double. value is set only on success.
bool TryTextToFloat(std::string_view text, double& value);

// Optional leading blanks, optional sign, decimal digits only; must fit a signed 32-bit integer.
bool TryTextToInt(std::string_view text, int& value);

}  // namespace kavrel::core
