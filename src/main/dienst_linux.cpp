/*
 * Installs and controls the program as a systemd service and manages its firewall rule. Linux
 * copies the program, handles the firewall and, after checking access, hands out a LinuxVerwaltung
 * that talks to systemctl. That class keeps no record of its own: the unit file is the store, and
 * a renewal reads the old ExecStart and ReadWritePaths lines back before writing the file anew.
 * The quoting and reading helpers therefore have to stay inverse to each other. Failures in
 * service setup throw, while failed firewall commands are only logged.
 */
#include "main/dienst_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "basis/fehler.h"
#include "basis/log.h"
#include "main/datenrechte.h"
#include "main/plattform.h"
#include "main/systembefehl.h"

namespace tavo::programm {

namespace {

namespace fs = std::filesystem;

// Marks our firewall rules and is what removal searches for; with a changed text, rules added
// earlier would no longer be found.
constexpr const char* kRegelname = "Taktora";
// Put before errors from the two steps that need write access beside or onto the installed
// program.
constexpr const char* kErsetzen = "Programmdatei lässt sich nicht ersetzen (läuft der Dienst noch?): ";

// The default argument reads errno at the call, so callers that clean up first must save the value
// and pass it in.
std::string systemText(const std::string& was, const fs::path& pfad, int fehler = errno) {
  return was + " " + pfad.string() + ": " + std::strerror(fehler);
}

// Owns one descriptor. Code that closes it early must set fd to -1, and the object must not be
// copied, or the number would be closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// One word of ExecStart. Quoted, so blanks and a leading "-" or "@" mean nothing; backslash,
// quote and control characters escaped; "%" and "$" doubled, so that systemd takes neither as a
// specifier nor as a variable.
std::string unitWort(const std::string& s) {
  std::string w = "\"";
  for (const char c : s) {
    // Without the cast, UTF-8 bytes above 0x7f could be negative where char is signed and would be
    // treated as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      w += '\\';
      w += c;
    } else if (c == '%' || c == '$') {
      w += c;
      w += c;
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      w += "\\x";
      // Two fixed digits, high half first: a tab (0x09) becomes \x09, which is the width unitWorte
      // expects when reading back.
      w += kHex[u >> 4];
      w += kHex[u & 0xf];
    } else {
      w += c;
    }
  }
  return w + "\"";
}

// A path in ReadWritePaths=: quoted, backslash and quote escaped, "%" doubled (systemd expands
// specifiers there, not variables). "-" in front: a missing folder is no error.
std::string unitPfad(const std::string& pfad, bool fehlenDarf) {
  // The "-" stands inside the quotes, in front of the path, which is where Erneuern strips it
  // after unquoting.
  std::string w = fehlenDarf ? "\"-" : "\"";
  for (const char c : pfad) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters are refused here rather than escaped, so a path can never break the line
    // in the unit file.
    if (u < 0x20 || u == 0x7f) throw basis::Fehler("Der Pfad " + pfad + " enthält Steuerzeichen");
    // Both tests add a character before c itself is appended: a quote becomes \" and "%" becomes
    // "%%".
    if (c == '\\' || c == '"') w += '\\';
    if (c == '%') w += '%';
    w += c;
  }
  return w + "\"";
}

