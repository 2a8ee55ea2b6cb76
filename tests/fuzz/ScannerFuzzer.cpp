// libFuzzer target of the numeric field scanner: any bytes, any date order. Besides crashes and
// undefined behaviour it checks what every caller relies on: the flag matches the count, the count
// matches a plain splitter, kept values are finite and positions past the count are 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/Scanner.h"
#include "support/ScannerOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel::scan;
  TScanOptions options;
  if (size > 0) {
    options.dateOrder = static_cast<TDateOrder>(data[0] % 3);
    ++data;
    --size;
  }
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  TNumericFields fields;
  const bool ok = ScanNumericFields(line, fields, options);
  if (ok != (fields.Count > 0)) std::abort();
  if (fields.Count != kavrel::test::ReferenceFieldCount(line)) std::abort();
  for (int p = 1; p <= kMaxNumericFields; ++p) {
    if (!std::isfinite(fields.Values[p])) std::abort();
    if (p > fields.Count && fields.Values[p] != 0.0) std::abort();
  }
  return 0;
}
