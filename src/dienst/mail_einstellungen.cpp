// The outgoing mail server's settings (table `einstellung`, keys `mail_*`).
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/benachrichtigung.h"

namespace tavo::dienst {

namespace {

// Accepts ASCII letters, digits, dots and hyphens, up to 253 characters, with no dot or hyphen in
// front. A name with ":25" appended fails at the colon, so the port has to come through its own
// setting. Empty fails here too; the caller skips the check for an empty server.
bool rechnername(std::string_view s) {
  if (s.empty() || s.size() > 253 || s.front() == '.' || s.front() == '-') return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) {
      return false;
    }
  }
  return true;
}

bool ohneSteuerzeichen(std::string_view s) {
  // Read as unsigned char so that the bytes of umlauts in UTF-8, 0x80 and above, do not turn
  // negative on platforms with signed char and get rejected as below 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Empty is valid and means no address is set. Otherwise the scheme must be written in lower case,
// and spaces, control characters, quotes and angle brackets are refused.
bool appAdresse(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() > 300 || !(s.starts_with("https://") || s.starts_with("http://"))) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>') return false;
  }
  return true;
}

std::string janein(bool b) { return b ? "ja" : "nein"; }

// The keys are the setting keys themselves: MailSpeichern writes each pair to the settings and
// uses the same object for the audit. A new setting therefore needs an entry here and a matching
// read in `lies`. The password is left out on purpose, as it is stored and logged separately.
nlohmann::json sichtbar(const MailEinstellungen& e) {
  return {{"mail_server", e.Server},         {"mail_port", e.Port},
          {"mail_tls", e.Tls == MailTLS::TLS ? "tls" : "starttls"},
          {"mail_benutzer", e.Benutzer},     {"mail_absender", e.Absender},
          {"mail_app_adresse", e.AppAdresse}, {"mail_antraege", janein(e.Antraege)},
          {"mail_entscheidungen", janein(e.Entscheidungen)}, {"mail_passwort", janein(e.Passwort)},
          {"mail_wochenbericht", janein(e.Wochenbericht)}};
}

// Builds the settings from single keys with a default for each, so an empty table gives port 587,
// STARTTLS and all notifications off. It takes the caller's connection so that MailSpeichern can
// read inside its own transaction.
MailEinstellungen lies(const Kern& k, db::Verbindung& v) {
  MailEinstellungen e;
  e.Server = k.Einstellung(v, "mail_server", "");
  const std::string port = k.Einstellung(v, "mail_port", "587");
  try {
    e.Port = std::stoll(port);
  } catch (const std::exception&) {
    throw std::runtime_error("Einstellung mail_port ist keine Zahl: " + port);
  }
  // Anything other than exactly "tls" falls back to STARTTLS, just as any flag value other than
  // "ja" below counts as off.
  e.Tls = k.Einstellung(v, "mail_tls", "starttls") == "tls" ? MailTLS::TLS : MailTLS::StartTLS;
  e.Benutzer = k.Einstellung(v, "mail_benutzer", "");
  // Just the fact that a password is stored goes into the struct; Zugang fetches the value itself.
  e.KennwortGesetzt = !k.Einstellung(v, "mail_kennwort", "").empty();
  e.Absender = k.Einstellung(v, "mail_absender", "");
  e.AppAdresse = k.Einstellung(v, "mail_app_adresse", "");
  e.Antraege = k.Einstellung(v, "mail_antraege", "nein") == "ja";
  e.Entscheidungen = k.Einstellung(v, "mail_entscheidungen", "nein") == "ja";
  e.Passwort = k.Einstellung(v, "mail_passwort", "nein") == "ja";
  e.Wochenbericht = k.Einstellung(v, "mail_wochenbericht", "nein") == "ja";
  return e;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const MailEinstellungen& e) {
  j = {{"server", e.Server},
       {"port", e.Port},
       {"tls", e.Tls == MailTLS::TLS ? "tls" : "starttls"},
       {"benutzer", e.Benutzer},
       {"kennwort_gesetzt", e.KennwortGesetzt},
       {"absender", e.Absender},
       {"app_adresse", e.AppAdresse},
       {"antraege", e.Antraege},
       {"entscheidungen", e.Entscheidungen},
       {"passwort", e.Passwort},
       {"wochenbericht", e.Wochenbericht}};
}

