/*
 * Runs the filling against fresh test databases with a fixed clock and reads the result back with
 * SQL. The fixture fills once per test for the morning of 2026-10-15; its tests check row counts,
 * imported people, days without stamps, night shifts and the findings of the review. The remaining
 * tests set their own clock or prepare the database first, to cover repeatability, an occupied
 * database, a clock before the first generated day, and a rollback. The clock must be set before
 * `Fuellen` is called, because it decides where the stamps end.
 */
#include "dienst/musterbetrieb.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dienst/testdienst.h"
#include "passwort/passwort.h"
#include "regeln/feiertage.h"

namespace tavo::dienst {
namespace {

const char* const kTabellen[] = {"einstellung", "abwesenheitsart", "arbeitszeitmodell", "mitarbeiter",
                                 "mitarbeiter_privat", "ma_modell", "abwesenheit", "projekt",
                                 "projektzeit", "stempel"};

// Row count per table, used for single expectations and as a snapshot to compare before and after
// a call.
std::map<std::string, int64_t> zeilen(TestDienst& t) {
  std::map<std::string, int64_t> z;
  auto v = t.V();
  for (const char* tab : kTabellen) z[tab] = *v->EinInt(std::string("SELECT count(*) FROM ") + tab);
  return z;
}

// For queries that yield a value, such as a count; the result is dereferenced without a check.
int64_t zahl(TestDienst& t, const std::string& sql) { return *t.V()->EinInt(sql); }

// Filled as on the morning of 2026-10-15: the scripted days of September lie in the review.
struct Gefuellt : ::testing::Test {
  TestDienst t;
  MusterErgebnis e;
  void SetUp() override {
    // 09:00 lies after the end of the night shift that began on the 14th (07:20 at the latest), so
    // that shift is complete.
    t.SetzeLokal("2026-10-15 09:00");
    e = Fuellen(*t.db, basis::Berlin(), [this] { return t.jetzt; });
  }
  int64_t id(const std::string& nr) {
    return *t.V()->EinInt("SELECT id FROM mitarbeiter WHERE personalnr = ?1", nr);
  }
  // Local wall-clock times of one person's valid stamps: (kind, "YYYY-MM-DD HH:MM").
  std::vector<std::pair<std::string, basis::Moment>> stempel(int64_t ma) {
    std::vector<std::pair<std::string, basis::Moment>> s;
    auto v = t.V();
    // The status filter leaves out the late clock-out that is still only requested. The times are
    // UTC texts of one format, so sorting them as text sorts them by time.
    auto q = v->Frage("SELECT art, zeit FROM stempel WHERE ma_id = ?1 AND status = 'ok' ORDER BY zeit", ma);
    while (q.Schritt()) s.emplace_back(q.Text(0), *basis::ParseRFC3339(q.Text(1)));
    return s;
  }
};

TEST_F(Gefuellt, SchreibtStammdatenAbwesenheitenAntraegeUndProjekte) {
  ASSERT_TRUE(e.Gefuellt);
  EXPECT_EQ(e.Mitarbeiter, 10);
  EXPECT_EQ(e.Von, "2026-08-01");
  EXPECT_EQ(e.Bis, "2026-10-14");
  const auto z = zeilen(t);
  EXPECT_EQ(z.at("einstellung"), 4);
  EXPECT_EQ(z.at("abwesenheitsart"), 8);
  EXPECT_EQ(z.at("arbeitszeitmodell"), 10);
  EXPECT_EQ(z.at("mitarbeiter"), 10);
  EXPECT_EQ(z.at("mitarbeiter_privat"), 10);
  // One row for each of the ten people, plus the second models of persons 1 and 3.
  EXPECT_EQ(z.at("ma_modell"), 12);
  EXPECT_EQ(z.at("projekt"), 4);
  EXPECT_EQ(z.at("stempel"), e.Stempel + 1);  // the open late clock-out request
  EXPECT_EQ(z.at("projektzeit"), e.Projektzeiten);
  EXPECT_GT(e.Projektzeiten, 0);
  // eight approved entries and the school Tuesdays from 2026-09-01 to 2026-12-29
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM abwesenheit WHERE status = 'genehmigt'"), 8 + 18);
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM abwesenheit WHERE status = 'genehmigt' AND kuerzel = 'SC' "
                    "AND strftime('%w', von) != '2'"),
            0);
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM abwesenheit WHERE status = 'beantragt' AND erstellt_von = ma_id"), 2);
  // 16:05 in Berlin during summer time is 14:05 UTC.
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM stempel WHERE status = 'beantragt' AND quelle = 'nachtrag' "
                    "AND art = 'gehen' AND zeit = '2026-09-24T14:05:00Z' AND erstellt_von = ma_id"),
            1);
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM projekt WHERE nummer = '' AND kunde = '' AND aktiv = 1"), 1);
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM einstellung WHERE (schluessel, wert) IN (VALUES ('musterbetrieb', 'ja'), "
                    "('bundesland', 'BY'), ('erfassung_ab', '2026-08-01')) OR (schluessel = 'betrieb_name' "
                    "AND wert LIKE 'Musterbetrieb %')"),
            4);
  EXPECT_EQ(zahl(t, "SELECT count(*) FROM arbeitszeitmodell WHERE name = 'Minijob' AND monat_max_min = 2580 "
                    "AND ohne_zeitkonto = 1 AND arbeitstage = 17"),
            1);

  // The legacy export: numbers and padded texts read, serial day numbers turned into dates.
  auto v = t.V();
  // The department 'Büro' selects exactly the three imported people, as the built-in ones have
  // other departments. The order by id is the order of the export.
  auto q = v->Frage(
      "SELECT personalnr, benutzer, eintritt, urlaub_tage, abteilung, rolle, passwort_aendern, "
      "(SELECT plz FROM mitarbeiter_privat WHERE ma_id = id), "
      "(SELECT group_concat(gueltig_ab, ' ') FROM (SELECT gueltig_ab FROM ma_modell WHERE ma_id = id "
      "ORDER BY gueltig_ab)) FROM mitarbeiter WHERE abteilung = 'Büro' ORDER BY id");
  // Row 2 covers the awkward input: a first name padded with blanks and a postal code stored as a
  // number. Row 3 has its personnel number as text.
  const std::vector<std::tuple<std::string, std::string, std::string, double, std::string, std::string>> erwartet = {
      {"1", "claudia.lehner", "2019-09-01", 28, "83022", "2019-09-01 2026-09-01"},
      {"2", "petra.maier", "2022-10-01", 26, "83059", "2022-10-01"},
      {"3", "stefan.aigner", "2024-07-01", 20, "83026", "2024-07-01 2026-10-01"},
  };
  for (const auto& [nr, benutzer, eintritt, urlaub, plz, ab] : erwartet) {
    ASSERT_TRUE(q.Schritt());
    EXPECT_EQ(q.Text(0), nr);
    EXPECT_EQ(q.Text(1), benutzer);
    EXPECT_EQ(q.Text(2), eintritt);
    EXPECT_EQ(q.Real(3), urlaub);
    EXPECT_EQ(q.Text(5), "mitarbeiter");
    EXPECT_EQ(q.Int(6), 0);
    EXPECT_EQ(q.Text(7), plz);
    EXPECT_EQ(q.Text(8), ab);
  }
  EXPECT_FALSE(q.Schritt());

  // Every account opens with the demonstration password.
  const auto admin = v->EinText("SELECT passwort_hash FROM mitarbeiter WHERE benutzer = 'joerg.gruenfuss' "
                                "AND rolle = 'admin'");
  ASSERT_TRUE(admin);
  EXPECT_TRUE(passwort::Pruefe(*admin, kVorfuehrPasswort));
  // Comparing with the administrator's hash finds all ten because the hash is computed once and
  // shared; separately salted hashes would differ.
  EXPECT_EQ(*v->EinInt("SELECT count(*) FROM mitarbeiter WHERE passwort_hash = ?1", *admin), 10);
}

