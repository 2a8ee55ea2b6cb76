#pragma once
// kavrel-sim serving its receiver over TCP on 127.0.0.1 (any free port, read back from its
// stdout), stopped with SIGTERM (SIGKILL if it lingers) when the object goes away.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/SimProcess.h"

namespace kavrel::test {

class TcpSimProcess {
 public:
  explicit TcpSimProcess(std::vector<std::string> options) {
    // mkdtemp rewrites the XXXXXX in place, hence a writable array; if it fails, m_dir stays
    // empty, nothing is spawned and the destructor removes nothing.
    char dir[] = "/tmp/kavrel-tcp-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    m_out = m_dir + "/port";
    m_log = m_dir + "/sim.log";
    // Port 0 lets the simulator take any free port; it prints the one it got to stdout, which goes
    // to m_out.
    std::vector<std::string> args{SimBinary(), "--tcp", "0"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TcpSimProcess() {
    Stop();
    if (!m_dir.empty()) {
      std::remove(m_out.c_str());
      std::remove(m_log.c_str());
      ::rmdir(m_dir.c_str());
    }
  }
  TcpSimProcess(const TcpSimProcess&) = delete;
  TcpSimProcess& operator=(const TcpSimProcess&) = delete;

  // The port the simulator listens on, once it has printed it; 0 after timeoutMs.
  int WaitForPort(int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_port == 0 && std::chrono::steady_clock::now() < end) {
      std::ifstream in(m_out);
      std::string line;
      // in.good() after getline means the line ended in a newline, so a half-written number is not
      // taken. atoi gives 0 for an empty line, which keeps the loop going.
      if (std::getline(in, line) && in.good()) m_port = std::atoi(line.c_str());
      if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_port;
  }
  std::string Device() { return "tcp://127.0.0.1:" + std::to_string(WaitForPort()); }

  int Stop() {
    if (m_pid <= 0) return m_status;
    ::kill(m_pid, SIGTERM);
    // 300 rounds of 10 ms make the 3 s grace period.
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        // A child ended by a signal gives -1, as does the SIGKILL path below.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return m_status;
  }
  std::string Log() const {
    std::ifstream in(m_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
  int m_port = 0;
  std::string m_dir;
  std::string m_out;
  std::string m_log;
};

}  // namespace kavrel::test