// The words of a unit line's value, read the way systemd reads them: blanks apart, double
// quotes group, backslash escapes (\xHH, \n, \t, or the character itself), "%%" for "%", and in
// ExecStart also "$$" for "$".
std::vector<std::string> unitWorte(const std::string& wert, bool exec) {
  std::vector<std::string> worte;
  std::string wort;
  // inWort is kept apart from the text so that "" counts as an empty word instead of vanishing.
  bool inWort = false, inQuote = false;
  for (std::size_t i = 0; i < wert.size(); ++i) {
    const char c = wert[i];
    if (!inQuote && (c == ' ' || c == '\t')) {
      if (inWort) worte.push_back(wort);
      wort.clear();
      inWort = false;
      continue;
    }
    inWort = true;
    if (c == '"') {
      // Quotes only switch grouping on and off and may stand in the middle of a word. The text
      // a"b$ is written as "a\"b$$" and comes back unchanged.
      inQuote = !inQuote;
    } else if (c == '\\' && i + 1 < wert.size()) {
      const char n = wert[++i];
      // Here i stands on the "x", and both digits must exist. For \x09 the two characters "09" are
      // read as 9, then i moves to the last digit and the loop steps past it.
      if (n == 'x' && i + 2 < wert.size()) {
        unsigned wertHex = 0;
        std::from_chars(wert.data() + i + 1, wert.data() + i + 3, wertHex, 16);
        wort += static_cast<char>(wertHex);
        i += 2;
      } else {
        wort += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      }
    } else if ((c == '%' || (exec && c == '$')) && i + 1 < wert.size() && wert[i + 1] == c) {
      wort += c;
      ++i;
    } else {
      wort += c;
    }
  }
  if (inWort) worte.push_back(wort);
  return worte;
}

// The values of every line "<name>=…" of a unit, in order.
std::vector<std::string> unitWerte(const std::string& unit, const std::string& name) {
  std::vector<std::string> werte;
  std::size_t anfang = 0;
  while (anfang < unit.size()) {
    std::size_t ende = unit.find('\n', anfang);
    if (ende == std::string::npos) ende = unit.size();
    const std::string zeile = unit.substr(anfang, ende - anfang);
    // The "=" belongs to the match, so "ExecStartPre=" is not taken for "ExecStart". Comment lines
    // start with "#" and drop out too.
    if (zeile.starts_with(name + "=")) werte.push_back(zeile.substr(name.size() + 1));
    anfang = ende + 1;
  }
  return werte;
}

// The value after `option` in the service's arguments ("-daten", "/var/lib/taktora").
std::string argument(const std::vector<std::string>& argumente, const std::string& option) {
  // The first exact match wins. The option and its value must be two separate words, and an option
  // in last place gives an empty result.
  for (std::size_t i = 0; i + 1 < argumente.size(); ++i) {
    if (argumente[i] == option) return argumente[i + 1];
  }
  return {};
}

bool unterHome(const std::string& pfad) {
  for (const std::string bereich : {"/home", "/root", "/run/user"}) {
    // The added slash keeps a neighbour such as "/homes" from matching "/home".
    if (pfad == bereich || pfad.starts_with(bereich + "/")) return true;
  }
  return false;
}

