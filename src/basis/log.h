// The program's log: plain lines "YYYY/MM/DD HH:MM:SS message" in the host's local time,
// without levels, to standard error and, once a log file is set, to that file as well.
//
// Each call writes exactly one line. Control characters and Unicode line separators inside a
// message are written escaped (\n, \r, \t, \xHH, \u2028), so text from outside can never
// start a line of its own. Thread-safe.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace tavo::basis {

void Log(std::string_view nachricht);

template <typename... A>
void Logf(fmt::format_string<A...> f, A&&... args) {
  Log(fmt::format(f, std::forward<A>(args)...));
}

// Makes fd (opened for appending) the second target; the log takes ownership. -1 clears it.
void LogDateiSetzen(int fd);
// Redirects the first target (normally standard error, fd 2); for tests.
void LogStandardSetzen(int fd);

// The message as it is written: control characters escaped.
std::string LogSicher(std::string_view nachricht);

}  // namespace tavo::basis
