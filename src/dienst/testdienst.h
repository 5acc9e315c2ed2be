// Test fixture: a `Dienst` over a fresh database in a temporary folder, with a clock the test
// sets, a core of its own over the same database for tests of the building blocks, and helpers
// that write test data straight into the tables. Header-only, for tests of this folder and the
// folders above it. Times given as "YYYY-MM-DD HH:MM" are Berlin time.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "basis/fehler.h"
#include "basis/testordner.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"

// Tests name only the fields that matter to them (`Anlegen({.eintritt = …})`); g++ 12 warns
// about every field such an initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavo::dienst {

// An employee row; the login name defaults to "vorname.nachname" in lower case.
struct NeuerMA {
  std::string vorname = "Erika";
  std::string nachname = "Muster";
  std::string benutzer;
  std::string land = "BY";
  std::string eintritt = "2024-01-01";
  std::string austritt;
  std::string abteilung;
  double urlaub = 30;
  int64_t kontoStart = 0;
  bool aktiv = true;
};

struct TestDienst {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db = db::Open(ordner.Pfad().string());
  basis::Moment jetzt = *basis::ParseRFC3339("2025-03-03T09:00:00Z");
  Dienst dienst{*db, basis::Berlin(), [this] { return jetzt; }};
  // Shares database and clock with `dienst`, not its holiday cache.
  Kern kern{*db, basis::Berlin(), [this] { return jetzt; }};

  void Setze(const char* rfc3339) { jetzt = *basis::ParseRFC3339(rfc3339); }
  db::Leihe V() { return db->Ausleihen(); }

  // "2025-03-10 09:00" in Berlin time as a moment.
  static basis::Moment Um(const std::string& lokal) {
    int j, mo, t, h, mi;
    if (std::sscanf(lokal.c_str(), "%d-%d-%d %d:%d", &j, &mo, &t, &h, &mi) != 5) {
      throw std::invalid_argument("Zeit: " + lokal);
    }
    return basis::ZuMoment(basis::Sekunde(j, mo, t, h, mi, 0), basis::Berlin());
  }
  void SetzeLokal(const std::string& lokal) { jetzt = Um(lokal); }

  void Einstellen(const std::string& schluessel, const std::string& wert) {
    V()->Aendern("INSERT INTO einstellung (schluessel, wert) VALUES (?1, ?2) "
                 "ON CONFLICT (schluessel) DO UPDATE SET wert = excluded.wert",
                 schluessel, wert);
  }