// What the service may do: the sandbox is described in README ("Als Dienst unter Linux").
std::string unitText(const std::string& programm, const std::vector<std::string>& argumente,
                     const std::string& daten, const std::string& zweitordner) {
  std::string exec = unitWort(programm);
  for (const auto& a : argumente) exec += " " + unitWort(a);
  // Ports below 1024 need the one capability for them; the service has none else.
  bool niedrigerPort = false;
  for (const char* option : {"-https", "-http"}) {
    const std::string p = argument(argumente, option);
    int port = 0;
    // A missing option gives an empty text, which fails to parse and so asks for no capability.
    // Port 443 needs it, 8443 does not.
    if (std::from_chars(p.data(), p.data() + p.size(), port).ec == std::errc() && port > 0 && port < 1024) {
      niedrigerPort = true;
    }
  }
  // The data folder must stay the first ReadWritePaths line and the second backup folder the
  // second, because Erneuern tells them apart by position.
  std::string schreibbar = "ReadWritePaths=" + unitPfad(daten, false) + "\n";
  if (!zweitordner.empty()) {
    schreibbar += std::string("# Zweiter Sicherungsordner (tavo sicherungsordner)\n") +
                  "ReadWritePaths=" + unitPfad(zweitordner, true) + "\n";
  }
  // "ProtectHome=yes" would hide the home folders altogether. When one of our folders lies there,
  // "read-only" is used and ReadWritePaths opens just that folder for writing.
  const bool home = unterHome(daten) || (!zweitordner.empty() && unterHome(zweitordner));
  // The German comments in this text end up in the unit file for the administrator. Without a low
  // port the capability bounding set is empty; with one it holds just the bind capability, which
  // the ambient set passes to the unprivileged account.
  return "# Arbeitszeiterfassung im eigenen Betrieb. Kein Cloud-Zwang, keine Monatsgebühr, volle Kontrolle.\n"
         "# Angelegt von \"tavo installieren\", entfernt von \"tavo deinstallieren\".\n"
         "[Unit]\n"
         "Description=Taktora\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "# Nach einem Fehler nach 10 Sekunden neu starten, höchstens dreimal am Tag\n"
         "# (StartLimitBurst zählt den ersten Start mit).\n"
         "StartLimitIntervalSec=1d\n"
         "StartLimitBurst=4\n"
         "\n"
         "[Service]\n"
         "Type=exec\n"
         "ExecStart=" + exec + "\n"
         "Restart=on-failure\n"
         "RestartSec=10\n"
         "TimeoutStopSec=20\n"
         "\n"
         "# Eigenes Systemkonto (mit seiner Gruppe) ohne Rechte; ihm gehört der Datenordner.\n"
         "User=" + std::string(kDienstkonto) + "\n"
         "UMask=0077\n"
         "NoNewPrivileges=yes\n" +
         (niedrigerPort ? "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n"
                        : "CapabilityBoundingSet=\n") +
         "# Das System nur lesen; schreiben nur in den Datenordner (und den zweiten Sicherungsordner).\n"
         "ProtectSystem=strict\n" + schreibbar +
         "ProtectHome=" + (home ? "read-only" : "yes") + "\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "PrivateMounts=yes\n"
         "ProtectProc=invisible\n"
         "ProcSubset=pid\n"
         "ProtectHostname=yes\n"
         "ProtectClock=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "# Netlink nur, um die eigenen Adressen für das Zertifikat zu lesen (getifaddrs).\n"
         "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "RemoveIPC=yes\n"
         "KeyringMode=private\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged\n"
         "SystemCallErrorNumber=EPERM\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// Writes the whole file under a temporary name and moves it into place, so that a failure never
// leaves half a file behind.
void schreibeDatei(const fs::path& pfad, const std::string& inhalt, mode_t modus) {
  // The temporary file lies in the same folder, because rename replaces a file in one step only
  // within one file system.
  const fs::path neu = pfad.string() + ".neu";
  Fd f{::open(neu.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modus)};
  if (f.fd < 0) throw std::runtime_error(systemText("open", neu));
  std::size_t weg = 0;
  while (weg < inhalt.size()) {
    const ssize_t n = ::write(f.fd, inhalt.data() + weg, inhalt.size() - weg);
    // A signal before anything was written is no error; the same part is written again. Short
    // writes are handled by moving weg forward.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before unlink, which may overwrite errno.
      const int e = errno;
      ::unlink(neu.c_str());
      throw std::runtime_error(systemText("write", neu, e));
    }
    weg += static_cast<std::size_t>(n);
  }
  // The umask can take bits away when the file is created, so the mode is set explicitly. The data
  // is flushed before the rename below makes the file visible under its real name.
  if (::fchmod(f.fd, modus) != 0 || ::fsync(f.fd) != 0 || ::close(f.fd) != 0) {
    const int e = errno;
    f.fd = -1;
    ::unlink(neu.c_str());
    throw std::runtime_error(systemText("write", neu, e));
  }
  // Already closed above; the destructor must not close the number a second time.
  f.fd = -1;
  if (::rename(neu.c_str(), pfad.c_str()) != 0) {
    const int e = errno;
    ::unlink(neu.c_str());
    throw std::runtime_error(systemText("rename", pfad, e));
  }
}

// "systemctl start taktora.service (Exit-Code 1): <what it said>"
std::string fehlschlag(const std::string& programm, const std::vector<std::string>& argumente,
                       const Befehlsergebnis& e) {
  std::string t = Befehlstext(programm, argumente) + " (Exit-Code " + std::to_string(e.code) + ")";
  return e.ausgabe.empty() ? t : t + ": " + e.ausgabe;
}

