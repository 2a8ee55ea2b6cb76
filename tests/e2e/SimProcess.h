#pragma once
// kavrel-sim processes for the end-to-end tests, each in a fresh temporary folder (its stderr in a
// log there) and stopped with SIGTERM (SIGKILL if it lingers) when the object goes away: on a
// pseudo-terminal link (TSimProcess) or as a TCP serial server on 127.0.0.1 (TTcpSimProcess).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/AdvCom32.h"
#include "link/ComThread.h"
#include "link/HandOff.h"

extern char** environ;

namespace kavrel::test {

inline std::string SimBinary() {
  return std::string(KAVREL_BINARY_DIR) + "/tools/sim/kavrel-sim";
}

// What both kinds share: the folder, starting the binary, stopping it, its log.
class TSimRun {
 public:
  ~TSimRun() {
    Stop();
    if (!m_dir.empty()) {
      std::remove(m_log.c_str());
      std::remove(OutPath().c_str());
      ::rmdir(m_dir.c_str());
    }
  }
  TSimRun(const TSimRun&) = delete;
  TSimRun& operator=(const TSimRun&) = delete;

  // SIGTERM, then up to 3 s for a clean exit (which removes a link), then SIGKILL.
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
  std::string Log() const {
    std::ifstream in(m_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 protected:
  // Makes the folder from a mkdtemp pattern; Dir() stays empty when that fails.
  explicit TSimRun(const char* dirPattern) {
    std::string dir = dirPattern;
    if (mkdtemp(dir.data()) == nullptr) return;
    m_dir = dir;
    m_log = m_dir + "/sim.log";
  }

  // Starts the simulator with these arguments; its stdout goes to OutPath() when asked for.
  void Spawn(const std::vector<std::string>& arguments, bool captureStdout) {
    std::vector<std::string> args{SimBinary()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = OutPath();
    if (captureStdout) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  const std::string& Dir() const { return m_dir; }
  std::string OutPath() const { return m_dir + "/out"; }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
  std::string m_dir;
  std::string m_log;
};

// On a pseudo-terminal, linked in the fresh folder.
class TSimProcess : public TSimRun {
 public:
  // A link path given (its folder must exist) is used instead of one in the fresh folder.
  explicit TSimProcess(const std::vector<std::string>& options, const std::string& link = {})
      : TSimRun("/tmp/kavrel-e2e-XXXXXX") {
    if (Dir().empty()) return;
    m_link = link.empty() ? Dir() + "/ttySIM" : link;
    std::vector<std::string> args{"--link", m_link};
    args.insert(args.end(), options.begin(), options.end());
    Spawn(args, false);
  }

  // Waits until the link exists (the simulator is serving). False after timeoutMs.
  bool WaitForLink(int timeoutMs = 5000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (::access(m_link.c_str(), F_OK) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const std::string& Link() const { return m_link; }

 private:
  std::string m_link;
};

// Serving over TCP on 127.0.0.1, any free port (read back from its stdout).
class TTcpSimProcess : public TSimRun {
 public:
  explicit TTcpSimProcess(const std::vector<std::string>& options) : TSimRun("/tmp/kavrel-tcp-XXXXXX") {
    if (Dir().empty()) return;
    std::vector<std::string> args{"--tcp", "0"};
    args.insert(args.end(), options.begin(), options.end());
    Spawn(args, true);
  }

  // The port the simulator listens on, once it has printed it; 0 after timeoutMs.
  int WaitForPort(int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_port == 0 && std::chrono::steady_clock::now() < end) {
      std::ifstream in(OutPath());
      std::string line;
      if (std::getline(in, line) && in.good()) m_port = std::atoi(line.c_str());
      if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_port;
  }
  std::string Device() { return "tcp://127.0.0.1:" + std::to_string(WaitForPort()); }

 private:
  int m_port = 0;
};

// Opens the port (a T_AdvCom32 or a TLinePort) on the simulator's device and starts the polling
// thread on it, as the program does once its windows exist. False when the port does not open.
template <class Port>
bool StartPolling(const std::string& device, Port& port, link::THandOff& handOff,
                  std::unique_ptr<link::TComThread>& thread) {
  port.SetDevice(device);
  if (!port.OpenPort()) return false;
  handOff.TraceHasReader.store(true);
  thread = std::make_unique<link::TComThread>(port, handOff);
  thread->Start();
  return true;
}

}  // namespace kavrel::test
