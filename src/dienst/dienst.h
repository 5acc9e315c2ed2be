// The service object: every business operation of the system is a method of `Dienst`, and the
// web server holds exactly one.
//
// `Dienst` owns no data of its own beyond small caches; all state lives in the database. It is
// safe to call from many threads at once: the database pool serialises writers, and the only
// lock guards the holiday cache. Operations throw `basis::Fehler` for a user-facing failure,
// `basis::NichtGefunden` for a missing record and anything else as an internal error.
//
// Operations named in upper camel case borrow one pooled connection for their whole run.
// Their lower camel case building blocks, and the overloads taking a `db::Verbindung&`, run on
// the connection given, so that a caller inside a transaction never waits for a second one.
// Days are text YYYY-MM-DD or `basis::Tag` in the business zone `Loc`.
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
#include "dienst/abwesenheitsarten.h"
#include "dienst/anwesenheit.h"
#include "dienst/grundlagen.h"
#include "dienst/konto.h"
#include "dienst/korrektur.h"
#include "dienst/mitarbeiter.h"
#include "dienst/pruefen.h"
#include "dienst/stempeln.h"
#include "dienst/urlaub.h"
#include "regeln/tag.h"

namespace tavo::dienst {

// One listed entry of the audit log.
struct ProtokollEintrag {
  int64_t ID = 0;
  std::string Zeit;      // local DD.MM.YYYY HH:MM, or the stored text if it does not parse
  std::string Benutzer;  // "Vorname Nachname" of the actor; empty when there is none
  std::string Aktion;
  std::string Objekt;
  int64_t ObjektID = 0;
  std::string Alt;
  std::string Neu;
};
void to_json(nlohmann::ordered_json& j, const ProtokollEintrag& e);

class Dienst {
 public:
  Dienst(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt);
  Dienst(const Dienst&) = delete;
  Dienst& operator=(const Dienst&) = delete;

  db::Datenbank& DB;
  const basis::Zone Loc;
  const basis::Uhr Jetzt;

  // The value of a setting, or `standard` when it is missing or cannot be read.
  std::string Einstellung(std::string_view schluessel, std::string_view standard) const;
  std::string Einstellung(db::Verbindung& v, std::string_view schluessel, std::string_view standard) const;

  // The night window (start, end) in minutes after midnight from `nacht_zeit` read as H:M-H:M;
  // 20:00 to 06:00 when it does not read. The numbers are not range-checked.
  std::pair<int64_t, int64_t> Nachtzeit() const;
  std::pair<int64_t, int64_t> Nachtzeit(db::Verbindung& v) const;

  // The holidays of a state and year, computed once and cached until FeiertageVergessen.
  std::shared_ptr<const FeiertagsKarte> feiertagsMap(std::string_view land, int jahr) const;
  std::shared_ptr<const FeiertagsKarte> feiertagsMap(db::Verbindung& v, std::string_view land, int jahr) const;
  // Empties the holiday cache; the settings save calls it after committing.
  void FeiertageVergessen() const;

  // Employees. A missing row throws basis::NichtGefunden.
  // By id, active or not.
  dienst::Mitarbeiter Mitarbeiter(int64_t id) const;
  dienst::Mitarbeiter Mitarbeiter(db::Verbindung& v, int64_t id) const;
  // An active employee by login name, in any letter case.
  dienst::Mitarbeiter MitarbeiterPerBenutzer(std::string_view benutzer) const;
  // Active employees by last name, then first name.
  std::vector<dienst::Mitarbeiter> AlleMitarbeiter() const;
  std::vector<dienst::Mitarbeiter> AlleMitarbeiter(db::Verbindung& v) const;

  // The evaluation basis of an employee for the days von…bis. Without stamps it reads no
  // stamp rows, for callers that only need models, absences and employment.
  Grundlagen lade(db::Verbindung& v, int64_t ma, basis::Tag von, basis::Tag bis, bool mitStempeln = true) const;

  // One evaluated day with target, credits and the 13-week average applied. Never throws
  // except for database errors while filling the holiday cache.
  regeln::TagErgebnis wertTag(db::Verbindung& v, Grundlagen& g, basis::Tag tag, basis::Moment jetzt,
                              std::optional<basis::Moment> vorherEnde) const;
  // (average net minutes per worked day, number of such days) over the 91 days before `bezug`.
  std::pair<int64_t, int64_t> durchschnitt(Grundlagen& g, basis::Tag bezug, basis::Moment jetzt) const;
  // The holiday name of a day for the basis's employee, empty if none.
  std::string feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag) const;

