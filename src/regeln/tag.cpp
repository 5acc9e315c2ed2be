#include "regeln/tag.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tavo::regeln {

using basis::Moment;
using basis::Zone;

namespace {

constexpr int64_t kStandardHoechstMin = 600;
constexpr int64_t kStandardRuheMin = 660;
constexpr int64_t kStandardNachtVon = 1200;
constexpr int64_t kStandardNachtBis = 360;
// Breaks shorter than this are no rest breaks (§ 4 ArbZG).
constexpr int64_t kKurzePauseMin = 15;
// A day without departure counts as running this long after its first arrival.
constexpr auto kOffenHoechstens = std::chrono::hours(16);

constexpr std::array<std::string_view, 7> kWochentage = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

struct Phase {
  Moment von, bis;
};

Hinweis hinweis(Stufe stufe, std::string_view code, std::string text) {
  return Hinweis{stufe, std::string(code), std::move(text)};
}

int64_t ueberlappung(Moment a0, Moment a1, Moment b0, Moment b1) {
  const Moment von = std::max(a0, b0);
  const Moment bis = std::min(a1, b1);
  return bis > von ? basis::Minuten(von, bis) : 0;
}

struct Zuschlaege {
  int64_t nacht = 0, sonntag = 0, feiertag = 0;
};

// Minute m of a calendar day as a moment: minute 1440 is the next midnight, so a day with a
// clock change has 23 or 25 hours.
class Tagesminuten {
 public:
  Tagesminuten(basis::Tag tag, Moment anfang, Moment ende, const Zone& zone)
      : tag_(tag), anfang_(anfang), ende_(ende), zone_(zone), gleichmaessig_(ende - anfang == std::chrono::hours(24)) {}

  Moment operator()(int64_t minute) const {
    if (minute <= 0) return anfang_;
    if (minute >= 1440) return ende_;
    // A day of exactly 24 hours has no clock change, which spares the zone lookup.
    if (gleichmaessig_) return anfang_ + std::chrono::minutes(minute);
    return basis::ZuMoment(basis::Sekunde(tag_.year(), tag_.month(), tag_.day(), static_cast<int>(minute / 60),
                                          static_cast<int>(minute % 60), 0),
                           zone_);
  }

 private:
  basis::Tag tag_;
  Moment anfang_, ende_;
  const Zone& zone_;
  bool gleichmaessig_;
};

// Night, Sunday and holiday minutes of the day and the following calendar day, which a shift
// past midnight reaches into.
Zuschlaege zuschlaege(const TagEingabe& e, const std::vector<Phase>& phasen) {
  Zuschlaege z;
  if (phasen.empty()) return z;
  int64_t von = e.NachtVon, bis = e.NachtBis;
  if (von == 0 && bis == 0) {
    von = kStandardNachtVon;
    bis = kStandardNachtBis;
  }
  Moment letzte = phasen.front().bis;
  for (const Phase& p : phasen) letzte = std::max(letzte, p.bis);
  Moment anfang = basis::Mitternacht(e.Tag, e.Zone);
  for (int n = 0; n < 2; ++n) {
    if (letzte <= anfang) break;  // the shift ends before this day
    const basis::Tag tag = e.Tag + n;
    const Moment ende = basis::Mitternacht(tag + 1, e.Zone);
    const Tagesminuten minute(tag, anfang, ende, e.Zone);
    std::array<Phase, 2> nacht;
    std::size_t fenster = 0;
    if (von > bis) {
      nacht[fenster++] = {anfang, minute(bis)};
      nacht[fenster++] = {minute(von), ende};
    } else if (von < bis) {
      nacht[fenster++] = {minute(von), minute(bis)};
    }
    const bool sonntag = basis::Wochentag(tag) == 0;
    const bool feiertag = !(n == 0 ? e.Feiertag : e.FeiertagFolgetag).empty();
    for (const Phase& p : phasen) {
      for (std::size_t i = 0; i < fenster; ++i) {
        z.nacht += ueberlappung(p.von, p.bis, nacht[i].von, nacht[i].bis);
      }
      if (sonntag || feiertag) {
        const int64_t ganz = ueberlappung(p.von, p.bis, anfang, ende);
        if (sonntag) z.sonntag += ganz;
        if (feiertag) z.feiertag += ganz;
      }
    }
    anfang = ende;
  }
  return z;
}

// Minutes of a phase that is still running; a clock behind the last stamp counts nothing.
int64_t laufend(Moment von, Moment jetzt) { return std::max<int64_t>(0, basis::Minuten(von, jetzt)); }

int64_t gutschrift(int64_t basisMin, double faktor) {
  const double wert = static_cast<double>(basisMin) * faktor + 0.5;
  if (!std::isfinite(wert)) return 0;
  return static_cast<int64_t>(wert);
}

}  // namespace

