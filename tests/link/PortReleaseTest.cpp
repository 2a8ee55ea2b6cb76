// Closing the port leaves the device shareable again: on a pseudo-terminal whose other side stays
// open (the simulator), exclusive mode would otherwise outlive the close and make every later open
// by an ordinary user fail with EBUSY. Checked through TIOCGEXCL, which root sees the same way.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "link/AdvCom32.h"

namespace kavrel::link {
namespace {

int Exclusive(int fd) {
  int value = -1;
  return ::ioctl(fd, TIOCGEXCL, &value) == 0 ? value : -1;
}

TEST(PortRelease, CloseAndReopenLeaveNoExclusiveMode) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string path = ::ptsname(master);
  // A watcher on the same line, opened before the port takes it.
  const int watcher = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watcher, 0);

  T_AdvCom32 port;
  port.SetShowErrors(false);
  port.SetDevice(path);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "open, close" : "reopen as after Parameters Ok, close");
    ASSERT_TRUE(port.OpenPort());
    EXPECT_EQ(Exclusive(watcher), 1) << "no sharing while the port is open";
    port.ClosePort();
    EXPECT_EQ(Exclusive(watcher), 0);
  }
  ::close(watcher);
  ::close(master);
}

}  // namespace
}  // namespace kavrel::link
