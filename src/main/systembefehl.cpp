/*
 * Resolves a command name to an executable file, spawns it and gathers its output through one
 * pipe. FuehreAus depends on its order: spawn, close the parent's write end, read to the end, and
 * only then wait for the child. Failures before the child runs are thrown; afterwards the outcome
 * is in the returned code and text.
 */
#include "main/systembefehl.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tavo::programm {

namespace {

// The S_ISREG test matters because folders can carry the execute bit too.
bool ausfuehrbar(const std::string& pfad) {
  struct stat st{};
  return ::stat(pfad.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(pfad.c_str(), X_OK) == 0;
}

// Closes the descriptor when the scope ends.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string FindeBefehl(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return ausfuehrbar(name) ? name : std::string();
  const char* pfad = std::getenv("PATH");
  const std::string ordner = pfad ? pfad : "/usr/bin:/bin";
  std::size_t anfang = 0;
  // "/usr/bin:/bin" has 13 characters: the entries start at 0 and 9, then anfang becomes 14 and
  // the loop ends.
  while (anfang <= ordner.size()) {
    std::size_t ende = ordner.find(':', anfang);
    if (ende == std::string::npos) ende = ordner.size();
    const std::string teil = ordner.substr(anfang, ende - anfang);
    if (!teil.empty()) {  // an empty entry would mean the working folder; never look there
      const std::string kandidat = teil + "/" + name;
      if (ausfuehrbar(kandidat)) return kandidat;
    }
    anfang = ende + 1;
  }
  return {};
}

std::string Befehlstext(const std::string& programm, const std::vector<std::string>& argumente) {
  std::string t = programm;
  for (const auto& a : argumente) t += " " + a;
  return t;
}

Befehlsergebnis FuehreAus(const std::string& programm, const std::vector<std::string>& argumente) {
  const std::string pfad = FindeBefehl(programm);
  if (pfad.empty()) throw std::runtime_error(programm + ": nicht gefunden");

  int rohr[2];
  // O_CLOEXEC closes the pipe's own descriptors in the child; the dup2 copies at 1 and 2 lack the
  // flag and survive.
  if (::pipe2(rohr, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  Fd lesen{rohr[0]}, schreiben{rohr[1]};

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&aktionen, rohr[1], 1);
  posix_spawn_file_actions_adddup2(&aktionen, rohr[1], 2);

  std::vector<std::string> alle = {programm};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  std::vector<char*> argv;
  // Pointers are taken once alle is complete, since growing the vector could move the strings.
  for (auto& s : alle) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, pfad.c_str(), &aktionen, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  // posix_spawn returns the error number itself, so rc is used, not errno.
  if (rc != 0) throw std::runtime_error(Befehlstext(programm, argumente) + ": " + std::strerror(rc));

  ::close(schreiben.fd);
  // With the write end still open here, read would never report the end; -1 keeps the destructor
  // from closing it twice.
  schreiben.fd = -1;
  Befehlsergebnis e;
  char puffer[4096];
  // Reading comes before waitpid because a child blocked on a full pipe would never exit.
  for (;;) {
    const ssize_t n = ::read(lesen.fd, puffer, sizeof puffer);
    if (n > 0) {
      e.ausgabe.append(puffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 3 gives 3; an end by SIGTERM (15) gives 143.
  e.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  while (!e.ausgabe.empty() && (e.ausgabe.back() == '\n' || e.ausgabe.back() == '\r')) e.ausgabe.pop_back();
  return e;
}

}  // namespace tavo::programm
