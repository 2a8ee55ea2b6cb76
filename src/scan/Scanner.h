#pragma once
// The numeric field scanner: turns one line of receiver text (or of a data file) into the numbers
// it holds, so that callers can ask for "the third number on the line". Pure function, no state,
// safe to call from several threads at once; touches no process-wide setting.

#include <array>
#include <string_view>

namespace kavrel::scan {

constexpr int kMaxNumericFields = 40;

struct TNumericFields {
  int Count = 0;  // every field on the line, also those beyond the 40th
  // Values[1] ... Values[40]; Values[0] is unused so positions read as on the line.
  // A position beyond Count holds 0.
  std::array<double, kMaxNumericFields + 1> Values{};

  double operator[](int position) const {
    return position >= 1 && position <= kMaxNumericFields ? Values[position] : 0.0;
  }
};

// Order of day, month and year in a two-punctuation date ("04.05.2016"). A year of one or two
// digits lies in 1950 ... 2049; longer years are taken as written.
enum class TDateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// Regional settings the scanner needs; passed in, never read from the process.
struct TScanOptions {
  TDateOrder dateOrder = TDateOrder::DayMonthYear;
};

// True exactly when the line holds at least one numeric field.
bool ScanNumericFields(std::string_view line, TNumericFields& fields, const TScanOptions& options = {});

}  // namespace kavrel::scan
