// Login lookups and sessions.
#include <chrono>

#include "dienst/zugang.h"

namespace tavo::dienst {

std::optional<dienst::Mitarbeiter> Zugangsdienst::MitarbeiterPerBenutzer(std::string_view benutzer) const {
  auto v = k.DB.Ausleihen();
  return k.mitarbeiterPerBenutzer(*v, benutzer);
}

void Zugangsdienst::SitzungAnlegen(std::string_view tokenHash, int64_t ma, std::string_view geraet) const {
  const basis::Moment jetzt = k.Jetzt();
  auto v = k.DB.Ausleihen();
  v->Aendern(
      "INSERT INTO sitzung (token_hash, ma_id, erstellt, ablauf, geraet, bestaetigt) VALUES (?1, ?2, ?3, ?4, ?5, ?3)",
      tokenHash, ma, basis::RFC3339UTC(jetzt), basis::RFC3339UTC(jetzt + std::chrono::seconds(kSitzungSekunden)),
      geraet);
}

std::optional<dienst::Mitarbeiter> Zugangsdienst::Angemeldet(std::string_view tokenHash) const {
  auto v = k.DB.Ausleihen();
  const auto ma = v->EinInt("SELECT ma_id FROM sitzung WHERE token_hash = ?1 AND ablauf > ?2", tokenHash,
                            basis::RFC3339UTC(k.Jetzt()));
  if (!ma) return std::nullopt;
  // The session's row cannot outlive its employee (foreign key), so a failure here is internal.
  dienst::Mitarbeiter m = k.Mitarbeiter(*v, *ma);
  if (!m.Aktiv) return std::nullopt;
  return m;
}

void Zugangsdienst::Bestaetigen(std::string_view tokenHash) const {
  k.DB.Ausleihen()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2", basis::RFC3339UTC(k.Jetzt()),
                            tokenHash);
}

bool Zugangsdienst::BestaetigtNoch(std::string_view tokenHash) const {
  const basis::Moment jetzt = k.Jetzt();
  return k.DB.Ausleihen()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2 AND bestaetigt >= ?3",
                                   basis::RFC3339UTC(jetzt), tokenHash,
                                   basis::RFC3339UTC(jetzt - std::chrono::seconds(kBestaetigungSekunden))) == 1;
}

void Zugangsdienst::SitzungBeenden(std::string_view tokenHash) const {
  k.DB.Ausleihen()->Aendern("DELETE FROM sitzung WHERE token_hash = ?1", tokenHash);
}

}  // namespace tavo::dienst
