// The two backup settings of the backup page: the second folder and the backup password.
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/einstellungen.h"

namespace tavo::dienst {

namespace {
// Compared with size(), so this counts bytes: 200 two-byte umlauts already fill it.
constexpr std::size_t kZielHoechstens = 400;
// Compared with Zeichenzahl, so this counts characters. The number is repeated in the error text
// below and has to change with it.
constexpr std::size_t kKennwortMindestens = 10;
}  // namespace

// The old value is read in the same transaction that overwrites it, so the log entry's old and new
// values belong together. An empty target is a valid value and is stored like any other.
void Einstellungsdienst::SicherungsZielSetzen(std::string_view ziel, const dienst::Mitarbeiter& akteur,
                                              std::string_view ip) const {
  const std::string neu(basis::Getrimmt(ziel));
  // Checked after trimming, so surrounding blanks do not count towards the limit, and before the
  // transaction, so a refused path changes nothing.
  if (neu.size() > kZielHoechstens) throw basis::Fehler("Der Pfad ist zu lang");
  db::Transaktion tx(k.DB);
  const std::string alt = k.Einstellung(tx.V(), "sicherung_ziel", "");
  k.Einstellen(tx.V(), "sicherung_ziel", neu);
  k.Protokolliere(tx.V(), akteur.ID, "aendern", "einstellungen", 0, nlohmann::json{{"sicherung_ziel", alt}},
                  nlohmann::json{{"sicherung_ziel", neu}}, ip);
  tx.Commit();
}

void Einstellungsdienst::SicherungsKennwortSetzen(std::string_view kennwort,
                                                  const std::function<std::string(std::string_view)>& ableiten,
                                                  const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  // An empty password skips the length check because it clears the stored key.
  if (!kennwort.empty() && basis::Zeichenzahl(kennwort) < kKennwortMindestens) {
    throw basis::Fehler("Das Sicherungskennwort braucht mindestens 10 Zeichen");
  }
  // The derivation costs 64 MiB and a noticeable moment: done before the write lock is taken.
  const std::string schluessel = kennwort.empty() ? std::string() : ableiten(kennwort);
  db::Transaktion tx(k.DB);
  k.Einstellen(tx.V(), "sicherung_schluessel", schluessel);
  // The log gets neither the password nor the key, only "ja" or "nein" for whether a key is now
  // set.
  k.Protokolliere(tx.V(), akteur.ID, "aendern", "einstellungen", 0, std::nullopt,
                  nlohmann::json{{"sicherung_verschluesselt", schluessel.empty() ? "nein" : "ja"}}, ip);
  tx.Commit();
}

std::string Einstellungsdienst::SicherungsZiel() const {
  auto v = k.DB.Ausleihen();
  return k.Einstellung(*v, "sicherung_ziel", "");
}

std::string Einstellungsdienst::SicherungsSchluessel() const {
  auto v = k.DB.Ausleihen();
  return k.Einstellung(*v, "sicherung_schluessel", "");
}

}  // namespace tavo::dienst
