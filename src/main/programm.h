// The program as a whole: reads the command line, picks the command and carries it out.
#pragma once

#include <string>
#include <vector>

namespace tavo::programm {

// Returns the exit code: 0 success, 1 a logged error, 2 wrong command-line words or options.
int Ausfuehren(const std::vector<std::string>& args);

}  // namespace tavo::programm
