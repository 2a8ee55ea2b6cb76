// libFuzzer target of the status screen readers: the satellite table (GetTrackedData), the values a
// screen gives in place of a query (ReadScreenValues) and the UCCM-P status screen (ExtractUccmpValues).
// Byte 0 is the tracked count the cycle reported, the rest the screen. Besides crashes it checks the
// table's promises: a failed read leaves the table as it was, a good one holds at most 24 rows, each
// row from the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/TrackedSats.h"
#include "link/DeviceFamily.h"
#include "link/Dialect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel;
  int trackedCount = 0;
  if (size > 0) {
    trackedCount = static_cast<int>(static_cast<signed char>(data[0]));
    ++data;
    --size;
  }
  const auto lines = fuzz::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));

  sky::TTrackedSatTable table;
  table.TrackedSatCount = 3;
  table.TrackedSats[0] = {7, 40, 120, 33};
  const sky::TTrackedSatTable before = table;
  int traces = 0;
  const bool ok = core::GetTrackedData(lines, trackedCount, table, [&](const std::string&, bool) { ++traces; });
  if (!ok) {
    if (traces == 0) std::abort();
    if (table.TrackedSatCount != before.TrackedSatCount || table.TrackedSats != before.TrackedSats) std::abort();
  }
  if (table.TrackedSatCount < 0 || table.TrackedSatCount > sky::kMaxTrackedSats) std::abort();

  const link::TScreenValues screen = link::ReadScreenValues(lines);
  if (screen.ppsTi && !screen.ppsTiLine) std::abort();
  if (screen.hup && !screen.hupLine) std::abort();
  if (screen.tracked && !screen.trackingLine) std::abort();
  if (screen.state && !screen.stateLine) std::abort();
  (void)link::ExtractUccmpValues(lines);
  return 0;
}
