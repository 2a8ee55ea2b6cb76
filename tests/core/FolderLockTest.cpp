// The folder lock: one writer at a time, the second told who holds the folder, and a lock file
// left by a killed writer blocking nobody.

#include "core/FolderLock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/TempDir.h"

namespace kavrel::core {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process that takes the folder as program and waits; killed by the test.
struct Holder {
  pid_t pid = -1;
  Holder(const std::string& folder, const char* program) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      TFolderLock lock;
      std::string error;
      const char ok = lock.Acquire(folder, program, error) ? '1' : '0';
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
  ~Holder() { Kill(); }
};

TEST(FolderLock, OneWriterAtATime) {
  test::TempDir dir;
  TFolderLock first;
  TFolderLock second;
  std::string error;
  ASSERT_TRUE(first.Acquire(dir.Path(), "kavrel", error)) << error;
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(::getpid()) + " kavrel\n");
  EXPECT_FALSE(second.Acquire(dir.Path(), "kavrel-tool record", error));
  EXPECT_EQ(error, dir.Path() + " is in use by kavrel (process " + std::to_string(::getpid()) + ")");
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.HeldElsewhere());
  // The first writer's note is untouched by the refused one.
  EXPECT_EQ(DescribeFolderHolder(dir.Path()), "kavrel (process " + std::to_string(::getpid()) + ")");

  first.Release();
  EXPECT_EQ(DescribeFolderHolder(dir.Path()), "");
  ASSERT_TRUE(second.Acquire(dir.Path(), "kavrel-tool record", error)) << error;
  EXPECT_TRUE(second.Held());
  // Another folder is another lock.
  test::TempDir other;
  EXPECT_TRUE(first.Acquire(other.Path(), "kavrel", error)) << error;
}

TEST(FolderLock, AnotherProcessHoldsTheFolderUntilItIsKilled) {
  test::TempDir dir;
  Holder holder(dir.Path(), "kavrel-tool record");
  ASSERT_GT(holder.pid, 0);
  TFolderLock lock;
  std::string error;
  EXPECT_FALSE(lock.Acquire(dir.Path(), "kavrel", error));
  EXPECT_EQ(error, dir.Path() + " is in use by kavrel-tool record (process " + std::to_string(holder.pid) + ")");

  // Killed without a chance to clean up: its note stays in the file, its lock goes with it.
  const pid_t killed = holder.pid;
  holder.Kill();
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(killed) + " kavrel-tool record\n");
  ASSERT_TRUE(lock.Acquire(dir.Path(), "kavrel", error)) << error;
  EXPECT_EQ(ReadFile(dir.File(kFolderLockFile)), std::to_string(::getpid()) + " kavrel\n");
}

TEST(FolderLock, AFolderThatCannotHoldTheLockSaysWhy) {
  test::TempDir dir;
  TFolderLock lock;
  std::string error;
  EXPECT_FALSE(lock.Acquire(dir.File("missing"), "kavrel", error));
  EXPECT_EQ(error, dir.File("missing") + "/kavrel.lock: No such file or directory");
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.HeldElsewhere());
  // A lock file that is a link to somewhere else is not followed.
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File(kFolderLockFile).c_str()), 0);
  EXPECT_FALSE(lock.Acquire(dir.Path(), "kavrel", error));
  EXPECT_NE(error.find("kavrel.lock: "), std::string::npos) << error;
  EXPECT_FALSE(std::ifstream(dir.File("elsewhere")).good());
}

}  // namespace
}  // namespace kavrel::core
