#pragma once
// One writer per folder: the desktop program and the recorder take the same lock before they
// write data files, logs and settings into a folder. The lock is an advisory lock (flock) on
// "kavrel.lock" in the folder, which holds the holder's process id and program name so that a
// second writer can say who has the folder. The kernel drops the lock when its holder exits in
// any way, so a file left behind by a killed process blocks nobody.

#include <string>

namespace kavrel::core {

inline constexpr const char* kFolderLockFile = "kavrel.lock";

class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the folder for this process, naming it program. False when another writer holds it
  // (error: "<folder> is in use by <program> (process <pid>)") or the lock file cannot be made
  // (error: the path and the system's reason). Never waits.
  bool Acquire(const std::string& folder, const std::string& program, std::string& error);
  // Gives the folder back (also done by the destructor and by the kernel at exit).
  void Release();
  bool Held() const { return m_fd >= 0; }
  // After a refused Acquire: true when another writer holds the folder, false when the lock file
  // itself could not be made.
  bool HeldElsewhere() const { return m_heldElsewhere; }

 private:
  int m_fd = -1;
  bool m_heldElsewhere = false;
};

// What the lock file in folder says about its holder ("kavrel-tool record (process 1234)"), or
// empty text when there is none or it cannot be read.
std::string DescribeFolderHolder(const std::string& folder);

}  // namespace kavrel::core
