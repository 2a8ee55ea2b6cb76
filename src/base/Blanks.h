#pragma once
// Text without the blanks and TABs around it (a receiver's answer can carry the late blank of the
// previous prompt at its head).

#include <string_view>

namespace kavrel::base {

inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace kavrel::base
