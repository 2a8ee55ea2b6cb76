#pragma once
// One writer per folder: the desktop program and the recorder take the same lock before they
// write data files, logs and settings into a folder. The lock is an advisory lock (flock) on
// "kavrel.lock" in the folder, which holds the holder's process id and program name so that a
// second writer can say who has the folder. The kernel drops the lock when its holder exits in
// any way, so a file left behind by a killed process blocks nobody.
//
// The folder may belong to another user (a recorder running as a service user in a 0755 folder):
// a lock file this user cannot open for writing is opened for reading, which flock takes just the
// same, so it is always tested. A program that cannot write into the folder only tests the lock
// and writes nothing there.

#include <string>

namespace kavrel::record {

inline constexpr const char* kFolderLockFile = "kavrel.lock";

// How taking a folder came out.
struct TLockResult {
  bool Locked = false;
  // Refused because another writer holds the folder (Error: "<folder> is in use by <program>
  // (process <pid>)"); false when the lock file itself could not be made or locked.
  bool HeldElsewhere = false;
  // Refused for any other reason: the system's (Error: the lock file's path and its text).
  int Errno = 0;
  std::string Error;  // empty when Locked
  explicit operator bool() const { return Locked; }
};

class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the folder for this process, naming it program. Refused when another writer holds it or
  // the lock file cannot be made (see TLockResult). A lock file this user may only read is locked
  // all the same (the note about the holder is then left out). Waits at most a few milliseconds
  // (for a tester's moment, see FolderHeldElsewhere).
  TLockResult Acquire(const std::string& folder, const std::string& program);
  // Gives the folder back (also done by the destructor and by the kernel at exit).
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Whether another process holds the folder, tested without writing anything and without holding
// the lock longer than a moment (a shared lock through a read-only descriptor, given back at
// once). holder: "<program> (process <pid>)" from the lock file, or "another Kavrel program".
// False when nobody holds it or there is no lock file to test.
bool FolderHeldElsewhere(const std::string& folder, std::string& holder);

// What a program that would write into folder may do there.
struct TFolderAccess {
  // It may write: it holds the lock, or the folder is writable and no lock file could be made
  // there (Reason says why).
  bool Writer = false;
  bool Locked = false;
  // Why it is not a writer ("<folder> is in use by <holder>", "cannot write to the folder <folder>:
  // Permission denied") or not locked (the lock file's path and the system's reason).
  std::string Reason;
};

// Takes folder for program when this process can write into it and nobody else holds it. A folder
// this process cannot write into is only tested (FolderHeldElsewhere): nothing is written there
// and the lock is not kept, so the program may only read it.
TFolderAccess TakeFolder(TFolderLock& lock, const std::string& folder, const std::string& program);

// What the lock file in folder says about its holder ("kavrel-tool record (process 1234)"), or
// empty text when there is none or it cannot be read.
std::string DescribeFolderHolder(const std::string& folder);

}  // namespace kavrel::record
