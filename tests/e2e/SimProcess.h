#pragma once
// A kavrel-sim process for the end-to-end tests: started with its options on a link in a fresh
// temporary folder, stopped with SIGTERM (SIGKILL if it lingers) when the object goes away.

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

extern char** environ;

namespace kavrel::test {

inline std::string SimBinary() {
  return std::string(KAVREL_BINARY_DIR) + "/tools/sim/kavrel-sim";
}

class SimProcess {
 public:
  // A link path given (its folder must exist) is used instead of one in the fresh folder.
  explicit SimProcess(std::vector<std::string> options, const std::string& link = {}) {
    char dir[] = "/tmp/kavrel-e2e-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    m_dir = dir;
    m_link = link.empty() ? m_dir + "/ttySIM" : link;
    m_log = m_dir + "/sim.log";
    std::vector<std::string> args{SimBinary(), "--link", m_link};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~SimProcess() {
    Stop();
    if (!m_dir.empty()) {
      std::remove(m_log.c_str());
      ::rmdir(m_dir.c_str());
    }
  }

  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Waits until the link exists (the simulator is serving). False after timeoutMs.
  bool WaitForLink(int timeoutMs = 5000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (::access(m_link.c_str(), F_OK) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // SIGTERM, then up to 3 s for a clean exit (which removes the link), then SIGKILL.
  // Returns the exit status, or -1.
  int Stop() {
    if (m_pid <= 0) return m_status;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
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

  bool Running() const { return m_pid > 0; }
  const std::string& Link() const { return m_link; }
  std::string Log() const {
    std::ifstream in(m_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
  std::string m_dir;
  std::string m_link;
  std::string m_log;
};

}  // namespace kavrel::test
