#pragma once
// What a catch-all caught, as text for the trace: "std::bad_alloc: ..." style for standard
// exceptions, "unknown exception" for anything else. Call only inside a catch block.

#include <exception>
#include <string>
#include <typeinfo>

namespace kavrel::base {

inline std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace kavrel::base
