// The built program as a process, for the tests of this folder: a run with its own data folder
// and ports and its standard error in a file beside that folder, and the wait for its port.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "basis/testprozess.h"

namespace tavo::test {

// The executable built with these tests; TAVO_BINARY may name another one.
inline std::string Programm() { return basis::GebautesProgramm(); }

class Lauf : public basis::Prozess {
 public:
  Lauf(const std::filesystem::path& daten, int https, int http, const std::vector<std::string>& weitere = {})
      : basis::Prozess(Programm(), argumente(daten, https, http, weitere), "/dev/null",
                       daten.parent_path() / (daten.filename().string() + ".err")),
        fehler_(daten.parent_path() / (daten.filename().string() + ".err")) {}
  std::string Fehlerausgabe() const { return basis::LiesDatei(fehler_); }

 private:
  static std::vector<std::string> argumente(const std::filesystem::path& daten, int https, int http,
                                            const std::vector<std::string>& weitere) {
    std::vector<std::string> a = {"-daten", daten.string(), "-https", std::to_string(https), "-http",
                                  std::to_string(http)};
    a.insert(a.end(), weitere.begin(), weitere.end());
    return a;
  }

  std::filesystem::path fehler_;
};

// True once the port takes connections; false when the run ended first or after 10 s.
inline bool WarteAufPort(int port, Lauf& lauf) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 500; ++i) {
    if (const int fd = basis::VerbindeLokal(port); fd >= 0) {
      ::close(fd);
      return true;
    }
    if (lauf.Ende(0ms)) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace tavo::test
