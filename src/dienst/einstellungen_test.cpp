/*
 * Checks how the company settings are read, validated and saved, against a test service whose
 * clock stands on a fixed day. Saves go through one helper that turns the outcome into a text, so
 * an empty text means success and anything else is the message to the user. The saving tests start
 * from a valid record, change single fields, and then look at the stored rows, the change log or
 * another service that depends on the settings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct EinstellungenTest : ::testing::Test {
  TestDienst t;  // today is 2025-03-03 in Berlin
  // Must stay below `t`: members are initialised in order of declaration, and the administrator is
  // created in that service.
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});

  std::string speichern(const Einstellungen& e) {
    return FehlerVon([&] { t.dienst.einstellungen.EinstellungenSpeichern(chef, "ip", e); });
  }
  // The blanks around the name are deliberate, since a later test expects them trimmed on saving.
  // Fields not set here keep their defaults, so a case that breaks one field fails for that field
  // alone.
  static Einstellungen gueltig() {
    Einstellungen e;
    e.BetriebName = " Huber GmbH ";
    e.Bundesland = "NW";
    return e;
  }
};

TEST_F(EinstellungenTest, VorgabenOhneGespeicherteWerte) {
  const Einstellungen e = t.dienst.einstellungen.EinstellungenLesen();
  EXPECT_EQ(e.Bundesland, "BY");
  EXPECT_TRUE(e.NachtragFreigabe);
  EXPECT_FALSE(e.RegionaleFeiertage);
  EXPECT_FALSE(e.Projekte);
  EXPECT_EQ(e.AufbewahrungJahre, 6);
  // Zero, a negative number, a word and a number with trailing text all fall back to 6 years
  // instead of failing.
  for (const char* wert : {"0", "-3", "zehn", "7x"}) {
    t.Einstellen("aufbewahrung_jahre", wert);
    EXPECT_EQ(t.dienst.datenschutz.AufbewahrungJahre(), 6) << wert;
  }
  t.Einstellen("nachtrag_freigabe", "Ja");  // only exactly "ja" is true
  EXPECT_FALSE(t.dienst.einstellungen.EinstellungenLesen().NachtragFreigabe);
  // `e` was read before the loop above stored anything, so it still shows the defaults.
  EXPECT_EQ(e.NachreichenStunden, 72);
  // Unlike the retention period, a broken upload limit is no reason to book everything.
  for (const char* wert : {"0", "721", "-5", "72h", "zehn"}) {
    t.Einstellen("nachreichen_stunden", wert);
    EXPECT_THROW(NachreichenStunden(t.kern, *t.V()), std::runtime_error) << wert;
  }
}

TEST_F(EinstellungenTest, PruefungenInDokumentierterReihenfolge) {
  // One change to a valid record and the message it must cause; an empty message means the save
  // must succeed.
  struct Fall {
    std::function<void(Einstellungen&)> aendern;
    const char* fehler;
  };
  // The rows with one bad field test the limits from both sides, such as 1 and 2 or 30 and 31
  // years. The last rows break two fields at once and so fix the order of the checks: state,
  // closing date, expiry day, then retention period.
  const std::vector<Fall> faelle = {
      {[](auto& e) { e.GesperrtBis = "2025-03-02"; }, ""},
      {[](auto& e) { e.GesperrtBis = "2025-03-03"; }, "Abschließen lässt sich nur ein vergangener Zeitraum"},
      {[](auto& e) { e.GesperrtBis = "2025-04-01"; }, "Abschließen lässt sich nur ein vergangener Zeitraum"},
      {[](auto& e) { e.GesperrtBis = "2025-3-02"; }, "Ungültiges Datum für den Monatsabschluss"},
      {[](auto& e) { e.GesperrtBis = ""; }, ""},
      {[](auto& e) { e.UrlaubVerfall = "03-31"; }, ""},
      {[](auto& e) { e.UrlaubVerfall = "3-31"; }, "Ungültiger Verfallstag für Resturlaub"},
      {[](auto& e) { e.UrlaubVerfall = "02-29"; }, "Ungültiger Verfallstag für Resturlaub"},
      {[](auto& e) { e.UrlaubVerfall = "13-01"; }, "Ungültiger Verfallstag für Resturlaub"},
      {[](auto& e) { e.UrlaubVerfall = "03-31 "; }, "Ungültiger Verfallstag für Resturlaub"},
      {[](auto& e) { e.AufbewahrungJahre = 1; }, "Die Aufbewahrungsfrist liegt zwischen 2 Jahren (§ 16 ArbZG) und 30 Jahren"},
      {[](auto& e) { e.AufbewahrungJahre = 31; }, "Die Aufbewahrungsfrist liegt zwischen 2 Jahren (§ 16 ArbZG) und 30 Jahren"},
      {[](auto& e) { e.AufbewahrungJahre = 2; }, ""},
      {[](auto& e) { e.AufbewahrungJahre = 30; }, ""},
      {[](auto& e) { e.NachreichenStunden = 0; }, "Die Frist für verspätet übertragene Stempel liegt zwischen 1 und 720 Stunden"},
      {[](auto& e) { e.NachreichenStunden = 721; }, "Die Frist für verspätet übertragene Stempel liegt zwischen 1 und 720 Stunden"},
      {[](auto& e) { e.NachreichenStunden = -72; }, "Die Frist für verspätet übertragene Stempel liegt zwischen 1 und 720 Stunden"},
      {[](auto& e) { e.NachreichenStunden = 1; }, ""},
      {[](auto& e) { e.NachreichenStunden = 720; }, ""},
      {[](auto& e) { e.Bundesland = "nw"; }, "Bitte ein Bundesland wählen"},
      {[](auto& e) { e.Bundesland = "XX"; e.GesperrtBis = "morgen"; }, "Bitte ein Bundesland wählen"},
      {[](auto& e) { e.GesperrtBis = "2099-01-01"; e.UrlaubVerfall = "x"; }, "Abschließen lässt sich nur ein vergangener Zeitraum"},
      {[](auto& e) { e.UrlaubVerfall = "x"; e.AufbewahrungJahre = 99; }, "Ungültiger Verfallstag für Resturlaub"},
  };
  for (const auto& f : faelle) {
    Einstellungen e = gueltig();
    f.aendern(e);
    // The service is shared by all rows, so the state is taken anew before each save; a refused
    // save must leave it exactly as it was.
    const std::string vorher = Stand(t);
    EXPECT_EQ(speichern(e), f.fehler);
    if (*f.fehler != '\0') EXPECT_EQ(Stand(t), vorher);
  }
  // "Today" is the business day: half past midnight in Berlin is still the evening before in UTC.
  t.Setze("2025-03-02T23:30:00Z");
  // 23:30 UTC on 2 March is 00:30 on 3 March in Berlin. So 3 March is today and refused, while 2
  // March is over and accepted; a check by the UTC day would refuse both.
  Einstellungen e = gueltig();
  e.GesperrtBis = "2025-03-03";
  EXPECT_EQ(speichern(e), "Abschließen lässt sich nur ein vergangener Zeitraum");
  e.GesperrtBis = "2025-03-02";
  EXPECT_EQ(speichern(e), "");
}

TEST_F(EinstellungenTest, SpeichernSchreibtAllesAusserErfassungsbeginnMitProtokoll) {
  // Differs from the value submitted below, so reading it back shows which of the two won.
  t.Einstellen("erfassung_ab", "2024-01-01");
  Einstellungen e = gueltig();
  e.ErfassungAb = "2020-01-01";
  e.RegionaleFeiertage = true;
  e.NachtragFreigabe = false;
  e.GesperrtBis = "2025-02-28";
  e.UrlaubVerfall = "03-31";
  e.Projekte = true;
  e.AufbewahrungJahre = 0;  // means the default
  ASSERT_EQ(speichern(e), "");

  const Einstellungen g = t.dienst.einstellungen.EinstellungenLesen();
  EXPECT_EQ(g.BetriebName, "Huber GmbH");
  EXPECT_EQ(g.Bundesland, "NW");
  EXPECT_EQ(g.ErfassungAb, "2024-01-01");
  EXPECT_EQ(g.GesperrtBis, "2025-02-28");
  EXPECT_EQ(g.AufbewahrungJahre, 6);
  // The raw rows show the stored form: the 0 was replaced by the default before writing, and flags
  // become "ja" or "nein".
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "aufbewahrung_jahre", ""), "6");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "regionale_feiertage", ""), "ja");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "nachtrag_freigabe", ""), "nein");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "erfassung_ab", ""), "2024-01-01");

  auto v = t.V();
  auto q = v->Frage("SELECT benutzer, objekt, objekt_id, alt, neu FROM protokoll WHERE aktion = 'aendern'");
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Int(0), chef.ID);
  EXPECT_EQ(q.Text(1), "einstellungen");
  EXPECT_EQ(q.Int(2), 0);
  const auto alt = nlohmann::json::parse(q.Text(3));
  const auto neu = nlohmann::json::parse(q.Text(4));
  // No state was stored before this save, so the old side of the entry shows the default.
  EXPECT_EQ(alt["bundesland"], "BY");
  EXPECT_EQ(neu["bundesland"], "NW");
  EXPECT_EQ(neu["erfassung_ab"], "2024-01-01");
  EXPECT_EQ(neu["aufbewahrung_jahre"], 6);
  EXPECT_EQ(neu["nachreichen_stunden"], 72);  // not sent: the stored value (here the default) stays
  // Adding a setting to the log entry or dropping one breaks this count.
  EXPECT_EQ(neu.size(), 10u);

  e.NachreichenStunden = 48;
  ASSERT_EQ(speichern(e), "");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "nachreichen_stunden", ""), "48");
  // An absent value keeps the stored 48; it does not bring back the default of 72.
  e.NachreichenStunden.reset();
  ASSERT_EQ(speichern(e), "");
  EXPECT_EQ(t.dienst.einstellungen.EinstellungenLesen().NachreichenStunden, 48);
}

TEST_F(EinstellungenTest, SpeichernLeertDenFeiertagsCache) {
  // The calendar reads the company's holidays through the service's cache.
  const auto augsburg = [&] { return t.dienst.abwesenheit.Kalender(2025, 8, chef).Feiertage.count("2025-08-08"); };
  // This call also fills the cache. Without it the check after saving would pass even if saving
  // never cleared anything.
  EXPECT_EQ(augsburg(), 0u);  // Augsburg's peace festival is regional
  Einstellungen e = gueltig();
  // The valid record names another state, so Bavaria is set back and only the regional flag
  // differs from the defaults that applied to the first call.
  e.Bundesland = "BY";
  e.RegionaleFeiertage = true;
  ASSERT_EQ(speichern(e), "");
  EXPECT_EQ(augsburg(), 1u);
}

}  // namespace
