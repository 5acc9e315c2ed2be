// Access: passwords (passwoerter.cpp), the first-run set-up (einrichtung.cpp), and login
// sessions (sitzungen.cpp).
//
// A session is a row of table `sitzung` keyed by the SHA-256 of a random token that only the
// browser's cookie holds; it is valid for exactly 90 days and carries the moment of the last
// password confirmation. Rows stay bounded: an employee holds at most 20 sessions (a new login
// ends the oldest), each keeps at most 256 characters of the User-Agent, and expired rows are
// removed by `SitzungenPflegen` on a thread of its own. Callers pass token hashes, never
// tokens; cookies, the lockout table and the HTTP side stay with the server. Passwords are
// hashed before any write lock is taken, and no password, hash or token reaches an audit entry.
// Naming and errors as in kern.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/abbruch.h"
#include "basis/fehler.h"
#include "dienst/benachrichtigung.h"
#include "dienst/kern.h"

namespace tavo::dienst {

inline constexpr int kSitzungSekunden = 90 * 24 * 3600;
inline constexpr int kBestaetigungSekunden = 30 * 60;
inline constexpr int kSitzungenJeMitarbeiter = 20;  // phones, browsers and a few forgotten ones
inline constexpr std::size_t kGeraetZeichen = 256;

// What is kept of a User-Agent with a session and in the login's audit entry: its first 256
// characters (browsers name device and program up front), cut between characters.
std::string Geraet(std::string_view userAgent);

// The first-run set-up form. Submitting it creates the company's settings, the default
// absence types and work-time models and the first administrator in one transaction.
struct EinrichtungEingabe {
  std::string BetriebName;
  std::string Bundesland;
  std::string ErfassungAb;  // first day of recording, YYYY-MM-DD
  std::string Vorname;
  std::string Nachname;
  std::string Benutzer;
  std::string Passwort;
};

// The model every first administrator is assigned, whether set-up created it or found it.
inline constexpr const char* kErstesModell = "Vollzeit 40 Std.";

// The own change of password found the old password wrong; the server counts it in the lockout
// of password confirmations.
class AltesPasswortFalsch : public basis::Fehler {
 public:
  AltesPasswortFalsch() : basis::Fehler("Das bisherige Passwort stimmt nicht") {}
};

class Zugangsdienst {
 public:
  Zugangsdienst(const Kern& k, const Benachrichtigungsdienst& post) : k(k), post(post) {}

  // An administrator gives an employee a new start password; all of their sessions end.
  void PasswortSetzen(int64_t ma, std::string_view passwort, const dienst::Mitarbeiter& akteur,
                      std::string_view ip) const;
  // Own change; every session except `tokenHash` ends. Checks the new password before the old
  // one, so that the answer to an unusable new password says nothing about the old; a wrong old
  // password throws `AltesPasswortFalsch`.
  void PasswortAendern(const dienst::Mitarbeiter& akteur, std::string_view alt, std::string_view neu,
                       std::string_view tokenHash, std::string_view ip) const;

  // The emergency start password of the maintenance command at the server machine
  // (notfall.cpp): the active account `benutzer` (any letter case) gets a new random start
  // password that must be changed at the next login, and all of its sessions end. Returns the
  // start password; basis::NichtGefunden when there is no such active account.
  std::string PasswortNotfall(std::string_view benutzer) const;
  // The login names of all active administrators, sorted.
  std::vector<std::string> Administratoren() const;

  // True while no employee exists at all.
  bool EinrichtungNoetig() const;
  // Returns the id of the first administrator.
  int64_t Einrichten(std::string_view ip, const EinrichtungEingabe& e) const;

  // The active employee with this login name, in any letter case; none when there is none.
  std::optional<dienst::Mitarbeiter> MitarbeiterPerBenutzer(std::string_view benutzer) const;
  // A new session of the employee, confirmed now and valid for 90 days; `geraet` is the
  // User-Agent, kept as `Geraet` shortens it.
  void SitzungAnlegen(std::string_view tokenHash, int64_t ma, std::string_view geraet) const;
  // The active employee of an unexpired session; none for anything else.
  std::optional<dienst::Mitarbeiter> Angemeldet(std::string_view tokenHash) const;
  // Marks the password as confirmed now.
  void Bestaetigen(std::string_view tokenHash) const;
  // Whether the last confirmation is less than 30 minutes old; moves it to now when it is.
  bool BestaetigtNoch(std::string_view tokenHash) const;
  // Ends the session; nothing happens when there is none.
  void SitzungBeenden(std::string_view tokenHash) const;
  // Removes every expired session; returns how many.
  int64_t AbgelaufeneSitzungenEntfernen() const;
  // Removes expired sessions at once and then every `takt` until `ende` is cancelled. A failing
  // round is logged and the next one tries again. Blocks; for a thread of its own.
  void SitzungenPflegen(const basis::Abbruch& ende, std::chrono::milliseconds takt = std::chrono::hours(1)) const;

 private:
  const Kern& k;
  const Benachrichtigungsdienst& post;
};

}  // namespace tavo::dienst
