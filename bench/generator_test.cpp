/*
 * Generates small companies in temporary databases and checks them from two sides. Direct SQL
 * tests repeatability and the consistency of the stored rows; the service layer then evaluates the
 * same rows day by day, so its hints, balances and presence board confirm that the data is usable
 * and varied. Both sides share one fixed current time, which keeps the results independent of the
 * real clock.
 */
#include <gtest/gtest.h>

#include "basis/testordner.h"
#include "bench/generator.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "regeln/zeittext.h"

using namespace tavo;

namespace {

// In January Berlin is one hour ahead of UTC, so 10:00 here is the 09:00Z in the future-stamp
// query below; change both together.
const basis::Moment kJetzt = basis::ZuMoment(basis::Sekunde(2025, 1, 15, 10, 0, 0), basis::Berlin());

// Member order matters: the database opens inside the folder and the service refers to the
// database, so destruction in reverse order releases the service first and the folder last.
struct Erzeugt {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db = db::Open(ordner.Pfad().string());
  bench::Betrieb betrieb;
  dienst::Dienst dienst{*db, basis::Berlin(), [] { return kJetzt; }};

  explicit Erzeugt(uint32_t saat) {
    bench::BetriebsPlan plan;
    plan.mitarbeiter = 13;
    plan.von = basis::Tag(2022, 1, 1);
    plan.jetzt = kJetzt;
    plan.saat = saat;
    betrieb = bench::ErzeugeBetrieb(*db, plan);
  }
  // Dereferences the result unchecked, so the query must yield a value, as count(*) does even for
  // an empty table.
  int64_t zahl(const char* sql) { return *db->Ausleihen()->EinInt(sql); }
  std::string text(const char* sql) { return db->Ausleihen()->EinText(sql).value_or(""); }
};

}  // namespace

TEST(Generator, GleicherSamenGleicheDaten) {
  Erzeugt a(7), b(7), c(8);
  const char* abbild = "SELECT group_concat(ma_id || zeit || art || status || storniert, ',') FROM stempel";
  EXPECT_EQ(a.text(abbild), b.text(abbild));
  EXPECT_NE(a.text(abbild), c.text(abbild));
  EXPECT_EQ(a.betrieb.stempel, a.zahl("SELECT count(*) FROM stempel"));
  EXPECT_EQ(a.betrieb.abwesenheiten, a.zahl("SELECT count(*) FROM abwesenheit"));
}

TEST(Generator, DatenSindStimmigUndVielfaeltig) {
  Erzeugt e(1);
  ASSERT_EQ(e.betrieb.ids.size(), 13u);
  // 13 employees × 200 × 3 demands more than 7,800 stamps, an average of over 600 each.
  EXPECT_GT(e.betrieb.stempel, 13 * 200 * 3);
  // Model changes, and every employee has a model from the day of joining.
  EXPECT_GT(e.zahl("SELECT count(*) FROM ma_modell"), 13);
  EXPECT_EQ(e.zahl("SELECT count(*) FROM mitarbeiter m WHERE NOT EXISTS (SELECT 1 FROM ma_modell z "
                   "WHERE z.ma_id = m.id AND z.gueltig_ab = m.eintritt)"),
            0);
  EXPECT_GT(e.zahl("SELECT count(*) FROM mitarbeiter WHERE austritt != ''"), 0);
  // No approved absences overlap; no stamp lies in the future.
  EXPECT_EQ(e.zahl("SELECT count(*) FROM abwesenheit a JOIN abwesenheit b ON a.ma_id = b.ma_id AND a.id < b.id "
                   "AND a.status = 'genehmigt' AND b.status = 'genehmigt' AND a.von <= b.bis AND b.von <= a.bis"),
            0);
  // Compares as text, which follows time order because ISO timestamps sort chronologically; a
  // stamp exactly at the current moment is allowed.
  EXPECT_EQ(e.zahl("SELECT count(*) FROM stempel WHERE zeit > '2025-01-15T09:00:00Z'"), 0);
  // Corrections point at a cancelled stamp; pending late entries exist.
  EXPECT_GT(e.zahl("SELECT count(*) FROM stempel WHERE ersetzt IS NOT NULL"), 0);
  EXPECT_EQ(e.zahl("SELECT count(*) FROM stempel s JOIN stempel a ON a.id = s.ersetzt WHERE a.storniert = ''"), 0);
  EXPECT_GT(e.zahl("SELECT count(*) FROM stempel WHERE status = 'beantragt'"), 0);
  for (const char* art : {"UR", "HU", "KR"}) {
    EXPECT_GT(e.db->Ausleihen()->EinInt("SELECT count(*) FROM abwesenheit WHERE kuerzel = ?1", art).value_or(0), 0)
        << art;
  }

  // The service layer evaluates every employee, and the days show the variety asked for.
  std::map<std::string, int> codes;
  int nachtschichten = 0, abwesendMitStempeln = 0;
  for (int64_t ma : e.betrieb.ids) {
    // Ends the day before the current moment, so the unfinished day stays out of the counts.
    const auto z = e.dienst.konto.Zeitraum(ma, "2023-01-01", "2025-01-14");
    for (const auto& t : z.Tage) {
      for (const auto& h : t.Hinweise) ++codes[h.Code];
      if (t.GehenFolgetag) ++nachtschichten;
      if (!t.Abwesenheit.empty() && !t.Stempel.empty()) ++abwesendMitStempeln;
    }
    // The account, taken a year at a time, equals one pass over the whole period.
    const auto m = e.dienst.stammdaten.Mitarbeiter(ma);
    // ISO dates compare correctly as strings: joining on 2023-05-01 starts there, joining in 2015
    // starts at 2022-01-01.
    const std::string start = std::max({m.Eintritt, std::string("2022-01-01")});
    if (start <= "2025-01-14") {
      // The daily balances add to the opening balance; without it, an employee who brings one in
      // would not match.
      int64_t summe = m.ZeitkontoStartMin;
      for (const auto& t : e.dienst.konto.Zeitraum(ma, start, "2025-01-14").Tage) summe += t.SaldoMin;
      EXPECT_EQ(e.dienst.konto.Zeitkonto(ma, "2025-01-14"), summe) << ma;
    }
    EXPECT_NO_THROW(e.dienst.konto.Monat(ma, 2024, 12));
    EXPECT_NO_THROW(e.dienst.konto.Urlaub(ma, 2025));
  }
  EXPECT_GT(nachtschichten, 50);
  EXPECT_EQ(abwesendMitStempeln, 0);
  for (const char* code : {"pause_ergaenzt", "pause_kurz", "gehen_fehlt", "ablauf", "durchschnitt", "ruhezeit"}) {
    // Indexing inserts 0 for a code that never occurred, so a missing hint fails here under its
    // own name.
    EXPECT_GT(codes[code], 0) << code;
  }
  const auto brett = e.dienst.konto.Anwesenheiten();
  EXPECT_EQ(static_cast<int64_t>(brett.size()), e.zahl("SELECT count(*) FROM mitarbeiter WHERE aktiv = 1"));
  EXPECT_EQ(brett.front().Status, regeln::Zustand::Anwesend);
}
