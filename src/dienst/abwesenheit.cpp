// Absence types and entries: listing, preview, entering, withdrawal and cancellation.
#include "dienst/abwesenheit.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/textfelder.h"

namespace tavo::dienst {

namespace {

// The limit counts characters as basis::Zeichenzahl sees them, not bytes. The message in
// AbwEintragen spells out the 300, so both must change together.
constexpr std::size_t kBemerkungMax = 300;

// Looks the text up in kAbwStatus, the same table Text(AbwStatus) writes from, so reading and
// writing the column stay inverse to each other.
AbwStatus abwStatus(std::string_view text) {
  return basis::GespeicherterWert<AbwStatus>(kAbwStatus, text, "Abwesenheitsstatus");
}

// The WHERE clause of a choice with its parameters ?1, ?2, … in order.
struct Bedingung {
  std::string sql;
  std::vector<std::variant<int64_t, std::string>> werte;

  // `teil` goes into the SQL as it stands, so values must come in through platz, which leaves just
  // a placeholder in the text.
  void und(const std::string& teil) { sql += (sql.empty() ? "" : " AND ") + teil; }
  // The value is stored first, so the new size is its one-based number: the first call returns
  // "?1", the second "?2". abwListe binds by the same positions, so `werte` must not be reordered
  // afterwards.
  std::string platz(std::variant<int64_t, std::string> wert) {
    werte.push_back(std::move(wert));
    return "?" + std::to_string(werte.size());
  }
};

Bedingung bedingung(const AbwAuswahl& a) {
  Bedingung b;
  if (a.MaID != 0) b.und("a.ma_id = " + b.platz(a.MaID));
  // Two spans touch when each begins no later than the other ends, hence the crossed comparison of
  // `bis` with Von and `von` with Bis. The days are compared as text, which matches calendar order
  // for the year-month-day form.
  if (!a.Von.empty()) b.und("a.bis >= " + b.platz(a.Von));
  if (!a.Bis.empty()) b.und("a.von <= " + b.platz(a.Bis));
  std::string liste;
  for (const AbwStatus s : a.Status) liste += (liste.empty() ? "" : ", ") + b.platz(std::string(Text(s)));
  // Unlike the parts above, the status condition is not optional: an empty Status does not stand
  // for all statuses, so callers must name those they want.
  b.und("a.status IN (" + liste + ")");
  return b;
}

}  // namespace

std::string trimZahl(double zahl) {
  if (zahl == 0) return "0";  // no "-0"
  // Shortest round-trip form in fixed notation; 1e308 needs about 310 characters.
  char puffer[400];
  // to_chars writes no terminating zero, so the text is built from the range up to `ende`.
  const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, zahl, std::chars_format::fixed);
  std::string text = fehler == std::errc() ? std::string(puffer, ende) : fmt::format("{}", zahl);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// ordered_json keeps the order of insertion, so the order of these assignments is the key order of
// the output.
void to_json(nlohmann::ordered_json& j, const AbwEintrag& e) {
  j = nlohmann::ordered_json::object();
  j["id"] = e.ID;
  j["ma_id"] = e.MaID;
  j["name"] = e.Name;
  j["von"] = e.Von;
  j["bis"] = e.Bis;
  j["kuerzel"] = e.Kuerzel;
  j["art"] = e.Art;
  j["status"] = std::string(Text(e.Status));
  if (!e.Bemerkung.empty()) j["bemerkung"] = e.Bemerkung;
  if (!e.Antwort.empty()) j["antwort"] = e.Antwort;
  j["erstellt"] = e.Erstellt;
  j["tage"] = e.Tage;
  j["urlaub_tage"] = e.UrlaubTage;
}

void to_json(nlohmann::ordered_json& j, const Vorschau& v) {
  j = nlohmann::ordered_json{
      {"tage", v.Tage}, {"urlaub_tage", v.UrlaubTage}, {"rest_danach", v.RestDanach}, {"freigabe", v.Freigabe}};
}

// The columns are read by position into the fields of AbwArt, so the SELECT list and the
// initializer must change together.
std::vector<AbwArt> Abwesenheitsdienst::AbwArten() const {
  auto v = k.DB.Ausleihen();
  auto q = v->Frage(
      "SELECT kuerzel, name, faktor, urlaub, freigabe, oeffentlich FROM abwesenheitsart ORDER BY sortierung, name");
  std::vector<AbwArt> liste;
  while (q.Schritt()) liste.push_back(AbwArt{q.Text(0), q.Text(1), q.Real(2), q.Real(3), q.Int(4) != 0, q.Int(5) != 0});
  return liste;
}

// Works in two passes: the first reads the rows and notes how far each employee's entries reach,
// the second fills the day counts from one Grundlagen per employee. The caller supplies the
// connection for all of it.
std::vector<AbwEintrag> Abwesenheitsdienst::abwListe(db::Verbindung& v, const AbwAuswahl& auswahl) const {
  const Bedingung b = bedingung(auswahl);
  db::Abfrage q(v.Roh(),
                "SELECT a.id, a.ma_id, m.vorname || ' ' || m.nachname, a.von, a.bis, a.kuerzel, t.name, a.status, "
                "a.bemerkung, a.antwort, a.erstellt "
                "FROM abwesenheit a JOIN abwesenheitsart t ON t.kuerzel = a.kuerzel "
                "JOIN mitarbeiter m ON m.id = a.ma_id WHERE " +
                    b.sql + " ORDER BY a.von DESC, a.id DESC");
  for (std::size_t i = 0; i < b.werte.size(); ++i) {
    // std::visit picks the Binde overload for the type held, number or text. Placeholders count
    // from 1, the vector from 0.
    std::visit([&](const auto& wert) { q.Binde(static_cast<int>(i + 1), wert); }, b.werte[i]);
  }
  std::vector<AbwEintrag> liste;
  // Per employee the days their entries reach, so that each basis is loaded once.
  std::map<int64_t, std::pair<basis::Tag, basis::Tag>> reichweite;
  while (q.Schritt()) {
    // Follows the column order of the SELECT. Tage and UrlaubTage are not columns; they stay 0
    // until the second pass.
    AbwEintrag e{q.Int(0),  q.Int(1),  q.Text(2), q.Text(3), q.Text(4),
                 q.Text(5), q.Text(6), abwStatus(q.Text(7)), q.Text(8), q.Text(9), q.Text(10)};
    const auto von = basis::ParseDatum(e.Von);
    const auto bis = basis::ParseDatum(e.Bis);
    if (von && bis && *von <= *bis) {
      // The first entry sets the range and later ones widen it: 3 to 5 March and 10 to 14 March
      // become 3 to 14 March.
      auto [it, neu] = reichweite.try_emplace(e.MaID, *von, *bis);
      if (!neu) it->second = {std::min(it->second.first, *von), std::max(it->second.second, *bis)};
    }
    liste.push_back(std::move(e));
  }

  std::map<int64_t, Grundlagen> grundlagen;
  for (AbwEintrag& e : liste) {
    const auto r = reichweite.find(e.MaID);
    // A row no operation can have written (unreadable days) is listed without counts.
    if (r == reichweite.end() || !basis::ParseDatum(e.Von) || !basis::ParseDatum(e.Bis)) continue;
    auto g = grundlagen.find(e.MaID);
    if (g == grundlagen.end()) {
      // Loaded for the employee's whole reach rather than this entry's span, because the later
      // entries of the same person reuse it.
      g = grundlagen.emplace(e.MaID, k.lade(v, e.MaID, r->second.first, r->second.second, false)).first;
    }
    const Arbeitstage a = k.arbeitstage(v, g->second, e.Von, e.Bis, e.Kuerzel);
    e.Tage = a.Tage;
    e.UrlaubTage = a.Urlaub;
  }
  return liste;
}

// Four-digit years keep the text comparison in bedingung valid. An entry from 2024-12-30 to
// 2025-01-03 is listed under both years, each time with the count of its whole span.
std::vector<AbwEintrag> Abwesenheitsdienst::Abwesenheiten(int64_t ma, int jahr) const {
  auto v = k.DB.Ausleihen();
  return abwListe(*v, AbwAuswahl{ma, fmt::format("{:04d}-01-01", jahr), fmt::format("{:04d}-12-31", jahr),
                                 {AbwStatus::Beantragt, AbwStatus::Genehmigt, AbwStatus::Abgelehnt,
                                  AbwStatus::Zurueckgezogen}});
}

void Abwesenheitsdienst::pruefeZeitraum(std::string_view von, std::string_view bis) const {
  const auto erster = basis::ParseDatum(von);
  const auto letzter = basis::ParseDatum(bis);
  if (!erster || !letzter) throw basis::Fehler("Bitte gültige Daten angeben");
  if (*letzter < *erster) throw basis::Fehler("Das Ende liegt vor dem Beginn");
  // Both ends belong to the span, so a difference of 366 means 367 calendar days: 2025-01-01 to
  // 2026-01-02 passes, one day more does not.
  if (*letzter - *erster > 366) throw basis::Fehler("Höchstens ein Jahr am Stück");
}

// For callers without a connection of their own. AbwEintragen uses the other overload, so that its
// preview reads inside its transaction.
Vorschau Abwesenheitsdienst::AbwVorschau(int64_t ma, std::string_view von, std::string_view bis, std::string_view kuerzel) const {
  auto v = k.DB.Ausleihen();
  return AbwVorschau(*v, ma, von, bis, kuerzel);
}

Vorschau Abwesenheitsdienst::AbwVorschau(db::Verbindung& v, int64_t ma, std::string_view von, std::string_view bis,
                             std::string_view kuerzel) const {
  // Must come first: the ParseDatum results below are dereferenced without a check.
  pruefeZeitraum(von, bis);
  const AbwArt art = k.abwArt(v, kuerzel);
  const basis::Tag erster = *basis::ParseDatum(von);
  const Grundlagen g = k.lade(v, ma, erster, *basis::ParseDatum(bis), false);
  const Arbeitstage a = k.arbeitstage(v, g, von, bis, kuerzel);
  // A span into the next year is counted entirely against the year it starts in.
  const dienst::Urlaub u = konto.urlaub(v, ma, static_cast<int>(erster.year()), 0);
  // Pending requests are taken off as if approved: with 27 days left, 5 requested and 4 in this
  // span, 18 remain. The result may be negative; whether that matters is decided in AbwEintragen.
  return Vorschau{a.Tage, a.Urlaub, u.Rest - u.Beantragt - a.Urlaub, art.Freigabe};
}

int64_t Abwesenheitsdienst::AbwEintragen(int64_t ma, std::string_view von, std::string_view bis, std::string_view kuerzel,
                             const dienst::Mitarbeiter& akteur, std::string_view bemerkung,
                             std::string_view ip) const {
  const bool admin = akteur.IstAdmin();
  if (!admin && akteur.ID != ma) throw basis::Fehler("Abwesenheiten anderer Mitarbeiter darf nur der Admin eintragen");

  // Every check runs inside the writing transaction: the remaining vacation and the overlap
  // must still hold when the row is inserted, whatever another request stores meanwhile.
  db::Transaktion tx(k.DB);
  db::Verbindung& v = tx.V();
  const Vorschau vorschau = AbwVorschau(v, ma, von, bis, kuerzel);
  if (vorschau.Tage == 0) throw basis::Fehler("Im gewählten Zeitraum liegen keine Arbeitstage");
  // Passing the first day is enough: a span reaching into the closed period from later days must
  // begin in it.
  stempel.pruefeAbschluss(v, von);
  // An entry that uses no vacation passes even when the account is already negative. The sign is
  // turned for the message, so -1.5 reads "1,5".
  if (!admin && vorschau.UrlaubTage > 0 && vorschau.RestDanach < 0) {
    throw basis::Fehler("Nicht genug Resturlaub: es fehlen " + trimZahl(-vorschau.RestDanach) + " Tage");
  }
  // Rejected, withdrawn and cancelled entries do not block their days. Sharing one day with an
  // active entry is enough to refuse.
  if (v.EinInt("SELECT 1 FROM abwesenheit WHERE ma_id = ?1 AND status IN ('beantragt', 'genehmigt') "
               "AND von <= ?3 AND bis >= ?2 LIMIT 1",
               ma, von, bis)) {
    throw basis::Fehler("In diesem Zeitraum gibt es bereits eine Abwesenheit");
  }
  // An administrator's entry is approved at once, whatever the type demands; an employee's waits
  // if the type needs approval.
  const AbwStatus status = admin || !vorschau.Freigabe ? AbwStatus::Genehmigt : AbwStatus::Beantragt;
  if (basis::Zeichenzahl(bemerkung) > kBemerkungMax) {
    throw basis::Fehler("Die Bemerkung ist zu lang (höchstens 300 Zeichen)");
  }
  pruefeFreitext(bemerkung, "Die Bemerkung");

  v.Aendern(
      "INSERT INTO abwesenheit (ma_id, von, bis, kuerzel, status, bemerkung, erstellt, erstellt_von) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      ma, von, bis, kuerzel, Text(status), bemerkung, basis::RFC3339UTC(k.Jetzt()), akteur.ID);
  // Read before Protokolliere, which adds a row of its own to the audit table.
  const int64_t id = v.LetzteID();
  k.Protokolliere(v, akteur.ID, "anlegen", "abwesenheit", id, std::nullopt,
                nlohmann::json{{"ma_id", ma}, {"von", von}, {"bis", bis}, {"kuerzel", kuerzel}, {"status", Text(status)}},
                ip);
  // Runs before the commit and on the same connection, so an exception here leaves the function
  // with the entry uncommitted.
  if (status == AbwStatus::Beantragt) {
    post.neuerAntrag(v, ma, abwesenheitText(k.abwArt(v, kuerzel).Name, von, bis), bemerkung);
  }
  tx.Commit();
  return id;
}

void Abwesenheitsdienst::AbwZurueckziehen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  // Read and changed in one transaction, so a decision made meanwhile is never overwritten.
  db::Transaktion tx(k.DB);
  db::Verbindung& v = tx.V();
  int64_t ma = 0;
  std::string von;
  AbwStatus alt = AbwStatus::Beantragt;
  {
    // The block ends the query before the UPDATE below runs on the same connection.
    auto q = v.Frage("SELECT ma_id, von, status FROM abwesenheit WHERE id = ?1", id);
    if (!q.Schritt()) throw basis::NichtGefunden();
    ma = q.Int(0);
    von = q.Text(1);
    alt = abwStatus(q.Text(2));
  }

  const bool aktiv = alt == AbwStatus::Beantragt || alt == AbwStatus::Genehmigt;
  AbwStatus neu = AbwStatus::Storniert;
  if (akteur.IstAdmin()) {
    if (!aktiv) throw basis::Fehler("Dieser Eintrag ist nicht mehr aktiv");
  } else {
    // The day is taken in the local zone, because around midnight the UTC date can differ. An
    // approved entry that begins today can no longer be withdrawn.
    const std::string heute = basis::FormatDatum(basis::LokalerTag(k.Jetzt(), k.Loc));
    // Only one's own entries; an approved one only while it has not begun.
    const bool erlaubt =
        ma == akteur.ID && (alt == AbwStatus::Beantragt || (alt == AbwStatus::Genehmigt && von > heute));
    if (!erlaubt) throw basis::Fehler("Nur offene Anträge und künftige Abwesenheiten können zurückgezogen werden");
    neu = AbwStatus::Zurueckgezogen;
  }
  // Applies to both roles and judges by the first day, so an otherwise permitted change still
  // fails in a closed period.
  stempel.pruefeAbschluss(v, von);

  // The row is kept and just its status changes. With either new status it drops out of the
  // overlap check, so the days can be entered again.
  v.Aendern("UPDATE abwesenheit SET status = ?1 WHERE id = ?2", Text(neu), id);
  // The audit action is the new status ("storniert" or "zurueckgezogen").
  k.Protokolliere(v, akteur.ID, Text(neu), "abwesenheit", id, nlohmann::json{{"status", Text(alt)}},
                  nlohmann::json{{"status", Text(neu)}}, ip);
  tx.Commit();
}

}  // namespace tavo::dienst