// The zero defaults mean root, so a value is used only after konto() has filled in and checked
// both numbers.
struct Konto {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Works on one unit through systemctl. Every change to the file is followed by daemon-reload,
// since systemd otherwise keeps using the definition it loaded before.
class LinuxVerwaltung : public Verwaltung {
 public:
  explicit LinuxVerwaltung(LinuxOrte orte) : orte_(std::move(orte)) {}

  bool Vorhanden() override {
    std::error_code ec;
    // If the path cannot be examined, the service counts as missing and nothing is thrown.
    return fs::exists(unit(), ec);
  }

  Dienststatus Status() override {
    // With --value the answer is the bare state word, and the comparisons below need it without a
    // line end.
    const std::string s = systemctl({"show", "--property=ActiveState", "--value", kUnitName});
    // A crashed service counts as stopped, so callers do not have to tell it from one that was
    // stopped normally.
    if (s == "inactive" || s == "failed" || s == "maintenance") return Dienststatus::Gestoppt;
    if (s == "activating") return Dienststatus::Startet;
    if (s == "active" || s == "reloading" || s == "refreshing") return Dienststatus::Laeuft;
    if (s == "deactivating") return Dienststatus::Stoppt;
    // A state word not listed above is reported rather than mapped to a guess.
    throw std::runtime_error("unbekannter Zustand des Dienstes: \"" + s + "\"");
  }

  void Anlegen(const std::string& programm, const std::vector<std::string>& argumente) override {
    // The empty text means no second backup folder. The file must exist and be loaded before it
    // can be enabled; starting is left to Starten.
    schreibeUnit(programm, argumente, "");
    systemctl({"daemon-reload"});
    systemctl({"enable", kUnitName});
  }

