// The evaluation basis: loading an employee's period, absence types and working days.
#include "dienst/grundlagen.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "dienst/kern.h"
#include "regeln/schicht.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

// Walks from the newest assignment back and stops at the first one already in force, which relies
// on `modelle` being ascending by `ab`. Dates in the form YYYY-MM-DD compare as text in calendar
// order. With models from 2024-01-01 and 2025-04-01, the day 2025-03-31 skips the second and gets
// the first. The pointer leads into `modelle` and is valid only while that vector is unchanged.
const ModellZuordnung* Grundlagen::modell(std::string_view datum) const {
  for (auto it = modelle.rbegin(); it != modelle.rend(); ++it) {
    if (it->ab <= datum) return &*it;
  }
  return nullptr;
}

// Looks at the model alone: employment is not checked, and a day before the first model yields
// false.
bool Grundlagen::OhneZeitkonto(std::string_view datum) const {
  const ModellZuordnung* m = modell(datum);
  return m != nullptr && m->ohneZeitkonto;
}

bool Grundlagen::beschaeftigt(std::string_view datum) const {
  return datum >= ma.Eintritt && (ma.Austritt.empty() || datum <= ma.Austritt);
}

// `wochentag` must be the weekday of `datum`, 0 to 6; it is used as an array index without a
// check.
int64_t Grundlagen::soll(std::string_view datum, int wochentag) const {
  if (!beschaeftigt(datum)) return 0;
  const ModellZuordnung* m = modell(datum);
  return m == nullptr ? 0 : m->soll[wochentag];
}

bool Grundlagen::arbeitstag(std::string_view datum, int wochentag) const {
  if (!beschaeftigt(datum)) return false;
  const ModellZuordnung* m = modell(datum);
  if (m == nullptr) return false;
  // A model without targets still has working days through its flags, so a day can be a working
  // day although `soll` is 0 for it.
  return m->soll[wochentag] > 0 || m->tage[wochentag];
}

Betriebsfrei Grundlagen::betriebsfrei(std::string_view datum) const {
  // Shortcut for companies without any such rule, as the function is asked day by day.
  if (betriebsruhe.empty() && heiligabend == 0 && silvester == 0) return {};
  // A listed day returns here even if it frees only half, so the December shares are not added to
  // it.
  if (auto it = betriebsruhe.find(std::string(datum)); it != betriebsruhe.end()) return it->second;
  // The size is checked first because `substr` throws when the text is shorter than the start
  // position. For "2025-12-24" the rest from position 4 is "-12-24".
  if (datum.size() == 10 && datum.substr(4) == "-12-24" && heiligabend > 0) return {"Heiligabend", heiligabend};
  if (datum.size() == 10 && datum.substr(4) == "-12-31" && silvester > 0) return {"Silvester", silvester};
  return {};
}

// An unknown text gives no value rather than 0, so that the caller can tell it from "normal".
std::optional<double> dezemberAnteil(std::string_view einstellung) {
  if (einstellung == "normal") return 0.0;
  if (einstellung == "halber Tag") return 0.5;
  if (einstellung == "frei") return 1.0;
  return std::nullopt;
}

regeln::StempelArt gespeicherteArt(std::string_view text) {
  return basis::GespeicherterWert<regeln::StempelArt>(regeln::kStempelArten, text, "Stempelart");
}

std::optional<basis::Moment> gespeicherteZeit(std::string_view s) {
  // Ten years of stamps are read per time account; the general parser goes through the zone
  // machinery for each of them, which costs more than the database scan itself.
  static constexpr std::string_view muster = "0000-00-00T00:00:00Z";
  if (s.size() != muster.size()) return basis::ParseRFC3339(s);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool ziffer = s[i] >= '0' && s[i] <= '9';
    // A '0' in the pattern stands for any digit, every other character must match exactly. On the
    // first mismatch the general parser decides, for example for a blank in place of the T.
    if (muster[i] == '0' ? !ziffer : s[i] != muster[i]) return basis::ParseRFC3339(s);
  }
  // Needs no check of its own: the loop above has proved that these positions hold digits.
  auto zahl = [&](std::size_t i, std::size_t n) {
    int w = 0;
    for (std::size_t k = i; k < i + n; ++k) w = w * 10 + (s[k] - '0');
    return w;
  };
  const int jahr = zahl(0, 4), monat = zahl(5, 2), tag = zahl(8, 2);
  const int stunde = zahl(11, 2), minute = zahl(14, 2), sekunde = zahl(17, 2);
  // The ranges must be checked before the conversion, because `sys_days` would turn 29 February
  // 2025 into 1 March instead of refusing it.
  if (monat < 1 || monat > 12 || tag < 1 || tag > basis::TageImMonat(jahr, monat) || stunde > 23 || minute > 59 ||
      sekunde > 59) {
    return std::nullopt;
  }
  const std::chrono::sys_days tage{std::chrono::year(jahr) / monat / tag};
  // For 10:15:30 this adds 36000 + 900 + 30 = 36930 seconds to midnight UTC.
  return basis::Moment(tage) + std::chrono::seconds(stunde * 3600 + minute * 60 + sekunde);
}

