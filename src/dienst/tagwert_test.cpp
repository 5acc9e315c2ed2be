#include <gtest/gtest.h>

#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;
using regeln::TagErgebnis;

namespace {

struct TagwertTest : ::testing::Test {
  TestDienst t;
  TagwertTest() {
    t.Arten();
    t.SetzeLokal("2025-12-31 12:00");
  }
  // The days von…bis of the employee, by date.
  std::map<std::string, TagErgebnis> tage(int64_t ma, const std::string& von, const std::string& bis) {
    std::map<std::string, TagErgebnis> m;
    for (auto& r : t.dienst.konto.Zeitraum(ma, von, bis).Tage) m.emplace(r.Datum, std::move(r));
    return m;
  }
  TagErgebnis tag(int64_t ma, const std::string& datum) { return tage(ma, datum, datum).at(datum); }
  static std::string hinweise(const TagErgebnis& r) {
    std::string s;
    for (const auto& h : r.Hinweise) s += std::string(regeln::Text(h.Stufe)) + "|" + h.Code + "|" + h.Text + "\n";
    return s;
  }
};

}  // namespace

TEST_F(TagwertTest, FeiertagUndAbwesenheitMitSoll) {
  const int64_t ma = t.Anlegen({});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  t.Abwesenheit(ma, "2025-04-18", "2025-04-18", "UR");  // Good Friday
  t.Abwesenheit(ma, "2025-04-22", "2025-04-22", "FZ");
  t.Abwesenheit(ma, "2025-04-23", "2025-04-23", "HU");
  t.Arbeit(ma, "2025-04-23", "08:00", "12:00");
  const auto d = tage(ma, "2025-04-18", "2025-04-23");
  struct Erwartet {
    const char* datum;
    const char* feiertag;
    const char* abw;
    int64_t gutschrift, ist, saldo;
  } faelle[] = {
      {"2025-04-18", "Karfreitag", "Urlaub", 480, 480, 0},     // the absence wins over the holiday
      {"2025-04-19", "", "", 0, 0, 0},                         // Saturday without target
      {"2025-04-21", "Ostermontag", "", 480, 480, 0},          // holiday on a Monday
      {"2025-04-22", "", "Freizeitausgleich", 0, 0, -480},     // factor 0 credits nothing
      {"2025-04-23", "", "Halber Urlaubstag", 240, 480, 0},    // half day plus half a day worked
  };
  for (const auto& f : faelle) {
    const TagErgebnis& r = d.at(f.datum);
    EXPECT_EQ(r.Feiertag, f.feiertag) << f.datum;
    EXPECT_EQ(r.Abwesenheit, f.abw) << f.datum;
    EXPECT_EQ(r.GutschriftMin, f.gutschrift) << f.datum;
    EXPECT_EQ(r.IstMin, f.ist) << f.datum;
    EXPECT_EQ(r.SaldoMin, f.saldo) << f.datum;
    EXPECT_EQ(hinweise(r), "") << f.datum;
  }
}

TEST_F(TagwertTest, VorEintrittNachAustrittUndVorErfassungsbeginn) {
  t.Einstellen("erfassung_ab", "2025-03-10");
  const int64_t ma = t.Anlegen({.eintritt = "2025-03-05", .austritt = "2025-03-20"});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  t.Abwesenheit(ma, "2025-03-03", "2025-03-04", "UR");
  t.Abwesenheit(ma, "2025-03-06", "2025-03-06", "UR");
  t.Abwesenheit(ma, "2025-03-20", "2025-03-21", "UR");
  t.Arbeit(ma, "2025-03-07", "08:00", "12:00");
  const auto d = tage(ma, "2025-03-03", "2025-03-21");
  struct Erwartet {
    const char* datum;
    int64_t soll, gutschrift, ist, saldo;
  } faelle[] = {
      {"2025-03-03", 0, 0, 0, 0},        // before Eintritt: an absence credits nothing
      {"2025-03-05", 0, 0, 0, 0},        // employed, but recording starts later
      {"2025-03-06", 0, 0, 0, 0},        // ... so no target to credit from
      {"2025-03-07", 0, 0, 240, 240},    // stamps still count
      {"2025-03-10", 480, 0, 0, -480},   // first day of recording
      {"2025-03-20", 480, 480, 480, 0},  // last day of employment
      {"2025-03-21", 0, 0, 0, 0},        // after Austritt
  };
  for (const auto& f : faelle) {
    const TagErgebnis& r = d.at(f.datum);
    EXPECT_EQ(r.SollMin, f.soll) << f.datum;
    EXPECT_EQ(r.GutschriftMin, f.gutschrift) << f.datum;
    EXPECT_EQ(r.IstMin, f.ist) << f.datum;
    EXPECT_EQ(r.SaldoMin, f.saldo) << f.datum;
  }
}

