// A staged Linux system for tests of the service layer, header-only.
//
// The service's fixed paths lie below a temporary root (TAVO_WURZEL), and fake `systemctl`,
// `ufw` and `nft` commands stand in for the real ones: each records every call in a file and
// keeps a little state, so a test sees what the program asked for and what came of it.
// - systemctl: `show` answers the ActiveState kept in a file (default "inactive"); `start` makes
//   it "active", `stop` "inactive" — or "deactivating" for a service that does not stop, or for
//   one that needs some queries to stop. `systemctl <verb>` fails when asked to.
//   Start and stop note whether the program file was the old one ("ALTE VERSION") or a new one,
//   and which files the service's data folder held at that moment.
// - ufw keeps its rules as `ufw show added` prints them; nft keeps the chain input of the
//   table inet filter with rule handles, when that table exists.
// - getent answers for the account taktora once useradd has made it (or KontoVorhanden), with
//   the ids of Konto(): another user's when the test runs as root, so that a change of owner
//   shows, and the test's own otherwise (only root may give files away).
// The fakes use nothing but shell built-ins: the program under test runs with them alone on
// PATH, so no real service manager or firewall can ever be reached.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "main/dienst_linux.h"

namespace tavo::programm::test {

namespace fs = std::filesystem;

// The program built beside the test binaries, or TAVO_BINARY.
inline std::string gebautesProgramm() {
  if (const char* p = std::getenv("TAVO_BINARY")) return p;
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../tavo").lexically_normal().string();
}

inline constexpr const char* kAltesProgramm = "ALTE VERSION\n";

class FakeSystem {
 public:
  enum class Firewall { Keine, Ufw, Nft };