  // Rebuilds the whole unit from the current template, keeping the program and arguments of the
  // old one. Other changes made by hand in the file are lost. Without a value the old second
  // folder is kept, an empty text removes it, and any other text replaces it.
  void Erneuern(const std::optional<std::string>& zweitordner) override {
    std::ifstream ein(unit(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string alt((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
    if (!ein.good() && !ein.eof()) throw std::runtime_error(systemText("read", unit()));
    const auto exec = unitWerte(alt, "ExecStart");
    const auto worte = exec.empty() ? std::vector<std::string>() : unitWorte(exec.front(), true);
    if (worte.empty()) throw std::runtime_error(unit().string() + ": keine Zeile ExecStart");
    std::string ziel;
    if (zweitordner) {
      // The new value is not checked here; unitText refuses control characters in it before the
      // file is touched.
      ziel = *zweitordner;
    } else if (const auto rw = unitWerte(alt, "ReadWritePaths"); rw.size() >= 2) {
      // the second line is the second backup folder, written with "-" in front
      const auto w = unitWorte(rw[1], false);
      if (!w.empty()) ziel = w.front().starts_with("-") ? w.front().substr(1) : w.front();
    }
    // The first word is the program, the rest its arguments. They are already unquoted and get
    // quoted afresh, so escapes do not pile up over repeated renewals.
    schreibeUnit(worte.front(), std::vector<std::string>(worte.begin() + 1, worte.end()), ziel);
    // Loads the new definition but does not restart; a running service keeps the old settings
    // until its next start.
    systemctl({"daemon-reload"});
  }

  void Starten() override {
    // After three failed restarts systemd refuses further starts for the day; an explicit
    // start must still work.
    try {
      // A failure here is ignored, because the start that follows reports any real problem itself.
      systemctl({"reset-failed", kUnitName});
    } catch (const std::exception&) {
    }
    systemctl({"start", kUnitName});
  }

  // Returns as soon as the stop is queued, so the service may still be running; its progress shows
  // in Status().
  void StoppSenden() override { systemctl({"stop", "--no-block", kUnitName}); }

  void Loeschen() override {
    systemctl({"disable", kUnitName});  // reads the unit file, so before it goes
    // A file that is already gone is fine, so a removal that was interrupted can be repeated. The
    // account and the data folder are not touched.
    if (::unlink(unit().c_str()) != 0 && errno != ENOENT) throw std::runtime_error(systemText("remove", unit()));
    systemctl({"daemon-reload"});
  }

 private:
  fs::path unit() const { return fs::path(orte_.units) / kUnitName; }

  // The service's account and its data folder, then the unit file.
  void schreibeUnit(const std::string& programm, const std::vector<std::string>& argumente, const std::string& ziel) {
    const std::string daten = argument(argumente, "-daten");
    // The folder is needed for the ownership change and the write permission, so a service without
    // it is refused before anything is altered.
    if (daten.empty()) throw std::runtime_error(std::string(kUnitName) + ": kein Datenordner (-daten) in ExecStart");
    const std::string text = unitText(programm, argumente, daten, ziel);  // refuses what it cannot write
    // Done before the unit is written: if the account cannot reach the folder, this throws and the
    // old unit file stays in place.
    datenordnerGeben(daten, konto());
    // Readable for everyone, since the unit holds settings and is not owner-only like the data.
    schreibeDatei(unit(), text, 0644);
  }

  // The system account kDienstkonto, created when missing: no login, no home folder, a group of
  // its own.
  Konto konto() {
    const std::vector<std::string> frage = {"passwd", kDienstkonto};
    Befehlsergebnis e = FuehreAus(orte_.getent, frage);
    // Any other non-zero code is a failed query, not a missing account, and must not lead to
    // creating one.
    if (e.code == 2) {  // no such entry
      const std::vector<std::string> anlegen = {"--system", "--user-group",   "--no-create-home", "--home-dir",
                                                "/nonexistent", "--shell", "/usr/sbin/nologin", "--comment",
                                                "Taktora", kDienstkonto};
      const Befehlsergebnis u = FuehreAus(orte_.useradd, anlegen);
      if (u.code != 0) throw std::runtime_error(fehlschlag(orte_.useradd, anlegen, u));
      // Asked again because the system picks the user and group numbers when the account is
      // created.
      e = FuehreAus(orte_.getent, frage);
    }
    if (e.code != 0) throw std::runtime_error(fehlschlag(orte_.getent, frage, e));
    // name:password:uid:gid:comment:home:shell
    std::vector<std::string> felder;
    for (std::size_t anfang = 0;;) {
      const std::size_t ende = e.ausgabe.find(':', anfang);
      // Empty fields are kept, so the positions stay fixed: "a:x:998:997:::" has the user number
      // at index 2 and the group number at index 3.
      felder.push_back(e.ausgabe.substr(anfang, ende == std::string::npos ? std::string::npos : ende - anfang));
      if (ende == std::string::npos) break;
      anfang = ende + 1;
    }
    Konto k;
    auto zahl = [](const std::string& t, auto& wert) {
      // The number must fill the field completely; "998x" stops before the end and is refused.
      return !t.empty() && std::from_chars(t.data(), t.data() + t.size(), wert).ptr == t.data() + t.size();
    };
    // The size is tested first, which makes the index accesses after it valid.
    if (felder.size() < 4 || felder[0] != kDienstkonto || !zahl(felder[2], k.uid) || !zahl(felder[3], k.gid)) {
      throw std::runtime_error(Befehlstext(orte_.getent, frage) + ": unerwartete Antwort \"" + e.ausgabe + "\"");
    }
    // With this number the service would run as root in spite of its User= line.
    if (k.uid == 0) throw basis::Fehler(std::string("Das Konto ") + kDienstkonto + " hat die Benutzer-ID 0 (root)");
    return k;
  }

  // Creates the data folder when missing (0700, missing parents 0755), checks that the account
  // can reach it, and gives it with everything in it to the account.
  static void datenordnerGeben(const std::string& daten, const Konto& k) {
    // The parent comes first with the wider mode; the service account has to pass through it,
    // while the data folder itself stays closed to others.
    legeOrdnerAn(fs::path(daten).parent_path().string(), 0755);
    legeOrdnerAn(daten, 0700);
    // Write access to the folder is not asked for, because the next step makes the account its
    // owner. What remains to check is the way there.
    if (const std::string weg = hindernis(daten, k.uid, k.gid, false); !weg.empty()) {
      throw basis::Fehler("Der Dienst (Konto " + std::string(kDienstkonto) + ") kann den Ordner " + weg +
                          " nicht durchqueren. Bitte einen anderen Datenordner wählen oder den Ordner öffnen: "
                          "chmod o+x " + weg);
    }
    besitzUebertragen(daten, k.uid, k.gid);
    // Also narrows a folder that existed before with wider rights.
    if (::chmod(daten.c_str(), 0700) != 0) throw std::runtime_error(systemText("chmod", daten));
  }

  // The command's output; throws with the command and its output when it fails.
  std::string systemctl(const std::vector<std::string>& argumente) {
    const Befehlsergebnis e = FuehreAus(orte_.systemctl, argumente);
    if (e.code != 0) throw std::runtime_error(fehlschlag(orte_.systemctl, argumente, e));
    return e.ausgabe;
  }

  LinuxOrte orte_;
};

// ---- firewall ----

void firewallLog(const std::string& fehler, const std::string& ausgabe) {
  basis::Log(ausgabe.empty() ? "Firewall: " + fehler : "Firewall: " + fehler + " " + ausgabe);
}

// Runs one firewall command: its output, or nothing after logging the failure.
std::optional<std::string> firewallBefehl(const std::string& programm, const std::vector<std::string>& argumente) {
  // Program start errors arrive as exceptions and refusals as exit codes; both end in the log, so
  // a firewall problem does not stop the caller.
  try {
    const Befehlsergebnis e = FuehreAus(programm, argumente);
    if (e.code == 0) return e.ausgabe;
    firewallLog(Befehlstext(programm, argumente) + " (Exit-Code " + std::to_string(e.code) + ")", e.ausgabe);
  } catch (const std::exception& e) {
    firewallLog(e.what(), "");
  }
  return std::nullopt;
}

std::string portliste(const Dienstwerte& w, const char* trenner) {
  const std::string a = std::to_string(w.https);
  // Equal ports are named once. With "," as separator, 8443 and 8080 give "8443,8080".
  return w.https == w.http ? a : a + trenner + std::to_string(w.http);
}

// Splits a line of `ufw show added` into its words; 'quoted words' lose their quotes.
std::vector<std::string> ufwWorte(const std::string& zeile) {
  std::vector<std::string> worte;
  std::size_t i = 0;
  while (i < zeile.size()) {
    while (i < zeile.size() && zeile[i] == ' ') ++i;
    if (i >= zeile.size()) break;
    std::string wort;
    // A quote is recognised only at the start of a word. If the closing one is missing, the rest
    // of the line becomes the word.
    if (zeile[i] == '\'') {
      const std::size_t ende = zeile.find('\'', i + 1);
      wort = zeile.substr(i + 1, ende == std::string::npos ? std::string::npos : ende - i - 1);
      i = ende == std::string::npos ? zeile.size() : ende + 1;
    } else {
      const std::size_t ende = zeile.find(' ', i);
      wort = zeile.substr(i, ende == std::string::npos ? std::string::npos : ende - i);
      // Stops on the blank, which the next round skips.
      i = ende == std::string::npos ? zeile.size() : ende;
    }
    worte.push_back(wort);
  }
  return worte;
}

std::vector<std::string> zeilen(const std::string& text) {
  std::vector<std::string> z;
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    std::size_t ende = text.find('\n', anfang);
    // The last line may lack a line break. A final line break adds no empty entry.
    if (ende == std::string::npos) ende = text.size();
    z.push_back(text.substr(anfang, ende - anfang));
    anfang = ende + 1;
  }
  return z;
}

// ufw lists its rules as the commands that made them ("ufw allow 8443,8080/tcp comment
// 'Taktora'"); ours are deleted by repeating that command after "delete".
void ufwEntfernen(const std::string& ufw) {
  const auto liste = firewallBefehl(ufw, {"show", "added"});
  if (!liste) return;
  for (const auto& zeile : zeilen(*liste)) {
    auto worte = ufwWorte(zeile);
    // Passes over headings and other lines that are not commands, and makes sure worte[0] exists.
    if (worte.size() < 3 || worte[0] != "ufw") continue;
    bool unsere = false;
    // Needs the word "comment" directly followed by our exact text, so rules that merely mention
    // it elsewhere are left alone.
    for (std::size_t i = 1; i + 1 < worte.size(); ++i) unsere = unsere || (worte[i] == "comment" && worte[i + 1] == kRegelname);
    if (!unsere) continue;
    // Replacing the first word turns "ufw allow 8443,8080/tcp comment 'Taktora'" into the
    // arguments "delete allow 8443,8080/tcp comment Taktora". The ports come from the rule itself,
    // so rules for earlier ports go too.
    worte[0] = "delete";
    firewallBefehl(ufw, worte);
  }
}

// nft lists every rule with its handle ("… comment "Taktora" # handle 7"); ours go by handle.
void nftEntfernen(const std::string& nft) {
  // Without -a the list would lack the handles.
  const auto liste = firewallBefehl(nft, {"-a", "list", "chain", "inet", "filter", "input"});
  if (!liste) return;
  // The quotes are part of the search text, so a longer comment that starts with the same name
  // does not match.
  const std::string kommentar = std::string("comment \"") + kRegelname + "\"";
  for (const auto& zeile : zeilen(*liste)) {
    // The handle stands at the end of the line, so the last occurrence is the one to use even if a
    // comment contains the same text.
    const auto h = zeile.rfind("# handle ");
    if (zeile.find(kommentar) == std::string::npos || h == std::string::npos) continue;
    // 9 is the length of "# handle ", so "# handle 7" leaves "7".
    std::string handle = zeile.substr(h + 9);
    while (!handle.empty() && (handle.back() == ' ' || handle.back() == '\r')) handle.pop_back();
    // Anything but digits is skipped rather than passed to a delete command.
    if (handle.empty() || handle.find_first_not_of("0123456789") != std::string::npos) continue;
    // Handles do not shift when a rule is deleted, so the list read above stays usable for the
    // remaining ones.
    firewallBefehl(nft, {"delete", "rule", "inet", "filter", "input", "handle", handle});
  }
}

class Linux : public Dienststeuerung {
 public:
  explicit Linux(LinuxOrte orte) : orte_(std::move(orte)) {}

  std::string zielExe() const override {
    // Absolute and normalised, so that kopiereSelbst can compare it with the path of the running
    // program.
    return (fs::absolute(orte_.programmOrdner) / "tavo").lexically_normal().string();
  }

  std::string dienstDaten() const override { return orte_.daten; }

  std::unique_ptr<Verwaltung> verbinden() override {
    std::error_code ec;
    // Checks that systemd's run folder and the unit folder exist and that the latter is writable.
    // Each failure gives the same message, before anything has been changed.
    if (!fs::is_directory(orte_.systemdLauf, ec) || !fs::is_directory(orte_.units, ec) ||
        ::access(orte_.units.c_str(), W_OK) != 0) {
      throw basis::Fehler(kKeineBerechtigung);
    }
    return std::make_unique<LinuxVerwaltung>(orte_);
  }

  void kopiereSelbst() override {
    const std::string quelle = ProgrammPfad();
    if (quelle.empty()) throw std::runtime_error("Pfad des laufenden Programms unbekannt");
    const std::string ziel = zielExe();
    std::error_code ec;
    // The same file under another name (a link) must not be copied onto itself either.
    if (quelle == ziel || fs::equivalent(quelle, ziel, ec)) return;

    legeOrdnerAn(fs::path(ziel).parent_path().string(), 0755);
    Fd ein{::open(quelle.c_str(), O_RDONLY | O_CLOEXEC)};
    if (ein.fd < 0) throw std::runtime_error(systemText("open", quelle));
    // Written beside the target and moved into place: a failed copy leaves the old program whole.
    const std::string neu = ziel + ".neu";
    // Linux refuses to open a running program for writing, whereas renaming over it works; the old
    // process keeps its old file.
    Fd aus{::open(neu.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755)};
    if (aus.fd < 0) throw std::runtime_error(kErsetzen + systemText("open", neu));
    // The text is built by the caller before unlink runs, so it still carries the errno of the
    // step that failed.
    auto abbrechen = [&](const std::string& text) {
      ::unlink(neu.c_str());
      throw std::runtime_error(text);
    };
    std::vector<char> puffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(ein.fd, puffer.data(), puffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) abbrechen(systemText("read", quelle));
      if (n == 0) break;
      // One read of up to 1 MiB may need several writes, and weg counts what has been written from
      // this block.
      for (ssize_t weg = 0; weg < n;) {
        const ssize_t m = ::write(aus.fd, puffer.data() + weg, static_cast<std::size_t>(n - weg));
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) abbrechen(systemText("write", neu));
        weg += m;
      }
    }
    if (::fchmod(aus.fd, 0755) != 0 || ::fsync(aus.fd) != 0) abbrechen(systemText("write", neu));
    const int geschlossen = ::close(aus.fd);
    // Reset before the result is checked: after close the number is no longer ours, even when
    // close reported an error.
    aus.fd = -1;
    if (geschlossen != 0) abbrechen(systemText("write", neu));
    if (::rename(neu.c_str(), ziel.c_str()) != 0) abbrechen(kErsetzen + systemText("rename", ziel));
  }

  void firewall(Regel regel, const Dienstwerte& w) override {
    // Found or not by name; run by name, so the messages say "ufw …" rather than a path.
    const std::string ufw = FindeBefehl(orte_.ufw).empty() ? std::string() : orte_.ufw;
    // nft is looked for only when ufw is missing, so rules go through one tool and never both.
    const std::string nft = !ufw.empty() || FindeBefehl(orte_.nft).empty() ? std::string() : orte_.nft;
    if (ufw.empty() && nft.empty()) {
      // When removing, a missing tool means there is nothing to do, so no message is logged.
      if (regel == Regel::Oeffnen) {
        firewallLog("weder ufw noch nft gefunden", "(Ports " + portliste(w, " und ") + " bei Bedarf selbst freigeben)");
      }
      return;
    }
    if (regel == Regel::Entfernen) {
      ufw.empty() ? nftEntfernen(nft) : ufwEntfernen(ufw);
    } else if (!ufw.empty()) {
      firewallBefehl(ufw, {"allow", portliste(w, ",") + "/tcp", "comment", kRegelname});
    } else {
      // nft puts its arguments together and parses them as one line, so the comment must carry its
      // own quotes. Two ports form a set such as "{ 8443, 8080 }".
      firewallBefehl(nft, {"add", "rule", "inet", "filter", "input", "tcp", "dport", "{ " + portliste(w, ", ") + " }",
                           "accept", "comment", std::string("\"") + kRegelname + "\""});
    }
  }

  Takt takt() const override { return orte_.takt; }

 private:
  LinuxOrte orte_;
};

}  // namespace

LinuxOrte LinuxOrte::AusUmgebung() {
  LinuxOrte o;
  // Moves the four folders below another root, for instance for trial installs; the names of the
  // commands are not changed. An empty variable counts as unset.
  if (const char* w = std::getenv("TAVO_WURZEL"); w != nullptr && *w != '\0') {
    const fs::path wurzel = fs::absolute(w);
    for (std::string* p : {&o.units, &o.programmOrdner, &o.daten, &o.systemdLauf}) {
      *p = (wurzel / fs::path(*p).relative_path()).lexically_normal().string();
    }
  }
  if (const char* t = std::getenv("TAVO_DIENST_TAKT_MS"); t != nullptr) {
    int ms = 0;
    const char* ende = t + std::strlen(t);
    // Only a complete, positive number is accepted. With "50ms", "0" or an empty text the default
    // interval stays.
    if (auto [p, ec] = std::from_chars(t, ende, ms); ec == std::errc() && p == ende && ms > 0) {
      o.takt.abstand = std::chrono::milliseconds(ms);
    }
  }
  return o;
}

std::unique_ptr<Dienststeuerung> LinuxDienst(const LinuxOrte& orte) { return std::make_unique<Linux>(orte); }

// The environment is read anew at each call, and the resulting object keeps its own copy of the
// values.
std::unique_ptr<Dienststeuerung> Plattformdienst() { return LinuxDienst(LinuxOrte::AusUmgebung()); }

}  // namespace tavo::programm
