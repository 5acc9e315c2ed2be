/*
 * Turns four-digit PINs into keyed hashes that serve as lookup values in the mitarbeiter table,
 * and maintains the terminal table. Assigning draws random digits, drops trivial ones, hashes the
 * rest and looks for another row with the same hash; identifying hashes the entered digits the
 * same way and searches for an equal value. Both depend on the one key in the einstellung table,
 * so replacing it would leave the stored PINs unmatched. Administrative changes share a
 * transaction with their audit entry, while lookups just borrow a connection.
 */
#include "dienst/terminal.h"

#include <openssl/evp.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/log.h"
#include "basis/text.h"
#include "basis/zufall.h"

namespace tavo::dienst {

namespace {

// Bounds the draws in PinVergeben. Trivial draws use up an attempt as well, so a nearly full PIN
// range ends in an error instead of an endless loop.
constexpr int kVersuche = 500;

std::string hex(const unsigned char* daten, std::size_t n) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s += ziffern[daten[i] >> 4];
    s += ziffern[daten[i] & 0xf];
  }
  return s;
}

// Reverses hex and accepts both cases: "7f" becomes 7 * 16 + 15 = 127. An odd length or a foreign
// character throws; empty text gives an empty vector, which pinHash then rejects.
std::vector<std::uint8_t> hexLesen(std::string_view s) {
  const auto wert = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (s.size() % 2 != 0) throw std::runtime_error("PIN-Schlüssel ist kein Hex-Text");
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = wert(s[i]), lo = wert(s[i + 1]);
    if (hi < 0 || lo < 0) throw std::runtime_error("PIN-Schlüssel ist kein Hex-Text");
    b.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return b;
}

// Uniform over 0…9999: 16-bit draws of 60000 or more are thrown away, since 60000 is the
// largest multiple of 10000 below 65536.
std::string zufallsPin() {
  for (;;) {
    const auto b = basis::ZufallsBytes(2);
    const unsigned n = (unsigned{b[0]} << 8) | b[1];
    if (n >= 60000) continue;
    // Four digits plus the terminating zero. The padding keeps small values four characters long,
    // so a draw of 50042 yields "0042".
    char text[5];
    std::snprintf(text, sizeof text, "%04u", n % 10000);
    return text;
  }
}

bool pinForm(std::string_view pin) {
  if (pin.size() != 4) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Compares each digit with the one before, and a flag survives only if all three pairs fit: 3456
// keeps auf, 3457 loses it at the last pair. Runs don't wrap, so 8901 is not trivial. Malformed
// input gives false, so this is no substitute for pinForm.
bool PinTrivial(std::string_view pin) {
  if (!pinForm(pin)) return false;
  bool gleich = true, auf = true, ab = true;
  for (int i = 1; i < 4; ++i) {
    gleich = gleich && pin[i] == pin[i - 1];
    auf = auf && pin[i] == pin[i - 1] + 1;
    ab = ab && pin[i] == pin[i - 1] - 1;
  }
  return gleich || auf || ab;
}

void to_json(nlohmann::ordered_json& j, const Terminal& t) {
  j = nlohmann::ordered_json{{"id", t.ID}, {"name", t.Name}, {"erstellt", t.Erstellt}, {"zuletzt", t.Zuletzt}};
}

std::vector<std::uint8_t> Terminaldienst::pinSchluessel(db::Verbindung& v) const {
  const auto gespeichert = k.Einstellung(v, "pin_schluessel");
  if (gespeichert && !gespeichert->empty()) return hexLesen(*gespeichert);
  const auto neu = basis::ZufallsBytes(32);
  // A concurrent first use may have stored its key meanwhile; the first one stored wins and
  // everyone reads that one back.
  v.Aendern(
      "INSERT INTO einstellung (schluessel, wert) VALUES ('pin_schluessel', ?1) "
      "ON CONFLICT (schluessel) DO UPDATE SET wert = excluded.wert WHERE wert = ''",
      hex(neu.data(), neu.size()));
  // Reads the stored key back instead of returning neu, which may have lost to another caller's
  // key.
  return hexLesen(k.Einstellung(v, "pin_schluessel", ""));
}

// The same PIN and key give the same hash, which is what allows the SQL queries to find a PIN by
// equality. A per-person salt would break that lookup.
std::string Terminaldienst::pinHash(db::Verbindung& v, std::string_view pin) const {
  const auto schluessel = pinSchluessel(v);
  if (schluessel.empty()) throw std::runtime_error("PIN-Schlüssel fehlt");
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t laenge = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, schluessel.data(), schluessel.size(),
                reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), mac, sizeof mac, &laenge) == nullptr) {
    throw std::runtime_error("HMAC-SHA-256 fehlgeschlagen");
  }
  return hex(mac, laenge);
}

std::string Terminaldienst::PinVergeben(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  // The free-PIN check and the update share one transaction, so two assignments can never
  // race for the same PIN.
  db::Transaktion tx(k.DB);
  k.Mitarbeiter(tx.V(), ma);
  for (int versuch = 0; versuch < kVersuche; ++versuch) {
    const std::string pin = zufallsPin();
    if (PinTrivial(pin)) continue;
    const std::string hash = pinHash(tx.V(), pin);
    // The search covers inactive and departed employees too, so their PINs stay taken until
    // deleted. The employee's own row is no collision.
    if (tx->EinInt("SELECT 1 FROM mitarbeiter WHERE pin_hash = ?1 AND id != ?2", hash, ma)) continue;
    tx->Aendern("UPDATE mitarbeiter SET pin_hash = ?1 WHERE id = ?2", hash, ma);
    k.Protokolliere(tx.V(), akteur.ID, "pin_vergeben", "mitarbeiter", ma, std::nullopt, std::nullopt, ip);
    tx.Commit();
    // The PIN is returned only after the commit, so the caller doesn't get one that was not
    // stored.
    return pin;
  }
  throw basis::Fehler("Keine freie PIN gefunden");
}

