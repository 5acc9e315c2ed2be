// Periods, the running day, the time account and the month sheet.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "basis/fehler.h"
#include "dienst/konto.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

basis::Tag datumLesen(std::string_view text) {
  auto t = basis::ParseDatum(text);
  if (!t) throw basis::Fehler("Ungültiges Datum");
  return *t;
}

// Evaluates von…bis in order and hands each day to `tun`; `vorherEnde` is the end of the last
// work before `von` and is kept up to date, so that the rest-time check spans days off.
template <typename F>
void durchlaufen(const Kern& k, db::Verbindung& v, Grundlagen& g, basis::Tag von, basis::Tag bis,
                 basis::Moment jetzt, std::optional<basis::Moment>& vorherEnde, F&& tun) {
  for (basis::Tag t = von; t <= bis; ++t) {
    regeln::TagErgebnis r = k.wertTag(v, g, t, jetzt, vorherEnde);
    if (auto ende = r.LetztesEnde()) vorherEnde = ende;
    tun(std::move(r));
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Monat& m) {
  j = nlohmann::ordered_json::object();
  j["jahr"] = m.Jahr;
  j["monat"] = m.Monat;
  j["tage"] = m.Tage;
  j["soll_min"] = m.SollMin;
  j["ist_min"] = m.IstMin;
  j["saldo_min"] = m.SaldoMin;
  j["zeitkonto_vorher"] = m.ZeitkontoVorher;
  j["zeitkonto_ende"] = m.ZeitkontoEnde;
  j["hinweise"] = nlohmann::ordered_json::array();
  for (const auto& h : m.Hinweise) j["hinweise"].push_back(h);
  j["abwesenheiten"] = nlohmann::ordered_json::object();
  for (const auto& [name, tage] : m.Abwesenheiten) j["abwesenheiten"][name] = tage;
  j["nacht_min"] = m.NachtMin;
  j["sonntag_min"] = m.SonntagMin;
  j["feiertag_min"] = m.FeiertagMin;
  if (!m.Buchungen.empty()) j["buchungen"] = m.Buchungen;
}

ZeitraumErgebnis Kontodienst::Zeitraum(int64_t ma, std::string_view von, std::string_view bis) const {
  const basis::Tag erster = datumLesen(von);
  const basis::Tag letzter = datumLesen(bis);
  auto v = k.DB.Ausleihen();
  ZeitraumErgebnis z = Zeitraum(*v, ma, erster, letzter, k.Jetzt());
  z.Buchungen = k.buchungen(*v, ma, regeln::DatumText(erster), regeln::DatumText(letzter));
  return z;
}

ZeitraumErgebnis Kontodienst::Zeitraum(db::Verbindung& v, int64_t ma, basis::Tag von, basis::Tag bis,
                                  basis::Moment jetzt, const Grundlagen* betrieb) const {
  ZeitraumErgebnis z;
  z.Basis = k.lade(v, ma, von, bis, true, betrieb);
  if (bis >= von) z.Tage.reserve(static_cast<std::size_t>(bis - von + 1));
  // The day before counts only for the end of its work.
  std::optional<basis::Moment> vorherEnde = k.wertTag(v, z.Basis, von - 1, jetzt, std::nullopt).LetztesEnde();
  durchlaufen(k, v, z.Basis, von, bis, jetzt, vorherEnde,
              [&](regeln::TagErgebnis r) { z.Tage.push_back(std::move(r)); });
  return z;
}

regeln::TagErgebnis Kontodienst::Heute(int64_t ma) const {
  auto v = k.DB.Ausleihen();
  return Heute(*v, ma, k.Jetzt());
}

regeln::TagErgebnis Kontodienst::Heute(db::Verbindung& v, int64_t ma, basis::Moment jetzt,
                                       const Grundlagen* betrieb) const {
  const basis::Tag heute = basis::LokalerTag(jetzt, k.Loc);
  ZeitraumErgebnis z = Zeitraum(v, ma, heute - 1, heute, jetzt, betrieb);
  // A night shift begun yesterday is still the running day after midnight.
  if (z.Tage[0].Offen) return std::move(z.Tage[0]);
  return std::move(z.Tage[1]);
}

int64_t Kontodienst::Zeitkonto(int64_t ma, std::string_view bis) const {
  const basis::Tag letzter = datumLesen(bis);
  auto v = k.DB.Ausleihen();
  return Zeitkonto(*v, ma, letzter, k.Jetzt());
}

int64_t Kontodienst::Zeitkonto(db::Verbindung& v, int64_t ma, basis::Tag bis, basis::Moment jetzt) const {
  return Zeitkonto(v, ma, bis, jetzt, nullptr);
}

int64_t Kontodienst::Zeitkonto(db::Verbindung& v, int64_t ma, basis::Tag bis, basis::Moment jetzt,
                               const std::function<void(basis::Tag, const regeln::TagErgebnis&)>& jeTag) const {
  const Grundlagen stamm = k.ladeStamm(v, ma);
  const std::string bisText = regeln::DatumText(bis);
  if (bisText < stamm.start) return stamm.ma.ZeitkontoStartMin + k.buchungsSumme(v, ma, bisText);
  const auto erster = basis::ParseDatum(stamm.start);
  if (!erster) throw std::runtime_error("Ungültiger Beginn der Zeiterfassung: " + stamm.start);
  int64_t saldo = stamm.ma.ZeitkontoStartMin;
  std::optional<basis::Moment> vorherEnde;
  // The same days as one period from the start, taken a calendar year at a time: an account of
  // many years then never holds all its stamps at once. Each later year is loaded a week early,
  // so that its first shifts are assigned as in one pass; the end of the last work carries over.
  for (basis::Tag von = *erster; von <= bis;) {
    const basis::Tag ende = std::min(bis, basis::Tag(von.year(), 12, 31));
    Grundlagen g = stamm;
    k.ladeZeitraum(v, g, von == *erster ? von : von - 7, ende, true);
    if (von == *erster) vorherEnde = k.wertTag(v, g, von - 1, jetzt, std::nullopt).LetztesEnde();
    basis::Tag tag = von;
    durchlaufen(k, v, g, von, ende, jetzt, vorherEnde, [&](const regeln::TagErgebnis& r) {
      saldo += r.SaldoMin;
      if (jeTag) jeTag(tag, r);
      ++tag;
    });
    von = ende + 1;
  }
  return saldo + k.buchungsSumme(v, ma, bisText);
}

Monat Kontodienst::Monat(int64_t ma, int jahr, int monat) const {
  if (monat < 1 || monat > 12) throw std::invalid_argument(fmt::format("Monat {} gibt es nicht", monat));
  const basis::Moment jetzt = k.Jetzt();
  auto v = k.DB.Ausleihen();
  const basis::Tag erster(jahr, monat, 1);
  const basis::Tag letzter = erster + (basis::TageImMonat(jahr, monat) - 1);
  ZeitraumErgebnis z = Zeitraum(*v, ma, erster, letzter, jetzt);
  const std::string heute = regeln::DatumText(basis::LokalerTag(jetzt, k.Loc));

  dienst::Monat m;
  m.Jahr = jahr;
  m.Monat = monat;
  for (regeln::TagErgebnis& t : z.Tage) {
    const bool laeuft = t.Offen || (t.Datum == heute && t.Gehen.empty());
    if (laeuft && t.SaldoMin < 0) {
      // Today's target counts only as far as it has been worked so far.
      t.SaldoMin = 0;
      m.SollMin += t.IstMin;
    } else if (t.Datum <= heute) {
      m.SollMin += t.SollMin;
    }
    m.IstMin += t.IstMin;
    m.SaldoMin += t.SaldoMin;
    m.NachtMin += t.NachtMin;
    m.SonntagMin += t.SonntagMin;
    m.FeiertagMin += t.FeiertagMin;
    if (!t.Abwesenheit.empty()) m.Abwesenheiten[t.Abwesenheit] += 1;
  }
  m.Tage = std::move(z.Tage);
  m.ZeitkontoVorher = Zeitkonto(*v, ma, erster - 1, jetzt);
  m.ZeitkontoEnde = m.ZeitkontoVorher + m.SaldoMin;
  m.Buchungen = k.buchungen(*v, ma, regeln::DatumText(erster), regeln::DatumText(letzter));
  for (const Zeitkontobuchung& b : m.Buchungen) m.ZeitkontoEnde += b.Minuten;

  const std::string ende = regeln::DatumText(letzter);
  const ModellZuordnung* modell = z.Basis.modell(ende);
  if (z.Basis.beschaeftigt(ende) && modell != nullptr && modell->maxMon > 0 && m.IstMin > modell->maxMon) {
    m.Hinweise.push_back(regeln::Hinweis{
        regeln::Stufe::Warnung, "", fmt::format("Monatsgrenze von {} Std. überschritten (Minijob)", regeln::FormatMin(modell->maxMon))});
  }
  return m;
}

}  // namespace tavo::dienst
