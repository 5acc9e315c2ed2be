// The emergency start password and the list of administrators, for the maintenance command at
// the server machine (no login, no acting user).
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/zeit.h"
#include "dienst/import.h"
#include "dienst/kalenderabo.h"
#include "dienst/zugang.h"
#include "passwort/passwort.h"

namespace tavo::dienst {

std::string Zugangsdienst::PasswortNotfall(std::string_view benutzer) const {
  int64_t id = 0;
  {
    auto v = k.DB.Ausleihen();
    const auto ma = k.mitarbeiterPerBenutzer(*v, benutzer);
    if (!ma) throw basis::NichtGefunden();
    id = ma->ID;
  }
  const std::string pw = startpasswort();
  const std::string hash = passwort::Hash(pw);
  db::Transaktion tx(k.DB);
  // Checked again under the write lock: the account may have been deactivated meanwhile.
  if (tx->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1, passwort_aendern = 1 WHERE id = ?2 AND aktiv = 1",
                  hash, id) == 0) {
    throw basis::NichtGefunden();
  }
  tx->Aendern("DELETE FROM sitzung WHERE ma_id = ?1", id);
  nlohmann::json details{{"durch", "Befehl am Server-Rechner"}};
  if (aboWiderrufen(tx.V(), id, basis::RFC3339UTC(k.Jetzt()))) details["kalender_abo_widerrufen"] = true;
  k.Protokolliere(tx.V(), 0, "passwort_notfall", "mitarbeiter", id, std::nullopt, details, "lokal");
  post.passwortZurueckgesetzt(tx.V(), id);
  tx.Commit();
  return pw;
}

std::vector<std::string> Zugangsdienst::Administratoren() const {
  auto v = k.DB.Ausleihen();
  auto q = v->Frage("SELECT benutzer FROM mitarbeiter WHERE rolle = 'admin' AND aktiv = 1 ORDER BY benutzer");
  std::vector<std::string> namen;
  while (q.Schritt()) namen.push_back(q.Text(0));
  return namen;
}

}  // namespace tavo::dienst
