/*
 * Reads employee rows from table `mitarbeiter` and turns them into plain values and JSON. The
 * three queries share one column list and one row reader, so they always fill the same fields.
 * Each runs on the connection its caller passes in, and so takes part in the caller's transaction.
 */
#include "dienst/mitarbeiter.h"

#include "basis/fehler.h"
#include "dienst/kern.h"

namespace tavo::dienst {

namespace {

// `zeile` reads these columns by position, so a column added or moved here must be matched there.
// The trailing space lets the WHERE clauses be appended directly.
constexpr const char* kSpalten =
    "SELECT id, personalnr, anrede, vorname, nachname, benutzer, rolle, bundesland, abteilung, eintritt, "
    "austritt, urlaub_tage, zeitkonto_start_min, aktiv, passwort_aendern, passwort_hash FROM mitarbeiter ";

// Needs a query standing on a row, that is, after Schritt() has returned true.
Mitarbeiter zeile(const db::Abfrage& q) {
  Mitarbeiter m;
  m.ID = q.Int(0);
  m.Personalnr = q.Text(1);
  m.Anrede = q.Text(2);
  m.Vorname = q.Text(3);
  m.Nachname = q.Text(4);
  m.Benutzer = q.Text(5);
  m.Rolle = basis::GespeicherterWert<Rolle>(kRollen, q.Text(6), "Rolle");
  m.Bundesland = q.Text(7);
  m.Abteilung = q.Text(8);
  m.Eintritt = q.Text(9);
  m.Austritt = q.Text(10);
  m.UrlaubTage = q.Real(11);
  m.ZeitkontoStartMin = q.Int(12);
  m.Aktiv = q.Int(13) != 0;
  m.PasswortAendern = q.Int(14) != 0;
  m.PasswortHash = q.Text(15);
  return m;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Mitarbeiter& m) {
  j = nlohmann::ordered_json{{"id", m.ID},
                             {"personalnr", m.Personalnr},
                             {"anrede", m.Anrede},
                             {"vorname", m.Vorname},
                             {"nachname", m.Nachname},
                             {"benutzer", m.Benutzer},
                             {"rolle", std::string(Text(m.Rolle))},
                             {"bundesland", m.Bundesland},
                             {"abteilung", m.Abteilung},
                             {"eintritt", m.Eintritt},
                             {"austritt", m.Austritt},
                             {"urlaub_tage", m.UrlaubTage},
                             {"aktiv", m.Aktiv},
                             {"passwort_aendern", m.PasswortAendern}};
}

// Finds inactive employees as well; an unknown id throws instead of giving an empty record.
Mitarbeiter Kern::Mitarbeiter(db::Verbindung& v, int64_t id) const {
  auto q = v.Frage(std::string(kSpalten) + "WHERE id = ?1", id);
  if (!q.Schritt()) throw basis::NichtGefunden();
  return zeile(q);
}

// Inactive accounts are treated like unknown names: both give nullopt.
std::optional<Mitarbeiter> Kern::mitarbeiterPerBenutzer(db::Verbindung& v, std::string_view benutzer) const {
  // The column's NOCASE collation makes the comparison ignore letter case.
  auto q = v.Frage(std::string(kSpalten) + "WHERE benutzer = ?1 AND aktiv = 1", benutzer);
  if (!q.Schritt()) return std::nullopt;
  return zeile(q);
}

std::vector<Mitarbeiter> Kern::mitarbeiterListe(db::Verbindung& v, bool mitInaktiven) const {
  // With `mitInaktiven` true the condition holds for every row. Active employees come first, then
  // the order is by name.
  auto q = v.Frage(std::string(kSpalten) + "WHERE ?1 OR aktiv = 1 ORDER BY aktiv DESC, nachname, vorname", mitInaktiven);
  // Inside Kern the bare name `Mitarbeiter` means the member function, so the type needs its
  // namespace.
  std::vector<dienst::Mitarbeiter> liste;
  while (q.Schritt()) liste.push_back(zeile(q));
  return liste;
}

}  // namespace tavo::dienst
