// Absences: the absence types, entries with their preview, entering, withdrawal and
// cancellation (abwesenheit.cpp), and the staff calendar of a month (kalender.cpp).
//
// An entry waits for approval ("beantragt") or is approved ("genehmigt"); rejected, withdrawn
// and cancelled are final. Records are plain values; `to_json` writes the keys the
// web client relies on, leaves out empty remarks and answers, and writes empty maps as {} and an
// empty `frei` as [], never null. What a calendar row shows already depends on who looks
// (colleagues see approved absences only, hidden types as "AB"/"Abwesend"). Changing operations
// check inside their writing transaction, so overlapping entries cannot both be stored. Naming
// and errors as in kern.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basis/aufzaehlung.h"
#include "dienst/benachrichtigung.h"
#include "dienst/kern.h"
#include "dienst/konto.h"
#include "dienst/stempel.h"

namespace tavo::dienst {

enum class AbwStatus : std::uint8_t { Beantragt, Genehmigt, Abgelehnt, Zurueckgezogen, Storniert };
inline constexpr std::array<std::string_view, 5> kAbwStatus = {"beantragt", "genehmigt", "abgelehnt",
                                                                "zurueckgezogen", "storniert"};
inline std::string_view Text(AbwStatus s) { return basis::TextVon(kAbwStatus, s); }

struct AbwEintrag {
  int64_t ID = 0;
  int64_t MaID = 0;
  std::string Name;  // "Vorname Nachname"
  std::string Von;   // first day, included
  std::string Bis;   // last day, included
  std::string Kuerzel;
  std::string Art;  // the type's name
  AbwStatus Status = AbwStatus::Beantragt;
  std::string Bemerkung;
  std::string Antwort;  // the administrator's answer to a request
  std::string Erstellt;  // RFC 3339, UTC
  int64_t Tage = 0;  // working days in the span
  double UrlaubTage = 0;  // vacation days the span uses
};

// Which entries `abwListe` lists; every part that is set must hold.
struct AbwAuswahl {
  int64_t MaID = 0;                 // 0: everyone's
  std::string Von, Bis;             // entries touching von…bis; empty: any span
  std::vector<AbwStatus> Status;    // entries with one of these statuses
};

// What a planned entry would count, before it is submitted.
struct Vorschau {
  int64_t Tage = 0;
  double UrlaubTage = 0;
  double RestDanach = 0;  // vacation left after this and all pending requests of the year
  bool Freigabe = false;  // the entry will wait for an administrator's approval
};

struct KalTag {
  std::string K;       // type code, or "AB" when the type is hidden from the viewer
  std::string Name;    // type name, or "Abwesend"
  AbwStatus Status = AbwStatus::Genehmigt;  // approved or still requested
};

struct KalZeile {
  int64_t MaID = 0;
  std::string Name;
  std::vector<std::string> Frei;  // days of the month that are no working days, ascending
  std::map<std::string, KalTag> Tage;  // day → absence shown; days without one are missing
};

struct Kalender {
  int Jahr = 0;
  int Monat = 0;
  std::map<std::string, std::string> Feiertage;  // day of this month → holiday name
  // Day of this month → name of the company day off, "(halber Tag)" added to a half one.
  std::map<std::string, std::string> Betriebsruhe;
  std::vector<KalZeile> Zeilen;  // one per active employee, by last name, then first name
};

// What `betrachter` may see of an entry in the staff calendar: the full type for administrators
// and for the person's own entries, approved entries only and non-public types as "AB" /
// "Abwesend" for colleagues; none when the entry is hidden from the viewer.
std::optional<KalTag> kalTag(const dienst::Mitarbeiter& betrachter, const AbwEintrag& e, bool oeffentlich);

// The shortest exact decimal text without exponent, with a decimal comma: 1.5 → "1,5", 2 → "2".
std::string trimZahl(double zahl);

void to_json(nlohmann::ordered_json& j, const AbwEintrag& e);
void to_json(nlohmann::ordered_json& j, const Vorschau& v);
void to_json(nlohmann::ordered_json& j, const KalTag& t);
void to_json(nlohmann::ordered_json& j, const KalZeile& z);
void to_json(nlohmann::ordered_json& j, const Kalender& k);

class Abwesenheitsdienst {
 public:
  Abwesenheitsdienst(const Kern& k, const Kontodienst& konto, const Stempeldienst& stempel,
                     const Benachrichtigungsdienst& post)
      : k(k), konto(konto), stempel(stempel), post(post) {}

  // Absence types by `sortierung`, then name.
  std::vector<AbwArt> AbwArten() const;
  // The entries chosen, latest first day first, with working and vacation days filled.
  std::vector<AbwEintrag> abwListe(db::Verbindung& v, const AbwAuswahl& auswahl) const;
  // The employee's entries touching the year, cancelled ones left out.
  std::vector<AbwEintrag> Abwesenheiten(int64_t ma, int jahr) const;
  // Throws Fehler unless von…bis are valid days spanning at most 367 calendar days.
  void pruefeZeitraum(std::string_view von, std::string_view bis) const;
  // What an entry would count; `rest_danach` is taken from the account of von's year.
  dienst::Vorschau AbwVorschau(int64_t ma, std::string_view von, std::string_view bis,
                               std::string_view kuerzel) const;
  dienst::Vorschau AbwVorschau(db::Verbindung& v, int64_t ma, std::string_view von, std::string_view bis,
                               std::string_view kuerzel) const;
  // Stores a new entry ("beantragt" or "genehmigt" by role and type); returns its id.
  int64_t AbwEintragen(int64_t ma, std::string_view von, std::string_view bis, std::string_view kuerzel,
                       const dienst::Mitarbeiter& akteur, std::string_view bemerkung, std::string_view ip) const;
  // An employee withdraws an own open request or future absence; an administrator cancels
  // any open or approved entry.
  void AbwZurueckziehen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const;

  // Absence type code → whether colleagues may see the type.
  std::map<std::string, bool> oeffentlicheArten(db::Verbindung& v) const;
  // The month as `betrachter` may see it; `monat` must be 1 to 12.
  dienst::Kalender Kalender(int jahr, int monat, const dienst::Mitarbeiter& betrachter) const;

 private:
  const Kern& k;
  const Kontodienst& konto;
  const Stempeldienst& stempel;
  const Benachrichtigungsdienst& post;
};

}  // namespace tavo::dienst