TEST_F(Gefuellt, KeineStempelAnFeiertagenUndAbwesenheitstagen) {
  const auto feiertage = regeln::FeiertagsMap({2026}, "BY", false);
  // Absent days are rebuilt from the stored rows rather than taken from the filling's own tables,
  // so the check covers what was really written.
  std::map<int64_t, std::map<std::string, std::string>> fehlt;
  {
    auto v = t.V();
    auto q = v->Frage("SELECT ma_id, von, bis, kuerzel FROM abwesenheit WHERE status = 'genehmigt'");
    while (q.Schritt()) {
      for (auto d = *basis::ParseDatum(q.Text(1)); d <= *basis::ParseDatum(q.Text(2)); ++d) {
        fehlt[q.Int(0)][basis::FormatDatum(d)] = q.Text(3);
      }
    }
  }
  int geprueft = 0;
  // Relies on a new database numbering the ten employees from 1 to 10.
  for (int64_t ma = 1; ma <= 10; ++ma) {
    for (const auto& [art, zeit] : stempel(ma)) {
      // The clock-in decides which day a shift belongs to. A night shift's clock-out falls on the
      // following day, which may well be a holiday or a day off.
      if (art != "kommen") continue;
      const std::string tag = basis::FormatDatum(basis::LokalerTag(zeit, basis::Berlin()));
      EXPECT_EQ(feiertage.count(tag), 0u) << ma << " " << tag;
      const auto f = fehlt[ma].find(tag);
      if (f != fehlt[ma].end()) {
        EXPECT_EQ(f->second, "HU") << ma << " " << tag;
      }
      ++geprueft;
    }
  }
  // Guards against passing without having looked at anything, for example if no stamps were read.
  EXPECT_GT(geprueft, 300);

  // The half vacation day (Thursday, 270 minutes target) is worked for half the target.
  const auto s = stempel(id("3"));
  std::vector<basis::Moment> tag;
  for (const auto& [art, zeit] : s) {
    if (basis::FormatDatum(basis::LokalerTag(zeit, basis::Berlin())) == "2026-09-17") tag.push_back(zeit);
  }
  // Two stamps, since at most 160 minutes of work bring no break. The bounds below are the
  // variation of -15 to +25 around 135.
  ASSERT_EQ(tag.size(), 2u);
  const int64_t dauer = basis::Minuten(tag[0], tag[1]);
  EXPECT_GE(dauer, 135 - 15);
  EXPECT_LE(dauer, 135 + 25);
}

