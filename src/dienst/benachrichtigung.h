// E-mail notices: the outgoing mail server's settings, the queue of notices (table
// `benachrichtigung`) and the texts of each kind.
//
// A notice is queued by a building block on the connection of the change that causes it, so it
// commits or rolls back with that change; nothing is queued unless mail is configured (server
// and sender set), the kind is switched on, and the recipient has an address. Sending happens
// elsewhere (a background worker): it takes `Faellige`, then reports each row with `Gesendet`
// or `Fehlgeschlagen`, which retries after 1, 5 and 30 minutes and then gives up. Once a row is
// sent its address, subject and body are cleared; a given-up row keeps its subject for the
// administration; finished rows go after 90 days (`Aufraeumen`), long before any anonymisation.
//
// The SMTP password reaches this part only encrypted (the caller holds the key) and never
// leaves it except to `Zugang`, for the sender. Audit entries say only that it changed.
// Thread-safe like every part; naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"
#include "regeln/tag.h"

namespace tavo::dienst {

enum class Nachrichtenart : std::uint8_t { Antrag, Entscheidung, Passwort, Wochenbericht };
std::string_view Text(Nachrichtenart a);

enum class MailTLS : std::uint8_t { StartTLS, TLS };

struct MailEinstellungen {
  std::string Server;
  int64_t Port = 587;
  MailTLS Tls = MailTLS::StartTLS;
  std::string Benutzer;
  bool KennwortGesetzt = false;  // read only: whether an encrypted password is stored
  std::string Absender;
  std::string AppAdresse;  // "https://host:port", the start of every link in a notice
  bool Antraege = false;
  bool Entscheidungen = false;
  bool Passwort = false;
  bool Wochenbericht = false;
};
// Never holds the password, only `kennwort_gesetzt`.
void to_json(nlohmann::ordered_json& j, const MailEinstellungen& e);

// What the sender needs; `KennwortChiffrat` is "" when no password is stored.
struct MailZugang {
  std::string Server;
  int64_t Port = 587;
  MailTLS Tls = MailTLS::StartTLS;
  std::string Benutzer;
  std::string KennwortChiffrat;
  std::string Absender;
};

struct Ausgehend {
  int64_t ID = 0;
  Nachrichtenart Art = Nachrichtenart::Antrag;
  std::string Empfaenger;
  std::string Betreff;
  std::string Inhalt;
  int64_t Versuche = 0;
};

// A notice that was given up: no address, no body.
struct Aufgegeben {
  int64_t ID = 0;
  std::string Art;
  std::string Betreff;
  std::string Erstellt;  // RFC 3339 UTC
  std::string Erledigt;
  int64_t Versuche = 0;
  std::string Fehler;
};

struct Warteschlange {
  int64_t Offen = 0;
  int64_t Gesendet = 0;
  int64_t AufgegebenAnzahl = 0;
  std::string LetzterFehler;      // of the latest failed attempt, "" when none
  std::string LetzterFehlerZeit;  // RFC 3339 UTC
  std::vector<Aufgegeben> Aufgegebene;  // latest first, at most 20
};
void to_json(nlohmann::ordered_json& j, const Warteschlange& w);

// The checks of an address: one '@', no blanks, no control characters, no characters that
// delimit addresses in a header, at most 254 bytes.
bool MailAdresseGueltig(std::string_view adresse);

// The retry delays after the first, second and third failed attempt; the fourth gives up.
inline constexpr int64_t kWiederholungSekunden[] = {60, 300, 1800};

// How a notice names a stamp ("Nachtrag „Kommen“ am 03.03.2025 um 08:00") and an absence
// ("Urlaub vom 10.03.2025 bis 14.03.2025"; one day: "Urlaub am 10.03.2025").
std::string stempelText(std::string_view was, regeln::StempelArt art, basis::Moment m, const basis::Zone& loc);
std::string abwesenheitText(std::string_view art, std::string_view von, std::string_view bis);

class Benachrichtigungsdienst {
 public:
  explicit Benachrichtigungsdienst(const Kern& k) : k(k) {}

  MailEinstellungen MailLesen() const;
  // Checks, then writes every key and one audit entry in one transaction. `kennwortChiffrat`:
  // none keeps the stored password, "" removes it, else the new encrypted one. An empty server
  // switches mail off (nothing is queued any more).
  void MailSpeichern(const MailEinstellungen& e, const std::optional<std::string>& kennwortChiffrat,
                     const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // None while no server or sender is set.
  std::optional<MailZugang> Zugang() const;
  // The stored address of an active employee, "" when none.
  std::string Adresse(int64_t ma) const;

  // Building blocks for the changes that cause a notice, on the caller's transaction.
  // A new request of employee `ma`: to every active administrator with an address.
  // `was` names it ("Urlaub vom 10.03.2025 bis 14.03.2025"), `zusatz` is the reason or remark.
  void neuerAntrag(db::Verbindung& v, int64_t ma, std::string_view was, std::string_view zusatz) const;
  // A decision on a request of employee `ma`; `pfad` is the app's page to show ("#/urlaub").
  void entschieden(db::Verbindung& v, int64_t ma, bool genehmigt, std::string_view was, std::string_view antwort,
                   std::string_view pfad) const;
  // The employee's password was reset; the notice never holds the password.
  void passwortZurueckgesetzt(db::Verbindung& v, int64_t ma) const;

  // Whether the weekly summary of this week (ISO week, local time, from Monday 07:00) is still
  // to be queued: mail configured, switched on, not yet done for this week.
  bool WochenberichtFaellig() const;
  // Queues the summary of `befunde` (one line each) to the administrators unless this week's is
  // already done, and marks the week done, in one transaction; no findings: nothing is sent but
  // the week counts as done. Returns the number of notices queued.
  int WochenberichtVormerken(const std::vector<std::string>& befunde) const;

  // Open notices whose time has come, oldest first, at most `hoechstens`.
  std::vector<Ausgehend> Faellige(int hoechstens) const;
  void Gesendet(int64_t id) const;
  // Counts the attempt; retries later or gives up (with a log line without address or body).
  // Returns true when it gave up.
  bool Fehlgeschlagen(int64_t id, std::string_view fehler) const;
  dienst::Warteschlange Warteschlange() const;
  // Removes sent and given-up rows finished more than 90 days ago; returns how many.
  int64_t Aufraeumen() const;

 private:
  bool an(db::Verbindung& v, std::string_view schalter) const;
  void vormerken(db::Verbindung& v, Nachrichtenart art, std::string_view an, std::string_view betreff,
                 std::string_view inhalt) const;
  std::string link(db::Verbindung& v, std::string_view pfad) const;
  std::string woche() const;

  const Kern& k;
};

}  // namespace tavo::dienst