const std::vector<Pausenregel>& StandardPausen() {
  static const std::vector<Pausenregel> regeln = {{360, 30}, {540, 45}};
  return regeln;
}

std::string_view Bezeichnung(StempelArt art) {
  static constexpr std::array<std::string_view, 4> kBezeichnungen = {"Kommen", "Gehen", "Pause Beginn", "Pause Ende"};
  return basis::TextVon(kBezeichnungen, art);
}

std::string FormatMin(int64_t minuten) {
  // Unsigned, so that the smallest value has a magnitude as well.
  const uint64_t betrag = minuten < 0 ? 0 - static_cast<uint64_t>(minuten) : static_cast<uint64_t>(minuten);
  return fmt::format("{}{}:{:02d}", minuten < 0 ? "-" : "", betrag / 60, betrag % 60);
}

const std::vector<StempelArt>& NaechsteArten(Zustand status) {
  static const std::vector<StempelArt> nachPause = {StempelArt::PauseEnde, StempelArt::Gehen};
  static const std::vector<StempelArt> nachAnwesend = {StempelArt::PauseStart, StempelArt::Gehen};
  static const std::vector<StempelArt> draussen = {StempelArt::Kommen};
  switch (status) {
    case Zustand::Pause: return nachPause;
    case Zustand::Anwesend: return nachAnwesend;
    case Zustand::Draussen: break;
  }
  return draussen;
}

int64_t Mindestpause(const std::vector<Pausenregel>& regeln, int64_t minuten) {
  int64_t a = 0;
  for (const Pausenregel& r : regeln) {
    if (r.AbMin < minuten - a) a = std::min(r.MindestMin, minuten - r.AbMin);
  }
  return a;
}

namespace {

// What walking through a day's stamps leaves: the state at the end and the minutes so far.
struct Ablauf {
  Zustand zustand = Zustand::Draussen;
  std::optional<Moment> erstesKommen, letztesGehen;
  Moment phaseStart{}, pauseStart{};
  int64_t arbeit = 0, pause = 0, kurz = 0;  // kurz: breaks under the minimum that counts
  std::vector<Phase> phasen;

