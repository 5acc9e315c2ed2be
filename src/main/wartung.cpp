/*
 * Carries out the console commands for an emergency password, the certificate's fingerprint, a
 * restore and the second backup folder. Each one works in the directory that wartungsDaten picks.
 * The password and backup folder commands open the database for one scope through
 * Wartungsdatenbank and build a Dienst on it; the restore works on the files while the service is
 * stopped. The password reader and its signal handler share gTerminal, so only one read may run at
 * a time.
 */
#include "main/wartung.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "basis/fehler.h"
#include "basis/log.h"
#include "basis/text.h"
#include "basis/zeit.h"
#include "db/kopie.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "dienst/einstellungen.h"
#include "main/datenrechte.h"
#include "main/plattform.h"
#include "main/starte.h"
#include "sicherung/verschluesseln.h"
#include "sicherung/wiederherstellen.h"
#include "zert/zert.h"

namespace tavo::programm {

namespace fs = std::filesystem;

namespace {

// Symlinks and ".." are resolved as far as the path exists, so two spellings of one folder compare
// equal. If the file system refuses, the comparison falls back to the normalized text.
bool gleicherOrdner(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const fs::path pa = fs::weakly_canonical(a, ec1), pb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return pa == pb;
}

// The terminal's settings while echo is off, for the Ctrl+C handler.
termios gTerminal{};

// A signal is blocked while its own handler runs, so the raise takes effect on return, by then
// with the default action: the process still ends by that signal.
void beiAbbruch(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

// A path typed by hand that equals the default counts as the default too. The service is asked
// about only after the folders match.
std::string wartungsDaten(Dienststeuerung& d, const std::string& daten) {
  if (gleicherOrdner(daten, standardDaten(false)) && istInstalliert(d)) return d.dienstDaten();
  return daten;
}

namespace {

// The database of a maintenance command, closed when the object goes.
struct Wartungsdatenbank {
  std::unique_ptr<db::Datenbank> db;
  explicit Wartungsdatenbank(const std::string& daten) {
    std::error_code ec;
    // db::Open creates a missing database, so without this test a mistyped folder would get an
    // empty one. An access error also counts as missing, hence the hint about administrator rights
    // in the message.
    if (!fs::exists(fs::path(daten) / "tavo.db", ec)) {
      throw basis::Fehler("keine Datenbank in " + daten + " (Eingabeaufforderung als Administrator geöffnet?)");
    }
    try {
      db = db::Open(daten);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("Datenbank: ") + e.what());
    }
  }
  // An exception leaving a destructor would end the process, so errors on closing are swallowed.
  ~Wartungsdatenbank() {
    try {
      db->Schliessen();
    } catch (...) {
    }
  }
};

// What a command run as root wrote goes to the data directory's owner, on every way out.
struct BesitzAngleichen {
  // A reference, so the string must outlive this object.
  const std::string& daten;
  ~BesitzAngleichen() {
    try {
      besitzAngleichen(daten);
    } catch (const std::exception& e) {
      basis::Log(e.what());
    }
  }
};

// A missing second backup folder is created for the owner of the data directory (missing
// parents 0755); an existing one must let that owner write.
void pruefeZweitordner(const std::string& daten, const std::string& ordner) {
  struct stat st{};
  if (::stat(daten.c_str(), &st) != 0) throw std::runtime_error(daten + ": " + std::strerror(errno));
  std::error_code ec;
  if (!fs::exists(ordner, ec)) {
    // Parents come first because they get the wider mode: with /mnt missing below, /mnt/a/b gives
    // a 0755 and b 0700.
    legeOrdnerAn(fs::path(ordner).parent_path().string(), 0755);
    legeOrdnerAn(ordner, 0700);
    if (::geteuid() == 0) besitzUebertragen(ordner, st.st_uid, st.st_gid);
  }
  // An empty result means the owner can write; otherwise it names what stands in the way. A folder
  // just created is checked too, since a parent may still block the account.
  if (const std::string weg = hindernis(ordner, st.st_uid, st.st_gid, true); !weg.empty()) {
    const std::string konto = kontoName(st.st_uid);
    throw basis::Fehler("Taktora (Konto " + konto + ") kann nicht in " + ordner + " schreiben: " + weg +
                        " lässt es nicht zu. Bitte den Ordner dem Konto geben (chown " + konto + ": " + ordner +
                        ") oder einen anderen wählen");
  }
}

}  // namespace

void passwortNotfall(Dienststeuerung& d, const std::string& datenGegeben, const std::string& benutzer,
                     std::ostream& aus) {
  const std::string daten = wartungsDaten(d, datenGegeben);
  // Declared before the database and so destroyed after it: the files change owner once the
  // connection is closed, also when an exception leaves the function.
  const BesitzAngleichen besitz{daten};  // SQLite's -wal and -shm of a database opened as root
  const basis::Zone loc = basis::LadeBerlin();
  const Wartungsdatenbank w(daten);
  const dienst::Dienst dienst(*w.db, loc, basis::Systemzeit);

  if (benutzer.empty()) {
    std::string namen;
    for (const auto& n : dienst.zugang.Administratoren()) namen += (namen.empty() ? "" : ", ") + n;
    aus << "Aufruf: tavo.exe passwort <benutzer>\nAdministratoren: " << namen << "\n";
    return;
  }
  std::string pw;
  try {
    pw = dienst.zugang.PasswortNotfall(benutzer);
  } catch (const basis::NichtGefunden&) {
    // An inactive account ends here just like an unknown name.
    throw basis::Fehler("Benutzer " + basis::Zitiert(benutzer) +
                        " gibt es nicht. tavo.exe passwort (ohne Namen) zeigt die Administratoren");
  }
  aus << "Neues Startpasswort für " << benutzer << ": " << pw << "\n"
      << "Beim Anmelden wird ein eigenes Passwort verlangt. Alle bisherigen Anmeldungen dieses Zugangs sind beendet.\n";
}

std::string KennwortVomTerminal(std::ostream& aus, const std::string& aufforderung) {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  struct sigaction alt[2]{};
  if (terminal) {
    // The settings must be saved before the handlers are installed, because beiAbbruch writes them
    // back.
    if (::tcgetattr(STDIN_FILENO, &gTerminal) != 0) throw std::runtime_error(std::strerror(errno));
    struct sigaction neu{};
    neu.sa_handler = beiAbbruch;
    ::sigaction(SIGINT, &neu, &alt[0]);
    ::sigaction(SIGTERM, &neu, &alt[1]);
    termios still = gTerminal;
    // Only the echo goes; the terminal still delivers whole lines, so backspace keeps working.
    still.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSANOW: what was typed ahead stays.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &still) != 0) throw std::runtime_error(std::strerror(errno));
  }
  // Its destructor undoes the terminal change before it gives the signals back, so Ctrl+C in
  // between still finds a handler that restores the echo.
  struct Zurueck {
    bool aktiv;
    struct sigaction* alt;
    ~Zurueck() {
      if (!aktiv) return;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
      ::sigaction(SIGINT, &alt[0], nullptr);
      ::sigaction(SIGTERM, &alt[1], nullptr);
    }
  } zurueck{terminal, alt};
  aus << aufforderung << std::flush;

