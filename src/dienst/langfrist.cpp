// The long-range checks in the review and the key figures, and their switches.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "dienst/pruefung.h"
#include "regeln/langfrist.h"

namespace tavo::dienst {

namespace {

constexpr std::array<std::string_view, 7> kWochentage = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
constexpr int64_t kNeutralMin = 480;

const char* jaNein(bool b) { return b ? "ja" : "nein"; }

bool istFeiertag(const regeln::TagErgebnis& r) { return !r.Feiertag.empty(); }

// Turns evaluated days, handed over in order without gaps, into the facts of the long-range
// checks. A shift belongs to the day it began on; what it does on the next calendar day is read
// from its Sunday and holiday minutes and from its departure after midnight.
class LangSammler {
 public:
  // Days before `ab` only serve as the day before the first one kept.
  explicit LangSammler(basis::Tag ab) { e.Erster = ab; }

  void operator()(basis::Tag tag, const regeln::TagErgebnis& r) {
    if (tag >= e.Erster) {
      if (e.Tage.empty()) e.Erster = tag;
      e.Tage.push_back(fakten(tag, r));
    }
    vorher = Vorher{r.SonntagMin, r.FeiertagMin, r.GehenFolgetag, istFeiertag(r)};
  }

  regeln::LangEingabe& Eingabe() { return e; }

 private:
  struct Vorher {
    int64_t sonntagMin = 0, feiertagMin = 0;
    bool reichtHinein = false, feiertag = false;
  };

  regeln::LangTag fakten(basis::Tag tag, const regeln::TagErgebnis& r) const {
    regeln::LangTag t;
    const int wt = basis::Wochentag(tag);
    t.NettoMin = r.NettoMin;
    t.Feiertag = istFeiertag(r);
    t.Gestempelt = !r.Stempel.empty() || vorher.reichtHinein;
    if (wt == 0) {
      // The day before is a Saturday: all its Sunday minutes fall on this day.
      t.Gearbeitet = r.SonntagMin > 0 || vorher.sonntagMin > 0;
    } else if (t.Feiertag) {
      // The day before's holiday minutes fall on this day, unless that day is a holiday itself;
      // then only a shift reaching past midnight tells.
      t.Gearbeitet = r.FeiertagMin > 0 || (vorher.feiertagMin > 0 && (!vorher.feiertag || vorher.reichtHinein));
    } else {
      t.Gearbeitet = r.NettoMin > 0 || vorher.reichtHinein;
    }
    if (wt != 0) {
      if (r.AbwArt && r.AbwArt->Faktor > 0 && r.GutschriftMin > 0) {
        t.NeutralMin = std::llround(static_cast<double>(kNeutralMin) * std::min(1.0, r.AbwArt->Faktor));
      }
      if (t.Feiertag && !t.Gearbeitet) t.NeutralMin = kNeutralMin;
    }
    return t;
  }

