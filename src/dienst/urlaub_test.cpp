/*
 * Checks the yearly vacation account: entitlement, carry-over, days taken, planned and requested,
 * expiry and what is left. The tests enter absences through the fixture, set a local clock and ask
 * for a year. The clock matters as much as the data, because it splits approved days into taken
 * and planned and decides whether a carry-over has expired. The carry-over is the previous year's
 * remainder unless a value was entered for the year, so a change in one year shows up in the next.
 * The last test covers entering such values, with their limits and audit entries.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// GoogleTest builds a new fixture for each test, so absences, settings and the clock don't leak
// from one test to the next. The employee joins on the first day of 2024 with 30 days a year and a
// full-time model from that day, which makes 2024 the first year of the chain.
struct UrlaubTest : ::testing::Test {
  TestDienst t;
  int64_t ma;
  UrlaubTest() {
    t.Arten();
    ma = t.Anlegen({.eintritt = "2024-01-01", .urlaub = 30});
    t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  }
};

}  // namespace

TEST_F(UrlaubTest, ErstesJahrUndAutomatischerUebertrag) {
  t.Abwesenheit(ma, "2024-03-04", "2024-03-15", "UR");  // 10 working days
  t.Abwesenheit(ma, "2024-08-05", "2024-08-09", "UR");  // 5
  t.Abwesenheit(ma, "2024-09-02", "2024-09-06", "KR");  // uses no vacation
  // In mid-June the March vacation lies in the past and the August one ahead, so the same kind of
  // absence is counted as 10 taken and 5 planned. Both reduce the remainder: 30 - 10 - 5 = 15.
  t.SetzeLokal("2024-06-14 12:00");
  const Urlaub u = t.dienst.konto.Urlaub(ma, 2024);
  EXPECT_EQ(u.Anspruch, 30);
  EXPECT_EQ(u.Uebertrag, 0);  // first year of recording
  EXPECT_EQ(u.Genommen, 10);
  EXPECT_EQ(u.Geplant, 5);
  EXPECT_EQ(u.Rest, 15);

  t.SetzeLokal("2025-01-10 12:00");
  const Urlaub n = t.dienst.konto.Urlaub(ma, 2025);
  // 2024 left 15 days and no value was entered for 2025, so the account carries them over itself:
  // 15 + 30 = 45.
  EXPECT_EQ(n.Uebertrag, 15);
  EXPECT_FALSE(n.UebertragManuell);
  EXPECT_EQ(n.Rest, 45);
}

TEST_F(UrlaubTest, ArbeitstageOhneFeiertageHalbeTageUndJahreswechsel) {
  t.SetzeLokal("2025-06-01 12:00");
  t.Abwesenheit(ma, "2025-04-17", "2025-04-23", "UR");  // Thu … Wed over Easter: 3 days
  t.Abwesenheit(ma, "2025-05-14", "2025-05-14", "HU");  // a Wednesday
  t.Abwesenheit(ma, "2025-12-29", "2026-01-02", "UR");  // 3 days in 2025, 1 in 2026
  t.Abwesenheit(ma, "2024-12-30", "2025-01-03", "UR");  // 2 in 2024, 2 in 2025 (New Year's Day)
  const Urlaub u = t.dienst.konto.Urlaub(ma, 2025);
  // 3 days around Easter (Good Friday, the weekend and Easter Monday are free), half a day in May
  // and 2 January and 3 January give 5.5. An absence across New Year is split by calendar year,
  // each year counting its own working days.
  EXPECT_EQ(u.Genommen, 3 + 0.5 + 2);
  EXPECT_EQ(u.Geplant, 3);
  const Urlaub n = t.dienst.konto.Urlaub(ma, 2026);
  EXPECT_EQ(n.Geplant, 1);
  // The carry-over into a future year already subtracts planned days. 2024 leaves 30 - 2 = 28, and
  // 2025 leaves 28 + 30 - 5.5 - 3 = 49.5.
  EXPECT_EQ(n.Uebertrag, u.Rest);
  EXPECT_EQ(t.dienst.konto.Urlaub(ma, 2024).Genommen, 2);
}

TEST_F(UrlaubTest, VerfallDesUebertrags) {
  t.Einstellen("urlaub_verfall", "03-31");
  // The entered carry-over of 5 replaces the one computed from the unused year 2024, which would
  // be 30 and hide the small numbers checked here.
  t.dienst.konto.UrlaubJahrSpeichern(ma, 2025, 5.0, 0, t.dienst.stammdaten.Mitarbeiter(ma), "ip");
  t.Abwesenheit(ma, "2025-02-10", "2025-02-12", "UR");
  t.Abwesenheit(ma, "2025-04-01", "2025-04-01", "UR");  // after the expiry day: saves nothing
  struct Fall {
    const char* jetzt;
    double verfallen;
    const char* verfallAm;
    double verfaelltNoch, rest;
  } faelle[] = {
      {"2025-03-15 12:00", 0, "2025-03-31", 2, 31},
      {"2025-03-31 23:00", 0, "2025-03-31", 2, 31},  // still on the day itself
      {"2025-04-01 00:30", 2, "", 0, 29},
  };
  for (const auto& f : faelle) {
    t.SetzeLokal(f.jetzt);
    const Urlaub u = t.dienst.konto.Urlaub(ma, 2025);
    EXPECT_EQ(u.Verfallen, f.verfallen) << f.jetzt;
    EXPECT_EQ(u.VerfallAm, f.verfallAm) << f.jetzt;
    EXPECT_EQ(u.VerfaelltNoch, f.verfaelltNoch) << f.jetzt;
    EXPECT_EQ(u.Rest, f.rest) << f.jetzt;
  }
  // The loop left the clock in April, where there is no expiry date to report; going back to March
  // brings it into the JSON.
  t.SetzeLokal("2025-03-15 12:00");
  nlohmann::ordered_json k = t.dienst.konto.Urlaub(ma, 2025);
  EXPECT_EQ(k["verfall_am"], "2025-03-31");

  // Vacation taken before recording uses up the carry-over first.
  t.dienst.konto.UrlaubJahrSpeichern(ma, 2025, 5.0, 2.5, t.dienst.stammdaten.Mitarbeiter(ma), "ip");
  const Urlaub v = t.dienst.konto.Urlaub(ma, 2025);
  // The 2.5 days taken before recording count as taken: 2.5 + 3 = 5.5. That exceeds the carry-over
  // of 5, so nothing is left to expire.
  EXPECT_EQ(v.Genommen, 5.5);
  EXPECT_EQ(v.Verfallen, 0);
  EXPECT_EQ(v.Rest, 5 + 30 - 5.5 - 1);
  nlohmann::ordered_json j = v;
  // The whole text is compared, so key order and number format are part of the contract. The key
  // verfall_am is missing here because no date applies.
  EXPECT_EQ(j.dump(),
            R"({"anspruch":30.0,"uebertrag":5.0,"uebertrag_manuell":true,"verfallen":0.0,"verfaellt_noch":0.0,)"
            R"("vorab_genommen":2.5,"genommen":5.5,"geplant":1.0,"beantragt":0.0,"rest":28.5})");
}

TEST_F(UrlaubTest, NegativerUebertragVerfaelltNicht) {
  t.Einstellen("urlaub_verfall", "03-31");
  t.Abwesenheit(ma, "2024-01-08", "2024-02-20", "UR");  // 32 working days
  t.SetzeLokal("2025-06-01 12:00");
  // 32 days taken from 30 leave a debt of 2. It passes into 2025 in full although the expiry day
  // is over, since wiping it would give the employee 2 days: 30 - 2 = 28.
  EXPECT_EQ(t.dienst.konto.Urlaub(ma, 2024).Rest, -2);
  const Urlaub u = t.dienst.konto.Urlaub(ma, 2025);
  EXPECT_EQ(u.Uebertrag, -2);
  EXPECT_EQ(u.Verfallen, 0);
  EXPECT_EQ(u.VerfallAm, "");
  EXPECT_EQ(u.Rest, 28);
}

TEST_F(UrlaubTest, KetteNieVorDemErfassungsjahrUndHoechstens50Jahre) {
  t.Einstellen("erfassung_ab", "2025-03-01");
  t.Abwesenheit(ma, "2024-03-04", "2024-03-15", "UR");
  t.SetzeLokal("2025-06-01 12:00");
  // Without the recording start, 2024 would pass on 30 - 10 = 20 days. Years before the first year
  // of recording are not part of the chain.
  EXPECT_EQ(t.dienst.konto.Urlaub(ma, 2025).Uebertrag, 0);

  TestDienst t2;
  const int64_t alt = t2.Anlegen({.eintritt = "1950-01-01", .urlaub = 30});
  // 1975 is 50 years back: it starts at 0, and each year adds its unused 30 days.
  EXPECT_EQ(t2.dienst.konto.Urlaub(alt, 2025).Uebertrag, 50 * 30);
  // An entered value ends the chain.
  t2.V()->Aendern("INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag, vorab_genommen) VALUES (?1, 2024, 3, 1)", alt);
  // The year 2024 now starts from the entered 3 instead of the sum of earlier years, adds 30 and
  // loses the 1 day taken beforehand, which passes 32 on to 2025.
  EXPECT_EQ(t2.dienst.konto.Urlaub(alt, 2025).Uebertrag, 3 + 30 - 1);
}

TEST_F(UrlaubTest, BeantragtZaehltNurDenTeilImJahrUndMindertDenRestNicht) {
  t.SetzeLokal("2025-06-01 12:00");
  t.Abwesenheit(ma, "2025-07-07", "2025-07-11", "UR", "beantragt");
  t.Abwesenheit(ma, "2025-07-16", "2025-07-17", "HU", "beantragt");
  t.Abwesenheit(ma, "2025-12-29", "2026-01-05", "UR", "beantragt");
  t.Abwesenheit(ma, "2025-08-04", "2025-08-08", "UR", "abgelehnt");
  const Urlaub u = t.dienst.konto.Urlaub(ma, 2025);
  // A full week, two half days and the three December days make 9. The rejected week counts
  // nowhere.
  EXPECT_EQ(u.Beantragt, 5 + 1 + 3);
  EXPECT_EQ(u.Uebertrag, 30);  // the unused year 2024
  EXPECT_EQ(u.Rest, 60);
  // 1 January is a holiday and 3 and 4 January are a weekend, which leaves Friday the 2nd and
  // Monday the 5th.
  EXPECT_EQ(t.dienst.konto.Urlaub(ma, 2026).Beantragt, 2);
}

TEST_F(UrlaubTest, JahrEintragenPrueftUndProtokolliert) {
  const Mitarbeiter admin = t.dienst.stammdaten.Mitarbeiter(ma);
  // NaN compares false with both limits, so a range check that looks for values below or above
  // them would let it through.
  const double nan = std::nan("");
  struct Fall {
    int jahr;
    std::optional<double> uebertrag;
    double vorab;
    const char* meldung;
  } falsch[] = {
      {1999, 5.0, 0, "Ungültiges Jahr"},
      {2101, 5.0, 0, "Ungültiges Jahr"},
      {1999, 121.0, 0, "Ungültiges Jahr"},  // the year is checked first
      {2025, 121.0, 0, "Die Urlaubstage sind unplausibel"},
      {2025, -60.5, 0, "Die Urlaubstage sind unplausibel"},
      {2025, std::nullopt, -1, "Die Urlaubstage sind unplausibel"},
      {2025, std::nullopt, 120.5, "Die Urlaubstage sind unplausibel"},
      {2025, nan, 0, "Die Urlaubstage sind unplausibel"},
      {2025, 0.0, nan, "Die Urlaubstage sind unplausibel"},
  };
  for (const auto& f : falsch) {
    try {
      t.dienst.konto.UrlaubJahrSpeichern(ma, f.jahr, f.uebertrag, f.vorab, admin, "ip");
      // Reached when the call accepts the bad input. An exception of another type is not caught
      // here and fails the test as well.
      ADD_FAILURE() << f.jahr;
    } catch (const basis::Fehler& e) {
      EXPECT_STREQ(e.what(), f.meldung);
    }
  }
  EXPECT_THROW(t.dienst.konto.UrlaubJahrSpeichern(99, 2025, 1.0, 0, admin, "ip"), basis::NichtGefunden);
  // Packs two counts into one number: year rows times 100 plus audit entries. 0 means that the
  // refused calls wrote neither; 102 means one row and two entries, so the second save replaced
  // the first. It is readable while there are fewer than 100 entries.
  auto zeilen = [&] {
    return *t.V()->EinInt("SELECT (SELECT count(*) FROM urlaub_jahr) * 100 + (SELECT count(*) FROM protokoll)");
  };
  EXPECT_EQ(zeilen(), 0);

  t.dienst.konto.UrlaubJahrSpeichern(ma, 2025, -60.0, 120.0, admin, "10.0.0.7");  // the limits themselves
  t.dienst.konto.UrlaubJahrSpeichern(ma, 2025, 5.5, 2, admin, "10.0.0.7");
  EXPECT_EQ(zeilen(), 102);
  EXPECT_EQ(t.dienst.konto.UrlaubJahrLesen(ma, 2025).Uebertrag, 5.5);
  EXPECT_EQ(t.dienst.konto.UrlaubJahrLesen(ma, 2025).VorabGenommen, 2);
  const auto eintrag = t.dienst.protokoll.Protokoll(0, 1).at(0);
  EXPECT_EQ(eintrag.Aktion, "urlaub_jahr");
  EXPECT_EQ(eintrag.Objekt, "mitarbeiter");
  EXPECT_EQ(eintrag.ObjektID, ma);
  // The old value stays empty even though this save replaced an earlier one.
  EXPECT_EQ(eintrag.Alt, "");
  EXPECT_EQ(eintrag.Neu, R"({"jahr":2025,"werte":{"uebertrag":5.5,"vorab_genommen":2.0}})");
  EXPECT_EQ(*t.V()->EinText("SELECT ip FROM protokoll ORDER BY id DESC LIMIT 1"), "10.0.0.7");

  // No carry-over switches back to the computed one.
  t.dienst.konto.UrlaubJahrSpeichern(ma, 2025, std::nullopt, 0, admin, "ip");
  EXPECT_FALSE(t.dienst.konto.UrlaubJahrLesen(ma, 2025).Uebertrag.has_value());
  EXPECT_EQ(t.dienst.protokoll.Protokoll(0, 1).at(0).Neu, R"({"jahr":2025,"werte":{"uebertrag":null,"vorab_genommen":0.0}})");
  nlohmann::ordered_json j = t.dienst.konto.UrlaubJahrLesen(ma, 2025);
  EXPECT_EQ(j.dump(), R"({"uebertrag":null,"vorab_genommen":0.0})");
  t.SetzeLokal("2025-06-01 12:00");
  EXPECT_FALSE(t.dienst.konto.Urlaub(ma, 2025).UebertragManuell);
  // A year without a row reads as zero days instead of failing.
  EXPECT_EQ(t.dienst.konto.UrlaubJahrLesen(ma, 2030).VorabGenommen, 0);
}
