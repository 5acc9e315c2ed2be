/*
 * Asks the operating system where the executable lies, which data folder applies and whether a
 * service manager is the parent process, once for Windows and once for Linux. standardDaten builds
 * the console folder on ProgrammPfad, so an unknown path ends in a folder relative to the working
 * directory. Failed path and parent lookups give an empty string or false, not an exception.
 */
#include "main/plattform.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#include <cwchar>
#else
#include <unistd.h>

#include "main/dienst_linux.h"
#endif

namespace tavo::programm {

#ifdef _WIN32

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  // Without an output buffer the call only measures the bytes needed; as the length is passed
  // explicitly, no terminating null is counted.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::string ProgrammPfad() {
  std::wstring puffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520 characters and so on, until it fits.
    if (n < puffer.size()) {
      puffer.resize(n);
      return utf8(puffer);
    }
    puffer.resize(puffer.size() * 2);
  }
}

std::string standardDaten(bool dienstOrdner) {
  if (dienstOrdner) {
    const wchar_t* programData = ::_wgetenv(L"ProgramData");
    return utf8((std::filesystem::path(programData ? programData : L"") / L"Taktora").wstring());
  }
  const std::string pfad = ProgrammPfad();
  if (pfad.empty()) return "daten";
  // The char8_t string makes path read the bytes as UTF-8 instead of the system's code page.
  const std::filesystem::path p(std::u8string(pfad.begin(), pfad.end()));
  return utf8((p.parent_path() / L"daten").wstring());
}

// The service control manager starts its services from services.exe in session 0.
bool UnterDienstverwaltung() {
  DWORD sitzung = 1;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &sitzung) || sitzung != 0) return false;
  HANDLE schnappschuss = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (schnappschuss == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD eltern = 0;
  for (BOOL ok = ::Process32FirstW(schnappschuss, &e); ok; ok = ::Process32NextW(schnappschuss, &e)) {
    if (e.th32ProcessID == ::GetCurrentProcessId()) eltern = e.th32ParentProcessID;
  }
  bool dienst = false;
  // A second pass is needed because the parent may be listed before this process, when its id is
  // not yet known.
  for (BOOL ok = ::Process32FirstW(schnappschuss, &e); ok && eltern != 0; ok = ::Process32NextW(schnappschuss, &e)) {
    if (e.th32ProcessID == eltern) dienst = ::_wcsicmp(e.szExeFile, L"services.exe") == 0;
  }
  ::CloseHandle(schnappschuss);
  return dienst;
}

#else

std::string ProgrammPfad() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string standardDaten(bool dienstOrdner) {
  if (dienstOrdner) return LinuxOrte::AusUmgebung().daten;
  const std::string pfad = ProgrammPfad();
  if (pfad.empty()) return "daten";
  return (std::filesystem::path(pfad).parent_path() / "daten").string();
}

// systemd gives every process it starts an INVOCATION_ID, and the system's manager is PID 1.
// The variable alone is not enough: shells in a desktop's terminal inherit it from the user's
// own service manager.
bool UnterDienstverwaltung() {
  const char* id = std::getenv("INVOCATION_ID");
  return id != nullptr && *id != '\0' && ::getppid() == 1;
}

#endif

}  // namespace tavo::programm
