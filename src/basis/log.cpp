/*
 * Writes each message as one escaped, time-stamped line to one or two file descriptors. `Log`
 * builds the complete line first and takes the mutex only for the writing. The same mutex guards
 * both descriptors, which the setters exchange.
 */
#include "basis/log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

namespace tavo::basis {

namespace {

std::mutex mu;
int standardFd = 2;
int dateiFd = -1;

void schreibeGanz(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t rest = s.size();
  while (rest > 0) {
    // `write` may accept only part of the line, so the loop continues with the remainder.
    const ssize_t n = ::write(fd, p, rest);
    if (n <= 0) return;  // nowhere left to report a failing log
    p += n;
    rest -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string LogSicher(std::string_view s) {
  std::string aus;
  aus.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      aus += "\\n";
    } else if (c == '\r') {
      aus += "\\r";
    } else if (c == '\t') {
      aus += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      aus += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      aus += fmt::format("\\u{:04x}", static_cast<unsigned char>(s[i + 1]));  // C1 controls, NEL
      ++i;
    } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      aus += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      aus += static_cast<char>(c);
    }
  }
  return aus;
}

void Log(std::string_view nachricht) {
  const std::time_t jetzt = std::time(nullptr);
  std::tm lokal{};
  localtime_r(&jetzt, &lokal);
  char praefix[32];
  std::strftime(praefix, sizeof praefix, "%Y/%m/%d %H:%M:%S ", &lokal);
  const std::string zeile = praefix + LogSicher(nachricht) + "\n";
  // Holding the lock across both writes keeps lines whole and in the same order in both targets.
  std::lock_guard<std::mutex> sperre(mu);
  schreibeGanz(standardFd, zeile);
  if (dateiFd >= 0) schreibeGanz(dateiFd, zeile);
}

void LogDateiSetzen(int fd) {
  std::lock_guard<std::mutex> sperre(mu);
  // Closing under the lock ensures that no `Log` call is still writing to the old descriptor.
  if (dateiFd >= 0) ::close(dateiFd);
  dateiFd = fd;
}

void LogStandardSetzen(int fd) {
  std::lock_guard<std::mutex> sperre(mu);
  standardFd = fd;
}

}  // namespace tavo::basis
