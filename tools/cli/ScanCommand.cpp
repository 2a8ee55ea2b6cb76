// kavrel-tool scan: shows how a line of receiver text is read by the numeric field scanner.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "Commands.h"
#include "scan/Scanner.h"

namespace kavrel::cli {
namespace {

// The output is "0 0" when the scan fails, otherwise "1", the count the scanner found, then the
// values; a count above kMaxNumericFields is printed in full but only that many values follow,
// each with %.17g so it reads back as the same double.
void PrintScan(const std::string& line, const scan::TScanOptions& options) {
  scan::TNumericFields fields;
  if (!scan::ScanNumericFields(line, fields, options)) {
    std::printf("0 0\n");
    return;
  }
  std::printf("1 %d", fields.Count);
  const int kept = std::min(fields.Count, scan::kMaxNumericFields);
  for (int i = 1; i <= kept; ++i) std::printf(" %.17g", fields[i]);
  std::printf("\n");
}

int RunScan(const std::vector<std::string>& args) {
  scan::TScanOptions options;
  std::vector<std::string> words;
  for (const auto& a : args) {
    const std::string prefix = "--date-order=";
    // rfind at position 0 tests for the prefix; the option may stand anywhere among the words, and
    // a later one overrides an earlier one.
    if (a.rfind(prefix, 0) == 0) {
      const std::string order = a.substr(prefix.size());
      if (order == "DMY") {
        options.dateOrder = scan::TDateOrder::DayMonthYear;
      } else if (order == "MDY") {
        options.dateOrder = scan::TDateOrder::MonthDayYear;
      } else if (order == "YMD") {
        options.dateOrder = scan::TDateOrder::YearMonthDay;
      } else {
        std::fprintf(stderr, "kavrel-tool scan: date order must be DMY, MDY or YMD, not '%s'\n", order.c_str());
        return 2;
      }
    } else {
      words.push_back(a);
    }
  }
  // With text given, standard input is not read: "scan 1.5 2" scans the single line "1.5 2".
  if (!words.empty()) {
    // Unquoted words are taken as one line, joined by single blanks.
    std::string line = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) line += " " + words[i];
    PrintScan(line, options);
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) PrintScan(line, options);
  return 0;
}

const TCommandRegistration kRegistration{
    {"scan", "scan [--date-order=DMY|MDY|YMD] [TEXT]",
     "numeric fields of TEXT, or of every line of standard input: '1 COUNT V1 V2 ...' or '0 0'", RunScan}};

}  // namespace
}  // namespace kavrel::cli