TEST_F(TagwertTest, KuenftigeTageZeigenGutschriftOhneSaldo) {
  t.SetzeLokal("2025-03-12 10:00");
  const int64_t ma = t.Anlegen({});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  t.Abwesenheit(ma, "2025-03-13", "2025-03-13", "UR");
  // A stamp in the future (an entry error) neither counts as work nor as balance.
  t.Arbeit(ma, "2025-03-14", "08:00", "12:00");
  const auto d = tage(ma, "2025-03-11", "2025-03-14");
  EXPECT_EQ(d.at("2025-03-11").SaldoMin, -480);
  EXPECT_EQ(d.at("2025-03-12").SaldoMin, -480);  // today counts as it stands
  EXPECT_EQ(d.at("2025-03-13").IstMin, 480);
  EXPECT_EQ(d.at("2025-03-13").SaldoMin, 0);
  EXPECT_EQ(d.at("2025-03-14").SollMin, 480);
  EXPECT_EQ(d.at("2025-03-14").IstMin, 0);
  EXPECT_EQ(d.at("2025-03-14").SaldoMin, 0);
}

TEST_F(TagwertTest, OhneZeitkontoNieEinSaldo) {
  const int64_t ma = t.Anlegen({});
  t.Zuordnen(ma, t.Modell({240, 240, 240, 240, 240, 0, 0}, 0, true), "2024-01-01");
  t.Arbeit(ma, "2025-03-10", "08:00", "13:00");
  t.Arbeit(ma, "2025-03-15", "08:00", "09:00");  // Saturday
  for (const auto& [datum, r] : tage(ma, "2025-03-10", "2025-03-16")) EXPECT_EQ(r.SaldoMin, 0) << datum;
  EXPECT_EQ(tag(ma, "2025-03-10").IstMin, 300);
}

TEST_F(TagwertTest, NachtfensterUndFeiertagAmFolgetag) {
  t.Einstellen("nacht_zeit", "22:00-06:00");
  const int64_t ma = t.Anlegen({});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  t.Stempel(ma, "2025-03-11 21:00", "kommen");
  t.Stempel(ma, "2025-03-11 23:00", "gehen");
  // Into New Year's Day: the next year's holidays are looked up.
  t.Stempel(ma, "2024-12-31 22:00", "kommen");
  t.Stempel(ma, "2025-01-01 02:00", "gehen");
  EXPECT_EQ(tag(ma, "2025-03-11").NachtMin, 60);
  const TagErgebnis silvester = tag(ma, "2024-12-31");
  EXPECT_EQ(silvester.Feiertag, "");
  EXPECT_EQ(silvester.FeiertagMin, 120);
  EXPECT_EQ(silvester.NachtMin, 240);
}

// A model without fixed targets whose usual working days are Monday to Friday.
struct DurchschnittTest : TagwertTest {
  int64_t ma = t.Anlegen({});
  DurchschnittTest() { t.Zuordnen(ma, t.Modell({0, 0, 0, 0, 0, 0, 0}, 0, false, 31), "2024-01-01"); }
};

