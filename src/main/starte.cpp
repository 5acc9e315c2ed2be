#include "main/starte.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "basis/log.h"
#include "basis/zeit.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "dienst/musterbetrieb.h"
#include "main/befehlszeile.h"
#include "main/datenrechte.h"
#include "main/protokolldatei.h"
#include "server/server.h"
#include "post/zusteller.h"
#include "sicherung/sicherung.h"
#include "zert/zert.h"

namespace tavo::programm {

void legeOrdnerAn(const std::string& pfad, unsigned modus) {
  namespace fs = std::filesystem;
  fs::path bisher;
  for (const auto& teil : fs::path(pfad)) {
    bisher /= teil;
    if (teil.empty() || teil == bisher.root_path()) continue;
    if (::mkdir(bisher.c_str(), static_cast<mode_t>(modus)) == 0) {
      ::chmod(bisher.c_str(), static_cast<mode_t>(modus));  // the process's umask narrowed it
    } else if (errno != EEXIST) {
      throw std::runtime_error("mkdir " + bisher.string() + ": " + std::strerror(errno));
    }
  }
  std::error_code ec;
  if (!fs::is_directory(pfad, ec)) {
    throw std::runtime_error("mkdir " + pfad + ": " + std::strerror(ENOTDIR));
  }
}

namespace {

// Wraps a failing step as "<step>: <cause>".
template <typename F>
auto schritt(const char* praefix, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(praefix) + ": " + e.what());
  }
}

void musterbetrieb(db::Datenbank& db, const basis::Zone& loc) {
  const auto beginn = std::chrono::steady_clock::now();
  const auto e = schritt("Musterbetrieb", [&] { return dienst::Fuellen(db, loc, basis::Systemzeit); });
  if (!e.Gefuellt) return;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - beginn).count();
  basis::Log("Musterbetrieb angelegt (Zugänge: testdaten/zugaenge.md)");
  basis::Logf("Musterbetrieb mit {} Mitarbeitern, {} Stempeln und {} Projektbuchungen für {} bis {} in {} ms geschrieben",
              e.Mitarbeiter, e.Stempel, e.Projektzeiten, e.Von, e.Bis, ms);
  basis::Log(
      "ACHTUNG: Die Vorführ-Zugänge haben ein allgemein bekanntes Passwort und dürfen nicht im Produktivbetrieb "
      "verwendet werden");
}

}  // namespace

void starte(const basis::Abbruch& abbruch, const StartWerte& werte) {
  // 1–3: folder, log file, time zone; the folder and what is in it closed to other users
  legeOrdnerAn(werte.daten);
  protokolldatei(werte.daten);
  datenordnerSchuetzen(werte.daten);
  const basis::Zone loc = basis::LadeBerlin();

  // 4: database; closed on every way out from here on
  auto db = schritt("Datenbank", [&] { return db::Open(werte.daten); });

  // 5: the demonstration company, only into a database without employees
  if (werte.musterbetrieb) musterbetrieb(*db, loc);

  // 6: certificates
  const zert::Zert zertifikate =
      schritt("Zertifikat", [&] { return zert::Bereitstellen(std::filesystem::path(werte.daten) / "zertifikate"); });
  // Devices get the CA over plain HTTP; this line lets the administrator compare it out of band.
  basis::Logf("Prüfwert des Zertifikats (SHA-256): {}", zert::Fingerabdruck(zertifikate.CADER));

  // 7: the service object
  dienst::Dienst dienst(*db, loc, basis::Systemzeit);

  // 8: the backup manager; both settings are read anew for every backup
  sicherung::Sicherung sicherung(
      *db, {.verzeichnis = std::filesystem::path(werte.daten) / "sicherung",
            .behalten = 30,
            .ziel = [&dienst] { return dienst.einstellungen.SicherungsZiel(); },
            .schluessel = [&dienst] { return dienst.einstellungen.SicherungsSchluessel(); },
            .loc = loc});

  if (const int reste = sicherung.ResteEntfernen(); reste > 0) {
    basis::Logf("Sicherung: {} unvollständige Datei(en) eines abgebrochenen Laufs entfernt", reste);
  }

  // 9: the daily backup on a thread of its own. It ends when the server has stopped (also when
  // the server fails to start), waiting for a backup that is running, before the database closes.
  basis::Abbruch sicherungEnde;
  std::thread taeglich([&] { sicherung.Taeglich(sicherungEnde); });
  struct Beenden {
    basis::Abbruch& ende;
    std::thread& t;
    ~Beenden() {
      ende.Abbrechen();
      if (t.joinable()) t.join();
    }
  } beenden{sicherungEnde, taeglich};

  // 9a: the e-mail queue on a thread of its own; the password's key lives beside the database,
  // never in it. Stopped like the daily backup; a transfer in progress is cut off at once.
  const post::Postamt postamt(dienst, post::Tresor(std::filesystem::path(werte.daten) / "mail.schluessel"));
  const post::Zusteller zusteller(dienst, postamt);
  basis::Abbruch postEnde;
  std::thread post([&] { zusteller.Lauf(postEnde); });
  Beenden postBeenden{postEnde, post};

  // 9b: expired sessions leave the database once an hour, on a thread of its own; stopped like
  // the daily backup.
  basis::Abbruch pflegeEnde;
  std::thread pflege([&] { dienst.zugang.SitzungenPflegen(pflegeEnde); });
  Beenden pflegeBeenden{pflegeEnde, pflege};

  // 10
  basis::Logf("Daten: {}", werte.daten);

  // 11: the web server
  {
    auto server = server::Neu(dienst, zertifikate, &sicherung, werte.https, werte.http, kVersion,
                              {.einrichtungNoetig = [&dienst] { return dienst.zugang.EinrichtungNoetig(); },
                               .post = &postamt});
    server->Starten(abbruch);
  }

  // 12
  pflegeEnde.Abbrechen();
  pflege.join();
  postEnde.Abbrechen();
  post.join();
  sicherungEnde.Abbrechen();
  taeglich.join();
  db->Schliessen();
}

}  // namespace tavo::programm
