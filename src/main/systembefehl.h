// Running a system command (systemctl, ufw, nft) the safe way: the program found on PATH, run
// with an argument vector (never through a shell), standard input from /dev/null, standard output
// and error collected together. POSIX only.
#pragma once

#include <string>
#include <vector>

namespace tavo::programm {

struct Befehlsergebnis {
  int code = 0;        // exit code; 128 + signal number when a signal ended it
  std::string ausgabe;  // standard output and error as they came, trailing line ends removed
};

// The executable file for `name`: a name with a slash stands for itself, any other is looked up
// in the folders of PATH. Empty when there is none.
std::string FindeBefehl(const std::string& name);

// Runs `programm` (looked up with FindeBefehl) with `argumente` and waits for its end. Throws when
// it cannot be found or started; a non-zero exit code is not an error here.
Befehlsergebnis FuehreAus(const std::string& programm, const std::vector<std::string>& argumente);

// "<programm> <argumente…>" for messages.
std::string Befehlstext(const std::string& programm, const std::vector<std::string>& argumente);

}  // namespace tavo::programm
