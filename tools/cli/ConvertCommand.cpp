// kavrel-tool convert: data files to CSV, times in ISO 8601 UTC.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "base/DateTime.h"
#include "record/DataFile.h"

namespace kavrel::cli {
namespace {

// Shortest text that reads back as the same double; "." on every system (no locale involved).
std::string Number(double value) {
  // A buffer of 32 chars holds any shortest-form double; to_chars writes no terminating null, so
  // the string is taken from the buffer up to res.ptr.
  char buffer[32];
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, res.ptr);
}

// Calendar parts from DecodeDateTime are printed as year-month-dayThh:mm:ss.mmm with a trailing Z,
// zero-padded to fixed width.
std::string IsoTime(base::TDateTime t) {
  const base::TDateTimeParts p = base::DecodeDateTime(t);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.ms);
  return buffer;
}

int RunConvert(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: kavrel-tool convert FILE...\n");
    return 2;
  }
  int result = 0;
  // The header goes out once before any file is read, so it appears even when every file then
  // fails to open.
  std::printf("time_utc,mjd,pps_ti_s,efc,hup_s,tracked\n");
  for (const auto& path : args) {
    long rows = 0, skipped = 0;
    std::string out;
    record::TDataReadCounts counts;
    const record::TReadStatus status = record::ForEachDataLine(
        path,
        [&](std::string_view line, const record::TDataLine* data) {
          // The callback sees every line; data is null for lines that hold no sample.
          if (!data) {
            // Blank lines are no loss; anything else that holds no sample is worth a count.
            if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++skipped;
            return;
          }
          out = IsoTime(data->Time);
          // Fields is read from index 1 through kDataColumnCount, one CSV column each after
          // time_utc.
          for (int i = 1; i <= record::kDataColumnCount; ++i) out += "," + Number(data->Fields[i]);
          out += '\n';
          std::fputs(out.c_str(), stdout);
          ++rows;
        },
        &counts);
    // A file that cannot be opened gets no summary line and makes the exit status 1, but the
    // remaining files are still converted.
    if (status == record::TReadStatus::OpenFailed) {
      std::fprintf(stderr, "kavrel-tool convert: cannot open '%s'\n", path.c_str());
      result = 1;
      continue;
    }
    // After a read error the rows already printed stand, and the summary below still reports them.
    if (status == record::TReadStatus::ReadFailed) {
      std::fprintf(stderr, "kavrel-tool convert: read error in '%s' after %ld rows\n", path.c_str(), rows);
      result = 1;
    }
    const std::string cut = record::DescribeCutLines(counts.CutLines);
    std::fprintf(stderr, "%s: %ld rows, %ld lines without a sample%s%s\n", path.c_str(), rows, skipped,
                 cut.empty() ? "" : ", ", cut.c_str());
  }
  // A failed final flush of standard output makes the exit status 1 even when every file was read.
  return std::fflush(stdout) == 0 ? result : 1;
}

const TCommandRegistration kRegistration{
    {"convert", "convert FILE...",
     "data files to CSV on standard output (time_utc in ISO 8601, mjd, pps_ti_s, efc, hup_s, tracked)", RunConvert}};

}  // namespace
}  // namespace kavrel::cli