void Terminaldienst::PinLoeschen(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  // An empty pin_hash means no PIN, which is what PinGesetzt tests for. It can't match a login,
  // because a computed hash has 64 hex characters.
  tx->Aendern("UPDATE mitarbeiter SET pin_hash = '' WHERE id = ?1", ma);
  k.Protokolliere(tx.V(), akteur.ID, "pin_loeschen", "mitarbeiter", ma, std::nullopt, std::nullopt, ip);
  tx.Commit();
}

bool Terminaldienst::PinGesetzt(int64_t ma) const {
  auto v = k.DB.Ausleihen();
  return PinGesetzt(*v, ma);
}

bool Terminaldienst::PinGesetzt(db::Verbindung& v, int64_t ma) const {
  return v.EinInt("SELECT 1 FROM mitarbeiter WHERE id = ?1 AND pin_hash != ''", ma).has_value();
}

std::optional<dienst::Mitarbeiter> Terminaldienst::MitarbeiterPerPin(std::string_view pin) const {
  // A malformed PIN is answered like an unknown one, without touching the database.
  if (!pinForm(pin)) return std::nullopt;
  auto v = k.DB.Ausleihen();
  const std::string hash = pinHash(*v, pin);
  // Today is taken in the company's local zone, not UTC, so that a departure takes effect at local
  // midnight. The last day of employment still passes the >= test.
  const std::string heute = basis::FormatDatum(basis::LokalerTag(k.Jetzt(), k.Loc));
  const auto id = v->EinInt(
      "SELECT id FROM mitarbeiter WHERE pin_hash = ?1 AND aktiv = 1 AND (austritt = '' OR austritt >= ?2)", hash,
      heute);
  if (!id) return std::nullopt;
  return k.Mitarbeiter(*v, *id);
}

int64_t Terminaldienst::TerminalAnlegen(std::string_view name, std::string_view tokenHash, const dienst::Mitarbeiter& akteur,
                                std::string_view ip) const {
  const std::string n(basis::Getrimmt(name));
  // Checked after trimming, so a name of blanks alone is rejected. The limit counts bytes, and an
  // umlaut in UTF-8 takes two of them.
  if (n.empty() || n.size() > 60) {
    throw basis::Fehler("Bitte einen Namen für das Terminal angeben, z. B. „Eingang Werkstatt“");
  }
  db::Transaktion tx(k.DB);
  tx->Aendern("INSERT INTO terminal (name, token_hash, erstellt, erstellt_von) VALUES (?1, ?2, ?3, ?4)", n,
              tokenHash, basis::RFC3339UTC(k.Jetzt()), akteur.ID);
  // Read before the audit entry is written, since a further insert could change the last id.
  const int64_t id = tx->LetzteID();
  k.Protokolliere(tx.V(), akteur.ID, "anlegen", "terminal", id, std::nullopt, nlohmann::json{{"name", n}}, ip);
  tx.Commit();
  return id;
}

std::optional<Terminal> Terminaldienst::TerminalPerToken(std::string_view tokenHash) const {
  auto v = k.DB.Ausleihen();
  auto q = v->Frage("SELECT id, name, erstellt, zuletzt FROM terminal WHERE token_hash = ?1", tokenHash);
  if (!q.Schritt()) return std::nullopt;
  return Terminal{q.Int(0), q.Text(1), q.Text(2), q.Text(3)};
}

// Being noexcept, it must catch everything itself: an exception that escaped would end the
// program. The second handler covers types not derived from std::exception.
void Terminaldienst::TerminalBenutzt(int64_t id) const noexcept {
  try {
    auto v = k.DB.Ausleihen();
    v->Aendern("UPDATE terminal SET zuletzt = ?1 WHERE id = ?2", basis::RFC3339UTC(k.Jetzt()), id);
  } catch (const std::exception& e) {
    basis::Logf("Fehler: Terminal {}: letzte Nutzung nicht gespeichert: {}", id, e.what());
  } catch (...) {
    basis::Logf("Fehler: Terminal {}: letzte Nutzung nicht gespeichert", id);
  }
}

std::vector<Terminal> Terminaldienst::Terminals() const {
  auto v = k.DB.Ausleihen();
  // The id settles the order of terminals with equal names, so the list stays the same between
  // calls.
  auto q = v->Frage("SELECT id, name, erstellt, zuletzt FROM terminal ORDER BY name, id");
  std::vector<Terminal> liste;
  while (q.Schritt()) liste.push_back(Terminal{q.Int(0), q.Text(1), q.Text(2), q.Text(3)});
  return liste;
}

void Terminaldienst::TerminalEntfernen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  // Zero deleted rows means an unknown or already removed id; throwing here skips both the audit
  // entry and the commit.
  if (tx->Aendern("DELETE FROM terminal WHERE id = ?1", id) == 0) throw basis::NichtGefunden();
  k.Protokolliere(tx.V(), akteur.ID, "entfernen", "terminal", id, std::nullopt, std::nullopt, ip);
  tx.Commit();
}

}  // namespace tavo::dienst
