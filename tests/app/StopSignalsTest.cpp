// The stop signals as bytes on a socket: a signal arrives as a byte, and the handler leaves errno
// as it found it even when its write fails (the socket full because nobody drained it), so that
// the code it interrupted never sees a stray error.

#include "app/StopSignals.h"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace kavrel::app {
namespace {

TEST(StopSignals, ASignalIsAByteAndTheHandlerKeepsErrno) {
  const int fd = InstallStopSignals();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(InstallStopSignals(), fd);  // once per process
  DrainStopSignals(fd);

  errno = 0;
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(errno, 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 1000), 1);
  DrainStopSignals(fd);
  EXPECT_EQ(::poll(&p, 1, 0), 0);

  // Signals nobody reads fill the socket; from then on the handler's write fails with EAGAIN,
  // which must not leak into the interrupted code's errno.
  // (A stream socket's buffer takes a few hundred one-byte writes; far more signals are sent.)
  int failedWrites = 0;
  for (int i = 0; i < 20000; ++i) {
    errno = EDOM;  // a value no write reports
    ::raise(i % 2 ? SIGINT : SIGHUP);
    if (errno != EDOM) ++failedWrites;
  }
  EXPECT_EQ(failedWrites, 0) << "the handler changed errno";
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  DrainStopSignals(fd);
}

}  // namespace
}  // namespace kavrel::app