  explicit FakeSystem(Firewall fw = Firewall::Nft) {
    fs::create_directories(Wurzel() / "etc/systemd/system");
    fs::create_directories(Wurzel() / "run/systemd/system");
    fs::create_directories(Bin());
    fs::create_directories(Zustaende());
    // The service's account must pass through the test's folder, as through /var/lib.
    fs::permissions(o_.Pfad(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    schreibeSkript("systemctl", kSystemctl);
    schreibeSkript("getent", kGetent);
    schreibeSkript("useradd", kUseradd);
    if (fw == Firewall::Ufw) schreibeSkript("ufw", kUfw);
    if (fw == Firewall::Nft) schreibeSkript("nft", kNft);
  }

  fs::path Wurzel() const { return o_.Pfad() / "wurzel"; }
  fs::path Bin() const { return o_.Pfad() / "bin"; }
  fs::path Unit() const { return Wurzel() / "etc/systemd/system/taktora.service"; }
  fs::path Programm() const { return Wurzel() / "opt/taktora/tavo"; }
  fs::path Daten() const { return Wurzel() / "var/lib/taktora"; }
  fs::path Ordner() const { return o_.Pfad(); }

  // The ids getent gives the account.
  static uid_t KontoUid() { return ::geteuid() == 0 ? 4242 : ::geteuid(); }
  static gid_t KontoGid() { return ::geteuid() == 0 ? 4243 : ::getegid(); }
  // The account exists before the program asks.
  void KontoVorhanden() { schreibe("konto", kontoZeile()); }
  bool KontoAngelegt() const { return fs::exists(Zustaende() / "konto"); }

  // The service manager is not running (no /run/systemd/system).
  void OhneSystemd() { fs::remove_all(Wurzel() / "run/systemd/system"); }

  void Zustand(const std::string& activeState) { schreibe("zustand", activeState + "\n"); }
  std::string Zustand() const {
    const std::string z = basis::LiesDatei(Zustaende() / "zustand");
    return z.empty() ? "inactive" : z.substr(0, z.find('\n'));
  }
  void StopptNicht() { schreibe("stoppt-nicht", ""); }
  // The service needs `abfragen` more status queries after the stop request before it is stopped.
  void StopptNach(int abfragen) { schreibe("stoppt-nach", std::to_string(abfragen) + "\n"); }
  // `systemctl <verb>`, or every call of "ufw" / "nft", fails.
  void Scheitert(const std::string& verb) { schreibe("scheitert-" + verb, ""); }

  // Rules of an earlier state, in the fake's own form (see above).
  void UfwRegeln(const std::string& zeilen) { schreibe("ufw-regeln", zeilen); }
  std::string UfwRegeln() const { return basis::LiesDatei(Zustaende() / "ufw-regeln"); }
  void NftTabelle(const std::string& regeln, int naechsterHandle) {
    schreibe("nft-regeln", regeln);
    schreibe("nft-handle", std::to_string(naechsterHandle) + "\n");
  }
  std::string NftRegeln() const { return basis::LiesDatei(Zustaende() / "nft-regeln"); }

  // Every call so far, one line each: "systemctl start taktora.service".
  std::vector<std::string> Aufrufe() const { return zeilen(basis::LiesDatei(Zustaende() / "aufrufe")); }
  // Which program file a start / stop found: "alt", "neu" or "fehlt", one per call.
  std::vector<std::string> ProgrammBeiStart() const { return zeilen(basis::LiesDatei(Zustaende() / "bei-start")); }
  std::vector<std::string> ProgrammBeiStopp() const { return zeilen(basis::LiesDatei(Zustaende() / "bei-stopp")); }
  // The file names in the service's data folder at each start / stop, blank-separated and sorted.
  std::vector<std::string> DatenBeiStart() const { return zeilen(basis::LiesDatei(Zustaende() / "daten-bei-start")); }
  std::vector<std::string> DatenBeiStopp() const { return zeilen(basis::LiesDatei(Zustaende() / "daten-bei-stopp")); }

  // The environment of the program under test: the fakes alone on PATH, the staged root, and
  // status queries 5 ms apart.
  std::vector<std::string> Umgebung() const {
    return {"PATH=" + Bin().string(), "TAVO_WURZEL=" + Wurzel().string(), "TAVO_DIENST_TAKT_MS=5"};
  }

  // The same for the layer inside the test process.
  LinuxOrte Orte() const {
    LinuxOrte o;
    o.units = (Wurzel() / "etc/systemd/system").string();
    o.programmOrdner = (Wurzel() / "opt/taktora").string();
    o.daten = Daten().string();
    o.systemdLauf = (Wurzel() / "run/systemd/system").string();
    o.systemctl = (Bin() / "systemctl").string();
    o.ufw = (Bin() / "ufw").string();
    o.nft = (Bin() / "nft").string();
    o.getent = (Bin() / "getent").string();
    o.useradd = (Bin() / "useradd").string();
    o.takt = Takt{10, std::chrono::milliseconds(1)};
    return o;
  }

 private:
  fs::path Zustaende() const { return o_.Pfad() / "zustand"; }

  void schreibe(const std::string& name, const std::string& inhalt) {
    std::ofstream(Zustaende() / name, std::ios::binary) << inhalt;
  }

  static std::vector<std::string> zeilen(const std::string& text) {
    std::vector<std::string> z;
    std::size_t anfang = 0;
    while (anfang < text.size()) {
      const std::size_t ende = text.find('\n', anfang);
      z.push_back(text.substr(anfang, ende - anfang));
      if (ende == std::string::npos) break;
      anfang = ende + 1;
    }
    return z;
  }

  static std::string kontoZeile() {
    return "taktora:x:" + std::to_string(KontoUid()) + ":" + std::to_string(KontoGid()) +
           ":Taktora:/nonexistent:/usr/sbin/nologin\n";
  }

  void schreibeSkript(const std::string& name, const std::string& rumpf) {
    const fs::path p = Bin() / name;
    std::string zeile = kontoZeile();
    zeile.pop_back();
    std::ofstream(p) << "#!/bin/sh\nD='" << Zustaende().string() << "'\nP='" << Programm().string() << "'\nK='"
                     << zeile << "'\n" << rumpf;
    fs::permissions(p, fs::perms::owner_all);
  }

  static constexpr const char* kSystemctl = R"(printf '%s\n' "systemctl $*" >> "$D/aufrufe"
if [ -f "$D/scheitert-$1" ]; then echo "Failed to $1 taktora.service: Access denied" >&2; exit 1; fi
z=inactive
[ -f "$D/zustand" ] && read -r z < "$D/zustand"
programm() {
  if [ ! -f "$P" ]; then echo fehlt; return; fi
  erste=
  read -r erste < "$P"
  if [ "$erste" = "ALTE VERSION" ]; then echo alt; else echo neu; fi
}
daten() {
  l=
  for f in "${P%/opt/taktora/tavo}"/var/lib/taktora/*; do [ -e "$f" ] && l="$l${l:+ }${f##*/}"; done
  echo "$l"
}
case "$1" in
  show)
    if [ "$z" = deactivating ] && [ -f "$D/stoppt-nach" ]; then
      read -r n < "$D/stoppt-nach"
      if [ "$n" -le 0 ]; then z=inactive; echo inactive > "$D/zustand"; else echo $((n - 1)) > "$D/stoppt-nach"; fi
    fi
    echo "$z" ;;
  start)
    programm >> "$D/bei-start"
    daten >> "$D/daten-bei-start"
    echo active > "$D/zustand" ;;
  stop)
    programm >> "$D/bei-stopp"
    daten >> "$D/daten-bei-stopp"
    if [ -f "$D/stoppt-nicht" ] || [ -f "$D/stoppt-nach" ]; then echo deactivating > "$D/zustand"
    else echo inactive > "$D/zustand"; fi ;;
esac
exit 0
)";

  static constexpr const char* kGetent = R"(printf '%s\n' "getent $*" >> "$D/aufrufe"