  std::string zeile;
  for (;;) {
    char c = 0;
    // Reading byte by byte takes nothing beyond the line end, so later input stays for the next
    // reader.
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::strerror(errno));
    // Input that ends without a line break still counts: "abc" gives "abc", while nothing at all
    // is an error. An empty line is returned as an empty password.
    if (n == 0) {
      if (zeile.empty()) throw std::runtime_error("keine Eingabe");
      break;
    }
    if (c == '\n') break;
    zeile += c;
  }
  // A line piped with Windows line ends, "abc\r\n", gives "abc".
  if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
  return zeile;
}

void fingerabdruckZeigen(Dienststeuerung& d, const std::string& datenGegeben, std::ostream& aus) {
  const fs::path ordner = fs::path(wartungsDaten(d, datenGegeben)) / "zertifikate";
  const std::optional<std::string> finger = zert::CAFingerabdruck(ordner);
  if (!finger) {
    throw basis::Fehler("kein Zertifikat in " + ordner.string() + " (es entsteht beim ersten Start des Servers)");
  }
  aus << "Prüfwert des Zertifikats (SHA-256): " << *finger << "\n"
      << "Vor dem Vertrauen auf jedem Gerät vergleichen: Zeigt das Gerät einen anderen Wert, das Zertifikat nicht "
         "installieren.\n";
}

