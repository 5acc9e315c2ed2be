/*
 * Stamps work through TestDienst, sets the clock with `SetzeLokal` and compares what `Kontodienst`
 * makes of it as a period, a running day, an account balance or a month sheet. Results depend on
 * that clock: the same stamps give other targets and balances once "today" moves. Amounts are
 * minutes, and the full-time model used in most tests has a target of 480 on working days and 0 at
 * weekends.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct KontoTest : ::testing::Test {
  TestDienst t;
  KontoTest() { t.Arten(); }
  // The model is assigned from 2020, earlier than the start dates used here, so that no employed
  // day is left without a target.
  int64_t vollzeit(const NeuerMA& m = {}) {
    const int64_t ma = t.Anlegen(m);
    t.Zuordnen(ma, t.Vollzeit(), "2020-01-01");
    return ma;
  }
};

}  // namespace

// Work ends at 23:00 on 10 March and starts again at 07:00, which leaves 8 hours of rest. The
// period starts on the 11th, so the hint depends on `Zeitraum` evaluating the day before for the
// end of its work. The breaks are long enough to raise no hint of their own.
TEST_F(KontoTest, ZeitraumPrueftRuhezeitUeberDenAnfangHinweg) {
  const int64_t ma = vollzeit();
  t.SetzeLokal("2025-03-20 12:00");
  t.Arbeit(ma, "2025-03-10", "14:00", "23:00", "18:00", "18:45");
  t.Arbeit(ma, "2025-03-11", "07:00", "15:00", "12:00", "12:30");
  const auto z = t.dienst.konto.Zeitraum(ma, "2025-03-11", "2025-03-12");
  ASSERT_EQ(z.Tage.size(), 2u);
  EXPECT_EQ(z.Tage[0].Datum, "2025-03-11");
  ASSERT_EQ(z.Tage[0].Hinweise.size(), 1u);
  EXPECT_EQ(z.Tage[0].Hinweise[0].Code, "ruhezeit");
  EXPECT_EQ(z.Basis.modelle.size(), 1u);
  // Month and day need two digits; a short form is refused and not guessed at.
  EXPECT_THROW(t.dienst.konto.Zeitraum(ma, "2025-3-11", "2025-03-12"), basis::Fehler);
  EXPECT_THROW(t.dienst.konto.Zeitraum(99, "2025-03-11", "2025-03-12"), basis::NichtGefunden);
}

TEST_F(KontoTest, HeuteNachtsIstDieSchichtVonGestern) {
  const int64_t ma = vollzeit();
  t.Stempel(ma, "2025-03-09 22:00", "kommen");
  t.SetzeLokal("2025-03-10 01:30");
  const auto h = t.dienst.konto.Heute(ma);
  EXPECT_EQ(h.Datum, "2025-03-09");
  EXPECT_TRUE(h.Offen);
  EXPECT_EQ(h.Status, regeln::Zustand::Anwesend);
  EXPECT_EQ(h.StatusSeit, "22:00");
  // 22:00 to 01:30 is 3.5 hours, or 210 minutes, counted through midnight on the day the shift
  // began.
  EXPECT_EQ(h.NettoMin, 210);

  // Once the shift is closed, today is the running day.
  t.Stempel(ma, "2025-03-10 01:00", "gehen");
  const auto danach = t.dienst.konto.Heute(ma);
  EXPECT_EQ(danach.Datum, "2025-03-10");
  EXPECT_FALSE(danach.Offen);
}

TEST_F(KontoTest, ZeitkontoBeginntMitDemUebernommenenStand) {
  t.Einstellen("erfassung_ab", "2025-03-10");
  const int64_t ma = vollzeit({.eintritt = "2025-03-05", .kontoStart = 125});
  t.SetzeLokal("2025-03-20 12:00");
  t.Arbeit(ma, "2025-03-07", "08:00", "18:00", "12:00", "13:00");  // before recording: ignored
  t.Arbeit(ma, "2025-03-10", "08:00", "17:45", "12:00", "12:45");  // +60
  t.Arbeit(ma, "2025-03-11", "08:00", "16:00", "12:00", "12:30");  // -30
  t.Abwesenheit(ma, "2025-03-12", "2025-03-12", "UR");            // 0
  // Running balance: 125 + 60 = 185 on the 10th, 155 after the 11th, unchanged by the vacation
  // day, then 155 - 480 = -325 on the 13th and -805 on the 14th. The four working days from the
  // 17th to the 20th take off another 1920, which gives -2725. Later dates keep that value because
  // the clock stands on the 20th.
  struct Fall {
    const char* bis;
    int64_t saldo;
  } faelle[] = {
      {"2025-03-04", 125},  // before Eintritt
      {"2025-03-09", 125},  // before recording starts
      {"2025-03-10", 185}, {"2025-03-12", 155},
      {"2025-03-13", -325},                      // a day without work
      {"2025-03-16", -805}, {"2025-12-31", -2725},  // weekends 0; future days count nothing
  };
  for (const auto& f : faelle) EXPECT_EQ(t.dienst.konto.Zeitkonto(ma, f.bis), f.saldo) << f.bis;
  // Today counts as it stands; 2025-03-20 has no stamps yet.
  EXPECT_EQ(t.dienst.konto.Zeitkonto(ma, "2025-03-20"), -2725);
  EXPECT_THROW(t.dienst.konto.Zeitkonto(ma, "morgen"), basis::Fehler);
}

TEST_F(KontoTest, LaufenderTagZaehltImMonatNurSoWeitGearbeitet) {
  const int64_t ma = vollzeit({.eintritt = "2025-03-10"});
  t.Stempel(ma, "2025-03-10 08:00", "kommen");
  t.SetzeLokal("2025-03-10 09:00");
  // 1 to 9 March lie before the start date and add no target. On the 10th one hour is worked so
  // far, so the sheet sets the day's negative balance to 0 and takes 60 instead of 480 as its
  // target.
  const Monat m = t.dienst.konto.Monat(ma, 2025, 3);
  ASSERT_EQ(m.Tage.size(), 31u);
  EXPECT_EQ(m.Tage[9].SaldoMin, 0);
  EXPECT_EQ(m.Tage[9].IstMin, 60);
  EXPECT_EQ(m.SollMin, 60);
  EXPECT_EQ(m.IstMin, 60);
  EXPECT_EQ(m.SaldoMin, 0);
  // Today without any stamp yet adds no target either.
  t.SetzeLokal("2025-03-11 07:00");
  t.Stempel(ma, "2025-03-10 16:30", "gehen");
  const Monat m11 = t.dienst.konto.Monat(ma, 2025, 3);
  // The 10th is closed with its 480. The 11th is today without a departure, so its balance of -480
  // becomes 0 and its target adds the 0 minutes worked.
  EXPECT_EQ(m11.SollMin, 480);
  EXPECT_EQ(m11.Tage[10].SaldoMin, 0);

  // After the day is closed, its full target counts.
  t.SetzeLokal("2025-03-10 19:00");
  const Monat zu = t.dienst.konto.Monat(ma, 2025, 3);
  EXPECT_EQ(zu.SollMin, 480);
  EXPECT_EQ(zu.IstMin, 480);  // 8:30 at work, 30 minutes of break supplied
  EXPECT_EQ(zu.SaldoMin, 0);
}

TEST_F(KontoTest, LaufendeNachtschichtMitPlusBleibtImMonat) {
  const int64_t ma = vollzeit({.eintritt = "2025-03-10"});
  t.Stempel(ma, "2025-03-15 20:00", "kommen");  // Saturday, no target
  t.SetzeLokal("2025-03-16 01:00");
  const Monat m = t.dienst.konto.Monat(ma, 2025, 3);
  EXPECT_TRUE(m.Tage[14].Offen);
  EXPECT_EQ(m.Tage[14].SaldoMin, 300);
  // Monday to Friday, 10 to 14 March, passed without work. The open Saturday shift has run from
  // 20:00 to 01:00, and only a negative balance of a running day is set to 0, so its +300 stays:
  // -2400 + 300 = -2100.
  EXPECT_EQ(m.SaldoMin, 5 * -480 + 300);
}

TEST_F(KontoTest, MonatGanzInDerZukunft) {
  const int64_t ma = vollzeit({.eintritt = "2025-03-03"});
  t.SetzeLokal("2025-03-03 10:00");
  t.Abwesenheit(ma, "2025-05-12", "2025-05-16", "UR");
  t.Abwesenheit(ma, "2025-05-24", "2025-05-25", "KR");  // a weekend
  const Monat m = t.dienst.konto.Monat(ma, 2025, 5);
  // Targets are added up to today only, while holidays and approved absences are credited ahead.
  // That is why `IstMin` is above 0 here with target and balance at 0.
  EXPECT_EQ(m.SollMin, 0);
  EXPECT_EQ(m.SaldoMin, 0);
  EXPECT_EQ(m.IstMin, 7 * 480);  // 1 May, Ascension Day and five vacation days
  // Absences count calendar days, so the sick weekend gives 2 although it credits no minutes.
  EXPECT_EQ(m.Abwesenheiten, (std::map<std::string, double>{{"Krankheit", 2}, {"Urlaub", 5}}));
  // Today (3 March) counts with its full negative balance in the account: nothing stamped yet.
  EXPECT_EQ(m.ZeitkontoVorher, -480);
  EXPECT_EQ(m.ZeitkontoEnde, -480);
}

TEST_F(KontoTest, MonatssummenUndKontoVorher) {
  const int64_t ma = vollzeit({.eintritt = "2025-02-01", .kontoStart = 30});
  t.SetzeLokal("2025-04-10 12:00");
  t.Arbeit(ma, "2025-02-28", "08:00", "17:00", "12:00", "12:30");  // +30 in February
  t.Stempel(ma, "2025-03-02 21:00", "kommen");                      // Sunday night into Monday
  t.Stempel(ma, "2025-03-03 05:30", "gehen");
  t.Abwesenheit(ma, "2025-03-03", "2025-03-03", "KR");
  const Monat m = t.dienst.konto.Monat(ma, 2025, 3);
  // February 2025 has 20 working days. On 19 of them nothing was worked, the 28th brings +30, and
  // the opening balance is 30: 30 - 9120 + 30 = -9060.
  EXPECT_EQ(m.ZeitkontoVorher, 30 + 19 * -480 + 30);
  const int64_t arbeit = 8 * 60 + 30 - 30;  // 8.5 h at work with the 30-minute supplement
  EXPECT_EQ(m.SollMin, 21 * 480);
  EXPECT_EQ(m.IstMin, arbeit + 480);
  EXPECT_EQ(m.SaldoMin, arbeit + 480 - 21 * 480);
  EXPECT_EQ(m.ZeitkontoEnde, m.ZeitkontoVorher + m.SaldoMin);
  // The whole shift counts to Sunday 2 March, but Sunday minutes end at midnight: 21:00 to 24:00
  // is 180. All of it lies in the night hours, so `NachtMin` is the 510 minutes less the 30 of
  // break.
  EXPECT_EQ(m.SonntagMin, 180);
  EXPECT_EQ(m.NachtMin, 8 * 60);
  EXPECT_EQ(m.Abwesenheiten.at("Krankheit"), 1);

  nlohmann::ordered_json j = m;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // "buchungen" is missing from the list because the key is written only when the month has
  // bookings.
  EXPECT_EQ(keys, (std::vector<std::string>{"jahr", "monat", "tage", "soll_min", "ist_min", "saldo_min",
                                            "zeitkonto_vorher", "zeitkonto_ende", "hinweise", "abwesenheiten",
                                            "nacht_min", "sonntag_min", "feiertag_min"}));
  EXPECT_EQ(j["tage"].size(), 31u);
  EXPECT_EQ(j["tage"][1]["datum"], "2025-03-02");

  const Monat leer = t.dienst.konto.Monat(ma, 2025, 1);  // before Eintritt
  nlohmann::ordered_json jl = leer;
  // Lists without entries must still appear as [] and {}, not as null.
  EXPECT_EQ(jl["hinweise"].dump(), "[]");
  EXPECT_EQ(jl["abwesenheiten"].dump(), "{}");
  // The month before, December, ends before the start date, so the balance is the opening one.
  EXPECT_EQ(leer.ZeitkontoVorher, 30);
  EXPECT_THROW(t.dienst.konto.Monat(ma, 2025, 13), std::invalid_argument);
}

TEST_F(KontoTest, MinijobGrenze) {
  struct Fall {
    const char* gehen;
    int64_t ist;
    const char* austritt;
    size_t hinweise;
  } faelle[] = {
      {"13:20", 3200, "", 1},           // 10 × 5:20 over 52:00
      {"13:12", 3120, "", 0},           // exactly at the limit
      {"13:20", 3200, "2025-03-30", 0},  // left before the month's last day
  };
  for (const auto& f : faelle) {
    // A new service per case, since the stamps of the cases would otherwise add up in the same
    // month.
    TestDienst t2;
    const int64_t ma = t2.Anlegen({.eintritt = "2025-01-01", .austritt = f.austritt});
    // The limit of 3120 minutes is 52:00. Ten days of 5:20 make 3200 and exceed it; ten of 5:12
    // make exactly 3120, which raises no hint. The work leaves the balance at 0 in either case.
    t2.Zuordnen(ma, t2.Modell({0, 0, 0, 0, 0, 0, 0}, 3120, true, 31), "2025-01-01");
    for (int tag = 3; tag <= 14; ++tag) {
      if (tag == 8 || tag == 9) continue;  // weekend
      t2.Arbeit(ma, fmt::format("2025-03-{:02d}", tag), "08:00", f.gehen);
    }
    // With the clock in April no day of March is still running.
    t2.SetzeLokal("2025-04-02 12:00");
    const Monat m = t2.dienst.konto.Monat(ma, 2025, 3);
    EXPECT_EQ(m.IstMin, f.ist);
    EXPECT_EQ(m.SaldoMin, 0);
    ASSERT_EQ(m.Hinweise.size(), f.hinweise) << f.gehen << f.austritt;
    if (f.hinweise) {
      EXPECT_EQ(m.Hinweise[0].Stufe, regeln::Stufe::Warnung);
      EXPECT_EQ(m.Hinweise[0].Code, "");
      EXPECT_EQ(m.Hinweise[0].Text, "Monatsgrenze von 52:00 Std. überschritten (Minijob)");
    }
  }
}

TEST_F(KontoTest, ZeitkontoUeberJahreGleichtDerSummeDesZeitraums) {
  // A model without targets: the vacation across New Year is credited by the average of the
  // weeks before its first day, and a night shift into New Year's Day spans the year boundary.
  const int64_t ma = t.Anlegen({.eintritt = "2024-10-01", .kontoStart = -15});
  t.Zuordnen(ma, t.Modell({0, 0, 0, 0, 0, 0, 0}, 0, false, 31), "2024-10-01");
  t.Zuordnen(ma, t.Vollzeit(), "2025-02-01");
  for (int tag = 1; tag <= 20; ++tag) t.Arbeit(ma, fmt::format("2024-12-{:02d}", tag), "08:00", "13:00");
  t.Abwesenheit(ma, "2024-12-23", "2025-01-03", "UR");
  t.Stempel(ma, "2025-01-05 22:00", "kommen");
  t.Stempel(ma, "2025-01-06 05:00", "gehen");
  t.Stempel(ma, "2025-12-31 20:00", "kommen");
  t.Stempel(ma, "2026-01-01 04:00", "gehen");
  t.Arbeit(ma, "2026-01-01", "10:00", "14:00");  // only six hours of rest after the night
  t.SetzeLokal("2026-01-10 12:00");
  // The cut-off days lie at and just after both year ends, because `Zeitkonto` loads one calendar
  // year at a time and `Zeitraum` all at once. No bookings are entered; they would be part of the
  // account but not of this sum.
  for (const char* bis : {"2024-12-31", "2025-01-02", "2025-12-31", "2026-01-02", "2026-01-09"}) {
    int64_t summe = -15;
    for (const auto& r : t.dienst.konto.Zeitraum(ma, "2024-10-01", bis).Tage) summe += r.SaldoMin;
    EXPECT_EQ(t.dienst.konto.Zeitkonto(ma, bis), summe) << bis;
  }
  // A period of one day must give the same credit, so the basis has to reach back past the start
  // of the vacation to the 20 days of 300 minutes in December.
  const auto jan = t.dienst.konto.Zeitraum(ma, "2025-01-02", "2025-01-02").Tage[0];
  EXPECT_EQ(jan.GutschriftMin, 300);  // the average of December, from 23 December
  const auto neujahr = t.dienst.konto.Zeitraum(ma, "2026-01-01", "2026-01-01").Tage[0];
  ASSERT_EQ(neujahr.Hinweise.size(), 2u);
  EXPECT_EQ(neujahr.Hinweise[0].Code, "ruhezeit");
  EXPECT_EQ(neujahr.Hinweise[1].Code, "sonn_feiertag");
}
