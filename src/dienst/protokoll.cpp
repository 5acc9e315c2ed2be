// The audit log: writing entries and listing them.
#include "dienst/protokoll.h"

#include "basis/json.h"

namespace tavo::dienst {

// Writes audit entries as rows and reads them back as a paged list. `Kern::Protokolliere` does the
// insert on the connection it is handed, so the entry shares the fate of that connection's
// transaction; the `Protokolldienst` variant borrows a connection and delegates to it. Times are
// stored in UTC and turned into local text only on listing, and the JSON keeps its keys in the
// order written here.
void to_json(nlohmann::ordered_json& j, const ProtokollEintrag& e) {
  j = nlohmann::ordered_json{{"id", e.ID},         {"zeit", e.Zeit},          {"benutzer", e.Benutzer},
                             {"aktion", e.Aktion}, {"objekt", e.Objekt},      {"objekt_id", e.ObjektID},
                             {"alt", e.Alt},       {"neu", e.Neu}};
}

void Kern::Protokolliere(db::Verbindung& v, int64_t benutzer, std::string_view aktion, std::string_view objekt,
                           int64_t objektID, const std::optional<nlohmann::json>& alt,
                           const std::optional<nlohmann::json>& neu, std::string_view ip) const {
  // A missing value is stored as an empty text, not as NULL.
  const std::string altText = alt ? basis::KompaktesJSON(*alt) : std::string();
  const std::string neuText = neu ? basis::KompaktesJSON(*neu) : std::string();
  v.Aendern(
      "INSERT INTO protokoll (zeit, benutzer, aktion, objekt, objekt_id, alt, neu, ip) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      basis::RFC3339UTC(Jetzt()), benutzer, aktion, objekt, objektID, altText, neuText, ip);
}

void Protokolldienst::Protokolliere(int64_t benutzer, std::string_view aktion, std::string_view objekt,
                                    int64_t objektID, const std::optional<nlohmann::json>& alt,
                                    const std::optional<nlohmann::json>& neu, std::string_view ip) const {
  auto v = k.DB.Ausleihen();
  k.Protokolliere(*v, benutzer, aktion, objekt, objektID, alt, neu, ip);
}

std::vector<ProtokollEintrag> Protokolldienst::Protokoll(int64_t vor, int anzahl) const {
  // 2^62 stands in for "no upper bound", so the one query with `id < ?1` also serves the first
  // page.
  if (vor <= 0) vor = int64_t{1} << 62;
  auto v = k.DB.Ausleihen();
  // The LEFT JOIN keeps entries whose actor has no employee row; their joined name is NULL and
  // becomes ''. Since the bound is strict, passing the last id of one page yields the next without
  // repeating an entry.
  auto q = v->Frage(
      "SELECT p.id, p.zeit, coalesce(m.vorname || ' ' || m.nachname, ''), p.aktion, p.objekt, "
      "coalesce(p.objekt_id, 0), p.alt, p.neu "
      "FROM protokoll p LEFT JOIN mitarbeiter m ON m.id = p.benutzer "
      "WHERE p.id < ?1 ORDER BY p.id DESC LIMIT ?2",
      vor, anzahl);
  std::vector<ProtokollEintrag> liste;
  while (q.Schritt()) {
    // Columns reach the fields by position alone, so the SELECT list and the struct have to change
    // together.
    ProtokollEintrag e{q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Int(5), q.Text(6), q.Text(7)};
    if (auto m = basis::ParseRFC3339(e.Zeit)) e.Zeit = basis::DatumUhrzeit(*m, k.Loc);
    liste.push_back(std::move(e));
  }
  return liste;
}

}  // namespace tavo::dienst