  void pauseZaehlen(int64_t minuten) {
    pause += minuten;
    if (minuten < kKurzePauseMin) kurz += minuten;
  }
};

TagErgebnis kopf(const TagEingabe& e) {
  TagErgebnis r;
  r.Datum = DatumText(e.Tag);
  r.Wochentag = kWochentage[basis::Wochentag(e.Tag)];
  r.Feiertag = e.Feiertag;
  r.Betriebsruhe = e.Betriebsruhe;
  r.SollMin = e.SollMin;
  r.Stempel = e.Stempel;
  return r;
}

// Follows the stamps through the day; a stamp that does not fit the state is ignored with a
// notice.
Ablauf durchlaufen(const TagEingabe& e, TagErgebnis& r) {
  Ablauf a;
  for (const Stempel& s : e.Stempel) {
    if (s.Art == StempelArt::Kommen && a.zustand == Zustand::Draussen) {
      if (a.letztesGehen) a.pauseZaehlen(basis::Minuten(*a.letztesGehen, s.Zeit));
      if (!a.erstesKommen) a.erstesKommen = s.Zeit;
      a.phaseStart = s.Zeit;
      a.zustand = Zustand::Anwesend;
    } else if (s.Art == StempelArt::PauseStart && a.zustand == Zustand::Anwesend) {
      a.arbeit += basis::Minuten(a.phaseStart, s.Zeit);
      a.phasen.push_back({a.phaseStart, s.Zeit});
      a.pauseStart = s.Zeit;
      a.zustand = Zustand::Pause;
    } else if (s.Art == StempelArt::PauseEnde && a.zustand == Zustand::Pause) {
      a.pauseZaehlen(basis::Minuten(a.pauseStart, s.Zeit));
      a.phaseStart = s.Zeit;
      a.zustand = Zustand::Anwesend;
    } else if (s.Art == StempelArt::Gehen && a.zustand == Zustand::Anwesend) {
      a.arbeit += basis::Minuten(a.phaseStart, s.Zeit);
      a.phasen.push_back({a.phaseStart, s.Zeit});
      a.letztesGehen = s.Zeit;
      a.zustand = Zustand::Draussen;
    } else if (s.Art == StempelArt::Gehen && a.zustand == Zustand::Pause) {
      // The break lasted until the departure.
      a.pauseZaehlen(basis::Minuten(a.pauseStart, s.Zeit));
      a.letztesGehen = s.Zeit;
      a.zustand = Zustand::Draussen;
    } else {
      r.Hinweise.push_back(hinweis(
          Stufe::Fehler, "ablauf",
          fmt::format("Stempel „{}“ um {} passt nicht zum Ablauf und wurde ignoriert", Bezeichnung(s.Art),
                      hhmm(s.Zeit, e.Zone))));
    }
  }
  return a;
}

// A day that did not end outside is still running (counted up to now) while that is possible;
// otherwise its last phase waits for a correction.
void offenesEnde(const TagEingabe& e, Ablauf& a, TagErgebnis& r) {
  if (a.zustand == Zustand::Draussen) return;
  const bool offenMoeglich =
      basis::LokalerTag(e.Jetzt, e.Zone) == e.Tag ||
      (a.erstesKommen && e.Jetzt > *a.erstesKommen && e.Jetzt - *a.erstesKommen <= kOffenHoechstens);
  if (!offenMoeglich) {
    r.Hinweise.push_back(hinweis(
        Stufe::Fehler, "gehen_fehlt",
        fmt::format("Gehen-Stempel fehlt, die letzte Arbeitsphase ab {} zählt erst nach Korrektur",
                    hhmm(a.phaseStart, e.Zone))));
    return;
  }
  r.Offen = true;
  r.Status = a.zustand;
  if (a.zustand == Zustand::Anwesend) {
    a.arbeit += laufend(a.phaseStart, e.Jetzt);
    a.phasen.push_back({a.phaseStart, e.Jetzt});
    r.StatusSeit = hhmm(a.phaseStart, e.Zone);
  } else {
    a.pauseZaehlen(laufend(a.pauseStart, e.Jetzt));
    r.StatusSeit = hhmm(a.pauseStart, e.Zone);
  }
  a.letztesGehen = e.Jetzt;
}

// First arrival, last departure and the span between them (the departure is kept for the
// next day's rest check by the caller).
void spanne(const TagEingabe& e, const Ablauf& a, TagErgebnis& r) {
  if (a.erstesKommen) r.Kommen = hhmm(*a.erstesKommen, e.Zone);
  if (a.erstesKommen && a.letztesGehen) {
    if (!r.Offen) {
      r.Gehen = hhmm(*a.letztesGehen, e.Zone);
      r.GehenFolgetag = basis::LokalerTag(*a.letztesGehen, e.Zone) != e.Tag;
    }
    r.SpanneMin = laufend(*a.erstesKommen, *a.letztesGehen);
  }
}

// Breaks against the legal minimum, then the net working time.
void pausen(const TagEingabe& e, const Ablauf& a, TagErgebnis& r) {
  const std::vector<Pausenregel>& regeln = e.Pausen.empty() ? StandardPausen() : e.Pausen;
  r.PauseMin = a.pause;
  const int64_t mindest = Mindestpause(regeln, a.arbeit + a.pause);
  if (a.pause < mindest) {
    r.PauseErgaenzt = mindest - a.pause;
    if (!r.Offen) {
      r.Hinweise.push_back(hinweis(
          Stufe::Info, "pause_ergaenzt",
          fmt::format("Pause um {} Min. auf die gesetzliche Mindestpause ergänzt", r.PauseErgaenzt)));
    }
  } else if (mindest > 0 && a.pause - a.kurz < mindest && !r.Offen) {
    r.Hinweise.push_back(
        hinweis(Stufe::Warnung, "pause_kurz", "Pausen unter 15 Min. zählen nach § 4 ArbZG nicht als Ruhepause"));
  }
  r.NettoMin = std::max<int64_t>(0, a.arbeit - r.PauseErgaenzt);
}

// Night, Sunday and holiday minutes, never more than the net time.
void zuschlagsminuten(const TagEingabe& e, const Ablauf& a, TagErgebnis& r) {
  const Zuschlaege z = zuschlaege(e, a.phasen);
  r.NachtMin = std::min(z.nacht, r.NettoMin);
  r.SonntagMin = std::min(z.sonntag, r.NettoMin);
  r.FeiertagMin = std::min(z.feiertag, r.NettoMin);
}

// The credit of an absence or a holiday, the minutes that count and the balance.
void saldo(const TagEingabe& e, TagErgebnis& r) {
  const int64_t basisMin = e.SollMin != 0 ? e.SollMin : e.DurchschnittMin;
  const double frei = e.Betriebsruhe.empty() ? 0.0 : std::clamp(e.BetriebsruheAnteil, 0.0, 1.0);
  if (e.Abwesenheit) {
    r.Abwesenheit = e.Abwesenheit->Name;
    r.AbwArt = *e.Abwesenheit;
    // The absence covers only the part of the day the company does not free.
    const double faktor = frei == 0.0 ? e.Abwesenheit->Faktor : frei + (1.0 - frei) * e.Abwesenheit->Faktor;
    r.GutschriftMin = gutschrift(basisMin, faktor);
  } else if (!e.Feiertag.empty()) {
    r.GutschriftMin = basisMin;
  } else if (frei > 0.0) {
    r.GutschriftMin = gutschrift(basisMin, frei);
  }
  r.IstMin = r.NettoMin + r.GutschriftMin;
  r.SaldoMin = r.IstMin - r.SollMin;
}

// The daily maximum, the rest since the previous day and work on a Sunday or holiday.
void grenzen(const TagEingabe& e, const Ablauf& a, TagErgebnis& r) {
  const int64_t hoechstMin = e.HoechstMin != 0 ? e.HoechstMin : kStandardHoechstMin;
  const int64_t ruheMin = e.RuheMin != 0 ? e.RuheMin : kStandardRuheMin;
  if (r.NettoMin > hoechstMin) {
    r.Hinweise.push_back(hinweis(Stufe::Warnung, "hoechstzeit",
                                 fmt::format("Mehr als {} Stunden gearbeitet (§ 3 ArbZG)", hoechstMin / 60)));
  }
  if (e.VorherEnde && a.erstesKommen) {
    const int64_t ruhe = basis::Minuten(*e.VorherEnde, *a.erstesKommen);
    if (ruhe < ruheMin) {
      r.Hinweise.push_back(hinweis(
          Stufe::Warnung, "ruhezeit",
          fmt::format("Ruhezeit nur {} Std. statt {} Std. (§ 5 ArbZG)", FormatMin(ruhe), ruheMin / 60)));
    }
  }
  if (r.SonntagMin > 0 || r.FeiertagMin > 0) {
    r.Hinweise.push_back(hinweis(Stufe::Info, "sonn_feiertag", "Arbeit an einem Sonn- oder Feiertag"));
  }
}

}  // namespace

