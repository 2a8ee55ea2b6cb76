#pragma once
// Access to the real receiver texts under tests/data/captures.

#include <string>

namespace kavrel::test {

// Full path of a capture file.
std::string CapturePath(const std::string& name);
// The whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string& path);

}  // namespace kavrel::test