MailEinstellungen Benachrichtigungsdienst::MailLesen() const {
  auto v = k.DB.Ausleihen();
  return lies(k, *v);
}

// Cleans and checks the input first and opens the transaction afterwards, so rejected input never
// touches the database. A `kennwortChiffrat` of nullopt keeps the stored password, while an empty
// string clears it.
void Benachrichtigungsdienst::MailSpeichern(const MailEinstellungen& roh,
                                            const std::optional<std::string>& kennwortChiffrat,
                                            const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  MailEinstellungen e = roh;
  e.Server = basis::Getrimmt(e.Server);
  e.Benutzer = basis::Getrimmt(e.Benutzer);
  e.Absender = basis::Getrimmt(e.Absender);
  e.AppAdresse = basis::Getrimmt(e.AppAdresse);
  while (!e.AppAdresse.empty() && e.AppAdresse.back() == '/') e.AppAdresse.pop_back();
  if (!e.Server.empty() && !rechnername(e.Server)) throw basis::Fehler("Der Mailserver ist kein gültiger Rechnername");
  if (e.Port < 1 || e.Port > 65535) throw basis::Fehler("Der Port muss zwischen 1 und 65535 liegen");
  if (e.Benutzer.size() > 200 || !ohneSteuerzeichen(e.Benutzer)) throw basis::Fehler("Der Benutzername ist ungültig");
  // A sender is required once a server is set, and a sender given alone must be valid too. Both
  // empty is allowed; Zugang then returns nothing.
  if ((!e.Server.empty() || !e.Absender.empty()) && !MailAdresseGueltig(e.Absender)) {
    throw basis::Fehler("Die Absenderadresse ist ungültig");
  }
  if (!appAdresse(e.AppAdresse)) {
    throw basis::Fehler("Die Adresse der Anwendung muss mit https:// beginnen und darf keine Leerzeichen enthalten");
  }

  db::Transaktion tx(k.DB);
  db::Verbindung& v = tx.V();
  // Read before the first write, so that the audit gets the previous values.
  const MailEinstellungen alt = lies(k, v);
  const nlohmann::json neu = sichtbar(e);
  for (const auto& [schluessel, wert] : neu.items()) {
    // Settings are stored as text. Strings go in without JSON quotes, and the port, the one number
    // here, is dumped, so 587 becomes "587" and `lies` can parse it again.
    k.Einstellen(v, schluessel, wert.is_string() ? wert.get<std::string>() : wert.dump());
  }
  nlohmann::json altJ = sichtbar(alt);
  nlohmann::json neuJ = neu;
  if (kennwortChiffrat) {
    k.Einstellen(v, "mail_kennwort", *kennwortChiffrat);
    // Only whether it changed; neither the password nor its encrypted form reaches the audit.
    altJ["mail_kennwort"] = alt.KennwortGesetzt ? "gesetzt" : "leer";
    neuJ["mail_kennwort"] = kennwortChiffrat->empty() ? "leer" : "geändert";
  }
  k.Protokolliere(v, akteur.ID, "aendern", "einstellungen", 0, altJ, neuJ, ip);
  tx.Commit();
}

// Returns nullopt while server or sender is missing, which callers must take as mail not being set
// up. The password is passed on as the settings hold it; nothing is decrypted here.
std::optional<MailZugang> Benachrichtigungsdienst::Zugang() const {
  auto v = k.DB.Ausleihen();
  const MailEinstellungen e = lies(k, *v);
  if (e.Server.empty() || e.Absender.empty()) return std::nullopt;
  return MailZugang{e.Server, e.Port, e.Tls, e.Benutzer, k.Einstellung(*v, "mail_kennwort", ""), e.Absender};
}

// Gives an empty string when the employee has no private record, is inactive or has no valid
// address, so callers have one case to test for.
std::string Benachrichtigungsdienst::Adresse(int64_t ma) const {
  auto v = k.DB.Ausleihen();
  const std::string a(basis::Getrimmt(
      v->EinText("SELECT p.mail FROM mitarbeiter_privat p JOIN mitarbeiter m ON m.id = p.ma_id "
                 "WHERE p.ma_id = ?1 AND m.aktiv = 1",
                 ma)
          .value_or("")));
  return MailAdresseGueltig(a) ? a : "";
}

}  // namespace tavo::dienst