if [ "$1" = passwd ] && [ "$2" = taktora ] && [ -f "$D/konto" ]; then read -r l < "$D/konto"; echo "$l"; exit 0; fi
exit 2
)";

  static constexpr const char* kUseradd = R"(printf '%s\n' "useradd $*" >> "$D/aufrufe"
if [ -f "$D/scheitert-useradd" ]; then echo "useradd: cannot lock /etc/passwd; try again later." >&2; exit 1; fi
printf '%s\n' "$K" > "$D/konto"
exit 0
)";

  // ufw prints an added rule as the command that adds it, the comment in single quotes.
  static constexpr const char* kUfw = R"(printf '%s\n' "ufw $*" >> "$D/aufrufe"
if [ -f "$D/scheitert-ufw" ]; then echo "ERROR: problem running iptables" >&2; exit 1; fi
regel() {
  r=
  while [ $# -gt 0 ]; do
    if [ "$1" = comment ]; then r="$r comment '$2'"; shift 2; else r="$r $1"; shift; fi
  done
  echo "ufw${r}"
}
[ -f "$D/ufw-regeln" ] || : > "$D/ufw-regeln"
case "$1" in
  show)
    echo "Added user rules (see 'ufw status' for running firewall):"
    while IFS= read -r l; do printf '%s\n' "$l"; done < "$D/ufw-regeln" ;;
  allow)
    regel "$@" >> "$D/ufw-regeln"
    echo "Rules updated" ;;
  delete)
    shift
    ziel=$(regel "$@")
    rest=
    gefunden=
    while IFS= read -r l; do
      if [ "$l" = "$ziel" ]; then gefunden=1; else rest="$rest$l
"; fi
    done < "$D/ufw-regeln"
    printf '%s' "$rest" > "$D/ufw-regeln"
    if [ -z "$gefunden" ]; then echo "Could not delete non-existent rule"; exit 1; fi
    echo "Rule deleted" ;;
esac
exit 0
)";

  static constexpr const char* kNft = R"(printf '%s\n' "nft $*" >> "$D/aufrufe"
if [ -f "$D/scheitert-nft" ] || [ ! -f "$D/nft-regeln" ]; then
  echo "Error: No such file or directory; did you mean table 'filter' in family inet?" >&2; exit 1
fi
case "$*" in
  "-a list chain inet filter input")
    echo "table inet filter {"
    echo "	chain input { # handle 1"
    echo "		type filter hook input priority filter; policy accept;"
    while IFS= read -r l; do printf '%s\n' "$l"; done < "$D/nft-regeln"
    echo "	}"
    echo "}" ;;
  "add rule inet filter input "*)
    read -r h < "$D/nft-handle"
    shift 5
    printf '\t\t%s # handle %s\n' "$*" "$h" >> "$D/nft-regeln"
    echo $((h + 1)) > "$D/nft-handle" ;;
  "delete rule inet filter input handle "*)
    rest=
    while IFS= read -r l; do
      case "$l" in *"# handle $7") ;; *) rest="$rest$l
" ;; esac
    done < "$D/nft-regeln"
    printf '%s' "$rest" > "$D/nft-regeln" ;;
  *) echo "Error: syntax error" >&2; exit 1 ;;
esac
exit 0
)";

  basis::TestOrdner o_;
};

// Splits ExecStart= of a unit file into its words the way systemd reads them: words apart by
// blanks, double quotes group, C escapes inside, "%%" and "$$" stand for "%" and "$".
inline std::vector<std::string> ExecStart(const std::string& unit) {
  const auto anfang = unit.find("\nExecStart=");
  if (anfang == std::string::npos) return {};
  const std::string zeile = unit.substr(anfang + 11, unit.find('\n', anfang + 1) - anfang - 11);
  std::vector<std::string> worte;
  std::string wort;
  bool inWort = false, inQuote = false;
  for (std::size_t i = 0; i < zeile.size(); ++i) {
    const char c = zeile[i];
    if (!inQuote && c == ' ') {
      if (inWort) worte.push_back(wort);
      wort.clear();
      inWort = false;
      continue;
    }
    inWort = true;
    if (c == '"') {
      inQuote = !inQuote;
    } else if (c == '\\' && i + 1 < zeile.size()) {
      const char n = zeile[++i];
      if (n == 'x' && i + 2 < zeile.size()) {
        wort += static_cast<char>(std::stoi(zeile.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        wort += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      }
    } else if ((c == '%' || c == '$') && i + 1 < zeile.size() && zeile[i + 1] == c) {
      wort += c;
      ++i;
    } else if (c == '%' || c == '$') {
      wort += "<" + std::string(1, c) + " unescaped>";
    } else {
      wort += c;
    }
  }
  if (inQuote) worte.push_back("<unbalanced quote>");
  if (inWort) worte.push_back(wort);
  return worte;
}

inline unsigned Modus(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline uid_t Besitzer(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

inline gid_t Gruppe(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

inline ino_t Inode(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace tavo::programm::test
