#pragma once
// Access to the real receiver texts under tests/data/captures, and whole-file reads and writes.

#include <string>

namespace kavrel::test {

// Full path of a capture file.
std::string CapturePath(const std::string& name);
// The whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string& path);
// Replaces the file's content with bytes (creating it).
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace kavrel::test
