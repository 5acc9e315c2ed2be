#include "main/dienst_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "basis/fehler.h"
#include "basis/log.h"
#include "main/plattform.h"
#include "main/systembefehl.h"

namespace tavo::programm {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRegelname = "Taktora";
constexpr const char* kErsetzen = "Programmdatei lässt sich nicht ersetzen (läuft der Dienst noch?): ";

std::string systemText(const std::string& was, const fs::path& pfad, int fehler = errno) {
  return was + " " + pfad.string() + ": " + std::strerror(fehler);
}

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
      w += kHex[u >> 4];
      w += kHex[u & 0xf];
    } else {
      w += c;
    }
  }
  return w + "\"";
}

std::string unitText(const std::string& programm, const std::vector<std::string>& argumente) {
  std::string exec = unitWort(programm);
  for (const auto& a : argumente) exec += " " + unitWort(a);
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
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// Writes the whole file under a temporary name and moves it into place, so that a failure never
// leaves half a file behind.
void schreibeDatei(const fs::path& pfad, const std::string& inhalt, mode_t modus) {
  const fs::path neu = pfad.string() + ".neu";
  Fd f{::open(neu.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modus)};
  if (f.fd < 0) throw std::runtime_error(systemText("open", neu));
  std::size_t weg = 0;
  while (weg < inhalt.size()) {
    const ssize_t n = ::write(f.fd, inhalt.data() + weg, inhalt.size() - weg);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::unlink(neu.c_str());
      throw std::runtime_error(systemText("write", neu, e));
    }
    weg += static_cast<std::size_t>(n);
  }
  if (::fchmod(f.fd, modus) != 0 || ::fsync(f.fd) != 0 || ::close(f.fd) != 0) {
    const int e = errno;
    f.fd = -1;
    ::unlink(neu.c_str());
    throw std::runtime_error(systemText("write", neu, e));
  }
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

class LinuxVerwaltung : public Verwaltung {
 public:
  explicit LinuxVerwaltung(LinuxOrte orte) : orte_(std::move(orte)) {}

  bool Vorhanden() override {
    std::error_code ec;
    return fs::exists(unit(), ec);
  }

  Dienststatus Status() override {
    const std::string s = systemctl({"show", "--property=ActiveState", "--value", kUnitName});
    if (s == "inactive" || s == "failed" || s == "maintenance") return Dienststatus::Gestoppt;
    if (s == "activating") return Dienststatus::Startet;
    if (s == "active" || s == "reloading" || s == "refreshing") return Dienststatus::Laeuft;
    if (s == "deactivating") return Dienststatus::Stoppt;
    throw std::runtime_error("unbekannter Zustand des Dienstes: \"" + s + "\"");
  }

  void Anlegen(const std::string& programm, const std::vector<std::string>& argumente) override {
    schreibeDatei(unit(), unitText(programm, argumente), 0644);
    systemctl({"daemon-reload"});
    systemctl({"enable", kUnitName});
  }

  void Starten() override {
    // After three failed restarts systemd refuses further starts for the day; an explicit
    // start must still work.
    try {
      systemctl({"reset-failed", kUnitName});
    } catch (const std::exception&) {
    }
    systemctl({"start", kUnitName});
  }

  void StoppSenden() override { systemctl({"stop", "--no-block", kUnitName}); }

  void Loeschen() override {
    systemctl({"disable", kUnitName});  // reads the unit file, so before it goes
    if (::unlink(unit().c_str()) != 0 && errno != ENOENT) throw std::runtime_error(systemText("remove", unit()));
    systemctl({"daemon-reload"});
  }

 private:
  fs::path unit() const { return fs::path(orte_.units) / kUnitName; }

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
    if (zeile[i] == '\'') {
      const std::size_t ende = zeile.find('\'', i + 1);
      wort = zeile.substr(i + 1, ende == std::string::npos ? std::string::npos : ende - i - 1);
      i = ende == std::string::npos ? zeile.size() : ende + 1;
    } else {
      const std::size_t ende = zeile.find(' ', i);
      wort = zeile.substr(i, ende == std::string::npos ? std::string::npos : ende - i);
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
    if (worte.size() < 3 || worte[0] != "ufw") continue;
    bool unsere = false;
    for (std::size_t i = 1; i + 1 < worte.size(); ++i) unsere = unsere || (worte[i] == "comment" && worte[i + 1] == kRegelname);
    if (!unsere) continue;
    worte[0] = "delete";
    firewallBefehl(ufw, worte);
  }
}

// nft lists every rule with its handle ("… comment "Taktora" # handle 7"); ours go by handle.
void nftEntfernen(const std::string& nft) {
  const auto liste = firewallBefehl(nft, {"-a", "list", "chain", "inet", "filter", "input"});
  if (!liste) return;
  const std::string kommentar = std::string("comment \"") + kRegelname + "\"";
  for (const auto& zeile : zeilen(*liste)) {
    const auto h = zeile.rfind("# handle ");
    if (zeile.find(kommentar) == std::string::npos || h == std::string::npos) continue;
    std::string handle = zeile.substr(h + 9);
    while (!handle.empty() && (handle.back() == ' ' || handle.back() == '\r')) handle.pop_back();
    if (handle.empty() || handle.find_first_not_of("0123456789") != std::string::npos) continue;
    firewallBefehl(nft, {"delete", "rule", "inet", "filter", "input", "handle", handle});
  }
}

class Linux : public Dienststeuerung {
 public:
  explicit Linux(LinuxOrte orte) : orte_(std::move(orte)) {}

  std::string zielExe() const override {
    return (fs::absolute(orte_.programmOrdner) / "tavo").lexically_normal().string();
  }

  std::string dienstDaten() const override { return orte_.daten; }

  std::unique_ptr<Verwaltung> verbinden() override {
    std::error_code ec;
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
    Fd aus{::open(neu.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755)};
    if (aus.fd < 0) throw std::runtime_error(kErsetzen + systemText("open", neu));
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
      for (ssize_t weg = 0; weg < n;) {
        const ssize_t m = ::write(aus.fd, puffer.data() + weg, static_cast<std::size_t>(n - weg));
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) abbrechen(systemText("write", neu));
        weg += m;
      }
    }
    if (::fchmod(aus.fd, 0755) != 0 || ::fsync(aus.fd) != 0) abbrechen(systemText("write", neu));
    const int geschlossen = ::close(aus.fd);
    aus.fd = -1;
    if (geschlossen != 0) abbrechen(systemText("write", neu));
    if (::rename(neu.c_str(), ziel.c_str()) != 0) abbrechen(kErsetzen + systemText("rename", ziel));
  }

  void firewall(Regel regel, const Dienstwerte& w) override {
    // Found or not by name; run by name, so the messages say "ufw …" rather than a path.
    const std::string ufw = FindeBefehl(orte_.ufw).empty() ? std::string() : orte_.ufw;
    const std::string nft = !ufw.empty() || FindeBefehl(orte_.nft).empty() ? std::string() : orte_.nft;
    if (ufw.empty() && nft.empty()) {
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
  if (const char* w = std::getenv("TAVO_WURZEL"); w != nullptr && *w != '\0') {
    const fs::path wurzel = fs::absolute(w);
    for (std::string* p : {&o.units, &o.programmOrdner, &o.daten, &o.systemdLauf}) {
      *p = (wurzel / fs::path(*p).relative_path()).lexically_normal().string();
    }
  }
  if (const char* t = std::getenv("TAVO_DIENST_TAKT_MS"); t != nullptr) {
    int ms = 0;
    const char* ende = t + std::strlen(t);
    if (auto [p, ec] = std::from_chars(t, ende, ms); ec == std::errc() && p == ende && ms > 0) {
      o.takt.abstand = std::chrono::milliseconds(ms);
    }
  }
  return o;
}

std::unique_ptr<Dienststeuerung> LinuxDienst(const LinuxOrte& orte) { return std::make_unique<Linux>(orte); }

std::unique_ptr<Dienststeuerung> Plattformdienst() { return LinuxDienst(LinuxOrte::AusUmgebung()); }

}  // namespace tavo::programm
