// Helpers for tests that run the built program as a process and talk to it over loopback:
// reading a whole file, a free port, a TCP connection to 127.0.0.1 and a child process with
// its output in files, and where the built program is. Header-only, for tests.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavo::basis {

// The program of this build: TAVO_BINARY (CTest sets it), else `tavo` in the build folder, the
// parent of the folder holding the running test or benchmark program.
inline std::string GebautesProgramm() {
  if (const char* p = std::getenv("TAVO_BINARY")) return p;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tavo").string();
}

inline std::string LiesDatei(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A port that was free a moment ago, drawn at random below the kernel's ephemeral range
// (32768 and up): ports handed out for port 0 are also the source ports of every outgoing
// connection, so under parallel tests that open hundreds of connections another process could
// take one between this call and the server's bind.
inline int FreierPort() {
  static std::mt19937 zufall{std::random_device{}()};
  std::uniform_int_distribution<int> bereich(20000, 32000);
  for (int versuch = 0; versuch < 500; ++versuch) {
    const int port = bereich(zufall);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool frei = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (frei) return port;
  }
  return 0;
}

// A TCP connection to 127.0.0.1; -1 when it cannot be made.
inline int VerbindeLokal(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A child process with standard input from /dev/null and its output in two files; killed when
// the object goes while it still runs.
class Prozess {
 public:
  Prozess(const std::string& programm, const std::vector<std::string>& args, const std::filesystem::path& aus,
          const std::filesystem::path& err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(::open(aus.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      ::dup2(::open("/dev/null", O_RDONLY), 0);
      std::vector<std::string> alle = {programm};
      alle.insert(alle.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& s : alle) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  Prozess(const Prozess&) = delete;
  Prozess& operator=(const Prozess&) = delete;
  ~Prozess() {
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code (128 + signal for a killed process), or none while it still runs after `zeit`.
  std::optional<int> Ende(std::chrono::milliseconds zeit) {
    const auto bis = std::chrono::steady_clock::now() + zeit;
    while (!code_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > bis) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

}  // namespace tavo::basis