// The steps run in this order; the notices keep it.
TagErgebnis Werte(const TagEingabe& e) {
  TagErgebnis r = kopf(e);
  Ablauf a = durchlaufen(e, r);
  offenesEnde(e, a, r);
  spanne(e, a, r);
  if (a.erstesKommen) r.letzterArbeitsEnde = a.letztesGehen;
  pausen(e, a, r);
  zuschlagsminuten(e, a, r);
  saldo(e, r);
  grenzen(e, a, r);
  return r;
}

void to_json(nlohmann::ordered_json& j, const Stempel& s) {
  j = nlohmann::ordered_json{
      {"id", s.ID}, {"zeit", basis::RFC3339(s.Zeit, basis::Berlin())}, {"art", std::string(Text(s.Art))}};
}

void to_json(nlohmann::ordered_json& j, const Hinweis& h) {
  j = nlohmann::ordered_json{{"stufe", std::string(Text(h.Stufe))}, {"code", h.Code}, {"text", h.Text}};
}

void to_json(nlohmann::ordered_json& j, const AbwesenheitTag& a) {
  j = nlohmann::ordered_json{{"kuerzel", a.Kuerzel}, {"name", a.Name}, {"faktor", a.Faktor}};
}

void to_json(nlohmann::ordered_json& j, const TagErgebnis& t) {
  j = nlohmann::ordered_json::object();
  auto text = [&](const char* name, const std::string& wert) {
    if (!wert.empty()) j[name] = wert;
  };
  auto zahl = [&](const char* name, int64_t wert) {
    if (wert != 0) j[name] = wert;
  };
  j["datum"] = t.Datum;
  j["wochentag"] = t.Wochentag;
  text("feiertag", t.Feiertag);
  text("betriebsruhe", t.Betriebsruhe);
  text("abwesenheit", t.Abwesenheit);
  text("kommen", t.Kommen);
  text("gehen", t.Gehen);
  if (t.GehenFolgetag) j["gehen_folgetag"] = true;
  j["spanne_min"] = t.SpanneMin;
  j["pause_min"] = t.PauseMin;
  j["pause_ergaenzt"] = t.PauseErgaenzt;
  j["netto_min"] = t.NettoMin;
  j["gutschrift_min"] = t.GutschriftMin;
  zahl("nacht_min", t.NachtMin);
  zahl("sonntag_min", t.SonntagMin);
  zahl("feiertag_min", t.FeiertagMin);
  j["ist_min"] = t.IstMin;
  j["soll_min"] = t.SollMin;
  j["saldo_min"] = t.SaldoMin;
  j["status"] = t.Status == Zustand::Draussen ? std::string() : std::string(Text(t.Status));
  j["offen"] = t.Offen;
  text("status_seit", t.StatusSeit);
  j["hinweise"] = t.Hinweise;
  j["stempel"] = t.Stempel;
}

}  // namespace tavo::regeln
