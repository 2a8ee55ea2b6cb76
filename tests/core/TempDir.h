#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/Captures.h"

namespace kavrel::test {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kavrel-core-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have made the folder unwritable.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const { WriteFileBytes(File(name), bytes); }

 private:
  std::string m_path;
};

}  // namespace kavrel::test