  regeln::LangEingabe e;
  Vorher vorher;
};

std::vector<PruefPunkt> punkte(const dienst::Mitarbeiter& m, const regeln::LangErgebnis& r) {
  std::vector<PruefPunkt> liste;
  const std::string name = m.Name();
  for (const regeln::LangBefund& b : r.Befunde) {
    liste.push_back(PruefPunkt{m.ID, name, regeln::DatumText(b.Tag), std::string(kWochentage[basis::Wochentag(b.Tag)]),
                               b.Stufe, b.Code, b.Text});
  }
  return liste;
}

regeln::LangErgebnis auswerten(regeln::LangEingabe& e, basis::Tag meldenAb, const Langfristpruefung& schalter) {
  e.MeldenAb = meldenAb;
  e.Schnitt = schalter.Schnitt24Wochen;
  e.Ersatzruhetag = schalter.Ersatzruhetag;
  e.Sonntage = schalter.Sonntage;
  return regeln::Langfrist(e);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Langfristpruefung& l) {
  j = nlohmann::ordered_json{
      {"schnitt_24_wochen", l.Schnitt24Wochen}, {"ersatzruhetag", l.Ersatzruhetag}, {"sonntage", l.Sonntage}};
}

Langfristpruefung Pruefdienst::LangfristLesen() const {
  auto v = k.DB.Ausleihen();
  return langfristLesen(*v);
}

Langfristpruefung Pruefdienst::langfristLesen(db::Verbindung& v) const {
  // Only "nein" switches a check off: the checks report, they never refuse anything.
  const auto an = [&](std::string_view schluessel) { return k.Einstellung(v, schluessel, "ja") != "nein"; };
  return Langfristpruefung{an("arbzg_schnitt_24_wochen"), an("arbzg_ersatzruhetag"), an("arbzg_sonntage")};
}

void Pruefdienst::LangfristSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip,
                                     const Langfristpruefung& l) const {
  db::Transaktion tx(k.DB);
  const Langfristpruefung alt = langfristLesen(tx.V());
  k.Einstellen(tx.V(), "arbzg_schnitt_24_wochen", jaNein(l.Schnitt24Wochen));
  k.Einstellen(tx.V(), "arbzg_ersatzruhetag", jaNein(l.Ersatzruhetag));
  k.Einstellen(tx.V(), "arbzg_sonntage", jaNein(l.Sonntage));
  k.Protokolliere(tx.V(), akteur.ID, "aendern", "arbzg", 0, nlohmann::json(nlohmann::ordered_json(alt)),
                  nlohmann::json(nlohmann::ordered_json(l)), ip);
  tx.Commit();
}

std::vector<PruefPunkt> Pruefdienst::langfrist(db::Verbindung& v, const dienst::Mitarbeiter& m, basis::Tag meldenAb,
                                               const std::vector<regeln::TagErgebnis>& tage, basis::Moment jetzt,
                                               const Langfristpruefung& schalter) const {
  const basis::Tag gestern = basis::LokalerTag(jetzt, k.Loc) - 1;
  const basis::Tag beginn = regeln::LangBeginn(meldenAb);
  LangSammler sammler(beginn);
  // The history before the review period, one day earlier for what reaches over midnight.
  const ZeitraumErgebnis davor = konto.Zeitraum(v, m.ID, beginn - 1, std::min(meldenAb - 1, gestern), jetzt);
  basis::Tag tag = beginn - 1;
  for (const regeln::TagErgebnis& r : davor.Tage) sammler(tag++, r);
  for (const regeln::TagErgebnis& r : tage) {
    if (tag > gestern) break;
    sammler(tag++, r);
  }
  return punkte(m, auswerten(sammler.Eingabe(), meldenAb, schalter));
}

std::map<int64_t, Kennzahl> Pruefdienst::Kennzahlen() const {
  const basis::Moment jetzt = k.Jetzt();
  const basis::Tag heute = basis::LokalerTag(jetzt, k.Loc);
  auto v = k.DB.Ausleihen();
  const Langfristpruefung schalter = langfristLesen(*v);
  const basis::Tag meldenAb = *basis::ParseDatum(pruefZeitraum(*v, jetzt).first);
  std::map<int64_t, Kennzahl> karte;
  for (const dienst::Mitarbeiter& m : k.mitarbeiterListe(*v, false)) {
    Kennzahl kz;
    if (schalter.Irgendeine()) {
      // The facts are gathered on the one pass the balance needs anyway.
      LangSammler sammler(regeln::LangBeginn(meldenAb));
      kz.ZeitkontoMin = konto.Zeitkonto(*v, m.ID, heute - 1, jetzt, std::ref(sammler));
      const regeln::LangErgebnis r = auswerten(sammler.Eingabe(), meldenAb, schalter);
      kz.Langfrist = punkte(m, r);
    } else {
      kz.ZeitkontoMin = konto.Zeitkonto(*v, m.ID, heute - 1, jetzt);
    }
    kz.Resturlaub = konto.urlaub(*v, m.ID, static_cast<int>(heute.year()), 0).Rest;
    karte.emplace(m.ID, kz);
  }
  return karte;
}

}  // namespace tavo::dienst