void to_json(nlohmann::ordered_json& j, const AbwArt& a) {
  j = nlohmann::ordered_json{{"kuerzel", a.Kuerzel}, {"name", a.Name},         {"faktor", a.Faktor},
                             {"urlaub", a.Urlaub},   {"freigabe", a.Freigabe}, {"oeffentlich", a.Oeffentlich}};
}

// Sends the name of the person who booked but not the id. The two cancellation keys are left out,
// not sent as 0, when there is no such booking.
void to_json(nlohmann::ordered_json& j, const Zeitkontobuchung& b) {
  j = nlohmann::ordered_json{{"id", b.ID},
                             {"ma_id", b.MaID},
                             {"datum", b.Datum},
                             {"minuten", b.Minuten},
                             {"art", std::string(basis::TextVon(kBuchungsArten, b.Art))},
                             {"grund", b.Grund},
                             {"erstellt", b.Erstellt},
                             {"erstellt_von", b.ErstelltVonName}};
  if (b.StornoVon != 0) j["storno_von"] = b.StornoVon;
  if (b.StorniertDurch != 0) j["storniert_durch"] = b.StorniertDurch;
}

std::array<bool, 7> tageAusMaske(int64_t maske) {
  std::array<bool, 7> tage{};
  // Shifts Monday-first bits to Sunday-first indexes: bit 0 lands on 1 and bit 6 on (6 + 1) % 7 =
  // 0. The mask 31 therefore sets indexes 1 to 5, Monday to Friday. Higher bits are ignored.
  for (int bit = 0; bit < 7; ++bit) tage[(bit + 1) % 7] = (maske >> bit & 1) != 0;
  return tage;
}

Grundlagen Kern::lade(db::Verbindung& v, int64_t ma, basis::Tag von, basis::Tag bis, bool mitStempeln,
                      const Grundlagen* betrieb) const {
  // The master data must come first, since `ladeZeitraum` reads the employee's id and models from
  // it.
  Grundlagen g = ladeStamm(v, ma, betrieb);
  ladeZeitraum(v, g, von, bis, mitStempeln);
  return g;
}

Grundlagen Kern::ladeStamm(db::Verbindung& v, int64_t ma, const Grundlagen* betrieb) const {
  Grundlagen g;
  g.ma = Mitarbeiter(v, ma);
  // Later of the two dates by text comparison. Without the setting the entry date stands on both
  // sides, and an empty stored text sorts before any date, so the entry date wins there too.
  g.start = std::max(g.ma.Eintritt, Einstellung(v, "erfassung_ab", g.ma.Eintritt));
  g.nacht = Nachtzeit(v);
  // The sort order is what `modell` depends on. The target columns start with Sunday to match the
  // indexes of `soll`.
  auto q = v.Frage(
      "SELECT mm.gueltig_ab, a.soll_so, a.soll_mo, a.soll_di, a.soll_mi, a.soll_do, a.soll_fr, a.soll_sa, "
      "a.monat_max_min, a.ohne_zeitkonto, a.arbeitstage "
      "FROM ma_modell mm JOIN arbeitszeitmodell a ON a.id = mm.modell_id "
      "WHERE mm.ma_id = ?1 ORDER BY mm.gueltig_ab",
      ma);
  while (q.Schritt()) {
    ModellZuordnung m;
    m.ab = q.Text(0);
    for (int i = 0; i < 7; ++i) m.soll[i] = q.Int(1 + i);
    m.maxMon = q.Int(8);
    m.ohneZeitkonto = q.Int(9) != 0;
    m.tage = tageAusMaske(q.Int(10));
    g.modelle.push_back(std::move(m));
  }
  // Company days off are the same for every employee, so a caller that loads several can read them
  // once with `betriebsGrundlagen` and pass them in here.
  if (betrieb != nullptr) {
    g.betriebsruhe = betrieb->betriebsruhe;
    g.heiligabend = betrieb->heiligabend;
    g.silvester = betrieb->silvester;
  } else {
    ladeBetriebsruhe(v, g);
  }
  return g;
}

