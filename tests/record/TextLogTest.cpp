/*
 * Tests of AppendLineWhole, which appends one line with a CR LF ending and reports the outcome as
 * a TAppendResult holding a status, an errno and a message. Each test works in its own temporary
 * directory and reads the file back byte for byte, so every expectation covers the whole content.
 * The cases cover creating the file, appending after earlier content, and closing a fragment that
 * lacks a line end. They also cover refused opens, and short writes forced by a file-size limit or
 * a full tmpfs, where a failed append must leave no partial line behind.
 */
#include "record/TextLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/TempDir.h"
#include "support/Captures.h"

namespace kavrel::record {
namespace {

namespace fs = std::filesystem;

TEST(TextLog, AppendsLinesWithCrLfAndCreatesTheFile) {
  test::TTempDir dir;
  const std::string path = dir.File("KavrelStatus.Txt");
  EXPECT_EQ(AppendLineWhole(path, "first").Status, TAppendStatus::Ok);
  // An empty line still gets its CR LF, which is the bare "\r\n" in the middle of the expected
  // bytes.
  EXPECT_EQ(AppendLineWhole(path, "").Status, TAppendStatus::Ok);
  EXPECT_EQ(AppendLineWhole(path, "third\tfield").Status, TAppendStatus::Ok);
  EXPECT_EQ(test::ReadFileBytes(path), "first\r\n\r\nthird\tfield\r\n");
}

TEST(TextLog, KeepsWhatTheFileHeld) {
  test::TTempDir dir;
  const std::string path = dir.File("old.Txt");
  test::WriteFileBytes(path, "written years ago\r\n");
  ASSERT_EQ(AppendLineWhole(path, "new").Status, TAppendStatus::Ok);
  EXPECT_EQ(test::ReadFileBytes(path), "written years ago\r\nnew\r\n");
}

TEST(TextLog, NewLineNeverStartsInsideABrokenOne) {
  // A run that died mid-write left a fragment without line end; the fragment must stay a line of
  // its own and the new line must be whole.
  test::TTempDir dir;
  const std::string path = dir.File("cut.Txt");
  // The file ends in a fragment with no CR LF, as left by a write cut off partway.
  test::WriteFileBytes(path, "good\r\n+5.7512500000");
  ASSERT_EQ(AppendLineWhole(path, "next").Status, TAppendStatus::Ok);
  // The append first closes the fragment with its own CR LF, so "next" starts on a fresh line.
  EXPECT_EQ(test::ReadFileBytes(path), "good\r\n+5.7512500000\r\nnext\r\n");
}

TEST(TextLog, UnusablePathsFailWithoutSideEffects) {
  test::TTempDir dir;
  fs::create_directory(dir.File("adir"));
  const struct {
    std::string path;
    int errno_;
  } cases[] = {{dir.File("missing-folder/x.Txt"), ENOENT}, {dir.File("adir"), EISDIR}, {"/dev/null", EINVAL}};
  for (const auto& c : cases) {
    const TAppendResult result = AppendLineWhole(c.path, "line");
    EXPECT_EQ(result.Status, TAppendStatus::OpenFailed) << c.path;
    EXPECT_EQ(result.Errno, c.errno_) << c.path;
    EXPECT_EQ(result.Message(), std::strerror(c.errno_)) << c.path;
  }
  // A failed open must not create the missing parent folder.
  EXPECT_FALSE(fs::exists(dir.File("missing-folder")));
  EXPECT_TRUE(fs::is_directory(dir.File("adir")));
}

TEST(TextLog, ReadOnlyFileIsRefusedForOrdinaryUsers) {
  // Root bypasses permission bits, so the 0444 mode would not make the open fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  test::TTempDir dir;
  const std::string path = dir.File("ro.Txt");
  test::WriteFileBytes(path, "keep\r\n");
  ::chmod(path.c_str(), 0444);
  const TAppendResult result = AppendLineWhole(path, "line");
  EXPECT_EQ(result.Status, TAppendStatus::OpenFailed);
  EXPECT_EQ(result.Errno, EACCES);
  // The refused append leaves the earlier content untouched.
  EXPECT_EQ(test::ReadFileBytes(path), "keep\r\n");
}

// A file-size limit makes the kernel cut writes short exactly as a full disk does, without root.
TEST(TextLog, ShortWriteIsRolledBack) {
  test::TTempDir dir;
  const std::string path = dir.File("limited.Txt");
  const std::string head = "0123456789\r\n";
  test::WriteFileBytes(path, head);

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; while it is
  // ignored, the write fails with EFBIG instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  // The limit is 12 + 5 = 17 bytes. The 31-byte line ("a line longer than five bytes" plus CR LF)
  // cannot fit, while "ok\r\n" brings the file to 16 bytes.
  limited.rlim_cur = head.size() + 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const TAppendResult tooLong = AppendLineWhole(path, "a line longer than five bytes");
  const TAppendResult fits = AppendLineWhole(path, "ok");  // 4 bytes with CR LF
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(tooLong.Status, TAppendStatus::WriteFailed);
  EXPECT_EQ(tooLong.Errno, EFBIG);
  EXPECT_EQ(tooLong.Message(), std::strerror(EFBIG));
  EXPECT_EQ(fits.Status, TAppendStatus::Ok);
  // "ok" directly follows head, so the failed append left none of its bytes.
  EXPECT_EQ(test::ReadFileBytes(path), head + "ok\r\n");
}

// A real full file system: a tiny tmpfs, where the root user may mount one.
TEST(TextLog, FullDiskKeepsEveryLineWhole) {
  test::TTempDir dir;
  const std::string mountPoint = dir.File("small");
  fs::create_directory(mountPoint);
  // Mounting needs privilege; without it the test is skipped rather than failed.
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string path = mountPoint + "/KavrelData2016CW18.Txt";
  const std::string line =
      "+5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t+2.500000000000000E-07\t"
      "+8.000000000000000E+00";
  int ok = 0;
  TAppendResult last;
  // The loop appends while the previous append succeeded, and stops at 10000 in case the disk
  // never fills.
  for (int i = 0; i < 10000 && last.Ok(); ++i) {
    last = AppendLineWhole(path, line);
    if (last.Ok()) ++ok;
  }
  // Keep trying after the disk is full, as the next samples would.
  for (int i = 0; i < 5; ++i) EXPECT_NE(AppendLineWhole(path, line).Status, TAppendStatus::Ok);
  const std::string content = test::ReadFileBytes(path);
  ::umount2(mountPoint.c_str(), MNT_DETACH);

  EXPECT_EQ(last.Status, TAppendStatus::WriteFailed);
  EXPECT_EQ(last.Errno, ENOSPC);
  // For ENOSPC the message is the fixed text "disk full", not the strerror text used for EFBIG.
  EXPECT_EQ(last.Message(), "disk full");
  EXPECT_GT(ok, 100);
  // Each line is five 22-character fields plus four tabs, 114 bytes, so 116 with CR LF. A size
  // that is an exact multiple of that means no partial line remains.
  EXPECT_EQ(content.size(), static_cast<std::size_t>(ok) * (line.size() + 2));
  std::size_t pos = 0;
  for (int i = 0; i < ok; ++i, pos += line.size() + 2) {
    // Every 116-byte slot must hold the whole line and its CR LF.
    ASSERT_EQ(content.compare(pos, line.size() + 2, line + "\r\n"), 0) << "line " << i;
  }
}

}  // namespace
}  // namespace kavrel::record
