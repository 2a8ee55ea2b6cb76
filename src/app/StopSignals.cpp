#include "app/StopSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace kavrel::app {

namespace {

int g_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  // The interrupted code may be about to read errno; a failed write here (the socket full of
  // signals nobody read yet) must not change it.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int InstallStopSignals() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  return g_pipe[0];
}

void DrainStopSignals(int fd) {
  char buffer[16];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace kavrel::app
