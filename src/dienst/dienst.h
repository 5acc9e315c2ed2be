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
#include "dienst/abwesenheit.h"
#include "dienst/abwesenheitsarten.h"
#include "dienst/antraege.h"
#include "dienst/anwesenheit.h"
#include "dienst/datenschutz.h"
#include "dienst/einrichtung.h"
#include "dienst/einstellungen.h"
#include "dienst/grundlagen.h"
#include "dienst/kalender.h"
#include "dienst/konto.h"
#include "dienst/korrektur.h"
#include "dienst/mitarbeiter.h"
#include "dienst/pruefen.h"
#include "dienst/stempeln.h"
#include "dienst/modelle.h"
#include "dienst/stammdaten.h"
#include "dienst/terminal.h"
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

  // The value of a setting; none when the key has no row. A value that is not text (a damaged
  // row) or a read that fails throws an internal error: an unreadable setting never turns into
  // its default.
  std::optional<std::string> Einstellung(db::Verbindung& v, std::string_view schluessel) const;
  // The value, or `standard` when the key has no row; failures as above.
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
  // The two halves of `lade`: what holds for every period (employee, start, night window,
  // models), and the absences and stamps of one period added to it.
  Grundlagen ladeStamm(db::Verbindung& v, int64_t ma) const;
  void ladeZeitraum(db::Verbindung& v, Grundlagen& g, basis::Tag von, basis::Tag bis, bool mitStempeln) const;

  // One evaluated day with target, credits and the 13-week average applied. Never throws
  // except for database errors while filling the holiday cache.
  regeln::TagErgebnis wertTag(db::Verbindung& v, Grundlagen& g, basis::Tag tag, basis::Moment jetzt,
                              std::optional<basis::Moment> vorherEnde) const;
  // (average net minutes per worked day, number of such days) over the 91 days before `bezug`.
  std::pair<int64_t, int64_t> durchschnitt(Grundlagen& g, basis::Tag bezug, basis::Moment jetzt) const;
  // The holiday name of a day for the basis's employee, empty if none.
  std::string feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag) const;
  std::string feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag, const std::string& datum) const;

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
  // The values entered for a year; none entered gives automatic carry-over, 0.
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
  // The last closed day; none while nothing is closed. A stored value that is no day throws an
  // internal error rather than opening the closed period.
  std::optional<basis::Tag> gesperrtBis(db::Verbindung& v) const;
  // Whether the day (YYYY-MM-DD) lies within the closed period.
  bool abgeschlossen(db::Verbindung& v, std::string_view tag) const;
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
  // Master data: passwords, first-run set-up, work-time models, employees, settings, data
  // protection, terminals and PINs. Changing operations take the acting administrator and the
  // client's IP last, check in a fixed order (the first failure wins, nothing is written) and
  // write their rows with the audit entry in one transaction. No secret reaches an audit entry.
  //
  // An administrator gives an employee a new start password; all of their sessions end.
  void PasswortSetzen(int64_t ma, std::string_view passwort, const dienst::Mitarbeiter& akteur,
                      std::string_view ip) const;
  // Own change; every session except `tokenHash` ends.
  void PasswortAendern(const dienst::Mitarbeiter& akteur, std::string_view alt, std::string_view neu,
                       std::string_view tokenHash, std::string_view ip) const;

  // True while no employee exists at all.
  bool EinrichtungNoetig() const;
  // Returns the id of the first administrator.
  int64_t Einrichten(std::string_view ip, const EinrichtungEingabe& e) const;

  // All models by name, each with its number of assignments.
  std::vector<Modell> Modelle() const;
  // Returns the model's id; the times of a model in use cannot change, its name can.
  int64_t ModellSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, Modell m) const;
  // Assigns a model from a day on; a second assignment on the same day replaces the model.
  void ModellZuordnen(int64_t ma, int64_t modell, std::string_view ab, const dienst::Mitarbeiter& akteur,
                      std::string_view ip) const;
  // Removes a later assignment; the first one can only be replaced.
  void ModellZuordnungLoeschen(int64_t ma, std::string_view ab, const dienst::Mitarbeiter& akteur,
                               std::string_view ip) const;

  // Active first, then by last and first name; inactive ones only when `alle`.
  std::vector<dienst::Mitarbeiter> MitarbeiterAlle(bool alle) const;
  dienst::MitarbeiterDetail MitarbeiterDetail(int64_t id) const;
  dienst::MitarbeiterDetail MitarbeiterDetail(db::Verbindung& v, int64_t id) const;
  // Trims and lower-cases the form in place, then checks it; throws the first failing Fehler.
  void pruefeMitarbeiter(db::Verbindung& v, MitarbeiterEingabe& e) const;
  // Inserts a checked new employee (always active, must change the start password) with the
  // first model from the entry date, inside the caller's transaction; sets `e.ID`.
  void anlegen(db::Verbindung& v, MitarbeiterEingabe& e) const;
  // Creates or changes an employee; returns the id. At least one active administrator remains
  // and nobody deactivates themselves, also under simultaneous saves.
  int64_t MitarbeiterSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, MitarbeiterEingabe e) const;
  // Active administrators other than `ohne`.
  int64_t anzahlAdmins(db::Verbindung& v, int64_t ohne) const;

  dienst::Einstellungen EinstellungenLesen() const;
  dienst::Einstellungen EinstellungenLesen(db::Verbindung& v) const;
  // Saves everything except `ErfassungAb`, then empties the holiday cache.
  void EinstellungenSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, dienst::Einstellungen e) const;

  // Retention in years from `aufbewahrung_jahre`; 6 when missing or not above 0.
  int64_t AufbewahrungJahre() const;
  int64_t AufbewahrungJahre(db::Verbindung& v) const;
  // 1 January of (leaving year + retention + 1), or empty without a leaving date.
  std::string AnonymisierbarAb(const dienst::Mitarbeiter& m) const;
  std::string AnonymisierbarAb(db::Verbindung& v, const dienst::Mitarbeiter& m) const;
  // Active employees whose retention has run out and who are not anonymised yet.
  std::vector<dienst::Mitarbeiter> FaelligeAnonymisierungen() const;
  // Replaces the identity by "anonym-<id>", clears secrets, private data, sessions and free
  // texts; times, models and evaluations stay.
  void Anonymisieren(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // The nine sections of a data-access report.
  std::vector<AuskunftTeil> Auskunft(int64_t ma) const;
  // One section: the query's column names as headings, every value as text (NULL as empty).
  // The query has one parameter, the employee id.
  static AuskunftTeil tabelle(db::Verbindung& v, std::string_view titel, std::string_view sql, int64_t ma);

  // The PIN key, created once; concurrent first uses agree on the key stored first.
  std::vector<std::uint8_t> pinSchluessel() const;
  std::vector<std::uint8_t> pinSchluessel(db::Verbindung& v) const;
  // HMAC-SHA-256 of the PIN under the PIN key, lower-case hex.
  std::string pinHash(std::string_view pin) const;
  std::string pinHash(db::Verbindung& v, std::string_view pin) const;
  // Draws a new, unique, non-trivial PIN and returns it in clear, the only time it is shown.
  std::string PinVergeben(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  void PinLoeschen(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  bool PinGesetzt(int64_t ma) const;
  bool PinGesetzt(db::Verbindung& v, int64_t ma) const;
  // The active, not yet departed employee with this PIN; anything else is not found.
  dienst::Mitarbeiter MitarbeiterPerPin(std::string_view pin) const;
  // Returns the new terminal's id; the caller keeps the token and passes only its hash.
  int64_t TerminalAnlegen(std::string_view name, std::string_view tokenHash, const dienst::Mitarbeiter& akteur,
                          std::string_view ip) const;
  dienst::Terminal TerminalPerToken(std::string_view tokenHash) const;
  // Records now as the last use. A failure is logged and otherwise ignored: the value is only
  // shown, and the stamp it follows has been booked.
  void TerminalBenutzt(int64_t id) const noexcept;
  // All terminals by name.
  std::vector<dienst::Terminal> Terminals() const;
  void TerminalEntfernen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // Absences, requests and the staff calendar.
  //
  // The entries matching a condition on `abwesenheit a`, `abwesenheitsart t` and
  // `mitarbeiter m` (parameters ?1, ?2, … from `args`), latest first day first, with working
  // and vacation days filled.
  std::vector<AbwEintrag> abwListe(db::Verbindung& v, std::string_view bedingung,
                                   const std::vector<AbwParameter>& args) const;
  // The employee's entries touching the year, cancelled ones left out.
  std::vector<AbwEintrag> Abwesenheiten(int64_t ma, int jahr) const;
  // Throws Fehler unless von…bis are valid days spanning at most 367 calendar days.
  void pruefeZeitraum(std::string_view von, std::string_view bis) const;
  // What an entry would count; `rest_danach` is taken from the account of von's year.
  dienst::Vorschau AbwVorschau(int64_t ma, std::string_view von, std::string_view bis,
                               std::string_view kuerzel) const;
  dienst::Vorschau AbwVorschau(db::Verbindung& v, int64_t ma, std::string_view von, std::string_view bis,
                               std::string_view kuerzel) const;
  // Stores a new entry ("beantragt" or "genehmigt" by role and type); returns its id. The
  // checks and the insert form one transaction, so overlapping entries cannot both be stored.
  int64_t AbwEintragen(int64_t ma, std::string_view von, std::string_view bis, std::string_view kuerzel,
                       const dienst::Mitarbeiter& akteur, std::string_view bemerkung, std::string_view ip) const;
  // An employee withdraws an own open request or future absence; an administrator cancels
  // any open or approved entry.
  void AbwZurueckziehen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // Open stamp and absence requests, oldest request first.
  std::vector<Antrag> OffeneAntraege() const;
  // The number of open requests.
  int64_t AnzahlOffen() const;
  // Approves or rejects a request of type "stempel" or "abwesenheit". Only the first of two
  // concurrent decisions on the same item is written.
  void Entscheide(std::string_view typ, int64_t id, bool genehmigen, std::string_view antwort,
                  const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // The month as `betrachter` may see it; `monat` must be 1 to 12.
  dienst::Kalender Kalender(int jahr, int monat, const dienst::Mitarbeiter& betrachter) const;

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
