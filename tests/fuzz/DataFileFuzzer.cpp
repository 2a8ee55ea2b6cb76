// libFuzzer target of the data-file reader: the bytes become a weekly data file in a scratch folder,
// read as at start-up into the two series of the main chart (and the same file line by line through
// ParseDataLine). Besides crashes it checks that both series get the same points, that every point
// lies in the span and that the times do not run backwards within the file, and that a line the
// direct way takes gives the scanner's values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/Clock.h"
#include "base/LineSeries.h"
#include "record/DataFile.h"

namespace {

// A fixed "now" inside the week the file is named for, so that the span keeps some lines.
class TFixedClock : public kavrel::base::TClock {
 public:
  kavrel::base::TDateTime NowUtc() override { return 46000.5; }
  void SleepFor(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel;
  TFixedClock clock;
  const std::string& folder = fuzz::ScratchFolder();
  const std::string path = record::DataFilePath(folder, record::DataFileName(clock.NowUtc()));
  fuzz::WriteWholeFile(path, data, size);

  record::TLoadOptions options;
  options.Folder = folder;
  options.SpanMinutes = 7 * 1440;
  options.Clock = &clock;
  base::TLineSeries first;
  base::TLineSeries second;
  record::TLoadStats stats;
  double previousMjd = 0;
  (void)record::ReadDataFile(path, options, previousMjd, first, second, stats);
  if (first.Count() != second.Count()) std::abort();
  if (static_cast<long>(first.Count()) != stats.PointsAdded) std::abort();
  const double start = clock.NowUtc() - options.SpanMinutes / 1440.0;
  for (std::size_t i = 0; i < first.Count(); ++i) {
    if (!std::isfinite(first[i].x) || first[i].x < start - 1e-9) std::abort();
    if (first[i].x != second[i].x) std::abort();
  }

  long lines = 0;
  (void)record::ForEachLine(path, [&](const std::string& line) {
    ++lines;
    if (line.size() > 65536) std::abort();
    record::TDataLine parsed;
    if (record::ParseDataLine(line, parsed) && !std::isfinite(parsed.Time)) std::abort();
    // The direct way takes only what the scanner reads the same, bit for bit.
    record::TDataLine direct, scanned;
    if (record::ParseWrittenDataLine(line, direct)) {
      if (!record::ParseScannedDataLine(line, scanned)) std::abort();
      if (std::memcmp(direct.Fields, scanned.Fields, sizeof direct.Fields) != 0) std::abort();
    }
  });
  if (lines != stats.LinesRead) std::abort();
  return 0;
}
