/*
 * Reads and saves the general settings, which are stored as text under one key each and handled as
 * a struct. A save first checks what the form alone can show, then opens a transaction and loads
 * the stored state, which fills the fields left out, feeds the December check and becomes the old
 * side of the audit entry. `to_json` renders both sides of that entry, so a change to it also
 * changes what the audit log records.
 */
#include "dienst/einstellungen.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/stammdaten.h"
#include "dienst/textfelder.h"

namespace tavo::dienst {

namespace {

// Reading compares with "ja" exactly, so the flags must be written in this spelling.
const char* jaNein(bool b) { return b ? "ja" : "nein"; }

// A December rule holds for every year, so it may change only while no such day of recorded
// time lies inside the closed period, whose results must stay as they were.
void pruefeDezember(const std::string& alt, const std::string& neu, int tag, const std::string& erfassungAb,
                    const std::string& gesperrtBis) {
  // An unchanged rule or an open period leaves nothing to protect.
  if (alt == neu || gesperrtBis.empty()) return;
  const auto bis = basis::ParseDatum(gesperrtBis);
  if (!bis) return;
  const auto ab = basis::ParseDatum(erfassungAb);
  // Without a readable first day the loop looks at the year of the lock alone.
  const int erstesJahr = static_cast<int>(ab ? ab->year() : bis->year());
  for (int jahr = erstesJahr; jahr <= static_cast<int>(bis->year()); ++jahr) {
    const std::string datum = fmt::format("{:04d}-12-{:02d}", jahr, tag);
    // Comparing as text works because the dates are zero-padded YYYY-MM-DD. With recording from
    // 2024-12-27 and a lock up to 2025-06-30, the 24th may change, since 2024-12-24 is too early
    // and 2025-12-24 too late; the 31st may not, since 2024-12-31 lies inside.
    if (datum >= erfassungAb && datum <= gesperrtBis) {
      throw basis::Fehler(fmt::format(
          "Der {}. Dezember {} liegt im abgeschlossenen Zeitraum; die Regel für den {}. Dezember lässt sich erst "
          "nach Aufheben des Abschlusses ändern",
          tag, jahr, tag));
    }
  }
}

}  // namespace

int64_t NachreichenStunden(const Kern& k, db::Verbindung& v) {
  const std::string text = k.Einstellung(v, "nachreichen_stunden", "");
  if (text.empty()) return kNachreichenStundenVorgabe;
  int64_t stunden = 0;
  const auto [ende, ec] = std::from_chars(text.data(), text.data() + text.size(), stunden);
  // The number must use up the whole text: "72h" stops at the "h" and is refused, as is a value
  // too large for int64_t.
  if (ec != std::errc() || ende != text.data() + text.size() || stunden < kNachreichenStundenMin ||
      stunden > kNachreichenStundenMax) {
    throw std::runtime_error("Einstellung nachreichen_stunden unlesbar: " + text);
  }
  return stunden;
}

void to_json(nlohmann::ordered_json& j, const Einstellungen& e) {
  j = nlohmann::ordered_json{{"betrieb_name", e.BetriebName},
                             {"bundesland", e.Bundesland},
                             {"regionale_feiertage", e.RegionaleFeiertage},
                             {"nachtrag_freigabe", e.NachtragFreigabe},
                             {"gesperrt_bis", e.GesperrtBis},
                             {"erfassung_ab", e.ErfassungAb},
                             {"urlaub_verfall", e.UrlaubVerfall},
                             {"projekte", e.Projekte},
                             {"aufbewahrung_jahre", e.AufbewahrungJahre}};
  if (e.NachreichenStunden) j["nachreichen_stunden"] = *e.NachreichenStunden;
  // The December rules only when they differ from a normal working day, so that a company not
  // using them reads (and audits) its settings as before.
  if (!e.Heiligabend.empty() && e.Heiligabend != "normal") j["heiligabend"] = e.Heiligabend;
  if (!e.Silvester.empty() && e.Silvester != "normal") j["silvester"] = e.Silvester;
}

// Borrows a connection of its own; the overload taking one lets the save read inside its
// transaction.
dienst::Einstellungen Einstellungsdienst::EinstellungenLesen() const {
  auto v = k.DB.Ausleihen();
  return EinstellungenLesen(*v);
}

dienst::Einstellungen Einstellungsdienst::EinstellungenLesen(db::Verbindung& v) const {
  dienst::Einstellungen e;
  e.BetriebName = k.Einstellung(v, "betrieb_name", "");
  // An absent key has its own default: late entries need approval unless "nein" is stored, while
  // regional holidays and projects stay off until "ja" is.
  e.Bundesland = k.Einstellung(v, "bundesland", "BY");
  e.RegionaleFeiertage = k.Einstellung(v, "regionale_feiertage", "") == "ja";
  e.NachtragFreigabe = k.Einstellung(v, "nachtrag_freigabe", "ja") == "ja";
  e.GesperrtBis = k.Einstellung(v, "gesperrt_bis", "");
  e.ErfassungAb = k.Einstellung(v, "erfassung_ab", "");
  e.UrlaubVerfall = k.Einstellung(v, "urlaub_verfall", "");
  e.Projekte = k.Einstellung(v, "projekte", "") == "ja";
  e.AufbewahrungJahre = datenschutz.AufbewahrungJahre(v);
  e.NachreichenStunden = NachreichenStunden(k, v);
  e.Heiligabend = k.Einstellung(v, "heiligabend", "normal");
  e.Silvester = k.Einstellung(v, "silvester", "normal");
  return e;
}

// `e` is taken by value because it is trimmed and completed on the way and then logged in its
// final form.
void Einstellungsdienst::EinstellungenSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip,
                                    dienst::Einstellungen e) const {
  e.BetriebName = std::string(basis::Getrimmt(e.BetriebName));
  pruefeZeile(e.BetriebName, "Der Name des Betriebs");
  if (!IstBundesland(e.Bundesland)) throw basis::Fehler("Bitte ein Bundesland wählen");
  if (!e.GesperrtBis.empty()) {
    const auto tag = basis::ParseDatum(e.GesperrtBis);
    if (!tag) throw basis::Fehler("Ungültiges Datum für den Monatsabschluss");
    // Today counts in the business time zone and is itself refused: on 3 March, 2 March is the
    // latest day that can be closed.
    if (*tag >= basis::LokalerTag(k.Jetzt(), k.Loc)) {
      throw basis::Fehler("Abschließen lässt sich nur ein vergangener Zeitraum");
    }
  }
  // Checked against a year without 29 February: an expiry day must exist every year.
  if (!e.UrlaubVerfall.empty() &&
      (e.UrlaubVerfall.size() != 5 || !basis::ParseDatum("2001-" + e.UrlaubVerfall))) {
    // "3-31" fails on its length, "04-31" as a date that does not exist.
    throw basis::Fehler("Ungültiger Verfallstag für Resturlaub");
  }
  // Zero stands for "not given" and must be replaced before the range check, which would refuse
  // it.
  if (e.AufbewahrungJahre == 0) e.AufbewahrungJahre = 6;
  if (e.AufbewahrungJahre < 2 || e.AufbewahrungJahre > 30) {
    throw basis::Fehler("Die Aufbewahrungsfrist liegt zwischen 2 Jahren (§ 16 ArbZG) und 30 Jahren");
  }
  if (e.NachreichenStunden &&
      (*e.NachreichenStunden < kNachreichenStundenMin || *e.NachreichenStunden > kNachreichenStundenMax)) {
    throw basis::Fehler(fmt::format("Die Frist für verspätet übertragene Stempel liegt zwischen {} und {} Stunden",
                                    kNachreichenStundenMin, kNachreichenStundenMax));
  }

  // Empty passes here, because the stored rule is filled in below.
  for (const std::string* wert : {&e.Heiligabend, &e.Silvester}) {
    if (!wert->empty() && !dezemberAnteil(*wert)) throw basis::Fehler("Bitte „normal“, „halber Tag“ oder „frei“ wählen");
  }

  {
    // The old state is read in the transaction that writes, so the fields filled in and the audit
    // entry's old side come from the state being replaced. The block ends the transaction before
    // the cache is touched.
    db::Transaktion tx(k.DB);
    const dienst::Einstellungen alt = EinstellungenLesen(tx.V());
    // Whatever the form sent is replaced, so that the December check and the audit entry see the
    // stored first day.
    e.ErfassungAb = alt.ErfassungAb;
    // Must come before the December check, which would otherwise take an omitted rule for a
    // changed one.
    if (e.Heiligabend.empty()) e.Heiligabend = alt.Heiligabend;
    if (e.Silvester.empty()) e.Silvester = alt.Silvester;
    // Reading sets this field, so it has a value from here on and can be dereferenced when it is
    // written.
    if (!e.NachreichenStunden) e.NachreichenStunden = alt.NachreichenStunden;
    // The lock date used is the one being saved, not the one stored before.
    pruefeDezember(alt.Heiligabend, e.Heiligabend, 24, e.ErfassungAb, e.GesperrtBis);
    pruefeDezember(alt.Silvester, e.Silvester, 31, e.ErfassungAb, e.GesperrtBis);
    k.Einstellen(tx.V(), "aufbewahrung_jahre", std::to_string(e.AufbewahrungJahre));
    k.Einstellen(tx.V(), "betrieb_name", e.BetriebName);
    k.Einstellen(tx.V(), "bundesland", e.Bundesland);
    k.Einstellen(tx.V(), "regionale_feiertage", jaNein(e.RegionaleFeiertage));
    k.Einstellen(tx.V(), "nachtrag_freigabe", jaNein(e.NachtragFreigabe));
    k.Einstellen(tx.V(), "gesperrt_bis", e.GesperrtBis);
    k.Einstellen(tx.V(), "urlaub_verfall", e.UrlaubVerfall);
    k.Einstellen(tx.V(), "projekte", jaNein(e.Projekte));
    k.Einstellen(tx.V(), "nachreichen_stunden", std::to_string(*e.NachreichenStunden));
    // Written only on a change, so the key stays absent while the rule is never touched; going
    // back from "frei" does store "normal".
    if (e.Heiligabend != alt.Heiligabend) k.Einstellen(tx.V(), "heiligabend", e.Heiligabend);
    if (e.Silvester != alt.Silvester) k.Einstellen(tx.V(), "silvester", e.Silvester);
    // `to_json` exists for ordered_json only, hence the step through it; the conversion to plain
    // json then sorts the keys by name.
    k.Protokolliere(tx.V(), akteur.ID, "aendern", "einstellungen", 0, nlohmann::json(nlohmann::ordered_json(alt)),
                  nlohmann::json(nlohmann::ordered_json(e)), ip);
    tx.Commit();
  }
  // State and regional holidays may have changed.
  k.FeiertageVergessen();
}

// Reads just these four keys instead of the full settings, so an unreadable `nachreichen_stunden`
// does not affect it.
Betriebsdaten Einstellungsdienst::BetriebsdatenLesen() const {
  auto v = k.DB.Ausleihen();
  return Betriebsdaten{k.Einstellung(*v, "betrieb_name", ""), k.Einstellung(*v, "gesperrt_bis", ""),
                       k.Einstellung(*v, "musterbetrieb", "nein") == "ja", k.Einstellung(*v, "projekte", "nein") == "ja"};
}

}  // namespace tavo::dienst
