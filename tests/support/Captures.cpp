/*
 * Builds capture paths under the build-time KAVREL_CAPTURES_DIR and moves whole files in and out
 * as binary strings, with no line-ending translation.
 */
#include "support/Captures.h"

#include <fstream>
#include <sstream>

namespace kavrel::test {

std::string CapturePath(const std::string& name) {
  return std::string(KAVREL_CAPTURES_DIR) + "/" + name;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // The trunc flag drops earlier content, so a shorter write leaves no old tail behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace kavrel::test