void Kern::ladeBetriebsruhe(db::Verbindung& v, Grundlagen& g) const {
  // One query for the days and both December rules: every period the running day included
  // loads them, so they cost one statement, not three.
  auto r = v.Frage(
      "SELECT 0, datum, name, umfang FROM betriebsruhe "
      "UNION ALL SELECT 1, schluessel, wert, typeof(wert) FROM einstellung WHERE schluessel IN ('heiligabend', 'silvester')");
  // The first column tells the two kinds of row apart: 0 is a listed day, 1 a December setting,
  // whose fourth column is the storage type of its value.
  while (r.Schritt()) {
    if (r.Int(0) == 0) {
      g.betriebsruhe[r.Text(1)] = Betriebsfrei{r.Text(2), r.Text(3) == "halb" ? 0.5 : 1.0};
      continue;
    }
    const std::string schluessel = r.Text(1), wert = r.Text(2);
    const auto anteil = dezemberAnteil(wert);
    // Only the settings page writes them; guessing would change targets without a trace.
    if (r.Text(3) != "text" || !anteil) {
      throw std::runtime_error(fmt::format("Einstellung {} ist unbekannt: {}", schluessel, wert));
    }
    (schluessel == "heiligabend" ? g.heiligabend : g.silvester) = *anteil;
  }
}

// Fills only the company's days off and December shares. The rest stays at its defaults, so the
// result serves as `betrieb` for `lade` and not for evaluating an employee.
Grundlagen Kern::betriebsGrundlagen(db::Verbindung& v) const {
  Grundlagen g;
  ladeBetriebsruhe(v, g);
  return g;
}

void Kern::ladeZeitraum(db::Verbindung& v, Grundlagen& g, basis::Tag von, basis::Tag bis, bool mitStempeln) const {
  const int64_t ma = g.ma.ID;
  // A model with usual working days may credit by a 13-week average.
  bool schnittMoeglich = false;
  // Looks at all assignments, including those not in force in the period, so a change of model can
  // at worst cause more stamps to be read than needed.
  for (const ModellZuordnung& m : g.modelle) {
    for (bool tag : m.tage) schnittMoeglich = schnittMoeglich || tag;
  }

  const std::string vonText = regeln::DatumText(von);
  const std::string bisText = regeln::DatumText(bis);
  basis::Tag fruehesteAbw = von;
  {
    // Finds absences that overlap the period at any point. The order matters: where two cover the
    // same day, the later start, or the higher id on equal starts, is written last and stays.
    auto q = v.Frage(
        "SELECT a.von, a.bis, a.kuerzel, t.name, t.faktor, t.urlaub "
        "FROM abwesenheit a JOIN abwesenheitsart t ON t.kuerzel = a.kuerzel "
        "WHERE a.ma_id = ?1 AND a.status = 'genehmigt' AND a.bis >= ?2 AND a.von <= ?3 ORDER BY a.von, a.id",
        ma, vonText, bisText);
    while (q.Schritt()) {
      AbwTag a;
      a.von = q.Text(0);
      const auto erster = basis::ParseDatum(a.von);
      const auto letzter = basis::ParseDatum(q.Text(1));
      if (!erster || !letzter) continue;  // a row no operation can have written
      a.art = regeln::AbwesenheitTag{q.Text(2), q.Text(3), q.Real(4)};
      a.urlaub = q.Real(5);
      fruehesteAbw = std::min(fruehesteAbw, *erster);
      // Writes the whole absence, also its days outside the period. An absence from 27 February is
      // entered from that day even if the period starts on 1 March.
      for (basis::Tag t = *erster; t <= *letzter; ++t) g.abw[regeln::DatumText(t)] = a;
    }
  }
  if (!mitStempeln) return;

  // Two days back reach a night shift running into the day before `von`; a 13-week average
  // looks 91 days back from the earliest day that may ask for it.
  const basis::Tag unten = schnittMoeglich ? std::min(von, fruehesteAbw) - 91 : von - 2;
  // Sixteen hours into the day after `bis`, so that the end of a night shift is still read. For 12
  // March the bound is 13 March, 16:00 local time, itself excluded.
  const basis::Moment oben = basis::Mitternacht(bis + 1, Loc) + std::chrono::hours(16);
  std::vector<regeln::Stempel> stempel;
  {
    auto q = v.Frage(
        "SELECT id, zeit, art FROM stempel WHERE ma_id = ?1 AND storniert = '' AND status = 'ok' "
        "AND zeit >= ?2 AND zeit < ?3 ORDER BY zeit, id",
        ma, basis::MitternachtUTC(unten, Loc), basis::RFC3339UTC(oben));
    while (q.Schritt()) {
      const auto zeit = gespeicherteZeit(q.Text(1));
      // A stamp with an unreadable time is passed over, whereas an unknown kind throws in the next
      // line and ends the whole load.
      if (!zeit) continue;
      stempel.push_back(regeln::Stempel{q.Int(0), *zeit, gespeicherteArt(q.Text(2))});
    }
  }
  // Groups by working day, not calendar day: a shift from 22:00 to 06:00 is filed under the day it
  // began.
  g.stempel = regeln::Zuordnen(std::move(stempel), Loc);
}

