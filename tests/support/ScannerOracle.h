#pragma once
// A plain reference splitter for the numeric field scanner: each field starts at a number-set
// character at the line start or after a break, and runs over the continuation set. The scanner's
// test and its fuzzer both hold it against the scanner's field count. Header only: the fuzzer is
// compiled apart from the test libraries.

#include <cstddef>
#include <string_view>

namespace kavrel::test {

inline int ReferenceFieldCount(std::string_view s) {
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

}  // namespace kavrel::test
