// The folder lock: one writer at a time, the second told who holds the folder, and a lock file
// left by a killed writer blocking nobody.

#include "record/FolderLock.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/TempDir.h"

namespace kavrel::record {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process that takes the folder as program and waits; killed by the test.
struct THolder {
  pid_t pid = -1;
  THolder(const std::string& folder, const char* program) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      TFolderLock lock;
      const char ok = lock.Acquire(folder, program).Locked ? '1' : '0';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = '0';
    if (::read(ready[0], &ok, 1) != 1 || ok != '1') Kill();
    ::close(ready[0]);
  }
  void Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~THolder() { Kill(); }
};

TEST(FolderLock, OneWriterAtATime) {
  test::TTempDir dir;
  TFolderLock first;
  TFolderLock second;
  TLockResult taken = first.Acquire(dir.Path(), "kavrel");
  ASSERT_TRUE(taken.Locked) << taken.Error;
  EXPECT_EQ(taken.Error, "");
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(::getpid()) + " kavrel\n");
  const TLockResult refused = second.Acquire(dir.Path(), "kavrel-tool record");
  EXPECT_FALSE(refused.Locked);
  EXPECT_EQ(refused.Error, dir.Path() + " is in use by kavrel (process " + std::to_string(::getpid()) + ")");
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(refused.HeldElsewhere);
  EXPECT_EQ(refused.Errno, 0);
  // The first writer's note is untouched by the refused one.
  EXPECT_EQ(DescribeFolderHolder(dir.Path()), "kavrel (process " + std::to_string(::getpid()) + ")");

  first.Release();
  EXPECT_EQ(DescribeFolderHolder(dir.Path()), "");
  taken = second.Acquire(dir.Path(), "kavrel-tool record");
  ASSERT_TRUE(taken.Locked) << taken.Error;
  EXPECT_TRUE(second.Held());
  // Another folder is another lock.
  test::TTempDir other;
  taken = first.Acquire(other.Path(), "kavrel");
  EXPECT_TRUE(taken.Locked) << taken.Error;
}

TEST(FolderLock, AnotherProcessHoldsTheFolderUntilItIsKilled) {
  test::TTempDir dir;
  THolder holder(dir.Path(), "kavrel-tool record");
  ASSERT_GT(holder.pid, 0);
  TFolderLock lock;
  const TLockResult refused = lock.Acquire(dir.Path(), "kavrel");
  EXPECT_FALSE(refused.Locked);
  EXPECT_EQ(refused.Error,
            dir.Path() + " is in use by kavrel-tool record (process " + std::to_string(holder.pid) + ")");

  // Killed without a chance to clean up: its note stays in the file, its lock goes with it.
  const pid_t killed = holder.pid;
  holder.Kill();
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(killed) + " kavrel-tool record\n");
  const TLockResult taken = lock.Acquire(dir.Path(), "kavrel");
  ASSERT_TRUE(taken.Locked) << taken.Error;
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(::getpid()) + " kavrel\n");
}

TEST(FolderLock, AFolderThatCannotHoldTheLockSaysWhy) {
  test::TTempDir dir;
  TFolderLock lock;
  const TLockResult missing = lock.Acquire(dir.File("missing"), "kavrel");
  EXPECT_FALSE(missing.Locked);
  EXPECT_EQ(missing.Error, dir.File("missing") + "/kavrel.lock: No such file or directory");
  EXPECT_EQ(missing.Errno, ENOENT);
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(missing.HeldElsewhere);
  // A lock file that is a link to somewhere else is not followed.
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File(kFolderLockFile).c_str()), 0);
  const TLockResult link = lock.Acquire(dir.Path(), "kavrel");
  EXPECT_FALSE(link.Locked);
  EXPECT_EQ(link.Errno, ELOOP);
  EXPECT_NE(link.Error.find("kavrel.lock: "), std::string::npos) << link.Error;
  EXPECT_FALSE(std::ifstream(dir.File("elsewhere")).good());
}

// Another user, as far as this test can make one: "nobody" when the test runs as root (whose
// permission bits never bite), otherwise this user facing files and folders made read-only.
constexpr uid_t kNobody = 65534;
bool AsRoot() {
  return ::geteuid() == 0;
}

// Runs what in a child process as the other user; its text comes back ("<no child>" when the child
// could not be made or become that user).
std::string AsOtherUser(const std::function<std::string()>& what) {
  int out[2];
  if (::pipe(out) != 0) return "<no child>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string text = "<no child>";
    if (!AsRoot() || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)) text = what();
    [[maybe_unused]] const ssize_t n = ::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

// Everything in the folder: names, sizes, contents and modification times.
std::string Snapshot(const std::string& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    all += entry.path().filename().string() + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           ReadFile(entry.path().string()) + "\n";
  }
  return all;
}

