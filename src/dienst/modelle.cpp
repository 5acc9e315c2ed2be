// Work-time models: listing, saving with the in-use rule, and assigning them to employees.
#include "dienst/stammdaten.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/textfelder.h"

namespace tavo::dienst {

namespace {

constexpr const char* kImEinsatz =
    "Das Modell ist bereits zugeordnet. Bitte ein neues Modell anlegen und ab einem Stichtag zuordnen, damit die "
    "Vergangenheit stimmt.";

}  // namespace

// Monday, Wednesday and Saturday are the indexes 0, 2 and 5, giving 1 + 4 + 32 = 37.
int64_t TageMaske(const std::array<bool, 7>& tage) {
  int64_t maske = 0;
  for (int i = 0; i < 7; ++i) {
    if (tage[i]) maske |= int64_t{1} << i;
  }
  return maske;
}

// The reverse of TageMaske: 37 sets the indexes 0, 2 and 5 again. Bits above 6 are ignored.
std::array<bool, 7> TageAusMaskeMoSo(int64_t maske) {
  std::array<bool, 7> tage{};
  for (int i = 0; i < 7; ++i) tage[i] = (maske >> i) & 1;
  return tage;
}

void to_json(nlohmann::ordered_json& j, const Modell& m) {
  j = nlohmann::ordered_json{{"id", m.ID},
                             {"name", m.Name},
                             {"beschreibung", m.Beschreibung},
                             {"soll", m.Soll},
                             {"monat_max_min", m.MonatMaxMin},
                             {"ohne_zeitkonto", m.OhneZeitkonto},
                             {"arbeitstage", m.Arbeitstage},
                             {"verwendet", m.Verwendet}};
}

// The select list and the indexes below belong together: the seven targets sit in columns 3 to 9,
// Monday first. The subquery counts assignment rows, not people, so an employee given the same
// model from two dates counts twice.
std::vector<Modell> Stammdatendienst::Modelle() const {
  auto v = k.DB.Ausleihen();
  auto q = v->Frage(
      "SELECT m.id, m.name, m.beschreibung, m.soll_mo, m.soll_di, m.soll_mi, m.soll_do, m.soll_fr, m.soll_sa, "
      "m.soll_so, m.monat_max_min, m.ohne_zeitkonto, m.arbeitstage, "
      "(SELECT count(*) FROM ma_modell z WHERE z.modell_id = m.id) FROM arbeitszeitmodell m ORDER BY m.name");
  std::vector<Modell> liste;
  while (q.Schritt()) {
    Modell m;
    m.ID = q.Int(0);
    m.Name = q.Text(1);
    m.Beschreibung = q.Text(2);
    for (int i = 0; i < 7; ++i) m.Soll[i] = q.Int(3 + i);
    m.MonatMaxMin = q.Int(10);
    m.OhneZeitkonto = q.Int(11) != 0;
    m.Arbeitstage = TageAusMaskeMoSo(q.Int(12));
    m.Verwendet = q.Int(13);
    liste.push_back(std::move(m));
  }
  return liste;
}

// Creates a model when the ID is 0 and updates it otherwise, returning the ID in both cases. Name,
// description and limits are checked before the database is used.
int64_t Stammdatendienst::ModellSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, Modell m) const {
  m.Name = std::string(basis::Getrimmt(m.Name));
  if (m.Name.empty()) throw basis::Fehler("Bitte einen Namen angeben");
  pruefeZeile(m.Name, "Der Name des Modells");
  pruefeZeile(m.Beschreibung, "Die Beschreibung");
  // Both ends are allowed, 0 for a day off and 720 minutes for the 12 hours of the message.
  if (std::any_of(m.Soll.begin(), m.Soll.end(), [](int64_t s) { return s < 0 || s > 720; })) {
    throw basis::Fehler("Tagessoll zwischen 0 und 12 Stunden");
  }
  if (m.MonatMaxMin < 0 || m.MonatMaxMin > 18000) throw basis::Fehler("Monatsgrenze ist unplausibel");
  // One positive target is enough to drop the working-day flags. This has to happen before the
  // mask is built, because the mask is what gets compared with the stored row and saved.
  if (std::any_of(m.Soll.begin(), m.Soll.end(), [](int64_t s) { return s > 0; })) m.Arbeitstage = {};
  const int64_t maske = TageMaske(m.Arbeitstage);

  // The checks and the write share this transaction, and the checks all come before the write. The
  // name check leaves out the model's own ID, so saving a model under its unchanged name is no
  // conflict.
  db::Transaktion tx(k.DB);
  // The name column compares exactly, so names differing only in capitals may coexist.
  if (tx->EinInt("SELECT 1 FROM arbeitszeitmodell WHERE name = ?1 AND id != ?2", m.Name, m.ID)) {
    throw basis::Fehler("Ein Modell mit diesem Namen gibt es schon");
  }
  if (m.ID != 0) {
    auto q = tx->Frage(
        "SELECT soll_mo, soll_di, soll_mi, soll_do, soll_fr, soll_sa, soll_so, monat_max_min, ohne_zeitkonto, "
        "arbeitstage, (SELECT count(*) FROM ma_modell WHERE modell_id = ?1) FROM arbeitszeitmodell WHERE id = ?1",
        m.ID);
    // An ID without a row stops here, so the UPDATE below does not silently change nothing.
    if (!q.Schritt()) throw basis::NichtGefunden();
    // Compares the fields that affect evaluation and leaves out name and description. An assigned
    // model can therefore be renamed, but changing a target from 480 to 470 is refused; an
    // unassigned one may change freely.
    bool gleich = q.Int(7) == m.MonatMaxMin && (q.Int(8) != 0) == m.OhneZeitkonto && q.Int(9) == maske;
    for (int i = 0; i < 7; ++i) gleich = gleich && q.Int(i) == m.Soll[i];
    if (q.Int(10) > 0 && !gleich) throw basis::Fehler(kImEinsatz);
  }
  const auto& s = m.Soll;
  if (m.ID != 0) {
    tx->Aendern(
        "UPDATE arbeitszeitmodell SET name = ?1, beschreibung = ?2, soll_mo = ?3, soll_di = ?4, soll_mi = ?5, "
        "soll_do = ?6, soll_fr = ?7, soll_sa = ?8, soll_so = ?9, monat_max_min = ?10, ohne_zeitkonto = ?11, "
        "arbeitstage = ?12 WHERE id = ?13",
        m.Name, m.Beschreibung, s[0], s[1], s[2], s[3], s[4], s[5], s[6], m.MonatMaxMin, m.OhneZeitkonto, maske,
        m.ID);
  } else {
    tx->Aendern(
        "INSERT INTO arbeitszeitmodell (name, beschreibung, soll_mo, soll_di, soll_mi, soll_do, soll_fr, soll_sa, "
        "soll_so, monat_max_min, ohne_zeitkonto, arbeitstage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12)",
        m.Name, m.Beschreibung, s[0], s[1], s[2], s[3], s[4], s[5], s[6], m.MonatMaxMin, m.OhneZeitkonto, maske);
    // Set before the audit entry is written, so that the entry and the return value carry the new
    // ID.
    m.ID = tx->LetzteID();
  }
  k.Protokolliere(tx.V(), akteur.ID, "speichern", "arbeitszeitmodell", m.ID, std::nullopt,
                nlohmann::json(nlohmann::ordered_json(m)), ip);
  tx.Commit();
  return m.ID;
}