TEST_F(DurchschnittTest, UrlaubWirdNachDreizehnWochenDurchschnittGutgeschrieben) {
  t.Abwesenheit(ma, "2025-03-12", "2025-03-14", "UR");
  // The 91 days before 12 March are 2024-12-11 to 2025-03-11.
  t.Arbeit(ma, "2024-12-10", "08:00", "18:00");  // one day too early
  t.Arbeit(ma, "2024-12-11", "08:00", "13:00");  // 300
  t.Arbeit(ma, "2025-01-20", "08:00", "15:30", "12:00", "12:30");  // 420
  t.Arbeit(ma, "2025-03-11", "08:00", "14:00");  // 360
  t.Arbeit(ma, "2025-02-03", "08:00", "08:00");  // nothing worked: does not count
  t.Arbeit(ma, "2025-03-12", "08:00", "10:00");  // on the reference day itself: does not count
  const auto d = tage(ma, "2025-03-01", "2025-03-14");
  for (const char* datum : {"2025-03-13", "2025-03-14"}) {
    const TagErgebnis& r = d.at(datum);
    EXPECT_EQ(r.SollMin, 0) << datum;
    EXPECT_EQ(r.GutschriftMin, 360) << datum;
    EXPECT_EQ(r.SaldoMin, 360) << datum;
    EXPECT_EQ(hinweise(r),
              "info|durchschnitt|Gutschrift nach dem Durchschnitt der 13 Wochen vor dem 12.03.: 6:00 Std. je "
              "Arbeitstag (3 Arbeitstage)\n")
        << datum;
  }
  EXPECT_EQ(d.at("2025-03-12").GutschriftMin, 360);
  EXPECT_EQ(d.at("2025-03-12").IstMin, 480);
  // Days without absence or holiday get nothing and no notice.
  EXPECT_EQ(d.at("2025-03-11").GutschriftMin, 0);
  EXPECT_EQ(hinweise(d.at("2025-03-11")), "");
}

TEST_F(DurchschnittTest, HalberTagRundetUndEinFeiertagNimmtSichSelbstAlsBezug) {
  t.Abwesenheit(ma, "2025-03-26", "2025-03-26", "HU");
  t.Arbeit(ma, "2025-03-17", "08:00", "13:01");  // 301
  t.Arbeit(ma, "2025-03-18", "08:00", "13:00");  // 300: average 300.5 rounds to 301
  EXPECT_EQ(tag(ma, "2025-03-26").GutschriftMin, 151);  // 150.5 rounded half up

  t.Arbeit(ma, "2025-04-14", "08:00", "12:00");  // 240
  const TagErgebnis ostermontag = tag(ma, "2025-04-21");
  EXPECT_EQ(ostermontag.GutschriftMin, 280);  // (301 + 300 + 240) / 3, the full base on a holiday
  EXPECT_EQ(hinweise(ostermontag),
            "info|durchschnitt|Gutschrift nach dem Durchschnitt der 13 Wochen vor dem 21.04.: 4:40 Std. je "
            "Arbeitstag (3 Arbeitstage)\n");
}

TEST_F(DurchschnittTest, OhneGearbeiteteTageWarnungUndSamstagsfeiertagOhneDurchschnitt) {
  const TagErgebnis dreikoenig = tag(ma, "2025-01-06");  // Monday
  EXPECT_EQ(dreikoenig.GutschriftMin, 0);
  EXPECT_EQ(hinweise(dreikoenig),
            "warnung|durchschnitt|Keine Arbeitstage in den 13 Wochen vor dem 06.01., daher keine Gutschrift\n");

  t.Arbeit(ma, "2025-10-20", "08:00", "12:00");
  const TagErgebnis allerheiligen = tag(ma, "2025-11-01");  // Saturday: not a usual working day
  EXPECT_EQ(allerheiligen.Feiertag, "Allerheiligen");
  EXPECT_EQ(allerheiligen.GutschriftMin, 0);
  EXPECT_EQ(hinweise(allerheiligen), "");
}
