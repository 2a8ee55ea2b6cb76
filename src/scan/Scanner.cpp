#include "scan/Scanner.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/DateTime.h"

namespace kavrel::scan {

namespace {

enum TCharClass : std::uint8_t {
  kNone = 0,
  kBreak = 1,         // ends a word; a field may start right after it
  kNumber = 2,        // may start a field
  kContinuation = 4,  // may continue a field
  kPunctuation = 8,   // goes into the punctuation string
};

// One table for all 256 byte values, built at compile time: no shared mutable state.
constexpr std::array<std::uint8_t, 256> MakeClassTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c <= 32; ++c) t[c] = kBreak;
  t[';'] = kBreak;
  for (int c = '0'; c <= '9'; ++c) t[c] = kNumber | kContinuation;
  for (char c : {'+', '-'}) t[static_cast<unsigned char>(c)] = kNumber | kContinuation;
  for (char c : {',', '.', ':'}) t[static_cast<unsigned char>(c)] = kNumber | kContinuation | kPunctuation;
  t['E'] = kContinuation;
  t['e'] = kContinuation;
  return t;
}

constexpr std::array<std::uint8_t, 256> kClass = MakeClassTable();

inline std::uint8_t ClassOf(char c) {
  return kClass[static_cast<unsigned char>(c)];
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of digits starting at pos; false when there is none. The value saturates, which
// is enough because every caller range-checks it afterwards.
bool ReadDigits(std::string_view s, std::size_t& pos, int& value, int& length) {
  value = 0;
  length = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    if (value < 1000000) value = value * 10 + (s[pos] - '0');
    ++length;
    ++pos;
  }
  return length > 0;
}

// Converts text in the plain decimal grammar of std::from_chars (optional "-", digits, optional
// "." and digits, optional exponent). Anything out of the range of a double is rejected.
double FromChars(const char* first, const char* last) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return 0.0;
  return value;
}

// Whole number: optional sign, then digits only.
double ConvertWhole(std::string_view s) {
  std::size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  const std::size_t digitsStart = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  if (pos == digitsStart || pos != s.size()) return 0.0;
  const double v = FromChars(s.data() + digitsStart, s.data() + s.size());
  return s[0] == '-' ? -v : v;
}

// Decimal number whose only punctuation is `separator`: optional sign, digits, the separator,
// digits (at least one digit on either side), optional exponent "E"/"e" with optional sign and
// at least one digit. Parsed here and handed to from_chars with "." as the point, so neither the
// locale nor any global state takes part.
double ConvertDecimal(std::string_view s, char separator) {
  std::size_t pos = 0;
  const bool negative = pos < s.size() && s[pos] == '-';
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  const std::size_t intStart = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  const std::size_t intEnd = pos;
  if (pos >= s.size() || s[pos] != separator) return 0.0;
  ++pos;
  const std::size_t fracStart = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  const std::size_t fracEnd = pos;
  if (intEnd == intStart && fracEnd == fracStart) return 0.0;
  std::size_t expSignPos = std::string_view::npos;
  std::size_t expStart = pos, expEnd = pos;
  if (pos < s.size() && (s[pos] == 'E' || s[pos] == 'e')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) expSignPos = pos++;
    expStart = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    expEnd = pos;
    if (expEnd == expStart) return 0.0;
  }
  if (pos != s.size()) return 0.0;

  // Rebuild as "<int>.<frac>e<sign><exp>" without the leading "+". Short fields stay on the stack.
  const std::size_t length =
      (intEnd - intStart) + 1 + (fracEnd - fracStart) + (expEnd > expStart ? 2 + (expEnd - expStart) : 0);
  std::array<char, 96> small;
  std::string large;
  char* out = small.data();
  if (length > small.size()) {
    large.resize(length);
    out = large.data();
  }
  char* p = out;
  for (std::size_t i = intStart; i < intEnd; ++i) *p++ = s[i];
  *p++ = '.';
  for (std::size_t i = fracStart; i < fracEnd; ++i) *p++ = s[i];
  if (expEnd > expStart) {
    *p++ = 'e';
    *p++ = expSignPos != std::string_view::npos ? s[expSignPos] : '+';
    for (std::size_t i = expStart; i < expEnd; ++i) *p++ = s[i];
  }
  const double v = FromChars(out, p);
  return negative ? -v : v;
}

