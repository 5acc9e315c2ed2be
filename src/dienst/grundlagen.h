// Records of the evaluation basis: everything about one employee and one period that must be
// read from the database before its days can be evaluated, and the absence types that decide
// what a day off credits and how many vacation days it uses.
//
// `Grundlagen` is built by `Kern::lade` for one operation and then thrown away; it is a plain
// value owned by its caller and used from one thread. Its queries (`modell`, `soll`,
// `arbeitstag`) take days as text YYYY-MM-DD and weekday indexes 0 = Sunday … 6 = Saturday,
// and never fail. `to_json` of `AbwArt` writes the keys the web client relies on.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/mitarbeiter.h"
#include "regeln/tag.h"

namespace tavo::dienst {

// Date YYYY-MM-DD → holiday name.
using FeiertagsKarte = std::map<std::string, std::string>;

// One work-time model in force from a day on.
struct ModellZuordnung {
  std::string ab;                   // first day of validity
  std::array<int64_t, 7> soll{};    // target minutes, index 0 = Sunday
  int64_t maxMon = 0;               // monthly maximum in minutes, 0 = none
  bool ohneZeitkonto = false;       // hours are paid monthly, not accumulated
  std::array<bool, 7> tage{};       // usual working days of a model without fixed targets
};

// The approved absence covering one calendar day.
struct AbwTag {
  regeln::AbwesenheitTag art;
  double urlaub = 0;  // vacation days the type uses per working day
  std::string von;    // first day of that absence
};

// A company day off as it applies to one day: its name and the share of the day it frees (1
// for a whole day, 0.5 for a half); an empty name is none.
struct Betriebsfrei {
  std::string name;
  double anteil = 0;
};

// What a time-account booking is: overtime paid out, or any other correction.
enum class BuchungsArt : std::uint8_t { Auszahlung, Korrektur };
inline constexpr std::array<std::string_view, 2> kBuchungsArten = {"auszahlung", "korrektur"};

// One booking on an employee's time account. A cancellation is a booking of its own with the
// opposite minutes that names the original in `StornoVon`.
struct Zeitkontobuchung {
  int64_t ID = 0;
  int64_t MaID = 0;
  std::string Datum;  // the balance changes from this day on
  int64_t Minuten = 0;
  BuchungsArt Art = BuchungsArt::Korrektur;
  std::string Grund;
  std::string Erstellt;  // RFC 3339 UTC
  int64_t ErstelltVon = 0;
  std::string ErstelltVonName;
  int64_t StornoVon = 0;       // the booking this one cancels, 0 = none
  int64_t StorniertDurch = 0;  // the booking that cancels this one, 0 = none
};

struct Grundlagen {
  Mitarbeiter ma;
  std::vector<ModellZuordnung> modelle;  // ascending by `ab`
  std::map<std::string, AbwTag> abw;     // every day of every approved absence in reach
  std::map<std::string, std::vector<regeln::Stempel>> stempel;  // by working day
  std::string start;  // first day that counts for the time account
  // 13-week averages by reference day: (average minutes, number of days counted).
  std::map<std::string, std::pair<int64_t, int64_t>> schnitt;
  std::pair<int64_t, int64_t> nacht{1200, 360};  // night window in minutes after midnight
  // Holiday maps of the employee's state already fetched during this operation, by year.
  mutable std::map<int, std::shared_ptr<const FeiertagsKarte>> feiertage;
  // Company days off by day, and the share the settings free on 24 and 31 December.
  std::map<std::string, Betriebsfrei> betriebsruhe;
  double heiligabend = 0, silvester = 0;
  // The local day of the last `jetzt` asked about, since a period asks for every day.
  mutable std::pair<basis::Moment, basis::Tag> heute{basis::Moment::min(), basis::Tag()};

  // The assignment in force on the day; nullptr before the first one.
  const ModellZuordnung* modell(std::string_view datum) const;
  bool OhneZeitkonto(std::string_view datum) const;
  // Between `Eintritt` and a non-empty `Austritt`, both included.
  bool beschaeftigt(std::string_view datum) const;
  // The day's target: 0 outside employment or without a model in force.
  int64_t soll(std::string_view datum, int wochentag) const;
  // A day with a target, or a usual working day of a model without targets.
  bool arbeitstag(std::string_view datum, int wochentag) const;
  // The company day off on that day; a listed day goes before the December settings.
  Betriebsfrei betriebsfrei(std::string_view datum) const;
};

struct AbwArt {
  std::string Kuerzel;
  std::string Name;
  double Faktor = 0;  // share of the day's target credited per absence day
  double Urlaub = 0;  // vacation days used per working day
  bool Freigabe = false;  // an employee's entry needs approval
  bool Oeffentlich = false;  // colleagues see the type in the staff calendar
};

// Working days in a span and the vacation days they use for one absence type.
struct Arbeitstage {
  int64_t Tage = 0;
  double Urlaub = 0;
};

void to_json(nlohmann::ordered_json& j, const AbwArt& a);
void to_json(nlohmann::ordered_json& j, const Zeitkontobuchung& b);

// The share a December setting frees: "normal" 0, "halber Tag" 0.5, "frei" 1; none for any
// other text.
std::optional<double> dezemberAnteil(std::string_view einstellung);

// The stored bit field (bit 0 = Monday … bit 6 = Sunday) as Sunday-first flags.
std::array<bool, 7> tageAusMaske(int64_t maske);

// A stored stamp kind; a text that names none throws an internal error.
regeln::StempelArt gespeicherteArt(std::string_view text);

// A stored point in time. The form every writer uses, YYYY-MM-DDTHH:MM:SSZ, is read directly;
// anything else as basis::ParseRFC3339 reads it.
std::optional<basis::Moment> gespeicherteZeit(std::string_view text);

}  // namespace tavo::dienst