  // Every day von…bis evaluated, with the basis. A day that does not read throws
  // Fehler "Ungültiges Datum".
  ZeitraumErgebnis Zeitraum(int64_t ma, std::string_view von, std::string_view bis) const;
  ZeitraumErgebnis Zeitraum(db::Verbindung& v, int64_t ma, basis::Tag von, basis::Tag bis, basis::Moment jetzt) const;
  // The running day: yesterday while a shift begun yesterday is still open, else today.
  regeln::TagErgebnis Heute(int64_t ma) const;
  regeln::TagErgebnis Heute(db::Verbindung& v, int64_t ma, basis::Moment jetzt) const;
  // The time-account balance at the end of `bis`, a running day included as it stands.
  int64_t Zeitkonto(int64_t ma, std::string_view bis) const;
  int64_t Zeitkonto(db::Verbindung& v, int64_t ma, basis::Tag bis, basis::Moment jetzt) const;
  // The month sheet; `monat` must be 1 to 12.
  dienst::Monat Monat(int64_t ma, int jahr, int monat) const;

  // The vacation account of a year; the carry-over chain reaches back at most 50 years.
  dienst::Urlaub Urlaub(int64_t ma, int jahr) const;
  dienst::Urlaub urlaub(db::Verbindung& v, int64_t ma, int jahr, int tiefe) const;
  // The values entered for a year; none entered (or unreadable) gives automatic carry-over, 0.
  dienst::UrlaubJahr urlaubJahr(int64_t ma, int jahr) const;
  dienst::UrlaubJahr urlaubJahr(db::Verbindung& v, int64_t ma, int jahr) const;
  // Stores the entered values (no carry-over: computed again) with its audit entry.
  void UrlaubJahrSpeichern(int64_t ma, int jahr, std::optional<double> uebertrag, double vorabGenommen,
                           const dienst::Mitarbeiter& akteur, std::string_view ip) const;

  // Absence types by `sortierung`, then name.
  std::vector<AbwArt> AbwArten() const;
  // One type; an unknown code throws Fehler "Unbekannte Abwesenheitsart".
  AbwArt abwArt(std::string_view kuerzel) const;
  AbwArt abwArt(db::Verbindung& v, std::string_view kuerzel) const;
  // Working days of the employee von…bis (no holidays, within employment) and the vacation
  // days they use for the type.
  Arbeitstage arbeitstage(const Grundlagen& g, std::string_view von, std::string_view bis,
                          std::string_view kuerzel) const;
  Arbeitstage arbeitstage(db::Verbindung& v, const Grundlagen& g, std::string_view von, std::string_view bis,
                          std::string_view kuerzel) const;

  // The presence board: every active employee's running day, present first, then on a break,
  // then out; by name within each.
  std::vector<Anwesenheit> Anwesenheiten() const;

  // Period lock and sequence check, shared by everything that adds, changes, cancels or
  // approves stamps. They only read; callers inside a writing transaction pass its connection.
  //
  // Throws Fehler when the day lies within the closed period (`gesperrt_bis`, inclusive).
  void pruefeSperre(std::string_view tag) const;
  void pruefeSperre(db::Verbindung& v, std::string_view tag) const;
  // The setting `gesperrt_bis`: empty, or the last closed day.
  std::string GesperrtBis() const;
  // Local midnight of the day and of the next one, as UTC RFC 3339 text.
  std::pair<std::string, std::string> tagesgrenzen(std::string_view tag) const;
  // The employee's counted stamps from two days before the day to 16 hours after its end,
  // without the stamp `ohne` (0 = none), pending ones too when `mitBeantragt`, plus the extra
  // stamps, assigned to working days.
  std::map<std::string, std::vector<regeln::Stempel>> schichten(db::Verbindung& v, int64_t ma, std::string_view tag,
                                                                int64_t ohne, bool mitBeantragt,
                                                                const std::vector<regeln::Stempel>& zusaetzlich) const;
  // The working day a stamp of that kind at that moment would fall into.
  std::string tagDes(db::Verbindung& v, int64_t ma, int64_t ohne, basis::Moment zeit, std::string_view art) const;
  // Throws Fehler "<notice>. Bitte die Reihenfolge der Stempel prüfen." when the day, or a day
  // that receives one of the new stamps, no longer forms a valid sequence.
  void pruefeAblauf(db::Verbindung& v, int64_t ma, std::string_view tag, int64_t ohne, bool mitBeantragt,
                    std::vector<regeln::Stempel> neu) const;