  int64_t Anlegen(const NeuerMA& m) {
    auto v = V();
    const int64_t nr = v->EinInt("SELECT coalesce(max(id), 0) + 1 FROM mitarbeiter").value_or(1);
    std::string benutzer = m.benutzer;
    if (benutzer.empty()) {
      for (char c : m.vorname + "." + m.nachname) benutzer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    v->Aendern(
        "INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt, "
        "austritt, abteilung, urlaub_tage, zeitkonto_start_min, aktiv) VALUES (?1, ?2, ?3, ?4, 'h', ?5, ?6, ?7, ?8, "
        "?9, ?10, ?11)",
        std::to_string(nr), m.vorname, m.nachname, benutzer, m.land, m.eintritt, m.austritt, m.abteilung, m.urlaub,
        m.kontoStart, m.aktiv);
    return v->LetzteID();
  }

  // Targets Monday to Sunday; `maske` bit 0 = Monday … bit 6 = Sunday.
  int64_t Modell(std::array<int64_t, 7> sollMoSo, int64_t maxMon = 0, bool ohneZeitkonto = false,
                 int64_t maske = 0) {
    auto v = V();
    const int64_t nr = v->EinInt("SELECT count(*) + 1 FROM arbeitszeitmodell").value_or(1);
    v->Aendern(
        "INSERT INTO arbeitszeitmodell (name, soll_mo, soll_di, soll_mi, soll_do, soll_fr, soll_sa, soll_so, "
        "monat_max_min, ohne_zeitkonto, arbeitstage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        "Modell " + std::to_string(nr), sollMoSo[0], sollMoSo[1], sollMoSo[2], sollMoSo[3], sollMoSo[4],
        sollMoSo[5], sollMoSo[6], maxMon, ohneZeitkonto, maske);
    return v->LetzteID();
  }
  int64_t Vollzeit() { return Modell({480, 480, 480, 480, 480, 0, 0}); }

  void Zuordnen(int64_t ma, int64_t modell, const std::string& ab) {
    V()->Aendern("INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES (?1, ?2, ?3)", ma, modell, ab);
  }

  // The usual types: UR, HU (half a day), KR, FZ (time off in lieu, credits nothing).
  void Arten() {
    V()->Skript(
        "INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) VALUES "
        "('UR', 'Urlaub', 1.0, 1.0, 1, 1, 0), ('HU', 'Halber Urlaubstag', 0.5, 0.5, 1, 1, 1), "
        "('KR', 'Krankheit', 1.0, 0, 0, 0, 2), ('FZ', 'Freizeitausgleich', 0, 0, 1, 0, 6)");
  }

  void Abwesenheit(int64_t ma, const std::string& von, const std::string& bis, const std::string& kuerzel,
                   const std::string& status = "genehmigt") {
    V()->Aendern(
        "INSERT INTO abwesenheit (ma_id, von, bis, kuerzel, status, erstellt) VALUES (?1, ?2, ?3, ?4, ?5, "
        "'2020-01-01T00:00:00Z')",
        ma, von, bis, kuerzel, status);
  }

  void Stempel(int64_t ma, const std::string& lokal, const std::string& art, const std::string& status = "ok",
               const std::string& storniert = "") {
    V()->Aendern(
        "INSERT INTO stempel (ma_id, zeit, art, quelle, status, erstellt, storniert) VALUES (?1, ?2, ?3, 'web', ?4, "
        "?2, ?5)",
        ma, basis::RFC3339UTC(Um(lokal)), art, status, storniert);
  }
  // A closed day: arrival and departure at the given times, optionally one break.
  void Arbeit(int64_t ma, const std::string& tag, const std::string& kommen, const std::string& gehen,
              const std::string& pauseVon = "", const std::string& pauseBis = "") {
    Stempel(ma, tag + " " + kommen, "kommen");
    if (!pauseVon.empty()) {
      Stempel(ma, tag + " " + pauseVon, "pause_start");
      Stempel(ma, tag + " " + pauseBis, "pause_ende");
    }
    Stempel(ma, tag + " " + gehen, "gehen");
  }
};

// The message of the refusal f throws, "" when it passes. A missing record and internal errors
// pass through, so that a test can expect them by type.
template <typename F>
std::string FehlerVon(F&& f) {
  try {
    f();
  } catch (const basis::Fehler& e) {
    if (e.Art() == basis::Fehlerart::NichtGefunden) throw;
    return e.what();
  }
  return "";
}

// `eines` `anzahl` times, for length limits.
inline std::string Zeichen(const std::string& eines, int anzahl) {
  std::string s;
  for (int i = 0; i < anzahl; ++i) s += eines;
  return s;
}

// Erika (employee, 30 vacation days) and Anna (administrator), both on a full-time Monday to
// Friday model from 2024-01-01 in Bavaria, with the usual absence types.
struct ErikaUndAnnaTest : ::testing::Test {
  TestDienst t;
  int64_t ma = 0, chefID = 0;
  dienst::Mitarbeiter erika, chef;

  ErikaUndAnnaTest() {
    t.Arten();
    ma = t.Anlegen({});
    NeuerMA anna;
    anna.vorname = "Anna";
    anna.nachname = "Admin";
    chefID = t.Anlegen(anna);
    t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", chefID);
    const int64_t modell = t.Vollzeit();
    t.Zuordnen(ma, modell, "2024-01-01");
    t.Zuordnen(chefID, modell, "2024-01-01");
    erika = t.dienst.stammdaten.Mitarbeiter(ma);
    chef = t.dienst.stammdaten.Mitarbeiter(chefID);
  }
};

}  // namespace tavo::dienst