void wiederherstellen(Dienststeuerung& d, const std::string& datenGegeben, const std::string& datei,
                      std::ostream& aus, const KennwortLeser& kennwort) {
  if (datei.empty()) throw basis::Fehler("bitte die Sicherungsdatei angeben: tavo.exe wiederherstellen <datei>");
  const std::string daten = wartungsDaten(d, datenGegeben);

  std::string pw;
  if (sicherung::IstVerschluesselt(datei)) {
    try {
      pw = kennwort(aus, "Die Sicherung ist verschlüsselt. Sicherungskennwort: ");
    } catch (const std::exception& e) {
      aus << "\n";
      throw std::runtime_error(std::string("Kennwort lesen: ") + e.what());
    }
    // With echo off the Enter key moves no cursor, so the line break is written here.
    aus << "\n";
    // A wrong password must fail before the service is touched; the test writes nothing.
    sicherung::KennwortPruefen(datei, pw);
  }

  // Remembers whether this call stopped the service, so one that was already down is not started
  // at the end.
  const bool gestoppt = dienstStoppen(d);
  // The callback lets the restore check the database copy; if anything throws here, the start
  // below is never reached.
  sicherung::Wiederherstellen(daten, datei, pw, [](const fs::path& p) { db::PruefeKopie(p.string()); });
  // Written as root into the service's folder: the service must still open it.
  besitzAngleichen(daten);
  // Flushed before the start, so the result is on screen even if starting the service fails.
  aus << "Wiederhergestellt aus " << datei << " nach " << daten << "\n" << std::flush;
  if (gestoppt) dienstStarten(d);
}

void sicherungsordner(Dienststeuerung& d, const std::string& datenGegeben, const std::string& ordner,
                      std::ostream& aus) {
  const std::string daten = wartungsDaten(d, datenGegeben);
  const basis::Zone loc = basis::LadeBerlin();
  const bool installiert = istInstalliert(d);
  {
    // The inner block closes the database and hands over its files before the service is restarted
    // below.
    const BesitzAngleichen besitz{daten};
    const Wartungsdatenbank w(daten);
    const dienst::Dienst dienst(*w.db, loc, basis::Systemzeit);
    const std::string alt = dienst.einstellungen.SicherungsZiel();
    if (ordner.empty()) {
      aus << "Aufruf: tavo.exe sicherungsordner <ordner>   (\"-\": keine zweite Kopie)\n"
          << "Zweiter Sicherungsordner: " << (alt.empty() ? "keiner" : alt) << "\n";
      return;
    }
    // Example from /srv: "../mnt/kopie/" becomes "/mnt/kopie/" and then "/mnt/kopie". The length
    // test in the loop keeps a lone "/" from becoming empty, which would mean no second copy.
    std::string neu = ordner == "-" ? std::string() : fs::absolute(ordner).lexically_normal().string();
    while (neu.size() > 1 && neu.back() == '/') neu.pop_back();

    // The installed service first: its entry names the folder, and rewriting it gives the
    // service its account and data directory (an installation of an older version has neither).
    if (installiert) d.verbinden()->Erneuern(neu);
    // If the folder fails the check, the service's entry goes back to the old folder. An error
    // while doing so is dropped, so the person sees the original cause.
    try {
      if (!neu.empty()) pruefeZweitordner(daten, neu);
    } catch (...) {
      if (installiert) {
        try {
          d.verbinden()->Erneuern(alt);
        } catch (...) {
        }
      }
      throw;
    }
    dienst::Mitarbeiter befehl;  // no acting user (ID 0), like the emergency password
    // Stored only after the check has passed, so a rejected folder never reaches the settings.
    dienst.einstellungen.SicherungsZielSetzen(neu, befehl, "lokal");
    aus << "Zweiter Sicherungsordner: " << (neu.empty() ? "keiner" : neu) << "\n";
  }
  if (installiert && dienstStoppen(d)) {
    dienstStarten(d);
    aus << "Der Dienst wurde neu gestartet.\n";
  }
}

}  // namespace tavo::programm
