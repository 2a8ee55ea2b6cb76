// Writing into a folder others may write into: nothing is ever written through a symbolic link
// someone planted, and a settings file is judged by who may have written it.
#include "base/SafeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TempDir.h"
#include "support/Captures.h"

namespace kavrel::base {
namespace {

namespace fs = std::filesystem;

// The names left in a folder, for "no temporary stays behind".
std::vector<std::string> Names(const std::string& folder) {
  // The entries are sorted because directory iteration order is unspecified, so each test can
  // compare the result against a fixed expected list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every case must fail with -1 and its own errno. The checks that follow show that nothing outside
// was rewritten or created through a link.
TEST(SafeFile, OpenNoLinkRefusesALinkAndAnythingButARegularFile) {
  test::TTempDir outside;
  test::TTempDir dir;
  outside.Write("precious", "keep me\n");
  fs::create_symlink(outside.File("precious"), dir.File("to-file"));
  fs::create_symlink(outside.File("not-yet"), dir.File("dangling"));  // O_CREAT would make the target
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);             // O_WRONLY would wait for a reader
  fs::create_directory(dir.File("folder"));
  // Each case gives the entry name, the open flags and the errno expected back.
  const struct {
    std::string name;
    int flags;
    int error;
  } cases[] = {{"to-file", O_WRONLY | O_CREAT | O_APPEND, ELOOP},
               {"to-file", O_RDWR | O_CREAT, ELOOP},
               {"to-file", O_RDONLY, ELOOP},
               {"dangling", O_WRONLY | O_CREAT, ELOOP},
               {"pipe", O_WRONLY | O_APPEND, ENXIO},  // no reader: refused at once, not waited for
               {"pipe", O_RDWR, EINVAL},
               {"folder", O_RDONLY, EISDIR}};
  for (const auto& c : cases) {
    int error = 0;
    // The error comes back through the out parameter, so the test reads that value rather than the
    // global errno.
    const int fd = OpenNoLink(dir.File(c.name), c.flags, error);
    EXPECT_EQ(fd, -1) << c.name;
    EXPECT_EQ(error, c.error) << c.name << ": " << FileErrorText(error);
  }
  EXPECT_EQ(test::ReadFileBytes(outside.File("precious")), "keep me\n");
  // The dangling link was opened with O_CREAT and refused with ELOOP, so its target must still not
  // exist.
  EXPECT_FALSE(fs::exists(outside.File("not-yet")));

  // The error starts at -1 so that the check below proves a success writes 0 rather than leaving
  // the value untouched.
  int error = -1;
  const int fd = OpenNoLink(dir.File("new"), O_WRONLY | O_CREAT, error, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error, 0);
  ::close(fd);
  EXPECT_TRUE(fs::is_regular_file(dir.File("new")));
}

TEST(SafeFile, ReplaceFileWholeNeverWritesThroughALink) {
  test::TTempDir outside;
  test::TTempDir dir;
  outside.Write("precious", "keep me\n");
  // A link at the name itself is refused and left as it is.
  fs::create_symlink(outside.File("precious"), dir.File("kavrel.state"));
  const TAppendResult atName = ReplaceFileWhole(dir.File("kavrel.state"), "new state\n");
  EXPECT_EQ(atName.Status, TAppendStatus::OpenFailed);
  EXPECT_EQ(atName.Errno, ELOOP);
  EXPECT_EQ(atName.Message(), "a symbolic link: refused, nothing is written through a link");
  EXPECT_TRUE(fs::is_symlink(dir.File("kavrel.state")));
  // Links at the temporaries' old fixed names are never opened: each write makes its own file.
  fs::remove(dir.File("kavrel.state"));
  // These links at the .tmp names point at the outside file. The three writes below succeed, leave
  // that file unchanged and leave both links in place.
  fs::create_symlink(outside.File("precious"), dir.File("kavrel.state.tmp"));
  fs::create_symlink(outside.File("precious"), dir.File("kavrel.ini.tmp"));
  ASSERT_TRUE(ReplaceFileWhole(dir.File("kavrel.state"), "new state\n").Ok());
  ASSERT_TRUE(ReplaceFileWhole(dir.File("kavrel.ini"), "[Serial]\r\n", 0666, true).Ok());
  ASSERT_TRUE(ReplaceFileWhole(dir.File("kavrel.state"), "newer state\n").Ok());
  EXPECT_EQ(test::ReadFileBytes(outside.File("precious")), "keep me\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("kavrel.state")), "newer state\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("kavrel.ini")), "[Serial]\r\n");
  // Only the two written files and the two planted links remain, so no temporary of any write
  // stays behind.
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"kavrel.ini", "kavrel.ini.tmp", "kavrel.state", "kavrel.state.tmp"}));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("kavrel.state").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The umask can only be read by setting it. It is restored at once so the process keeps its
  // mask; for example, with a mask of 022 the expected mode is 0644 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST(SafeFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  test::TTempDir dir;
  dir.Write("kavrel.ini", "old\r\n");
  fs::create_directory(dir.File("a-folder"));
  // A folder at the name gives EISDIR, and a missing parent folder gives ENOENT. Both fail before
  // the old file or the folder is touched.
  EXPECT_EQ(ReplaceFileWhole(dir.File("a-folder"), "x").Errno, EISDIR);
  EXPECT_EQ(ReplaceFileWhole(dir.File("missing/kavrel.ini"), "x").Errno, ENOENT);
  EXPECT_EQ(test::ReadFileBytes(dir.File("kavrel.ini")), "old\r\n");
  // Only the original entries are listed, so neither failed call left a temporary.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a-folder", "kavrel.ini"}));
}

TEST(SafeFile, OnlyAFileOfThisUserThatNobodyElseMayWriteIsTrusted) {
  const uid_t me = ::geteuid();
  // In these cases a false first flag gives "the file cannot be read" and a true second flag gives
  // "it is a symbolic link". The uid and the mode bits decide the remaining reasons.
  const struct {
    TFileOrigin origin;
    std::string why;  // empty: trusted
  } cases[] = {
      {{true, false, me, S_IFREG | 0644}, ""},
      {{true, false, me, S_IFREG | 0600}, ""},
      {{true, false, me, S_IFREG | 0664}, "its group may write it (mode 0664)"},
      {{true, false, me, S_IFREG | 0646}, "every user may write it (mode 0646)"},
      {{true, false, me + 1, S_IFREG | 0644},
       "it belongs to user " + std::to_string(me + 1) + ", not to this user (" + std::to_string(me) + ")"},
      {{true, true, me, S_IFREG | 0644}, "it is a symbolic link"},
      {{false, false, me, 0}, "the file cannot be read"},
  };
  // std::oct makes a failure message show the mode in octal, as the reasons themselves do.
  for (const auto& c : cases) EXPECT_EQ(UntrustedReason(c.origin), c.why) << std::oct << c.origin.Mode;
}

}  // namespace
}  // namespace kavrel::base
