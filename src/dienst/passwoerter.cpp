// Passwords: an administrator's reset and the own change.
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/zeit.h"
#include "dienst/kalenderabo.h"
#include "dienst/zugang.h"
#include "passwort/passwort.h"

namespace tavo::dienst {

void Zugangsdienst::PasswortSetzen(int64_t ma, std::string_view passwort, const dienst::Mitarbeiter& akteur,
                            std::string_view ip) const {
  passwort::pruefePasswort(passwort);
  // Hashing costs a tenth of a second; done before the write lock is taken.
  const std::string hash = passwort::Hash(passwort);
  db::Transaktion tx(k.DB);
  if (tx->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1, passwort_aendern = 1 WHERE id = ?2", hash, ma) == 0) {
    throw basis::NichtGefunden();
  }
  tx->Aendern("DELETE FROM sitzung WHERE ma_id = ?1", ma);
  const bool abo = aboWiderrufen(tx.V(), ma, basis::RFC3339UTC(k.Jetzt()));
  k.Protokolliere(tx.V(), akteur.ID, "passwort_zuruecksetzen", "mitarbeiter", ma, std::nullopt,
                  abo ? std::optional(nlohmann::json{{"kalender_abo_widerrufen", true}}) : std::nullopt, ip);
  post.passwortZurueckgesetzt(tx.V(), ma);
  tx.Commit();
}

void Zugangsdienst::PasswortAendern(const dienst::Mitarbeiter& akteur, std::string_view alt, std::string_view neu,
                             std::string_view tokenHash, std::string_view ip) const {
  // The new password first: a refusal of it must not tell whether the old one was right, or an
  // empty new password would test guesses without any change and outside the lockout.
  passwort::pruefePasswort(neu);
  if (neu == alt) throw basis::Fehler("Bitte ein anderes als das bisherige Passwort wählen");
  if (!passwort::Pruefe(akteur.PasswortHash, alt)) throw AltesPasswortFalsch();
  const std::string hash = passwort::Hash(neu);
  db::Transaktion tx(k.DB);
  if (tx->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1, passwort_aendern = 0 WHERE id = ?2", hash,
                  akteur.ID) == 0) {
    throw basis::NichtGefunden();
  }
  tx->Aendern("DELETE FROM sitzung WHERE ma_id = ?1 AND token_hash != ?2", akteur.ID, tokenHash);
  k.Protokolliere(tx.V(), akteur.ID, "passwort_aendern", "mitarbeiter", akteur.ID, std::nullopt, std::nullopt, ip);
  tx.Commit();
}

}  // namespace tavo::dienst
