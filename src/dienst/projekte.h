// Project time booking: the company's projects (never deleted, closed instead), an employee's
// split of a day's net working time over projects, and the booked hours of a period.
//
// The whole topic is switched by the setting `projekte` ("ja"); the day operations refuse with
// the switched-off sentence otherwise. Saves check in a fixed order (the first failing check
// answers) and then read, check and write inside one BEGIN IMMEDIATE transaction with their
// audit entry, so two saves of one day or two projects with one number cannot interleave.
// Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"
#include "dienst/konto.h"
#include "dienst/stempel.h"

namespace tavo::dienst {

struct Projekt {
  int64_t ID = 0;
  std::string Nummer;  // may be empty; unique when not
  std::string Name;
  std::string Kunde;
  bool Aktiv = true;
};

struct ProjektZeit {
  int64_t ProjektID = 0;
  int64_t Minuten = 0;
};

struct TagProjekte {
  std::string Datum;
  int64_t NettoMin = 0;             // net worked minutes of the day
  std::vector<ProjektZeit> Zeiten;  // in the order saved
  std::vector<int64_t> Zuletzt;     // up to five active projects, most recently booked first
  bool Gesperrt = false;            // the day lies in the closed period
};

// Booked minutes of one project and employee over a period.
struct ProjektSumme {
  int64_t ProjektID = 0;
  std::string Nummer;
  std::string Name;
  std::string Kunde;
  int64_t MaID = 0;
  std::string Mitarbeiter;  // "Vorname Nachname"
  int64_t Minuten = 0;
};

// One booking row of the project report (no JSON form).
struct ProjektBuchung {
  std::string Datum;  // YYYY-MM-DD
  std::string Mitarbeiter;
  std::string Nummer;
  std::string Name;
  int64_t Minuten = 0;
};

void to_json(nlohmann::ordered_json& j, const Projekt& p);
void to_json(nlohmann::ordered_json& j, const ProjektZeit& z);
void to_json(nlohmann::ordered_json& j, const TagProjekte& t);
void to_json(nlohmann::ordered_json& j, const ProjektSumme& s);

class Projektdienst {
 public:
  Projektdienst(const Kern& k, const Kontodienst& konto, const Stempeldienst& stempel)
      : k(k), konto(konto), stempel(stempel) {}

  bool ProjekteAn() const;
  // Fehler "Die Projekterfassung ist ausgeschaltet …" unless the setting is "ja".
  void pruefeProjekteAn(db::Verbindung& v) const;

  // Active before closed, numbered before unnumbered, then by number and name.
  std::vector<Projekt> Projekte(bool nurAktive) const;
  // basis::NichtGefunden when there is none.
  Projekt projekt(db::Verbindung& v, int64_t id) const;
  // id 0 creates (always active); returns the project's id.
  int64_t ProjektSpeichern(Projekt p, const dienst::Mitarbeiter& akteur, std::string_view ip) const;

  TagProjekte TagProjekteLesen(int64_t ma, std::string_view tag) const;
  // Replaces the day's bookings; an empty list (or only zero entries) clears the day.
  void TagProjekteSpeichern(int64_t ma, std::string_view tag, const std::vector<ProjektZeit>& zeiten,
                            const dienst::Mitarbeiter& akteur, std::string_view ip) const;

  // Sums per project and employee; Fehler "Ungültiger Zeitraum" unless von ≤ bis, both days.
  std::vector<ProjektSumme> ProjektAuswertung(std::string_view von, std::string_view bis) const;
  // Every booking von…bis; no checks of its own (the report calls the evaluation first).
  std::vector<ProjektBuchung> ProjektBuchungen(std::string_view von, std::string_view bis) const;

  // Building blocks on the caller's connection.
  int64_t nettoAm(db::Verbindung& v, int64_t ma, basis::Tag tag) const;
  std::vector<ProjektZeit> projektZeiten(db::Verbindung& v, int64_t ma, std::string_view tag) const;

 private:
  const Kern& k;
  const Kontodienst& konto;
  const Stempeldienst& stempel;
};

}  // namespace tavo::dienst