// Assigns a model from the day `ab` on. The employee is loaded first, so an unknown one throws
// NichtGefunden before the date is looked at.
void Stammdatendienst::ModellZuordnen(int64_t ma, int64_t modell, std::string_view ab, const dienst::Mitarbeiter& akteur,
                            std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const dienst::Mitarbeiter m = k.Mitarbeiter(tx.V(), ma);
  if (!basis::ParseDatum(ab)) throw basis::Fehler("Bitte ein gültiges Datum angeben");
  // Comparing text works as comparing dates because both are YYYY-MM-DD, which is why the format
  // is checked one line earlier. The entry date itself is allowed.
  if (ab < std::string_view(m.Eintritt)) throw basis::Fehler("Der Stichtag liegt vor dem Eintritt");
  // Refuses days in a closed period, whose evaluation a new model would otherwise change.
  stempel.pruefeAbschluss(tx.V(), ab);
  if (!tx->EinInt("SELECT 1 FROM arbeitszeitmodell WHERE id = ?1", modell)) {
    throw basis::Fehler("Arbeitszeitmodell nicht gefunden");
  }
  // There is at most one model per employee and day: a second assignment for the same day replaces
  // the model of the first instead of adding a row.
  tx->Aendern(
      "INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (ma_id, gueltig_ab) DO UPDATE SET modell_id = excluded.modell_id",
      ma, modell, ab);
  k.Protokolliere(tx.V(), akteur.ID, "modell_zuordnen", "mitarbeiter", ma, std::nullopt,
                nlohmann::json{{"modell_id", modell}, {"gueltig_ab", ab}}, ip);
  tx.Commit();
}

// Removes the assignment that starts exactly on `ab`; the one before it then applies onwards.
void Stammdatendienst::ModellZuordnungLoeschen(int64_t ma, std::string_view ab, const dienst::Mitarbeiter& akteur,
                                     std::string_view ip) const {
  db::Transaktion tx(k.DB);
  stempel.pruefeAbschluss(tx.V(), ab);
  // Without the earliest assignment the days up to the next one would have no model. It can still
  // be replaced by assigning another model for the same day.
  if (tx->EinText("SELECT min(gueltig_ab) FROM ma_modell WHERE ma_id = ?1", ma) == std::string(ab)) {
    throw basis::Fehler("Die erste Zuordnung kann nicht entfernt werden, nur ersetzt");
  }
  // No deleted row means no assignment starts on that day; throwing here also keeps the audit free
  // of an entry for nothing.
  if (tx->Aendern("DELETE FROM ma_modell WHERE ma_id = ?1 AND gueltig_ab = ?2", ma, ab) == 0) {
    throw basis::NichtGefunden();
  }
  k.Protokolliere(tx.V(), akteur.ID, "modell_entfernen", "mitarbeiter", ma, nlohmann::json{{"gueltig_ab", ab}},
                std::nullopt, ip);
  tx.Commit();
}

}  // namespace tavo::dienst
