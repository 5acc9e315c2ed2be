/*
 * Keeps projects and the minutes booked on them per employee and day. Reads borrow a connection
 * from k.DB; the two saves open a transaction, check, write and log old and new state on its
 * connection, and commit as the last step. A day's save asks Stempeldienst whether the day is
 * closed and Kontodienst for the net minutes that cap its sum. Both saves report refusals by
 * throwing, so nothing after the first failed check runs.
 */
#include "dienst/projekte.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/textfelder.h"
#include "regeln/tag.h"

namespace tavo::dienst {

namespace {

// Strict about the form: "2025-2-28" without the leading zero is refused.
basis::Tag tagLesen(std::string_view tag) {
  const auto t = basis::ParseDatum(tag);
  if (!t) throw basis::Fehler("Ungültiges Datum");
  return *t;
}

// Starts from an explicit array, so a cleared day is logged as [] and not as null.
nlohmann::json zeitenJSON(const std::vector<ProjektZeit>& zeiten) {
  nlohmann::json liste = nlohmann::json::array();
  for (const auto& z : zeiten) liste.push_back({{"projekt_id", z.ProjektID}, {"minuten", z.Minuten}});
  return liste;
}

}  // namespace

// ordered_json keeps the keys in the order written here; plain json would sort them.
void to_json(nlohmann::ordered_json& j, const Projekt& p) {
  j = nlohmann::ordered_json{
      {"id", p.ID}, {"nummer", p.Nummer}, {"name", p.Name}, {"kunde", p.Kunde}, {"aktiv", p.Aktiv}};
}

void to_json(nlohmann::ordered_json& j, const ProjektZeit& z) {
  j = nlohmann::ordered_json{{"projekt_id", z.ProjektID}, {"minuten", z.Minuten}};
}

void to_json(nlohmann::ordered_json& j, const TagProjekte& t) {
  j = nlohmann::ordered_json{{"datum", t.Datum},
                             {"netto_min", t.NettoMin},
                             {"zeiten", nlohmann::ordered_json(t.Zeiten)},
                             {"zuletzt", nlohmann::ordered_json(t.Zuletzt)},
                             {"gesperrt", t.Gesperrt}};
  // Empty lists stay lists, never null.
  if (t.Zeiten.empty()) j["zeiten"] = nlohmann::ordered_json::array();
  if (t.Zuletzt.empty()) j["zuletzt"] = nlohmann::ordered_json::array();
}

void to_json(nlohmann::ordered_json& j, const ProjektSumme& s) {
  j = nlohmann::ordered_json{{"projekt_id", s.ProjektID}, {"nummer", s.Nummer}, {"name", s.Name},
                             {"kunde", s.Kunde},          {"ma_id", s.MaID},    {"mitarbeiter", s.Mitarbeiter},
                             {"minuten", s.Minuten}};
}

// The comparison is exact and a missing setting reads as "", so anything but "ja" means off.
bool Projektdienst::ProjekteAn() const {
  auto v = k.DB.Ausleihen();
  return k.Einstellung(*v, "projekte", "") == "ja";
}

// Works on the caller's connection, so a save reads the switch inside its own transaction.
void Projektdienst::pruefeProjekteAn(db::Verbindung& v) const {
  if (k.Einstellung(v, "projekte", "") != "ja") {
    throw basis::Fehler("Die Projekterfassung ist ausgeschaltet (Verwaltung › Einstellungen)");
  }
}

std::vector<Projekt> Projektdienst::Projekte(bool nurAktive) const {
  auto v = k.DB.Ausleihen();
  // With nurAktive false, ?1 = 0 holds for each row and the filter drops out. The term nummer = ''
  // yields 0 or 1, which puts numbered projects before unnumbered ones.
  auto q = v->Frage(
      "SELECT id, nummer, name, kunde, aktiv FROM projekt WHERE ?1 = 0 OR aktiv = 1 "
      "ORDER BY aktiv DESC, nummer = '', nummer, name",
      nurAktive);
  std::vector<Projekt> liste;
  while (q.Schritt()) liste.push_back({q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Int(4) != 0});
  return liste;
}

// Finds closed projects too, so they can still be edited and reopened.
Projekt Projektdienst::projekt(db::Verbindung& v, int64_t id) const {
  auto q = v.Frage("SELECT id, nummer, name, kunde, aktiv FROM projekt WHERE id = ?1", id);
  if (!q.Schritt()) throw basis::NichtGefunden();
  return {q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Int(4) != 0};
}

// Takes the project by value because trimming, the forced active flag and the new id change it;
// the changed copy is what gets stored and logged.
int64_t Projektdienst::ProjektSpeichern(Projekt p, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  p.Nummer = std::string(basis::Getrimmt(p.Nummer));
  p.Name = std::string(basis::Getrimmt(p.Name));
  p.Kunde = std::string(basis::Getrimmt(p.Kunde));
  // Runs after the trimming, so a name of blanks counts as empty.
  if (p.Name.empty()) throw basis::Fehler("Bitte einen Namen für das Projekt eingeben");
  if (basis::Zeichenzahl(p.Name) > 120 || basis::Zeichenzahl(p.Nummer) > 40 || basis::Zeichenzahl(p.Kunde) > 120) {
    throw basis::Fehler("Nummer, Name oder Kunde ist zu lang");
  }
  pruefeZeile(p.Nummer, "Die Projektnummer");
  pruefeZeile(p.Name, "Der Projektname");
  pruefeZeile(p.Kunde, "Der Kunde");
  // The text checks above need no database, so the write lock is taken only from here on. In the
  // number check below, id != ?2 lets an edited project keep its own number.
  db::Transaktion tx(k.DB);
  auto& v = tx.V();
  // Checked inside the transaction, so two saves with one number cannot both pass.
  if (!p.Nummer.empty() && v.EinInt("SELECT id FROM projekt WHERE nummer = ?1 AND id != ?2", p.Nummer, p.ID)) {
    throw basis::Fehler(fmt::format("Die Nummer {} ist schon vergeben", p.Nummer));
  }
  if (p.ID != 0) {
    // Must come before the UPDATE: the audit entry needs the old record, and an unknown id ends
    // here with NichtGefunden.
    const Projekt alt = projekt(v, p.ID);
    v.Aendern("UPDATE projekt SET nummer = ?1, name = ?2, kunde = ?3, aktiv = ?4 WHERE id = ?5", p.Nummer, p.Name,
              p.Kunde, p.Aktiv, p.ID);
    // to_json exists for ordered_json only, hence the detour; the conversion to plain json then
    // sorts the keys, so the log reads aktiv, id, kunde, name, nummer.
    k.Protokolliere(v, akteur.ID, "aendern", "projekt", p.ID, nlohmann::json(nlohmann::ordered_json(alt)),
                    nlohmann::json(nlohmann::ordered_json(p)), ip);
  } else {
    // The INSERT writes a fixed 1; setting the field as well keeps the logged record equal to the
    // stored one.
    p.Aktiv = true;
    v.Aendern("INSERT INTO projekt (nummer, name, kunde, aktiv, erstellt) VALUES (?1, ?2, ?3, 1, ?4)", p.Nummer,
              p.Name, p.Kunde, basis::RFC3339UTC(k.Jetzt()));
    // Read straight after the INSERT, before Protokolliere adds a row of its own, and put into p
    // so that the audit entry names the new id.
    p.ID = v.LetzteID();
    k.Protokolliere(v, akteur.ID, "anlegen", "projekt", p.ID, std::nullopt,
                    nlohmann::json(nlohmann::ordered_json(p)), ip);
  }
  tx.Commit();
  return p.ID;
}

// Asks for a period of a single day. A result without days counts as 0 minutes, so nothing can be
// booked there.
int64_t Projektdienst::nettoAm(db::Verbindung& v, int64_t ma, basis::Tag tag) const {
  const ZeitraumErgebnis z = konto.Zeitraum(v, ma, tag, tag, k.Jetzt());
  return z.Tage.empty() ? 0 : z.Tage.front().NettoMin;
}

// The rowid order is the order of insertion, which is the order of the saved list because a save
// rewrites the whole day.
std::vector<ProjektZeit> Projektdienst::projektZeiten(db::Verbindung& v, int64_t ma, std::string_view tag) const {
  auto q = v.Frage("SELECT projekt_id, minuten FROM projektzeit WHERE ma_id = ?1 AND datum = ?2 ORDER BY rowid", ma,
                   tag);
  std::vector<ProjektZeit> liste;
  while (q.Schritt()) liste.push_back({q.Int(0), q.Int(1)});
  return liste;
}

TagProjekte Projektdienst::TagProjekteLesen(int64_t ma, std::string_view tag) const {
  auto v = k.DB.Ausleihen();
  pruefeProjekteAn(*v);
  const basis::Tag t = tagLesen(tag);
  TagProjekte aus;
  aus.Datum = std::string(tag);
  aus.NettoMin = nettoAm(*v, ma, t);
  aus.Zeiten = projektZeiten(*v, ma, tag);
  aus.Gesperrt = stempel.abgeschlossen(*v, tag);
  // Recency goes by the newest booking row of each project, not by the booked date. Since a save
  // deletes and reinsserts its day, correcting an old day moves that day's projects to the front.
  auto q = v->Frage(
      "SELECT z.projekt_id FROM projektzeit z JOIN projekt p ON p.id = z.projekt_id "
      "WHERE z.ma_id = ?1 AND p.aktiv = 1 GROUP BY z.projekt_id ORDER BY max(z.rowid) DESC LIMIT 5",
      ma);
  while (q.Schritt()) aus.Zuletzt.push_back(q.Int(0));
  return aus;
}

void Projektdienst::TagProjekteSpeichern(int64_t ma, std::string_view tag, const std::vector<ProjektZeit>& zeiten,
                                         const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  auto& v = tx.V();
  pruefeProjekteAn(v);
  const basis::Tag t = tagLesen(tag);
  // Today itself passes; which day is today depends on the zone k.Loc, not on UTC.
  if (t > basis::LokalerTag(k.Jetzt(), k.Loc)) {
    throw basis::Fehler("Projektzeiten lassen sich nicht im Voraus erfassen");
  }
  // Comes before the list is looked at, so even clearing a closed day is refused.
  stempel.pruefeAbschluss(v, tag);
  // Needed twice, for the exception for closed projects and for the audit entry, so it must be
  // read before the DELETE below.
  const std::vector<ProjektZeit> alt = projektZeiten(v, ma, tag);

  std::vector<ProjektZeit> neu;
  int64_t summe = 0;
  for (const ProjektZeit& z : zeiten) {
    // 1440 minutes are 24 hours. Negative values must go here, or -60 in one entry would make room
    // for 60 too many in another.
    if (z.Minuten < 0 || z.Minuten > 1440) throw basis::Fehler("Ungültige Dauer");
    // Skipped before the project lookup, so a zero entry is dropped whatever project it names.
    if (z.Minuten == 0) continue;
    auto q = v.Frage("SELECT name, aktiv FROM projekt WHERE id = ?1", z.ProjektID);
    if (!q.Schritt()) throw basis::Fehler("Projekt nicht gefunden");
    // A project closed after it was booked on this day keeps its minutes there.
    const bool schonGebucht =
        std::any_of(alt.begin(), alt.end(), [&](const ProjektZeit& a) { return a.ProjektID == z.ProjektID; });
    // Having been booked that day is enough; the amount may change, for example from 60 to 120
    // minutes.
    if (q.Int(1) == 0 && !schonGebucht) {
      throw basis::Fehler(fmt::format("Das Projekt {} ist abgeschlossen", q.Text(0)));
    }
    // Merges repeated projects at their first position: {b,60}, {a,100}, {b,30} becomes {b,90},
    // {a,100}.
    auto gleich = std::find_if(neu.begin(), neu.end(), [&](const ProjektZeit& n) { return n.ProjektID == z.ProjektID; });
    if (gleich != neu.end()) {
      gleich->Minuten += z.Minuten;
    } else {
      neu.push_back(z);
    }
    summe += z.Minuten;
  }
  // The sum may equal the net time. An empty list sums to 0, so it also passes on a day without
  // work.
  const int64_t netto = nettoAm(v, ma, t);
  if (summe > netto) {
    throw basis::Fehler(fmt::format("Zugeordnet sind {} Std., gearbeitet wurden an diesem Tag nur {} Std.",
                                    regeln::FormatMin(summe), regeln::FormatMin(netto)));
  }
  // Replaces the day as a whole; inserting in the order of neu is what projektZeiten relies on.
  v.Aendern("DELETE FROM projektzeit WHERE ma_id = ?1 AND datum = ?2", ma, tag);
  for (const ProjektZeit& z : neu) {
    v.Aendern("INSERT INTO projektzeit (ma_id, datum, projekt_id, minuten) VALUES (?1, ?2, ?3, ?4)", ma, tag,
              z.ProjektID, z.Minuten);
  }
  // The entry covers a day rather than one row, so its object id is the employee and the date goes
  // into the values. The new side shows the merged list.
  k.Protokolliere(v, akteur.ID, "aendern", "projektzeit", ma,
                  nlohmann::json{{"datum", tag}, {"zeiten", zeitenJSON(alt)}},
                  nlohmann::json{{"datum", tag}, {"zeiten", zeitenJSON(neu)}}, ip);
  tx.Commit();
}

std::vector<ProjektSumme> Projektdienst::ProjektAuswertung(std::string_view von, std::string_view bis) const {
  const auto a = basis::ParseDatum(von), b = basis::ParseDatum(bis);
  // The order matters: a and b are dereferenced only once both are known to hold a date.
  if (!a || !b || *a > *b) throw basis::Fehler("Ungültiger Zeitraum");
  auto v = k.DB.Ausleihen();
  // The inner joins leave out projects and employees without bookings, while closed projects stay
  // in. Dates compare as text, which works because YYYY-MM-DD sorts by time; both ends count. The
  // ids in the sort keep projects or people with equal names apart.
  auto q = v->Frage(
      "SELECT p.id, p.nummer, p.name, p.kunde, m.id, m.vorname || ' ' || m.nachname, sum(z.minuten) "
      "FROM projektzeit z JOIN projekt p ON p.id = z.projekt_id JOIN mitarbeiter m ON m.id = z.ma_id "
      "WHERE z.datum BETWEEN ?1 AND ?2 GROUP BY p.id, m.id "
      "ORDER BY p.nummer = '', p.nummer, p.name, p.id, m.nachname, m.vorname, m.id",
      von, bis);
  std::vector<ProjektSumme> liste;
  while (q.Schritt()) liste.push_back({q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Int(4), q.Text(5), q.Int(6)});
  return liste;
}

std::vector<ProjektBuchung> Projektdienst::ProjektBuchungen(std::string_view von, std::string_view bis) const {
  auto v = k.DB.Ausleihen();
  // Unlike the evaluation above, this sorts by the bare number, so a person's unnumbered projects
  // come first within a day. A reversed period simply finds no rows.
  auto q = v->Frage(
      "SELECT z.datum, m.vorname || ' ' || m.nachname, p.nummer, p.name, z.minuten "
      "FROM projektzeit z JOIN projekt p ON p.id = z.projekt_id JOIN mitarbeiter m ON m.id = z.ma_id "
      "WHERE z.datum BETWEEN ?1 AND ?2 ORDER BY z.datum, m.nachname, m.vorname, p.nummer, p.name",
      von, bis);
  std::vector<ProjektBuchung> liste;
  while (q.Schritt()) liste.push_back({q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Int(4)});
  return liste;
}

}  // namespace tavo::dienst