TEST_F(Gefuellt, NachtschichtGehtUeberMitternacht) {
  const auto s = stempel(id("12"));
  int schichten = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i].first != "kommen") continue;
    const auto ein = basis::Lokal(s[i].second, basis::Berlin());
    // The usual start of 22:00 varies by -10 to +15 minutes, which gives 21:50 to 22:15.
    EXPECT_TRUE((ein.hour() == 21 && ein.minute() >= 50) || (ein.hour() == 22 && ein.minute() <= 15))
        << basis::DatumUhrzeit(s[i].second, basis::Berlin());
    // Steps over the break stamps to the clock-out of the same shift.
    std::size_t j = i + 1;
    while (j < s.size() && s[j].first != "gehen") ++j;
    ASSERT_LT(j, s.size());
    EXPECT_EQ(basis::LokalerTag(s[j].second, basis::Berlin()), basis::LokalerTag(s[i].second, basis::Berlin()) + 1);
    // The shortest case is 480 - 15 minutes of work plus a break of 30, so 495 minutes.
    EXPECT_GT(basis::Minuten(s[i].second, s[j].second), 8 * 60);
    ++schichten;
  }
  // 54 nights from Sunday to Thursday lie between 2026-08-01 and 2026-10-14.
  EXPECT_GT(schichten, 40);
}

TEST_F(Gefuellt, VorgesehenePruefhinweiseErscheinen) {
  std::set<std::tuple<std::string, std::string, std::string>> punkte;
  for (const auto& p : t.dienst.pruefung.ZuPruefen()) punkte.emplace(p.Name, p.Datum, p.Code);
  // The three findings belong to days set by hand in `Fuellen`: 640 minutes of work, 400 minutes
  // without a break, and 9 hours 15 minutes of rest between 22:15 and 07:30.
  EXPECT_TRUE(punkte.count({"Markus Steiner", "2026-09-16", "hoechstzeit"}));
  EXPECT_TRUE(punkte.count({"Sabine Keller", "2026-09-09", "pause_ergaenzt"}));
  EXPECT_TRUE(punkte.count({"Tobias Brandl", "2026-09-12", "ruhezeit"}));

  // The forgotten clock-out stays open and is covered by the pending late entry.
  const int64_t markus = id("8");
  // The bounds are the local day 2026-09-24 in UTC, two hours earlier in summer time. Filtering on
  // 'import' leaves out the late request, so the single row is the clock-in.
  EXPECT_EQ(*t.V()->EinInt("SELECT count(*) FROM stempel WHERE ma_id = ?1 AND quelle = 'import' "
                           "AND zeit BETWEEN '2026-09-23T22:00:00Z' AND '2026-09-24T21:59:59Z'",
                           markus),
            1);
  auto v = t.V();
  EXPECT_TRUE(t.dienst.pruefung.tageMitNachtrag(*v, markus).count("2026-09-24"));
}

