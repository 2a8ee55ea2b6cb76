// What both kinds of line share, through the base's header alone: which errors end a line, and the
// write that reaches a terminal as well as a socket without the socket's peer killing the program
// with SIGPIPE.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "link/DescriptorLine.h"

namespace kavrel::link {
namespace {

TEST(DescriptorLine, ErrorsThatEndALine) {
  struct TCase {
    int error;
    bool deviceGone;
    bool connectionGone;
  };
  const TCase cases[] = {
      // A serial device unplugged or its descriptor dead.
      {EIO, true, false},
      {ENXIO, true, false},
      {ENODEV, true, false},
      {EBADF, true, false},
      {EPIPE, true, false},
      // A network connection gone: a device gone as well.
      {ECONNRESET, true, true},
      {ETIMEDOUT, true, true},
      {ECONNABORTED, true, true},
      {ENOTCONN, true, true},
      {EHOSTUNREACH, true, true},
      {ENETUNREACH, true, true},
      {ECONNREFUSED, true, true},
      // Passing conditions: the line stays.
      {0, false, false},
      {EAGAIN, false, false},
      {EINTR, false, false},
      {EINVAL, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(IsDeviceGone(c.error), c.deviceGone);
    EXPECT_EQ(IsConnectionGone(c.error), c.connectionGone);
  }
}

// A socket whose peer has closed: the write fails with EPIPE instead of ending the test program.
TEST(DescriptorLine, WriteToASocketWithoutItsPeerFailsWithoutSignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::close(pair[1]);
  errno = 0;
  EXPECT_EQ(WriteLine(pair[0], "*IDN?\r", 6), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_TRUE(IsDeviceGone(errno));
  ::close(pair[0]);
}

// Not a socket (a terminal, here a pipe): written as such, every byte arriving.
TEST(DescriptorLine, WriteToADescriptorThatIsNoSocket) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  const std::string text = ":PTIME:TCODE?\r";
  EXPECT_EQ(WriteLine(pipeEnds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::string got(text.size(), '\0');
  EXPECT_EQ(::read(pipeEnds[0], got.data(), got.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(got, text);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace kavrel::link
