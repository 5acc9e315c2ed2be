// Login lookups and sessions.
#include <algorithm>
#include <chrono>
#include <exception>

#include "basis/log.h"
#include "basis/text.h"
#include "dienst/zugang.h"

namespace tavo::dienst {

std::optional<dienst::Mitarbeiter> Zugangsdienst::MitarbeiterPerBenutzer(std::string_view benutzer) const {
  auto v = k.DB.Ausleihen();
  return k.mitarbeiterPerBenutzer(*v, benutzer);
}

// Cuts the User-Agent after kGeraetZeichen characters rather than bytes. The loop moves a byte
// offset forward by whole characters, so a multi-byte character is either kept complete or
// dropped.
std::string Geraet(std::string_view userAgent) {
  std::size_t ende = 0;
  for (std::size_t zeichen = 0; ende < userAgent.size() && zeichen < kGeraetZeichen; ++zeichen) {
    char32_t cp = 0;
    // Counting at least one byte per step also guarantees progress: with a step of 0 an invalid
    // byte would use up the character count without moving on.
    ende += std::max<std::size_t>(basis::Utf8Zeichen(userAgent, ende, cp), 1);  // an invalid byte is one
  }
  return std::string(userAgent.substr(0, ende));
}

// Inserting and trimming share a transaction, so no reader sees an employee with more than
// kSitzungenJeMitarbeiter sessions in between. The new row is inserted first and therefore counts
// towards the limit.
void Zugangsdienst::SitzungAnlegen(std::string_view tokenHash, int64_t ma, std::string_view geraet) const {
  const basis::Moment jetzt = k.Jetzt();
  db::Transaktion tx(k.DB);
  // ?3 fills both erstellt and bestaetigt, so a fresh login counts as just confirmed.
  tx->Aendern(
      "INSERT INTO sitzung (token_hash, ma_id, erstellt, ablauf, geraet, bestaetigt) VALUES (?1, ?2, ?3, ?4, ?5, ?3)",
      tokenHash, ma, basis::RFC3339UTC(jetzt), basis::RFC3339UTC(jetzt + std::chrono::seconds(kSitzungSekunden)),
      Geraet(geraet));
  // Logins within one second share `erstellt`; the row id still tells the older one.
  tx->Aendern(
      "DELETE FROM sitzung WHERE ma_id = ?1 AND rowid NOT IN "
      "(SELECT rowid FROM sitzung WHERE ma_id = ?1 ORDER BY erstellt DESC, rowid DESC LIMIT ?2)",
      ma, kSitzungenJeMitarbeiter);
  tx.Commit();
}

// Expiry is compared as text, which works because the UTC timestamps sort in time order. An
// expired session is refused here even if the cleanup has not removed its row yet.
std::optional<dienst::Mitarbeiter> Zugangsdienst::Angemeldet(std::string_view tokenHash) const {
  auto v = k.DB.Ausleihen();
  const auto ma = v->EinInt("SELECT ma_id FROM sitzung WHERE token_hash = ?1 AND ablauf > ?2", tokenHash,
                            basis::RFC3339UTC(k.Jetzt()));
  if (!ma) return std::nullopt;
  // The session's row cannot outlive its employee (foreign key), so a failure here is internal.
  dienst::Mitarbeiter m = k.Mitarbeiter(*v, *ma);
  // A session that is still valid does not help an employee who has been deactivated.
  if (!m.Aktiv) return std::nullopt;
  return m;
}

void Zugangsdienst::Bestaetigen(std::string_view tokenHash) const {
  k.DB.Ausleihen()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2", basis::RFC3339UTC(k.Jetzt()),
                            tokenHash);
}

// Checks and renews in a single statement: the row is updated only if the last confirmation is
// recent enough, and one changed row means yes. Each successful call therefore restarts the
// period, while an unknown token or a lapsed confirmation changes nothing and gives false.
bool Zugangsdienst::BestaetigtNoch(std::string_view tokenHash) const {
  const basis::Moment jetzt = k.Jetzt();
  return k.DB.Ausleihen()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2 AND bestaetigt >= ?3",
                                   basis::RFC3339UTC(jetzt), tokenHash,
                                   basis::RFC3339UTC(jetzt - std::chrono::seconds(kBestaetigungSekunden))) == 1;
}

void Zugangsdienst::SitzungBeenden(std::string_view tokenHash) const {
  k.DB.Ausleihen()->Aendern("DELETE FROM sitzung WHERE token_hash = ?1", tokenHash);
}

int64_t Zugangsdienst::AbgelaufeneSitzungenEntfernen() const {
  // The same boundary as `Angemeldet`: a session is gone at its `ablauf`.
  return k.DB.Ausleihen()->Aendern("DELETE FROM sitzung WHERE ablauf <= ?1", basis::RFC3339UTC(k.Jetzt()));
}

// Cleans up once before the first wait, so sessions that expired while the program was down go at
// startup. An error is logged and the loop carries on, so one failed run does not end the cleanup.
void Zugangsdienst::SitzungenPflegen(const basis::Abbruch& ende, std::chrono::milliseconds takt) const {
  do {
    try {
      AbgelaufeneSitzungenEntfernen();
    } catch (const std::exception& e) {
      basis::Logf("Fehler: Abgelaufene Sitzungen nicht entfernt: {}", e.what());
    }
  } while (!ende.Warte(takt));
}

}  // namespace tavo::dienst
