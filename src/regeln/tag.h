// Evaluation of one working day under the German Working Hours Act (ArbZG §§ 3, 4, 5).
//
// `Werte` turns the stamps of one working day (a shift, see schicht.h) into a `TagErgebnis`:
// arrival and departure, span, breaks, the statutory break supplement, net time, credits for
// holidays and absences, night, Sunday and holiday minutes, the state of a day that is still
// running and the findings (`Hinweis`) about it. It is a pure function of its input: no
// database, settings or clock, never throws for any input, and is safe to call from any
// number of threads. Durations are whole minutes, each phase truncated separately.
//
// JSON: `to_json` writes the records with the key names, order and omissions the web client
// and exports rely on, so use `nlohmann::ordered_json`. Stamp times are written with the
// offset of Europe/Berlin, the zone the service layer converts every stamp into.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basis/aufzaehlung.h"
#include "basis/zeit.h"
#include "regeln/zeittext.h"  // hhmm

namespace tavo::regeln {

// The four stamp kinds; `Text` gives their JSON and database spelling.
enum class StempelArt : std::uint8_t { Kommen, Gehen, PauseStart, PauseEnde };
inline constexpr std::array<std::string_view, 4> kStempelArten = {"kommen", "gehen", "pause_start", "pause_ende"};
inline std::string_view Text(StempelArt a) { return basis::TextVon(kStempelArten, a); }
inline std::optional<StempelArt> StempelArtAus(std::string_view text) {
  return basis::WertVon<StempelArt>(kStempelArten, text);
}

// Where someone is during a day: out, at work, on a break.
enum class Zustand : std::uint8_t { Draussen, Anwesend, Pause };
inline constexpr std::array<std::string_view, 3> kZustaende = {"draussen", "anwesend", "pause"};
inline std::string_view Text(Zustand z) { return basis::TextVon(kZustaende, z); }

// The level of a notice, most severe first.
enum class Stufe : std::uint8_t { Fehler, Warnung, Info };
inline constexpr std::array<std::string_view, 3> kStufen = {"fehler", "warnung", "info"};
inline std::string_view Text(Stufe s) { return basis::TextVon(kStufen, s); }

struct Stempel {
  int64_t ID = 0;
  basis::Moment Zeit{};
  StempelArt Art = StempelArt::Kommen;
};

struct Hinweis {
  regeln::Stufe Stufe = regeln::Stufe::Info;
  std::string Code;
  std::string Text;
};

// The absence type covering a day.
struct AbwesenheitTag {
  std::string Kuerzel;
  std::string Name;
  double Faktor = 0;  // share of the day's base that is credited, 0.5 for a half day
};

// A statutory break: above `AbMin` minutes at the workplace at least `MindestMin` minutes.
struct Pausenregel {
  int64_t AbMin = 0;
  int64_t MindestMin = 0;
};

// 30 minutes above 6 hours, 45 above 9 hours.
const std::vector<Pausenregel>& StandardPausen();

// Zero values of the limits mean the statutory defaults.
struct TagEingabe {
  basis::Tag Tag;                          // the calendar day being evaluated, in `Zone`
  basis::Zone Zone = basis::Berlin();      // defines calendar days and times of day
  int64_t SollMin = 0;                     // the day's target, 0 = none
  int64_t DurchschnittMin = 0;             // base for credits when there is no target
  std::string Feiertag;                    // holiday name, empty if none
  std::optional<AbwesenheitTag> Abwesenheit;
  std::vector<regeln::Stempel> Stempel;    // ascending by time
  basis::Moment Jetzt{};
  std::optional<basis::Moment> VorherEnde;  // end of the last work on an earlier day
  std::vector<Pausenregel> Pausen;         // empty = StandardPausen(), ascending by AbMin
  int64_t HoechstMin = 0;                  // 0 = 600
  int64_t RuheMin = 0;                     // 0 = 660
  int64_t NachtVon = 0, NachtBis = 0;      // minutes after midnight; both 0 = 20:00 to 06:00
  std::string FeiertagFolgetag;            // holiday name of the next calendar day
  // A company day off: its name and the share of the day it frees (1 whole, 0.5 half). It
  // credits that share of the base like a holiday; an absence covers the rest of the day.
  std::string Betriebsruhe;
  double BetriebsruheAnteil = 0;
};

struct TagErgebnis {
  std::string Datum;      // YYYY-MM-DD
  std::string Wochentag;  // "So" … "Sa"
  std::string Feiertag;
  std::string Betriebsruhe;              // name of a company day off
  std::string Abwesenheit;               // name of the absence type
  std::optional<AbwesenheitTag> AbwArt;  // not written to JSON
  std::string Kommen;                    // HH:MM of the first arrival
  std::string Gehen;                     // HH:MM of the last departure of a closed day
  bool GehenFolgetag = false;            // that departure lies on a later calendar day
  int64_t SpanneMin = 0;
  int64_t PauseMin = 0;
  int64_t PauseErgaenzt = 0;  // added to reach the statutory minimum break
  int64_t NettoMin = 0;
  int64_t GutschriftMin = 0;
  int64_t NachtMin = 0, SonntagMin = 0, FeiertagMin = 0;
  int64_t IstMin = 0;
  int64_t SollMin = 0;
  int64_t SaldoMin = 0;
  Zustand Status = Zustand::Draussen;  // Anwesend or Pause while open; JSON: "" for a closed day
  bool Offen = false;
  std::string StatusSeit;  // HH:MM at which the current phase of an open day began
  std::vector<Hinweis> Hinweise;
  std::vector<regeln::Stempel> Stempel;

  // End of the day's last work phase (now, while the day is open); none without a departure.
  std::optional<basis::Moment> LetztesEnde() const { return letzterArbeitsEnde; }

 private:
  friend TagErgebnis Werte(const TagEingabe& eingabe);
  std::optional<basis::Moment> letzterArbeitsEnde;
};

TagErgebnis Werte(const TagEingabe& eingabe);

// "-" for negative values, hours, ":" and two-digit minutes: 75 → "1:15", -5 → "-0:05".
std::string FormatMin(int64_t minuten);

// The stamp kinds allowed in a state.
const std::vector<StempelArt>& NaechsteArten(Zustand status);

// The minimum break for `minuten` at the workplace (work plus breaks). The rules must be
// ascending by AbMin; the result never pushes net time below the threshold of a rule.
int64_t Mindestpause(const std::vector<Pausenregel>& regeln, int64_t minuten);

// Display label of a stamp kind ("Pause Beginn").
std::string_view Bezeichnung(StempelArt art);

void to_json(nlohmann::ordered_json& j, const Stempel& s);
void to_json(nlohmann::ordered_json& j, const Hinweis& h);
void to_json(nlohmann::ordered_json& j, const AbwesenheitTag& a);
void to_json(nlohmann::ordered_json& j, const TagErgebnis& t);

}  // namespace tavo::regeln
