#pragma once
// Helpers shared by the fuzz targets: the input as lines, and a private scratch folder for the
// targets that read files (the readers take a path, so the bytes go through a real file).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::fuzz {

inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      std::string line(text.substr(start, i - start));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// A folder of its own for this fuzzer process, made once and removed at exit (libFuzzer keeps a
// crashing input itself).
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    // Memory-backed when there is such a folder: the settings writer syncs every save.
    char shm[] = "/dev/shm/kavrel-fuzz-XXXXXX";
    char tmp[] = "/tmp/kavrel-fuzz-XXXXXX";
    const char* made = mkdtemp(shm);
    if (made == nullptr) made = mkdtemp(tmp);
    if (made == nullptr) std::abort();
    static std::string path;
    path = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    });
    return path;
  }();
  return folder;
}

inline void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace kavrel::fuzz
