#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "support/Captures.h"

namespace kavrel::test {

class TTempDir {
 public:
  TTempDir() {
    char pattern[] = "/tmp/kavrel-core-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "";
  }
  ~TTempDir() {
    std::error_code ec;
    // A test may have made the folder unwritable.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const { WriteFileBytes(File(name), bytes); }

 private:
  std::string m_path;
};

// A disk that is full: a 64 KiB tmpfs mounted on folder (made if missing) and filled to the last
// byte, so that every write there fails with ENOSPC, as on a real full disk. Mounted() is false where
// no tmpfs can be mounted (not root): the caller skips. Unmounted again at the end.
class TFullDisk {
 public:
  explicit TFullDisk(std::string folder) : m_folder(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!m_mounted) return;
    std::ofstream filler(m_folder + "/filler", std::ios::binary);
    while (filler.put('x')) filler.flush();
  }
  ~TFullDisk() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;

  bool Mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

}  // namespace kavrel::test