std::vector<Zeitkontobuchung> Kern::buchungen(db::Verbindung& v, int64_t ma, std::string_view von,
                                              std::string_view bis) const {
  // Outer joins keep bookings that have no author or no cancellation; the missing ids become 0.
  // The second join on the same table looks up the booking that names this one in `storno_von`.
  auto q = v.Frage(
      "SELECT b.id, b.ma_id, b.datum, b.minuten, b.art, b.grund, b.erstellt, coalesce(b.erstellt_von, 0), "
      "coalesce(m.vorname || ' ' || m.nachname, ''), coalesce(b.storno_von, 0), coalesce(s.id, 0) "
      "FROM zeitkonto_buchung b LEFT JOIN mitarbeiter m ON m.id = b.erstellt_von "
      "LEFT JOIN zeitkonto_buchung s ON s.storno_von = b.id "
      "WHERE b.ma_id = ?1 AND b.datum >= ?2 AND b.datum <= ?3 ORDER BY b.datum, b.id",
      ma, von, bis);
  std::vector<Zeitkontobuchung> liste;
  while (q.Schritt()) {
    Zeitkontobuchung b;
    b.ID = q.Int(0);
    b.MaID = q.Int(1);
    b.Datum = q.Text(2);
    b.Minuten = q.Int(3);
    b.Art = basis::GespeicherterWert<BuchungsArt>(kBuchungsArten, q.Text(4), "Buchungsart");
    b.Grund = q.Text(5);
    b.Erstellt = q.Text(6);
    b.ErstelltVon = q.Int(7);
    b.ErstelltVonName = q.Text(8);
    b.StornoVon = q.Int(9);
    b.StorniertDurch = q.Int(10);
    liste.push_back(std::move(b));
  }
  return liste;
}

int64_t Kern::buchungsSumme(db::Verbindung& v, int64_t ma, std::string_view bis) const {
  // Cancelled bookings need no filter, as the cancellation carries the opposite minutes: 120 and
  // -120 add up to 0 once both dates are reached.
  return v.EinInt("SELECT coalesce(sum(minuten), 0) FROM zeitkonto_buchung WHERE ma_id = ?1 AND datum <= ?2", ma, bis)
      .value_or(0);
}

AbwArt Kern::abwArt(db::Verbindung& v, std::string_view kuerzel) const {
  auto q = v.Frage("SELECT kuerzel, name, faktor, urlaub, freigabe, oeffentlich FROM abwesenheitsart WHERE kuerzel = ?1",
                   kuerzel);
  if (!q.Schritt()) throw basis::Fehler("Unbekannte Abwesenheitsart");
  return AbwArt{q.Text(0), q.Text(1), q.Real(2), q.Real(3), q.Int(4) != 0, q.Int(5) != 0};
}

Arbeitstage Kern::arbeitstage(db::Verbindung& v, const Grundlagen& g, std::string_view von, std::string_view bis,
                              std::string_view kuerzel) const {
  // Looked up before the dates are parsed, so with both wrong the message is about the absence
  // type.
  const AbwArt art = abwArt(v, kuerzel);
  const auto erster = basis::ParseDatum(von);
  // An unreadable last day would never stop the walk.
  if (!erster || !basis::ParseDatum(bis)) throw basis::Fehler("Ungültiges Datum");
  Arbeitstage ergebnis;
  double frei = 0;  // shares of the counted days that half company days off free
  // Ends by comparing texts, so an end before the start leaves the loop at once with 0 days.
  for (basis::Tag t = *erster;; ++t) {
    const std::string datum = regeln::DatumText(t);
    if (datum > bis) break;
    // The holiday lookup runs only for days that are working days under the model.
    if (!g.arbeitstag(datum, basis::Wochentag(t)) || !feiertag(v, g, t).empty()) continue;
    const double anteil = g.betriebsfrei(datum).anteil;
    if (anteil >= 1) continue;
    // A half company day off counts as a full day in `Tage` and lowers only the vacation used.
    // Five working days with one such half day and a type that uses 0.5 per day give 5 days and (5
    // - 0.5) * 0.5 = 2.25 vacation days.
    ++ergebnis.Tage;
    frei += anteil;
  }
  ergebnis.Urlaub = (static_cast<double>(ergebnis.Tage) - frei) * art.Urlaub;
  return ergebnis;
}

}  // namespace tavo::dienst
