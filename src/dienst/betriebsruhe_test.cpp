#include "dienst/betriebsruhe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dienst/testdienst.h"

namespace tavo::dienst {
namespace {

struct Eintrag {
  const char* datum;
  const char* name;
  const char* umfang;
};

// December 2025: Wed 24th, Thu 25th and Fri 26th are holidays, Sat 27th, Mon 29th, Wed 31st.
TEST(Betriebsruhe, WirktAufSollGutschriftUrlaubUndAnzeige) {
  struct Fall {
    const char* name;
    std::vector<Eintrag> tage;
    const char* heiligabend;
    const char* silvester;
    int64_t sollTag;  // Monday to Friday
    const char* urlaubVon;  // "" = none
    const char* urlaubBis;
    const char* tag;
    int64_t gutschrift, saldo;
    const char* anzeige;  // company day name in the day result
    double urlaubstage;  // vacation used in December 2025
  };
  const std::vector<Fall> faelle = {
      {"ganzer Tag", {{"2025-12-29", "Betriebsruhe", "ganz"}}, "normal", "normal", 480, "", "", "2025-12-29", 480, 0,
       "Betriebsruhe", 0},
      {"halber Tag", {{"2025-12-29", "Brückentag", "halb"}}, "normal", "normal", 480, "", "", "2025-12-29", 240,
       -240, "Brückentag", 0},
      {"am Wochenende", {{"2025-12-27", "Inventur", "ganz"}}, "normal", "normal", 480, "", "", "2025-12-27", 0, 0,
       "Inventur", 0},
      {"am Feiertag zählt der Feiertag", {{"2025-12-26", "Betriebsruhe", "halb"}}, "normal", "normal", 480, "", "",
       "2025-12-26", 480, 0, "Betriebsruhe", 0},
      {"im Urlaub kein Urlaubstag", {{"2025-12-29", "Betriebsruhe", "ganz"}}, "normal", "normal", 480, "2025-12-22",
       "2025-12-31", "2025-12-29", 480, 0, "Betriebsruhe", 5},
      {"halber Tag im Urlaub halber Urlaubstag", {{"2025-12-29", "Brückentag", "halb"}}, "normal", "normal", 480,
       "2025-12-29", "2025-12-29", "2025-12-29", 480, 0, "Brückentag", 0.5},
      {"24.12. normal", {}, "normal", "normal", 480, "", "", "2025-12-24", 0, -480, "", 0},
      {"24.12. halber Tag", {}, "halber Tag", "normal", 480, "", "", "2025-12-24", 240, -240, "Heiligabend", 0},
      {"24.12. frei", {}, "frei", "normal", 480, "", "", "2025-12-24", 480, 0, "Heiligabend", 0},
      {"24.12. frei im Urlaub", {}, "frei", "frei", 480, "2025-12-22", "2025-12-31", "2025-12-24", 480, 0,
       "Heiligabend", 4},
      {"31.12. normal", {}, "frei", "normal", 480, "", "", "2025-12-31", 0, -480, "", 0},
      {"31.12. halber Tag", {}, "normal", "halber Tag", 480, "", "", "2025-12-31", 240, -240, "Silvester", 0},
      {"31.12. frei", {}, "normal", "frei", 480, "", "", "2025-12-31", 480, 0, "Silvester", 0},
      {"eingetragener Tag vor der Einstellung", {{"2025-12-24", "Betriebsferien", "ganz"}}, "halber Tag", "normal",
       480, "", "", "2025-12-24", 480, 0, "Betriebsferien", 0},
      {"Teilzeit halber Tag", {}, "halber Tag", "normal", 300, "", "", "2025-12-24", 150, -150, "Heiligabend", 0},
      {"Teilzeit halber Tag im Urlaub", {}, "halber Tag", "halber Tag", 300, "2025-12-22", "2025-12-31",
       "2025-12-24", 300, 0, "Heiligabend", 5},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    TestDienst t;
    t.Arten();
    const int64_t ma = t.Anlegen({});
    const int64_t chefID = t.Anlegen({.vorname = "Anna", .nachname = "Admin"});
    t.Zuordnen(ma, t.Modell({f.sollTag, f.sollTag, f.sollTag, f.sollTag, f.sollTag, 0, 0}), "2024-01-01");
    const Mitarbeiter chef = t.dienst.stammdaten.Mitarbeiter(chefID);
    t.Setze("2026-01-15T09:00:00Z");
    for (const Eintrag& e : f.tage) t.dienst.betriebsruhe.Anlegen(e.datum, e.name, e.umfang, chef, "");
    t.Einstellen("heiligabend", f.heiligabend);
    t.Einstellen("silvester", f.silvester);
    if (*f.urlaubVon) t.Abwesenheit(ma, f.urlaubVon, f.urlaubBis, "UR");

    const Monat m = t.dienst.konto.Monat(ma, 2025, 12);
    const auto& tag = m.Tage.at(std::stoi(std::string(f.tag).substr(8)) - 1);
    ASSERT_EQ(tag.Datum, f.tag);
    EXPECT_EQ(tag.GutschriftMin, f.gutschrift);
    EXPECT_EQ(tag.SaldoMin, f.saldo);
    EXPECT_EQ(tag.Betriebsruhe, f.anzeige);
    EXPECT_EQ(tag.FeiertagMin, 0);
    EXPECT_DOUBLE_EQ(t.dienst.konto.Urlaub(ma, 2025).Genommen, f.urlaubstage);
    if (*f.urlaubVon) {
      // A request over the same days would use as many.
      const Grundlagen g = t.kern.lade(*t.V(), ma, *basis::ParseDatum("2025-12-01"), *basis::ParseDatum("2025-12-31"));
      EXPECT_DOUBLE_EQ(t.kern.arbeitstage(*t.V(), g, f.urlaubVon, f.urlaubBis, "UR").Urlaub, f.urlaubstage);
    }
  }
}

struct BetriebsruheTest : ErikaUndAnnaTest {
  int64_t protokoll(const char* aktion) {
    return t.V()->EinInt("SELECT count(*) FROM protokoll WHERE objekt = 'betriebsruhe' AND aktion = ?1", aktion)
        .value_or(-1);
  }
};

TEST_F(BetriebsruheTest, AnlegenPrueftUndProtokolliert) {
  t.Einstellen("gesperrt_bis", "2025-02-28");
  const auto& d = t.dienst.betriebsruhe;
  const int64_t id = d.Anlegen("2025-05-30", "  Brückentag ", "halb", chef, "10.0.0.1");
  struct Fall {
    std::string datum, name, umfang, meldung;
  };
  const Fall faelle[] = {
      {"30.05.2025", "x", "ganz", "Ungültiges Datum"},
      {"2025-05-31", "  ", "ganz", "Bitte einen Namen angeben"},
      {"2025-05-31", Zeichen("ä", 61), "ganz", "Der Name ist zu lang (höchstens 60 Zeichen)"},
      {"2025-05-31", "x", "viertel", "Bitte „ganz“ oder „halb“ wählen"},
      {"2025-02-28", "x", "ganz", "Der Zeitraum bis 28.02.2025 ist abgeschlossen und kann nicht mehr geändert werden"},
      {"2025-05-30", "x", "ganz", "Für den 30.05.2025 ist bereits ein freier Tag eingetragen"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(FehlerVon([&] { d.Anlegen(f.datum, f.name, f.umfang, chef, ""); }), f.meldung) << f.datum;
  }
  EXPECT_EQ(d.Anlegen("2025-03-01", Zeichen("ä", 60), "ganz", chef, ""), id + 1);

  const auto liste = d.Liste(2025);
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(nlohmann::ordered_json(liste[1]).dump(),
            R"({"id":)" + std::to_string(id) + R"(,"datum":"2025-05-30","name":"Brückentag","umfang":"halb"})");
  EXPECT_TRUE(d.Liste(2026).empty());
  EXPECT_EQ(protokoll("anlegen"), 2);
  EXPECT_EQ(t.V()->EinText("SELECT neu || ip FROM protokoll WHERE objekt_id = ?1 AND objekt = 'betriebsruhe'", id),
            R"({"datum":"2025-05-30","name":"Brückentag","umfang":"halb"}10.0.0.1)");
}

TEST_F(BetriebsruheTest, LoeschenNurAusserhalbDesAbschlusses) {
  const auto& d = t.dienst.betriebsruhe;
  const int64_t alt = d.Anlegen("2025-01-02", "Brückentag", "ganz", chef, "");
  const int64_t neu = d.Anlegen("2025-05-30", "Brückentag", "ganz", chef, "");
  t.Einstellen("gesperrt_bis", "2025-01-31");
  EXPECT_EQ(FehlerVon([&] { d.Loeschen(alt, chef, ""); }),
            "Der Zeitraum bis 31.01.2025 ist abgeschlossen und kann nicht mehr geändert werden");
  EXPECT_THROW(d.Loeschen(999, chef, ""), basis::NichtGefunden);
  d.Loeschen(neu, chef, "");
  ASSERT_EQ(d.Liste(2025).size(), 1u);
  EXPECT_EQ(d.Liste(2025)[0].ID, alt);
  EXPECT_EQ(protokoll("loeschen"), 1);
  // The target of the day is back.
  EXPECT_EQ(t.dienst.konto.Zeitraum(ma, "2025-05-30", "2025-05-30").Tage[0].GutschriftMin, 0);
}

TEST_F(BetriebsruheTest, DezemberEinstellungen) {
  const auto& e = t.dienst.einstellungen;
  t.Einstellen("erfassung_ab", "2024-01-01");
  Einstellungen s = e.EinstellungenLesen();
  EXPECT_EQ(s.Heiligabend, "normal");
  EXPECT_EQ(s.Silvester, "normal");

  s.Silvester = "halb";
  EXPECT_EQ(FehlerVon([&] { e.EinstellungenSpeichern(chef, "", s); }), "Bitte „normal“, „halber Tag“ oder „frei“ wählen");

  // A closed period holding 24 December of a recorded year keeps that year's results.
  s = e.EinstellungenLesen();
  s.GesperrtBis = "2024-12-31";
  e.EinstellungenSpeichern(chef, "", s);
  s.Heiligabend = "frei";
  EXPECT_EQ(FehlerVon([&] { e.EinstellungenSpeichern(chef, "", s); }),
            "Der 24. Dezember 2024 liegt im abgeschlossenen Zeitraum; die Regel für den 24. Dezember lässt sich erst "
            "nach Aufheben des Abschlusses ändern");
  // Reopening and changing in one save is allowed, and an omitted rule keeps the stored one.
  s.GesperrtBis = "2024-12-23";
  e.EinstellungenSpeichern(chef, "", s);
  s.Heiligabend = "";
  s.Silvester = "halber Tag";
  e.EinstellungenSpeichern(chef, "", s);
  s = e.EinstellungenLesen();
  EXPECT_EQ(s.Heiligabend, "frei");
  EXPECT_EQ(s.Silvester, "halber Tag");

  // Settings saved without touching the rules write no rows for them.
  TestDienst frisch;
  frisch.dienst.einstellungen.EinstellungenSpeichern(chef, "", frisch.dienst.einstellungen.EinstellungenLesen());
  EXPECT_EQ(frisch.V()->EinInt("SELECT count(*) FROM einstellung WHERE schluessel IN ('heiligabend', 'silvester')"), 0);
}

TEST_F(BetriebsruheTest, UnbekannterGespeicherterWertIstKeinNormalerTag) {
  t.Einstellen("silvester", "vielleicht");
  EXPECT_THROW(t.dienst.konto.Monat(ma, 2025, 12), std::runtime_error);
}

TEST_F(BetriebsruheTest, KalenderZeigtDieTage) {
  t.dienst.betriebsruhe.Anlegen("2025-12-29", "Betriebsruhe", "ganz", chef, "");
  t.Einstellen("heiligabend", "halber Tag");
  const auto j = nlohmann::ordered_json(t.dienst.abwesenheit.Kalender(2025, 12, erika));
  EXPECT_EQ(j["betriebsruhe"].dump(), R"x({"2025-12-24":"Heiligabend (halber Tag)","2025-12-29":"Betriebsruhe"})x");
  EXPECT_FALSE(nlohmann::ordered_json(t.dienst.abwesenheit.Kalender(2025, 11, erika)).contains("betriebsruhe"));
}

}  // namespace
}  // namespace tavo::dienst
