#include "main/protokolldatei.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "basis/log.h"

namespace tavo::programm {

void protokolldatei(const std::string& daten) {
  namespace fs = std::filesystem;
  const fs::path pfad = fs::path(daten) / "tavo.log";
  std::error_code ec;
  const auto groesse = fs::file_size(pfad, ec);
  if (!ec && groesse > kLogGrenze) {
    fs::rename(pfad, fs::path(daten) / "tavo.log.1", ec);  // a failed move is not worth stopping for
  }
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // A log of an older version may have been created readable by others.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
  basis::LogDateiSetzen(fd);
}

}  // namespace tavo::programm