// The other user's lock file can only be read (a recorder running as its own user made it): it is
// tested all the same, the holder named, and a free one is taken through a read-only descriptor.
TEST(FolderLock, ALockFileThisUserMayOnlyReadIsStillTested) {
  test::TTempDir dir;
  {
    THolder recorder(dir.Path(), "kavrel-tool record");
    ASSERT_GT(recorder.pid, 0);
    // The folder is the other user's to write in; the lock file stays the recorder's.
    ASSERT_EQ(::chmod(dir.Path().c_str(), AsRoot() ? 0777 : 0755), 0);
    ASSERT_EQ(::chmod(dir.File(kFolderLockFile).c_str(), AsRoot() ? 0644 : 0444), 0);
    const std::string seen = AsOtherUser([&] {
      TFolderLock lock;
      const TLockResult taken = lock.Acquire(dir.Path(), "kavrel");
      return std::string(taken.Locked          ? "taken"
                         : taken.HeldElsewhere ? "held elsewhere"
                                               : "no lock possible") +
             ": " + taken.Error;
    });
    EXPECT_EQ(seen, "held elsewhere: " + dir.Path() + " is in use by kavrel-tool record (process " +
                        std::to_string(recorder.pid) + ")");
  }
  // Free now: the other user takes it through a read-only descriptor and holds it.
  const std::string taken = AsOtherUser([&] {
    TFolderLock lock;
    if (const TLockResult first = lock.Acquire(dir.Path(), "kavrel"); !first.Locked) return "refused: " + first.Error;
    TFolderLock second;
    const TLockResult again = second.Acquire(dir.Path(), "kavrel");
    return std::string(lock.Held() && !again.Locked && again.HeldElsewhere ? "held" : "not held: " + again.Error);
  });
  EXPECT_EQ(taken, "held");
}

// A folder another user records into, 0755 and theirs: this user's program only reads it. Whether
// the recorder runs or not, it is told why, nothing in the folder changes, and the lock is not
// kept (the recorder can start while the viewer runs).
TEST(FolderLock, AnotherUsersFolderIsOnlyRead) {
  for (const bool recorderRuns : {true, false}) {
    SCOPED_TRACE(recorderRuns ? "recorder running" : "recorder stopped");
    test::TTempDir dir;
    TFolderLock first;
    const TLockResult taken = first.Acquire(dir.Path(), "kavrel-tool record");
    ASSERT_TRUE(taken.Locked) << taken.Error;
    first.Release();
    dir.Write("KavrelStatus.Txt", "16.12.2026 10:00:00 LOCK\r\n");
    std::unique_ptr<THolder> recorder;
    if (recorderRuns) recorder = std::make_unique<THolder>(dir.Path(), "kavrel-tool record");
    ASSERT_EQ(::chmod(dir.Path().c_str(), AsRoot() ? 0755 : 0555), 0);
    ASSERT_EQ(::chmod(dir.File(kFolderLockFile).c_str(), AsRoot() ? 0644 : 0444), 0);
    const std::string before = Snapshot(dir.Path());

    const std::string seen = AsOtherUser([&] {
      TFolderLock lock;
      const TFolderAccess access = TakeFolder(lock, dir.Path(), "kavrel");
      return std::string(access.Writer ? "writer" : "viewer") + (access.Locked ? " locked" : "") + ": " +
             access.Reason + (lock.Held() ? " (still held)" : "");
    });
    const std::string expected = recorderRuns
                                     ? "viewer: " + dir.Path() + " is in use by kavrel-tool record (process " +
                                           std::to_string(recorder->pid) + ")"
                                     : "viewer: cannot write to the folder " + dir.Path() + ": Permission denied";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Snapshot(dir.Path()), before);
    // The recorder (re)starts after the viewer looked: the folder is free for it.
    if (recorder) recorder->Kill();
    TFolderLock again;
    const TLockResult retaken = again.Acquire(dir.Path(), "kavrel-tool record");
    EXPECT_TRUE(retaken.Locked) << retaken.Error;
  }
}

// The recorder itself refuses a folder it cannot write into, before anything runs.
TEST(FolderLock, AWriterNeedsAFolderItCanWrite) {
  test::TTempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), AsRoot() ? 0755 : 0555), 0);
  const std::string seen = AsOtherUser([&] {
    TFolderLock lock;
    const TFolderAccess access = TakeFolder(lock, dir.Path(), "kavrel-tool record");
    return std::string(access.Locked ? "locked" : "refused") + ": " + access.Reason;
  });
  EXPECT_EQ(seen, "refused: cannot write to the folder " + dir.Path() + ": Permission denied");
  EXPECT_FALSE(std::filesystem::exists(dir.File(kFolderLockFile)));
  // Its own folder: locked, the note written.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
  TFolderLock lock;
  const TFolderAccess own = TakeFolder(lock, dir.Path(), "kavrel-tool record");
  EXPECT_TRUE(own.Writer && own.Locked) << own.Reason;
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(::getpid()) + " kavrel-tool record\n");
}

}  // namespace
}  // namespace kavrel::record