  // Clocking, offline upload, corrections, day detail and the compliance review.
  //
  // Records one stamp of the present second if its kind fits the running day (otherwise
  // Fehler "Diese Buchung passt nicht zum aktuellen Status") and returns the running day after
  // it. A device id already stored books nothing and returns the running day as it is; the
  // state check and the insert run in one writing transaction, so two simultaneous requests of
  // one employee cannot both pass the check.
  regeln::TagErgebnis Stempeln(int64_t ma, std::string_view art, std::string_view quelle, std::string_view geraetID,
                               int64_t autor, std::string_view ip) const;
  // Whether any stamp row carries the device id; false for an empty id.
  bool schonDa(std::string_view geraetID) const;
  bool schonDa(db::Verbindung& v, std::string_view geraetID) const;
  // Books an offline batch in the order of the moments its times denote and returns the
  // refused stamps ([] when none). A hard error throws NachreichenAbgebrochen.
  std::vector<Abgelehnt> Nachreichen(int64_t ma, const std::vector<GeraeteStempel>& liste, std::string_view ip) const;
  // Books one uploaded stamp in its own transaction; returns the refusal text, or "" when it
  // was booked or had been booked before.
  std::string nachreichen(int64_t ma, std::string_view geraetID, std::string_view art, std::string_view geraetZeit,
                          std::string_view ip) const;

  // The reason trimmed; Fehler when it has fewer than 3 or more than 300 characters.
  std::string pruefeGrund(std::string_view grund) const;
  // The moment of a time HH:MM entered for a working day; a time before the day's arrival is
  // taken on the next calendar day while that stays within the shift (the end of a night
  // shift). Fehler for an unreadable or future moment.
  basis::Moment zeitpunkt(db::Verbindung& v, int64_t ma, std::string_view tag, std::string_view uhrzeit,
                          std::string_view art, int64_t ohne) const;
  // One working day with all its stamps, also pending, cancelled and rejected ones.
  dienst::TagDetail TagDetail(int64_t ma, std::string_view tag) const;
  // Adds a late stamp; pending when an employee enters it and approval is switched on.
  // Returns the new stamp id.
  int64_t Nachtrag(int64_t ma, std::string_view tag, std::string_view uhrzeit, std::string_view art,
                   const dienst::Mitarbeiter& autor, std::string_view grund, std::string_view ip) const;
  // Throws basis::NichtGefunden for an unknown id.
  StempelDaten stempelLaden(db::Verbindung& v, int64_t id) const;
  // Cancels the stamp and inserts a replacement at the new time that points to it and keeps
  // its status.
  void StempelAendern(int64_t id, std::string_view uhrzeit, std::string_view grund, const dienst::Mitarbeiter& autor,
                      std::string_view ip) const;
  // Administrators cancel any valid stamp; others only withdraw their own pending supplements.
  void StempelStornieren(int64_t id, std::string_view grund, const dienst::Mitarbeiter& akteur,
                         std::string_view ip) const;

  // First and last day (YYYY-MM-DD) of the review: the last 62 days up to today, cut at the
  // closed period. The first may lie after the last.
  std::pair<std::string, std::string> pruefZeitraum() const;
  std::pair<std::string, std::string> pruefZeitraum(db::Verbindung& v, basis::Moment jetzt) const;
  // The notices of the review period to look at: errors only in the own view; errors,
  // warnings and automatic break supplements for administrators. Errors of days with an open
  // supplement are left out, since the supplement may mend them.
  std::vector<PruefPunkt> pruefen(db::Verbindung& v, const dienst::Mitarbeiter& m, bool eigene,
                                  basis::Moment jetzt) const;
  // Working days with a pending, uncancelled supplement of the employee.
  std::set<std::string> tageMitNachtrag(db::Verbindung& v, int64_t ma) const;
  // The own view of one employee; basis::NichtGefunden for an unknown id.
  std::vector<PruefPunkt> EigeneHinweise(int64_t ma) const;
  // The administrator view over all active employees: errors, then warnings, then the rest;
  // within a level by name, then day.
  std::vector<PruefPunkt> ZuPruefen() const;
  // Time account up to yesterday and vacation left this year of every active employee.
  std::map<int64_t, Kennzahl> Kennzahlen() const;

  // Appends one audit entry. Pass the open transaction's connection so that the entry commits
  // or rolls back with the change; `alt`/`neu` are stored as compact JSON, none as ''.
  void Protokolliere(db::Verbindung& v, int64_t benutzer, std::string_view aktion, std::string_view objekt,
                     int64_t objektID, const std::optional<nlohmann::json>& alt,
                     const std::optional<nlohmann::json>& neu, std::string_view ip) const;
  // For events that change nothing else (login, exports): written directly on the database.
  void Protokolliere(int64_t benutzer, std::string_view aktion, std::string_view objekt, int64_t objektID,
                     const std::optional<nlohmann::json>& alt, const std::optional<nlohmann::json>& neu,
                     std::string_view ip) const;

  // Entries with id < vor (vor ≤ 0: from the newest), newest first, at most `anzahl`.
  std::vector<ProtokollEintrag> Protokoll(int64_t vor, int anzahl) const;

 private:
  // Guards the holiday cache only.
  mutable std::mutex mu;
  // "BY2025" → that state's holidays of 2025. Maps are shared, so a reset never pulls one
  // away from an operation still reading it.
  mutable std::map<std::string, std::shared_ptr<const FeiertagsKarte>> feiertage;
};

}  // namespace tavo::dienst
