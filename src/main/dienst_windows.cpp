// The service layer on Windows: the service control manager, the program file
// %ProgramFiles%\Taktora\tavo.exe, the firewall through netsh, and the run as a service.
// Built only for Windows; on Linux the build checks it with the MinGW-w64 compiler.
#ifdef _WIN32

#include <windows.h>
#include <winsvc.h>

#include <condition_variable>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "basis/abbruch.h"
#include "basis/fehler.h"
#include "basis/log.h"
#include "main/dienststeuerung.h"
#include "main/plattform.h"

namespace tavo::programm {

namespace {

// Both the service's name and its display name. The firewall rule spells the same name out itself.
// With another name here, a service already installed would no longer be found.
constexpr const wchar_t* kName = L"Taktora";
constexpr const char* kBeschreibung =
    "Arbeitszeiterfassung im eigenen Betrieb. Kein Cloud-Zwang, keine Monatsgebühr, volle Kontrolle.";
constexpr const char* kErsetzen = "Programmdatei lässt sich nicht ersetzen (läuft der Dienst noch?): ";

// UTF-8 to UTF-16. The first call only measures, the second fills the string. Lengths are passed
// explicitly, so no terminator is counted. The empty string returns early because the conversion
// reports a length of 0 as an error.
std::wstring breit(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The way back, UTF-16 to UTF-8, in the same two steps.
std::string schmal(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// "<was>: <the system's text for code>"
std::string systemFehler(const std::string& was, DWORD code = ::GetLastError()) {
  // Stays null when the system has no text for the code; the result is then, for example,
  // "StartService: Fehler 1234". The default code is read at the moment of the call, so a caller
  // that does other system calls first must save it and pass it in.
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = text ? text : L"";
  if (text) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  return was + ": " + (w.empty() ? "Fehler " + std::to_string(code) : schmal(w));
}

// One argument of a command line, quoted the way CommandLineToArgvW reads it back.
std::wstring argument(const std::wstring& a) {
  // Nothing to quote. An empty argument does not take this way: without its pair of quotes it
  // would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring w = L"\"";
  for (auto it = a.begin();; ++it) {
    std::size_t striche = 0;
    // Backslashes are counted first, because their meaning depends on what follows them: only in
    // front of a quote do they escape.
    while (it != a.end() && *it == L'\\') {
      ++it;
      ++striche;
    }
    if (it == a.end()) {
      w.append(striche * 2, L'\\');
      break;
    }
    // Doubled for themselves, plus one that escapes the quote: one backslash before a quote
    // becomes three.
    if (*it == L'"') {
      w.append(striche * 2 + 1, L'\\');
    } else {
      w.append(striche, L'\\');
    }
    w.push_back(*it);
  }
  w.push_back(L'"');
  return w;
}

// Owns a handle of the service manager, null meaning none. A copy would close it twice.
struct Griff {
  SC_HANDLE h = nullptr;
  ~Griff() {
    if (h) ::CloseServiceHandle(h);
  }
};

// Owns a file or pipe handle. The empty value is INVALID_HANDLE_VALUE, not null, because that is
// what a failed CreateFileW returns.
struct Datei {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Datei() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

// One connection to the service manager, which it owns and closes. The service's own handle is
// opened when first needed and then kept, so a connection also works while the service is not
// installed, as Anlegen needs.
class WindowsVerwaltung : public Verwaltung {
 public:
  explicit WindowsVerwaltung(SC_HANDLE scm) { scm_.h = scm; }

  // Any failure to open the service counts as not present. Nothing is remembered then, so the next
  // call asks again.
  bool Vorhanden() override {
    if (!dienst_.h) dienst_.h = ::OpenServiceW(scm_.h, kName, SERVICE_ALL_ACCESS);
    return dienst_.h != nullptr;
  }

  Dienststatus Status() override {
    SERVICE_STATUS st{};
    if (!::QueryServiceStatus(dienst(), &st)) throw std::runtime_error(systemFehler("QueryServiceStatus"));
    switch (st.dwCurrentState) {
      case SERVICE_STOPPED:
        return Dienststatus::Gestoppt;
      case SERVICE_START_PENDING:
        return Dienststatus::Startet;
      case SERVICE_STOP_PENDING:
        return Dienststatus::Stoppt;
      // Running, and also the paused states, which this service never reports.
      default:
        return Dienststatus::Laeuft;
    }
  }

  // Program and arguments are joined into one command line, each quoted on its own, since a
  // program path such as one below "Program Files" contains a space.
  void Anlegen(const std::string& programm, const std::vector<std::string>& argumente) override {
    std::wstring befehl = argument(breit(programm));
    for (const auto& a : argumente) befehl += L" " + argument(breit(a));
    // No account: the service runs as the local system account.
    dienst_.h = ::CreateServiceW(scm_.h, kName, kName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, befehl.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    if (!dienst_.h) throw std::runtime_error(systemFehler("CreateService"));
    std::wstring text = breit(kBeschreibung);
    // The structure takes a pointer to writable text, so the converted string must live until the
    // call is done.
    SERVICE_DESCRIPTIONW beschreibung{text.data()};
    if (!::ChangeServiceConfig2W(dienst_.h, SERVICE_CONFIG_DESCRIPTION, &beschreibung)) {
      // Saved before the entry is deleted, because that call can overwrite the last error.
      const std::string fehler = systemFehler("ChangeServiceConfig2");
      ::DeleteService(dienst_.h);  // no half-made entry that blocks the next attempt
      throw std::runtime_error(fehler);
    }

    // Three restarts 10 seconds after a failure; the count starts again after a day. Failures
    // here are ignored: the service works without them.
    SC_ACTION neustart[3] = {{SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 10000}};
    SERVICE_FAILURE_ACTIONSW aktionen{};
    // In seconds: 24 hours without a failure.
    aktionen.dwResetPeriod = 86400;
    aktionen.cActions = 3;
    aktionen.lpsaActions = neustart;
    ::ChangeServiceConfig2W(dienst_.h, SERVICE_CONFIG_FAILURE_ACTIONS, &aktionen);
    // Without this flag only a crash counts as a failure, not a service that reports "stopped"
    // with exit code 1 after a failed start.
    SERVICE_FAILURE_ACTIONS_FLAG auchBeiCode{TRUE};
    ::ChangeServiceConfig2W(dienst_.h, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &auchBeiCode);
  }

  void Starten() override {
    // Returns once the start is accepted, not when the service runs; Status shows the progress. No
    // arguments are passed because the registered command line already holds them.
    if (!::StartServiceW(dienst(), 0, nullptr)) throw std::runtime_error(systemFehler("StartService"));
  }

  void StoppSenden() override {
    SERVICE_STATUS st{};
    // Only delivers the request. The service may still be stopping when this returns.
    if (!::ControlService(dienst(), SERVICE_CONTROL_STOP, &st)) throw std::runtime_error(systemFehler("ControlService"));
  }

  void Loeschen() override {
    // Only marks the entry for deletion. It disappears once every open handle to it is closed, the
    // one kept here included.
    if (!::DeleteService(dienst())) throw std::runtime_error(systemFehler("DeleteService"));
  }

 private:
  // For the operations that need an existing service: opens it if necessary and throws where
  // Vorhanden would return false.
  SC_HANDLE dienst() {
    if (!dienst_.h) {
      dienst_.h = ::OpenServiceW(scm_.h, kName, SERVICE_ALL_ACCESS);
      if (!dienst_.h) throw std::runtime_error(systemFehler("OpenService"));
    }
    return dienst_.h;
  }

  Griff scm_;
  Griff dienst_;  // declared after scm_, so closed before it
};

// Runs netsh with the arguments; its exit code and its output together, as it printed them.
struct Ausgabe {
  DWORD code = 0;
  std::string text;
};

// Starts the program directly, without a shell, and returns when it has ended. Throws only if it
// cannot be run; a failure of the command itself shows in the exit code.
Ausgabe netsh(const std::vector<std::wstring>& argumente) {
  // The full path: never a netsh.exe from the program's or the current folder.
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  // 0 is an error; a value from MAX_PATH upwards is the size that would have been needed, and the
  // buffer is not usable then.
  if (n == 0 || n >= MAX_PATH) throw std::runtime_error(systemFehler("GetSystemDirectory"));
  const std::wstring programm = std::wstring(system) + L"\\netsh.exe";
  // The program's path is repeated as the first word, because a program takes the first part of
  // its command line as its own name.
  std::wstring zeile = argument(programm) + L" advfirewall firewall";
  for (const auto& a : argumente) zeile += L" " + argument(a);

  // Makes both pipe ends inheritable. The reading end is then taken out again, so the child gets
  // only the writing end.
  SECURITY_ATTRIBUTES erben{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Datei lesen, schreiben;
  if (!::CreatePipe(&lesen.h, &schreiben.h, &erben, 0)) throw std::runtime_error(systemFehler("CreatePipe"));
  ::SetHandleInformation(lesen.h, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = schreiben.h;
  si.hStdError = schreiben.h;
  PROCESS_INFORMATION pi{};
  // Handles must be inherited for the pipe to reach the child. The command line is passed as
  // writable memory because CreateProcessW may change it.
  if (!::CreateProcessW(programm.c_str(), zeile.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
    throw std::runtime_error(systemFehler("netsh"));
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(schreiben.h);
  // Keeps the destructor from closing it a second time. Our copy of the writing end had to go
  // before reading: while it is open, the loop below would never see the end of the output.
  schreiben.h = INVALID_HANDLE_VALUE;

  // Read to the end first, then wait for the process. The other way round, a child with more
  // output than the pipe holds would block in writing while we wait for it.
  std::string roh;
  char puffer[4096];
  DWORD gelesen = 0;
  while (::ReadFile(lesen.h, puffer, sizeof puffer, &gelesen, nullptr) && gelesen > 0) roh.append(puffer, gelesen);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  Ausgabe a;
  ::GetExitCodeProcess(pi.hProcess, &a.code);
  ::CloseHandle(pi.hProcess);

  // netsh writes in the console's OEM code page.
  if (!roh.empty()) {
    // Through UTF-16, since there is no direct conversion from the OEM code page to UTF-8.
    const int m = ::MultiByteToWideChar(CP_OEMCP, 0, roh.data(), static_cast<int>(roh.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(m), L'\0');
    ::MultiByteToWideChar(CP_OEMCP, 0, roh.data(), static_cast<int>(roh.size()), w.data(), m);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
    a.text = schmal(w);
  }
  return a;
}

class Windows : public Dienststeuerung {
 public:
  std::string zielExe() const override {
    const wchar_t* programme = ::_wgetenv(L"ProgramFiles");
    return schmal((std::filesystem::path(programme ? programme : L"") / L"Taktora" / L"tavo.exe").wstring());
  }

  std::string dienstDaten() const override { return standardDaten(true); }

  // Full access needs elevated rights. Every failure to connect is reported as missing permission.
  // The handle passes to the returned object, which closes it.
  std::unique_ptr<Verwaltung> verbinden() override {
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) throw basis::Fehler(kKeineBerechtigung);
    return std::make_unique<WindowsVerwaltung>(scm);
  }

  void kopiereSelbst() override {
    const std::string quelle = ProgrammPfad();
    if (quelle.empty()) throw std::runtime_error(systemFehler("GetModuleFileName"));
    const std::wstring von = std::filesystem::absolute(breit(quelle)).wstring();
    const std::wstring nach = breit(zielExe());
    // Already running from the target place: there is nothing to copy, and the running file could
    // not be opened for writing anyway.
    if (von == nach) return;

    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(nach).parent_path(), ec);
    if (ec) throw std::runtime_error("mkdir " + schmal(std::filesystem::path(nach).parent_path().wstring()) + ": " + ec.message());
    Datei ein, aus;
    ein.h = ::CreateFileW(von.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ein.h == INVALID_HANDLE_VALUE) throw std::runtime_error(systemFehler("open " + quelle));
    // A program file that runs is locked against writing.
    aus.h = ::CreateFileW(nach.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (aus.h == INVALID_HANDLE_VALUE) throw std::runtime_error(kErsetzen + systemFehler("open " + zielExe()));
    std::vector<char> puffer(1 << 20);
    for (;;) {
      DWORD gelesen = 0;
      if (!::ReadFile(ein.h, puffer.data(), static_cast<DWORD>(puffer.size()), &gelesen, nullptr)) {
        throw std::runtime_error(systemFehler("read " + quelle));
      }
      // A successful read of 0 bytes is the end of the file.
      if (gelesen == 0) break;
      DWORD geschrieben = 0;
      // Writing fewer bytes than were read counts as an error, for instance on a full disk.
      if (!::WriteFile(aus.h, puffer.data(), gelesen, &geschrieben, nullptr) || geschrieben != gelesen) {
        throw std::runtime_error(systemFehler("write " + zielExe()));
      }
    }
  }

  // Failures are only logged, so a firewall that cannot be changed does not stop the caller. The
  // rule applies to the program rather than to ports, so the service's values are not needed.
  void firewall(Regel regel, const Dienstwerte&) override {
    // Removing goes by the name alone, so the name here and in the rule added below must stay the
    // same.
    std::vector<std::wstring> a = {L"delete", L"rule", L"name=Taktora"};
    if (regel == Regel::Oeffnen) {
      // Every inbound connection to the program, in private and domain networks only.
      a = {L"add", L"rule", L"name=Taktora", L"dir=in", L"action=allow", L"program=" + breit(zielExe()), L"enable=yes",
           L"profile=private,domain"};
    }
    try {
      const Ausgabe e = netsh(a);
      if (e.code != 0) basis::Log("Firewall: Exit-Code " + std::to_string(e.code) + " " + e.text);
    } catch (const std::exception& e) {
      basis::Log(std::string("Firewall: ") + e.what());
    }
  }
};

// ---- the run as a service ----

// Shared between the manager's control handler (its own thread) and the service's main function.
struct Lauf {
  StartWerte werte;
  SERVICE_STATUS_HANDLE griff = nullptr;
  // Kept between reports, so that a query from the manager can be answered by sending the last one
  // again.
  SERVICE_STATUS status{};
  DWORD pruefpunkt = 0;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<DWORD> steuerungen;  // control requests, oldest first
  bool fertig = false;            // `starte` has returned …
  bool gescheitert = false;       // … with an error …
  std::string fehler;             // … whose text this is
};
// The way for dienstHaupt and the control handler to reach the run, as neither is handed a pointer
// to it. Set before the dispatcher starts and cleared after it returns.
Lauf* gLauf = nullptr;

// Reports a state to the manager. Called only from the service's main function, so the status
// needs no lock.
void melde(DWORD zustand, DWORD annehmen, DWORD code = NO_ERROR) {
  Lauf& l = *gLauf;
  const bool wartend = zustand == SERVICE_START_PENDING || zustand == SERVICE_STOP_PENDING;
  l.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  l.status.dwCurrentState = zustand;
  l.status.dwControlsAccepted = annehmen;
  l.status.dwWin32ExitCode = code;
  // The manager takes a growing number as a sign of progress. A normal run reports 1 for start
  // pending, 0 for running, 2 for stop pending and 0 for stopped.
  l.status.dwCheckPoint = wartend ? ++l.pruefpunkt : 0;
  l.status.dwWaitHint = wartend ? 15000 : 0;  // the server takes up to 10 seconds to shut down
  ::SetServiceStatus(l.griff, &l.status);
}

// Only queues the request and returns at once, since the manager expects a quick answer. The slow
// work of stopping is done in dienstHaupt.
DWORD WINAPI steuerung(DWORD code, DWORD, LPVOID, LPVOID) {
  {
    std::lock_guard<std::mutex> lk(gLauf->mu);
    gLauf->steuerungen.push_back(code);
  }
  gLauf->cv.notify_all();
  return NO_ERROR;
}

// Runs the server in a second thread and waits here for whichever comes first: a control request
// or the server's own end. Both ways out join the thread before the final report.
void WINAPI dienstHaupt(DWORD, LPWSTR*) {
  Lauf& l = *gLauf;
  l.griff = ::RegisterServiceCtrlHandlerExW(kName, steuerung, nullptr);
  // Without this handle no state can be reported, so the server is not started either.
  if (!l.griff) return;
  melde(SERVICE_START_PENDING, 0);

  // Used by the server thread through a reference, so it must outlive the thread.
  basis::Abbruch abbruch;
  std::thread server([&l, &abbruch] {
    bool gescheitert = false;
    std::string fehler;
    // An exception leaving the thread would end the whole process, so it is carried over as text.
    try {
      starte(abbruch, l.werte);
    } catch (const std::exception& e) {
      gescheitert = true;
      fehler = e.what();
    }
    {
      // Under the mutex, so that the waiting side cannot miss the change between its check and its
      // sleep.
      std::lock_guard<std::mutex> lk(l.mu);
      l.fertig = true;
      l.gescheitert = gescheitert;
      l.fehler = fehler;
    }
    l.cv.notify_all();
  });
  // Running is reported as soon as the thread exists, without waiting for the server to be ready.
  // A failed start therefore shows as running first and then as stopped with code 1. Stop requests
  // are accepted from here on.
  melde(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);

  std::unique_lock<std::mutex> lk(l.mu);
  for (;;) {
    l.cv.wait(lk, [&l] { return l.fertig || !l.steuerungen.empty(); });
    // Requests come before the server's end: if both are there, a stop counts as a regular stop
    // with code 0, even if the server failed.
    if (!l.steuerungen.empty()) {
      const DWORD c = l.steuerungen.front();
      l.steuerungen.pop_front();
      if (c == SERVICE_CONTROL_STOP || c == SERVICE_CONTROL_SHUTDOWN) {
        // Must come before the join: the server thread takes this mutex to store its outcome, and
        // holding it here would block both for good.
        lk.unlock();
        melde(SERVICE_STOP_PENDING, 0);
        abbruch.Abbrechen();
        server.join();  // its outcome no longer matters
        melde(SERVICE_STOPPED, 0);
        return;
      }
      if (c == SERVICE_CONTROL_INTERROGATE) ::SetServiceStatus(l.griff, &l.status);
      continue;  // any other control is ignored
    }
    // The server ended without being asked to. The thread may still be leaving its last lines, so
    // it is joined before its result is used.
    lk.unlock();
    abbruch.Abbrechen();
    server.join();
    if (l.gescheitert) {
      basis::Log(l.fehler);
      melde(SERVICE_STOPPED, 0, 1);  // a failure: the recovery actions restart the service
    } else {
      // A regular end reports code 0, which does not count as a failure, so no restart follows.
      melde(SERVICE_STOPPED, 0);
    }
    return;
  }
}

}  // namespace

std::unique_ptr<Dienststeuerung> Plattformdienst() { return std::make_unique<Windows>(); }

// Blocks until the service has stopped. The dispatcher calls dienstHaupt on a thread of its own
// and uses the calling thread for the control requests. Throws if the process was not started by
// the service manager.
void Dienstlauf(const StartWerte& werte) {
  Lauf l;
  l.werte = werte;
  gLauf = &l;
  // The empty entry marks the end of the table.
  SERVICE_TABLE_ENTRYW tabelle[] = {{const_cast<LPWSTR>(kName), dienstHaupt}, {nullptr, nullptr}};
  const BOOL ok = ::StartServiceCtrlDispatcherW(tabelle);
  // Read right after the dispatcher, before another call can change it.
  const DWORD code = ::GetLastError();
  gLauf = nullptr;
  if (!ok) throw std::runtime_error(systemFehler("StartServiceCtrlDispatcher", code));
}

}  // namespace tavo::programm

#endif  // _WIN32