TEST(Musterbetrieb, ZweiFuellungenGebenDieselbenStempel) {
  auto lesen = [](TestDienst& t) {
    std::vector<std::string> z;
    auto v = t.V();
    // Sorting by id also compares the order of insertion, not just the set of stamps.
    auto q = v->Frage("SELECT ma_id || ' ' || zeit || ' ' || art FROM stempel ORDER BY id");
    while (q.Schritt()) z.push_back(q.Text(0));
    auto p = v->Frage("SELECT ma_id || ' ' || datum || ' ' || projekt_id || ' ' || minuten FROM projektzeit "
                      "ORDER BY ma_id, datum, projekt_id");
    while (p.Schritt()) z.push_back(p.Text(0));
    return z;
  };
  TestDienst a, b;
  // Both clocks must agree, since the clock decides which days and stamps are written.
  a.SetzeLokal("2026-11-20 07:00");
  b.SetzeLokal("2026-11-20 07:00");
  ASSERT_TRUE(Fuellen(*a.db, basis::Berlin(), [&a] { return a.jetzt; }).Gefuellt);
  ASSERT_TRUE(Fuellen(*b.db, basis::Berlin(), [&b] { return b.jetzt; }).Gefuellt);
  const auto sa = lesen(a);
  EXPECT_GT(sa.size(), 1000u);
  EXPECT_EQ(sa, lesen(b));
}

TEST(Musterbetrieb, DatenbankMitMitarbeiterBleibtUnveraendert) {
  TestDienst t;
  // Creates the employee whose presence makes `Fuellen` return early. The snapshot is taken
  // afterwards so that it includes this row.
  t.Anlegen({});
  t.SetzeLokal("2026-10-15 09:00");
  const auto vorher = zeilen(t);
  const auto e = Fuellen(*t.db, basis::Berlin(), [&t] { return t.jetzt; });
  EXPECT_FALSE(e.Gefuellt);
  EXPECT_EQ(zeilen(t), vorher);
}

TEST(Musterbetrieb, VorDemErstenTagNurStammdaten) {
  TestDienst t;
  // Yesterday is then 2026-07-31, before the first generated day.
  t.SetzeLokal("2026-08-01 08:00");
  const auto e = Fuellen(*t.db, basis::Berlin(), [&t] { return t.jetzt; });
  ASSERT_TRUE(e.Gefuellt);
  const auto z = zeilen(t);
  EXPECT_EQ(z.at("stempel"), 1);  // only the late-entry request
  EXPECT_EQ(z.at("projektzeit"), 0);
  EXPECT_EQ(z.at("mitarbeiter"), 10);
  // Eight approved absences, 18 school days and two open requests; none of them depends on the
  // clock.
  EXPECT_EQ(z.at("abwesenheit"), 8 + 18 + 2);
}

TEST(Musterbetrieb, FehlerMittendrinNimmtAllesZurueck) {
  TestDienst t;
  // Projects are inserted after settings, models, employees and absences, so the trigger strikes
  // when there is already much to roll back.
  t.V()->Skript(
      "CREATE TRIGGER kaputt BEFORE INSERT ON projekt BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
  t.SetzeLokal("2026-10-15 09:00");
  try {
    Fuellen(*t.db, basis::Berlin(), [&t] { return t.jetzt; });
    FAIL() << "kein Fehler";
  } catch (const db::DBFehler& f) {
    // The part before the colon is exactly the first 40 characters of the statement; the rest is
    // the trigger's message.
    EXPECT_STREQ(f.what(), "INSERT INTO projekt (nummer, name, kunde: Platte voll");
  }
  for (const auto& [tabelle, anzahl] : zeilen(t)) EXPECT_EQ(anzahl, 0) << tabelle;
}

TEST(Musterbetrieb, Benutzername) {
  struct Fall {
    const char *vorname, *nachname, *erwartet;
  } faelle[] = {
      {"Jörg", "Grünfuß", "joerg.gruenfuss"},
      {"Anna Lena", "Groß", "annalena.gross"},
      {"Ömer", "Über-Äbi", "oemer.ueber-aebi"},
  };
  // The cases cover umlauts at the start and in the middle, ß, a blank inside a first name, and a
  // hyphen that must stay.
  for (const auto& f : faelle) EXPECT_EQ(benutzername(f.vorname, f.nachname), f.erwartet);
}

TEST(Musterbetrieb, ExcelDatum) {
  EXPECT_EQ(excelDatum(0), "1899-12-30");
  EXPECT_EQ(excelDatum(43709), "2019-09-01");
  EXPECT_EQ(excelDatum(45352), "2024-03-01");  // after a leap day
}

}  // namespace
}  // namespace tavo::dienst
