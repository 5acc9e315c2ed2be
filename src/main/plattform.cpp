#include "main/plattform.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <cstdlib>
#endif

namespace tavo::programm {

std::string ProgrammPfad() {
  std::error_code ec;
#ifdef _WIN32
  return {};  // the Windows build asks GetModuleFileNameW
#else
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
#endif
}

std::string standardDaten(bool dienstOrdner) {
  if (dienstOrdner) {
#ifdef _WIN32
    const char* programData = std::getenv("ProgramData");
    return (std::filesystem::path(programData ? programData : "") / "Taktora").string();
#else
    return "/var/lib/taktora";
#endif
  }
  const std::string pfad = ProgrammPfad();
  if (pfad.empty()) return "daten";
  return (std::filesystem::path(pfad).parent_path() / "daten").string();
}

bool UnterDienstverwaltung() {
  // The service layer for this platform does not exist yet; every run is a console run.
  return false;
}

}  // namespace tavo::programm