// "h:m" or "h:m:s" (separator ':' only), digits only, as a fraction of a day; 0 when a part is
// missing or out of range.
double ConvertTime(std::string_view s, bool withSeconds) {
  std::size_t pos = 0;
  int hour = 0, minute = 0, second = 0, length = 0;
  if (!ReadDigits(s, pos, hour, length) || pos >= s.size() || s[pos++] != ':') return 0.0;
  if (!ReadDigits(s, pos, minute, length)) return 0.0;
  if (withSeconds) {
    if (pos >= s.size() || s[pos++] != ':') return 0.0;
    if (!ReadDigits(s, pos, second, length)) return 0.0;
  }
  if (pos != s.size()) return 0.0;
  double fraction = 0;
  return base::TryEncodeTime(hour, minute, second, 0, fraction) ? fraction : 0.0;
}

// Two-digit years: fixed window 1950 ... 2049, so the result depends on the text alone.
int ExpandYear(int year, int length) {
  if (length > 2) return year;
  return year < 50 ? 2000 + year : 1900 + year;
}

// "a.b.c" in the given order of day, month and year, as whole days since 1899-12-30.
double ConvertDate(std::string_view s, TDateOrder order) {
  std::size_t pos = 0;
  int n[3] = {0, 0, 0};
  int len[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (pos >= s.size() || s[pos++] != '.')) return 0.0;
    if (!ReadDigits(s, pos, n[i], len[i])) return 0.0;
  }
  if (pos != s.size()) return 0.0;
  int year = 0, month = 0, day = 0;
  switch (order) {
    case TDateOrder::DayMonthYear:
      day = n[0], month = n[1], year = ExpandYear(n[2], len[2]);
      break;
    case TDateOrder::MonthDayYear:
      month = n[0], day = n[1], year = ExpandYear(n[2], len[2]);
      break;
    case TDateOrder::YearMonthDay:
      year = ExpandYear(n[0], len[0]), month = n[1], day = n[2];
      break;
  }
  double date = 0;
  return base::TryEncodeDate(year, month, day, date) ? date : 0.0;
}

// The punctuation string decides the conversion; `count` may exceed the two characters kept.
double ConvertField(std::string_view text, const char* punctuation, int count, const TScanOptions& options) {
  switch (count) {
    case 0:
      return ConvertWhole(text);
    case 1:
      if (punctuation[0] == ':') return ConvertTime(text, false);
      return ConvertDecimal(text, punctuation[0]);
    case 2:
      if (punctuation[0] == '.') return ConvertDate(text, options.dateOrder);
      if (punctuation[0] == ':') return ConvertTime(text, true);
      return 0.0;
    default:
      return 0.0;
  }
}

}  // namespace

bool ScanNumericFields(std::string_view line, TNumericFields& fields, const TScanOptions& options) {
  fields = TNumericFields{};
  const std::size_t n = line.size();
  bool afterBreak = true;  // the start of the line counts as a break
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t cls = ClassOf(line[i]);
    if (afterBreak && (cls & kNumber)) {
      const std::size_t start = i;
      char punctuation[2] = {0, 0};
      int punctuationCount = 0;
      for (; i < n; ++i) {
        const std::uint8_t c = ClassOf(line[i]);
        if (!(c & kContinuation)) break;
        if (c & kPunctuation) {
          if (punctuationCount < 2) punctuation[punctuationCount] = line[i];
          if (punctuationCount < 3) ++punctuationCount;  // three or more all convert to 0
        }
      }
      ++fields.Count;
      if (fields.Count <= kMaxNumericFields)
        fields.Values[fields.Count] =
            ConvertField(line.substr(start, i - start), punctuation, punctuationCount, options);
      // The character that closed the field (if any) is looked at by the loop: it cannot start
      // a field, but a break character lets the next one do so.
      afterBreak = false;
      continue;
    }
    afterBreak = (cls & kBreak) != 0;
    ++i;
  }
  return fields.Count > 0;
}

}  // namespace kavrel::scan
