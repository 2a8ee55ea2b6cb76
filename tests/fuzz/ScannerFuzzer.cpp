// libFuzzer target of the numeric field scanner: any bytes, any date order. Besides crashes and
// undefined behaviour it checks what every caller relies on: the flag matches the count, the count
// matches a plain splitter, kept values are finite and positions past the count are 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/Scanner.h"

namespace {

int ReferenceCount(std::string_view s) {
  auto isBreak = [](unsigned char c) { return c <= 32 || c == ';'; };
  auto isNumber = [](unsigned char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ',' || c == '.' || c == ':';
  };
  int count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (isNumber(static_cast<unsigned char>(s[i])) && (i == 0 || isBreak(static_cast<unsigned char>(s[i - 1])))) {
      ++count;
      while (i < s.size() && (isNumber(static_cast<unsigned char>(s[i])) || s[i] == 'E' || s[i] == 'e')) ++i;
    } else {
      ++i;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel::scan;
  ScanOptions options;
  if (size > 0) {
    options.dateOrder = static_cast<DateOrder>(data[0] % 3);
    ++data;
    --size;
  }
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  TNumericFields fields;
  const bool ok = ScanNumericFields(line, fields, options);
  if (ok != (fields.Count > 0)) std::abort();
  if (fields.Count != ReferenceCount(line)) std::abort();
  for (int p = 1; p <= kMaxNumericFields; ++p) {
    if (!std::isfinite(fields.Values[p])) std::abort();
    if (p > fields.Count && fields.Values[p] != 0.0) std::abort();
  }
  return 0;
}
