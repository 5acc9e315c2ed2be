// The private core of the service layer: what the topic parts of `Dienst` share. Only the
// topic parts, the composition root and tests use it; the server holds `Dienst`, which offers
// no way to the database.
//
// `Kern` holds the connection pool, the business time zone and the injected clock; it reads
// settings, keeps the holiday cache, writes audit entries, reads employees and builds the
// evaluation basis of an employee and period (`lade`, `wertTag`). Besides the holiday cache it
// owns no data, and it is safe from any number of threads: the pool serialises writers and `mu`
// guards the cache only.
//
// Naming, here and in every topic part: a member that takes a `db::Verbindung&` runs on that
// connection and never borrows another, so a caller inside a transaction never waits for a
// second lease. Upper camel case names an operation; without a connection given it borrows one
// pooled connection (or opens one writing transaction) for its whole run. Lower camel case names
// a building block: it takes the caller's connection or touches no database at all.
//
// Errors: `basis::Fehler` with its kind (a refusal with its sentence, `basis::NichtGefunden` for
// a missing record); anything else is an internal error. Days are text YYYY-MM-DD or `basis::Tag`
// in the zone `Loc`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "basis/zeit.h"
#include "db/datenbank.h"
#include "dienst/grundlagen.h"
#include "dienst/mitarbeiter.h"
#include "regeln/tag.h"

namespace tavo::dienst {

class Kern {
 public:
  Kern(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt);
  Kern(const Kern&) = delete;
  Kern& operator=(const Kern&) = delete;

  db::Datenbank& DB;
  const basis::Zone Loc;   // Europe/Berlin
  const basis::Uhr Jetzt;  // the only clock the service layer reads

  // Settings (table `einstellung`, keys and defaults as the settings page lists them). A missing
  // row is the only case that gives none or the default: a value that is not text (a damaged
  // row) or a read that fails throws an internal error, so an unreadable setting never turns
  // into its default.
  std::optional<std::string> Einstellung(db::Verbindung& v, std::string_view schluessel) const;
  std::string Einstellung(db::Verbindung& v, std::string_view schluessel, std::string_view standard) const;
  // Inserts or replaces one setting, inside the caller's transaction.
  void Einstellen(db::Verbindung& v, std::string_view schluessel, std::string_view wert) const;
  // The night window (start, end) in minutes after midnight from `nacht_zeit` read as H:M-H:M;
  // 20:00 to 06:00 when it is missing or does not read. The numbers are not range-checked.
  std::pair<int64_t, int64_t> Nachtzeit(db::Verbindung& v) const;

  // The holidays of a state and year, computed once and cached until FeiertageVergessen.
  std::shared_ptr<const FeiertagsKarte> feiertagsMap(db::Verbindung& v, std::string_view land, int jahr) const;
  // Empties the holiday cache; the settings save calls it after committing.
  void FeiertageVergessen() const;

  // Appends one audit entry on the connection given: pass the open transaction's connection
  // so that the entry commits or rolls back with the change. `alt`/`neu` are stored as compact
  // JSON, none as ''. No secret may reach an entry.
  void Protokolliere(db::Verbindung& v, int64_t benutzer, std::string_view aktion, std::string_view objekt,
                     int64_t objektID, const std::optional<nlohmann::json>& alt,
                     const std::optional<nlohmann::json>& neu, std::string_view ip) const;

  // An employee by id, active or not; basis::NichtGefunden when there is none.
  dienst::Mitarbeiter Mitarbeiter(db::Verbindung& v, int64_t id) const;
  // The active employee with this login name, in any letter case; none when there is none.
  std::optional<dienst::Mitarbeiter> mitarbeiterPerBenutzer(db::Verbindung& v, std::string_view benutzer) const;
  // Active employees, then (with `mitInaktiven`) the inactive ones; each group by last name,
  // then first name.
  std::vector<dienst::Mitarbeiter> mitarbeiterListe(db::Verbindung& v, bool mitInaktiven) const;

  // The evaluation basis of an employee for the days von…bis. Without stamps it reads no
  // stamp rows, for callers that only need models, absences and employment.
  // `betrieb`, when given, is a `betriebsGrundlagen` of the same connection whose company days
  // are taken over instead of being read again (for loops over all employees).
  Grundlagen lade(db::Verbindung& v, int64_t ma, basis::Tag von, basis::Tag bis, bool mitStempeln = true,
                  const Grundlagen* betrieb = nullptr) const;
  // The two halves of `lade`: what holds for every period (employee, start, night window,
  // models), and the absences and stamps of one period added to it.
  Grundlagen ladeStamm(db::Verbindung& v, int64_t ma, const Grundlagen* betrieb = nullptr) const;
  void ladeZeitraum(db::Verbindung& v, Grundlagen& g, basis::Tag von, basis::Tag bis, bool mitStempeln) const;

  // One evaluated day with target, credits and the 13-week average applied. Throws only for
  // database errors while filling the holiday cache.
  regeln::TagErgebnis wertTag(db::Verbindung& v, Grundlagen& g, basis::Tag tag, basis::Moment jetzt,
                              std::optional<basis::Moment> vorherEnde) const;
  // (average net minutes per worked day, number of such days) over the 91 days before `bezug`.
  std::pair<int64_t, int64_t> durchschnitt(Grundlagen& g, basis::Tag bezug, basis::Moment jetzt) const;
  // The holiday name of a day for the basis's employee, empty if none.
  std::string feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag) const;
  std::string feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag, const std::string& datum) const;

  // The company days off and December settings into `g` (part of `ladeStamm`; an unknown
  // stored December rule is an internal error), and a basis holding nothing else, for what the
  // whole company shares.
  void ladeBetriebsruhe(db::Verbindung& v, Grundlagen& g) const;
  Grundlagen betriebsGrundlagen(db::Verbindung& v) const;
  // An employee's time-account bookings von…bis (days as text) in day order, cancellations
  // included, and the sum of all bookings up to `bis`.
  std::vector<Zeitkontobuchung> buchungen(db::Verbindung& v, int64_t ma, std::string_view von,
                                          std::string_view bis) const;
  int64_t buchungsSumme(db::Verbindung& v, int64_t ma, std::string_view bis) const;

  // One absence type; an unknown code throws Fehler "Unbekannte Abwesenheitsart".
  AbwArt abwArt(db::Verbindung& v, std::string_view kuerzel) const;
  // Working days of the employee von…bis (no holidays, within employment) and the vacation
  // days they use for the type. Fehler "Ungültiges Datum" for a day that does not read.
  Arbeitstage arbeitstage(db::Verbindung& v, const Grundlagen& g, std::string_view von, std::string_view bis,
                          std::string_view kuerzel) const;

 private:
  // Guards the holiday cache only.
  mutable std::mutex mu;
  // "BY2025" → that state's holidays of 2025. Maps are shared, so a reset never pulls one
  // away from an operation still reading it.
  mutable std::map<std::string, std::shared_ptr<const FeiertagsKarte>> feiertage;
};

}  // namespace tavo::dienst
