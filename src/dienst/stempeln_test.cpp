/*
 * Exercises live clocking through `Stempeln` and the offline batch through `Nachreichen`, then
 * reads the `stempel` and `protokoll` tables back with SQL to see what was stored and logged. Each
 * test starts from a fresh fixture with a settable clock, so expected times follow from the last
 * `SetzeLokal` or `Setze`, or from the starting time of 10:00 local on 2025-03-03. Upload results
 * fall into three groups: refused stamps in `Abgelehnte`, stamps awaiting approval in `Wartende`,
 * and booked or already known ones in neither. The later fixture adds helpers for the approval
 * deadline, where age decides between booked and waiting.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Repeats the text that `FalscherStatus` carries, so a change of wording there has to be made here
// as well. The race test also uses it to tell a proper refusal from some other error.
constexpr const char* kStatusFehler = "Diese Buchung passt nicht zum aktuellen Status";

// The expected log texts contain `"ma_id":1`, so `ma` has to stay the first employee created in
// the fixture.
struct StempelnTest : ::testing::Test {
  TestDienst t;
  // Must stay below `t`: members are initialised in declaration order, and this initialiser
  // already calls into `t`.
  int64_t ma = t.Anlegen({});

  // The table name is joined into the SQL because a bound parameter can stand for a value but not
  // for a table. `count(*)` gives one row even for an empty table, so `value()` has something to
  // return.
  int64_t zeilen(const char* tabelle) {
    return t.V()->EinInt(std::string("SELECT count(*) FROM ") + tabelle).value();
  }
  // (zeit as local "YYYY-MM-DD HH:MM:SS", art) of the employee's stamps in time order.
  std::vector<std::pair<std::string, std::string>> gebucht(int64_t wer) {
    // Kept in a named variable so that the handle outlives `q`; locals are destroyed in reverse
    // order, the query first.
    auto v = t.V();
    // `zeit` is stored as UTC text of one fixed form, so sorting the text sorts by moment. `id`
    // settles ties by order of insertion.
    auto q = v->Frage("SELECT zeit, art FROM stempel WHERE ma_id = ?1 ORDER BY zeit, id", wer);
    std::vector<std::pair<std::string, std::string>> liste;
    while (q.Schritt()) {
      // The local rendering drops the offset. In the hour that occurs twice in October a later row
      // can therefore show an earlier wall time, although the rows are in true time order.
      liste.emplace_back(cctz::format("%Y-%m-%d %H:%M:%S", *basis::ParseRFC3339(q.Text(0)), basis::Berlin()),
                         q.Text(1));
    }
    return liste;
  }
  // Returns the error text, or an empty string when `f` ran through. Only `basis::Fehler` is
  // caught; a database error of another type leaves the helper and fails the test instead of
  // passing for a refusal.
  std::string fehlerVon(const std::function<void()>& f) {
    try {
      f();
    } catch (const basis::Fehler& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace

TEST_F(StempelnTest, NurDieZumStatusPassendeArtWirdGebucht) {
  // Out: only "kommen"; a refusal stores nothing and logs nothing.
  for (const char* art : {"gehen", "pause_start", "pause_ende", "start", ""}) {
    // "start" is no known kind and "gehen" is a known one that does not fit. `Stempeln` answers
    // both with the same conflict, because a kind that cannot be parsed is tested together with
    // the allowed list.
    EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Stempeln(ma, art, Quelle::Web, "", ma, "10.0.0.1"); }), kStatusFehler) << art;
  }
  EXPECT_EQ(zeilen("stempel"), 0);
  EXPECT_EQ(zeilen("protokoll"), 0);

  const regeln::TagErgebnis tag = t.dienst.stempel.Stempeln(ma, "kommen", Quelle::Web, "g1", ma, "10.0.0.1");
  EXPECT_EQ(tag.Status, regeln::Zustand::Anwesend);
  EXPECT_EQ(tag.Kommen, "10:00");
  {
    auto v = t.V();
    auto q = v->Frage(
        "SELECT zeit, art, quelle, status, erstellt, erstellt_von, geraet_id, nachgereicht FROM stempel");
    ASSERT_TRUE(q.Schritt());
    // 10:00 in Berlin is 09:00 UTC in March. `Stempeln` binds one moment to both `zeit` and
    // `erstellt`, so the two columns agree to the second for a live stamp.
    EXPECT_EQ(q.Text(0), "2025-03-03T09:00:00Z");
    EXPECT_EQ(q.Text(1), "kommen");
    EXPECT_EQ(q.Text(2), "web");
    EXPECT_EQ(q.Text(3), "ok");
    EXPECT_EQ(q.Text(4), "2025-03-03T09:00:00Z");
    EXPECT_EQ(q.Int(5), ma);
    EXPECT_EQ(q.Text(6), "g1");
    // Only the upload fills `nachgereicht`; the insert for live stamps does not name the column.
    EXPECT_EQ(q.Text(7), "");
    auto p = v->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll");
    ASSERT_TRUE(p.Schritt());
    EXPECT_EQ(p.Int(0), ma);
    EXPECT_EQ(p.Text(1), "anlegen");
    EXPECT_EQ(p.Text(2), "stempel");
    // The log entry must point at the new row. `Stempeln` therefore reads `LetzteID` before it
    // writes to the log, since an insert there could change that value.
    EXPECT_EQ(p.Int(3), v->EinInt("SELECT id FROM stempel").value());
    EXPECT_EQ(p.Text(4), "");
    // `nlohmann::json` keeps its keys sorted, hence `art` comes first although the code lists
    // `ma_id` first.
    EXPECT_EQ(p.Text(5), R"({"art":"kommen","ma_id":1,"quelle":"web","zeit":"2025-03-03T09:00:00Z"})");
    EXPECT_EQ(p.Text(6), "10.0.0.1");
  }

  // Present: a second "kommen" and a "pause_ende" are refused, a break and "gehen" are taken.
  t.SetzeLokal("2025-03-03 12:00");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Stempeln(ma, "kommen", Quelle::Web, "", ma, ""); }), kStatusFehler);
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Stempeln(ma, "pause_ende", Quelle::Web, "", ma, ""); }), kStatusFehler);
  EXPECT_EQ(t.dienst.stempel.Stempeln(ma, "pause_start", Quelle::Terminal, "", ma, "").Status, regeln::Zustand::Pause);
  t.SetzeLokal("2025-03-03 12:30");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Stempeln(ma, "pause_start", Quelle::Web, "", ma, ""); }), kStatusFehler);
  EXPECT_EQ(t.dienst.stempel.Stempeln(ma, "pause_ende", Quelle::Terminal, "", ma, "").Status, regeln::Zustand::Anwesend);
  t.SetzeLokal("2025-03-03 18:00");
  // The result is read again after the commit, so it already includes this "gehen". The break from
  // 12:00 to 12:30 gives the 30 minutes expected below.
  const regeln::TagErgebnis ende = t.dienst.stempel.Stempeln(ma, "gehen", Quelle::Web, "", ma, "");
  EXPECT_EQ(ende.Status, regeln::Zustand::Draussen);
  EXPECT_EQ(ende.Gehen, "18:00");
  EXPECT_EQ(ende.PauseMin, 30);
  EXPECT_EQ(zeilen("stempel"), 4);
  EXPECT_EQ(zeilen("protokoll"), 4);  // one entry per booking, none for the refusals
}

TEST_F(StempelnTest, WiederholteGeraeteIDBuchtNichtsUndIstKeinFehler) {
  // For an empty id `schonDa` answers false without asking the database, otherwise terminal stamps
  // would count as repeats of each other.
  EXPECT_FALSE(t.dienst.stempel.schonDa(*t.V(), "a1"));
  EXPECT_FALSE(t.dienst.stempel.schonDa(*t.V(), ""));
  t.dienst.stempel.Stempeln(ma, "kommen", Quelle::Web, "a1", ma, "");
  t.SetzeLokal("2025-03-03 10:05");
  // The repeat would no longer fit the state ("kommen" while present), yet it is answered
  // like the first delivery.
  const regeln::TagErgebnis zweit = t.dienst.stempel.Stempeln(ma, "kommen", Quelle::Web, "a1", ma, "");
  EXPECT_EQ(zweit.Status, regeln::Zustand::Anwesend);
  EXPECT_EQ(zweit.Kommen, "10:00");
  EXPECT_EQ(zeilen("stempel"), 1);
  EXPECT_EQ(zeilen("protokoll"), 1);
  // Device ids are unique over all employees and states.
  const int64_t andere = t.Anlegen({.vorname = "Otto", .nachname = "Zweit"});
  EXPECT_TRUE(t.dienst.stempel.schonDa(*t.V(), "a1"));
  // The id already belongs to the first employee's row, so nothing is booked for `andere` and the
  // call returns that employee's own unchanged day.
  t.dienst.stempel.Stempeln(andere, "kommen", Quelle::Web, "a1", andere, "");
  EXPECT_EQ(zeilen("stempel"), 1);
  // A cancelled row keeps its device id, and `schonDa` does not look at `storniert`. A late resend
  // therefore cannot bring a cancelled stamp back.
  t.V()->Aendern("UPDATE stempel SET storniert = '2025-03-03T09:10:00Z'");
  EXPECT_TRUE(t.dienst.stempel.schonDa(*t.V(), "a1"));
  // Terminal stamps carry no device id, and an empty id is never a repeat.
  t.dienst.stempel.Stempeln(andere, "kommen", Quelle::Terminal, "", andere, "");
  t.SetzeLokal("2025-03-03 11:00");
  // The second booking with an empty id also shows that the uniqueness rule for device ids leaves
  // empty ones alone.
  t.dienst.stempel.Stempeln(andere, "gehen", Quelle::Terminal, "", andere, "");
  EXPECT_EQ(gebucht(andere).size(), 2u);
}

// While the shift that began at 22:00 is open, the running day stays 2025-03-03 even at 02:00 on
// the 4th. The "gehen" closes that day, and its span is 22:00 to 02:00, 240 minutes.
TEST_F(StempelnTest, NachtschichtEndetNachMitternachtAmVortag) {
  t.Stempel(ma, "2025-03-03 22:00", "kommen");
  t.SetzeLokal("2025-03-04 02:00");
  const regeln::TagErgebnis laufend = t.dienst.konto.Heute(ma);
  EXPECT_EQ(laufend.Datum, "2025-03-03");
  EXPECT_EQ(laufend.Status, regeln::Zustand::Anwesend);

  // The state is judged inside the transaction against the still open day before, but the returned
  // day comes from a second `Heute` after the commit, which is why its date has moved on.
  const regeln::TagErgebnis danach = t.dienst.stempel.Stempeln(ma, "gehen", Quelle::Web, "", ma, "");
  EXPECT_EQ(danach.Datum, "2025-03-04");  // yesterday is closed, today is the running day
  EXPECT_EQ(danach.Status, regeln::Zustand::Draussen);
  const auto gestern = t.dienst.konto.Zeitraum(ma, "2025-03-03", "2025-03-03").Tage.at(0);
  EXPECT_EQ(gestern.Gehen, "02:00");
  EXPECT_TRUE(gestern.GehenFolgetag);
  EXPECT_EQ(gestern.SpanneMin, 240);
}

TEST_F(StempelnTest, GleichzeitigeZustellungDerselbenIDBuchtGenauEinmal) {
  constexpr int kThreads = 16;
  // The count must equal the number of threads: the latch opens only when that many have arrived,
  // and a smaller crowd would wait for ever.
  std::latch start(kThreads);
  std::vector<std::string> fehler(kThreads);
  // Starts as `Draussen`, so a thread that never got a result cannot be mistaken for one that saw
  // the employee present.
  std::vector<regeln::Zustand> status(kThreads, regeln::Zustand::Draussen);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        // Each thread writes only its own slot, and the slots are read after the joins, so the
        // vectors need no lock. The catch matters too: an exception that left the thread function
        // would end the whole process.
        status[i] = t.dienst.stempel.Stempeln(ma, "kommen", Quelle::Web, "doppelt", ma, "").Status;
      } catch (const std::exception& e) {
        fehler[i] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(fehler[i], "") << i;
    // Threads that lose the race must also report `Anwesend`. They get there through the early
    // return for a known id or through the swallowed unique index error followed by a fresh read.
    EXPECT_EQ(status[i], regeln::Zustand::Anwesend) << i;
  }
  EXPECT_EQ(zeilen("stempel"), 1);
  EXPECT_EQ(zeilen("protokoll"), 1);
}

TEST_F(StempelnTest, GleichzeitigeKommenMitVerschiedenenIDsPassierenDiePruefungNurEinmal) {
  // The state check and the insert are one transaction: of several "kommen" racing from
  // different devices exactly one fits, the others see it and are refused.
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::string> fehler(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        // Different ids keep the unique index out of play here, so only the state check inside the
        // writing transaction can stop the other seven.
        t.dienst.stempel.Stempeln(ma, "kommen", Quelle::Web, "geraet-" + std::to_string(i), ma, "");
      } catch (const std::exception& e) {
        fehler[i] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  int gebuchtAnzahl = 0;
  for (const auto& f : fehler) {
    if (f.empty()) {
      ++gebuchtAnzahl;
    } else {
      // The losers must fail with the status conflict. A lock or busy error from the database
      // would also leave one row, but would show the threads failing for the wrong reason.
      EXPECT_EQ(f, kStatusFehler);
    }
  }
  EXPECT_EQ(gebuchtAnzahl, 1);
  EXPECT_EQ(zeilen("stempel"), 1);
  EXPECT_EQ(zeilen("protokoll"), 1);
}

// --- offline upload ---

TEST_F(StempelnTest, UploadInUmgekehrterReihenfolgeWirdInZeitfolgeGebucht) {
  t.SetzeLokal("2025-03-03 17:00");
  const std::vector<GeraeteStempel> liste = {{"g2", "gehen", "2025-03-03T16:30:00+01:00"},
                                             {"g1", "kommen", "2025-03-03T07:58:00+01:00"}};
  const std::vector<Abgelehnt> abgelehnt = t.dienst.stempel.Nachreichen(ma, liste, "10.0.0.2").Abgelehnte;
  EXPECT_TRUE(abgelehnt.empty());
  // An upload without refusals has to serialise as an empty array, not as null.
  EXPECT_EQ(nlohmann::ordered_json(abgelehnt).dump(), "[]");
  EXPECT_EQ(gebucht(ma), (std::vector<std::pair<std::string, std::string>>{{"2025-03-03 07:58:00", "kommen"},
                                                                           {"2025-03-03 16:30:00", "gehen"}}));
  auto v = t.V();
  auto q = v->Frage("SELECT quelle, erstellt, erstellt_von, geraet_id, nachgereicht FROM stempel WHERE art = 'kommen'");
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Text(0), "web");
  // The clock stands at 17:00 local, so `erstellt` and `nachgereicht` both hold 16:00 UTC, the
  // moment of the upload. The device's own time is found only in `zeit`.
  EXPECT_EQ(q.Text(1), "2025-03-03T16:00:00Z");
  EXPECT_EQ(q.Int(2), ma);
  EXPECT_EQ(q.Text(3), "g1");
  EXPECT_EQ(q.Text(4), "2025-03-03T16:00:00Z");
  auto p = v->Frage("SELECT benutzer, aktion, objekt, neu, ip FROM protokoll ORDER BY id");
  ASSERT_TRUE(p.Schritt());
  EXPECT_EQ(p.Int(0), ma);
  EXPECT_EQ(p.Text(1), "nachgereicht");
  EXPECT_EQ(p.Text(2), "stempel");
  // `geraet_zeit` keeps the text exactly as the device sent it, next to the UTC moment that was
  // booked. `status` and `grund` are absent because this stamp did not have to wait.
  EXPECT_EQ(p.Text(3),
            R"({"art":"kommen","geraet_zeit":"2025-03-03T07:58:00+01:00","ma_id":1,"zeit":"2025-03-03T06:58:00Z"})");
  EXPECT_EQ(p.Text(4), "10.0.0.2");
  ASSERT_TRUE(p.Schritt());
  EXPECT_FALSE(p.Schritt());

  // The device sends the same batch again: nothing is refused and nothing booked twice.
  EXPECT_TRUE(t.dienst.stempel.Nachreichen(ma, liste, "").Abgelehnte.empty());
  EXPECT_EQ(zeilen("stempel"), 2);
  EXPECT_EQ(zeilen("protokoll"), 2);
}

TEST_F(StempelnTest, UhrzeitDesGeraetsBisFuenfMinutenVorausWirdAufJetztGesetzt) {
  // now is 10:00:00 local; each case on its own employee, so the kinds never clash.
  struct Fall {
    const char* zeit;
    const char* fehler;
  };
  // A reading is refused only if it lies strictly beyond now plus five minutes: 10:05:00 passes
  // and 10:05:01 does not. A reading that passes is cut down to now, so 10:04 is booked as 10:00.
  const Fall faelle[] = {
      {"2025-03-03T10:04:00+01:00", ""},
      {"2025-03-03T09:05:00Z", ""},  // exactly five minutes, written in UTC
      {"2025-03-03T10:05:01+01:00", "Die Uhrzeit liegt in der Zukunft. Bitte die Uhr des Geräts prüfen."},
      {"2025-03-03T10:06:00+01:00", "Die Uhrzeit liegt in der Zukunft. Bitte die Uhr des Geräts prüfen."},
  };
  int n = 0;
  for (const Fall& f : faelle) {
    const int64_t wer = t.Anlegen({.vorname = "Fall", .nachname = std::to_string(++n)});
    // Device ids are unique across employees, so each case needs its own. A reused one would be
    // taken for a stamp already delivered and never reach the time check.
    const auto abgelehnt = t.dienst.stempel.Nachreichen(wer, {{"z" + std::to_string(n), "kommen", f.zeit}}, "").Abgelehnte;
    if (*f.fehler == 0) {
      EXPECT_TRUE(abgelehnt.empty()) << f.zeit;
      EXPECT_EQ(gebucht(wer), (std::vector<std::pair<std::string, std::string>>{{"2025-03-03 10:00:00", "kommen"}}))
          << f.zeit;
    } else {
      ASSERT_EQ(abgelehnt.size(), 1u) << f.zeit;
      EXPECT_EQ(abgelehnt[0].Fehler, f.fehler);
      EXPECT_TRUE(gebucht(wer).empty());
    }
  }
}

TEST_F(StempelnTest, UngueltigeUploadsWerdenAbgelehntUndAendernNichts) {
  t.Stempel(ma, "2025-03-03 06:00", "kommen");
  // The helper call above sets no device id, so the test gives the stored stamp one afterwards. At
  // this point the table has only that row.
  t.V()->Aendern("UPDATE stempel SET geraet_id = 'alt'");
  // One byte over the limit of 64; the last check of this test covers the longest id still
  // allowed.
  const std::string lang(65, 'x');
  // Readable times are taken first, in order, so the refusals come back as the empty id, the long
  // id, "a", "c" and finally "b". "alt" is stored as "kommen" but sent as "gehen" and still counts
  // as known, because the lookup does not compare kinds.
  const std::vector<GeraeteStempel> liste = {
      {"", "gehen", "2025-03-03T08:00:00+01:00"},
      {lang, "gehen", "2025-03-03T08:01:00+01:00"},
      {"a", "start", "2025-03-03T08:02:00+01:00"},
      {"b", "gehen", "2025-03-03 08:03"},
      {"c", "kommen", "2025-03-03T08:04:00+01:00"},  // a second arrival while present
      {"alt", "gehen", "2025-03-03T08:05:00+01:00"},  // already stored: silently skipped
  };
  const auto abgelehnt = t.dienst.stempel.Nachreichen(ma, liste, "").Abgelehnte;
  ASSERT_EQ(abgelehnt.size(), 5u);
  EXPECT_EQ(abgelehnt[0].Fehler, "Ungültiger Stempel");
  EXPECT_EQ(abgelehnt[1].Fehler, "Ungültiger Stempel");
  EXPECT_EQ(abgelehnt[2].Fehler, "Ungültiger Stempel");
  EXPECT_EQ(abgelehnt[3].Fehler,
            "Stempel „Kommen“ um 08:04 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  // `ordered_json` keeps the order in which `to_json` writes the keys, unlike the sorted log
  // entries.
  EXPECT_EQ(nlohmann::ordered_json(abgelehnt[3]).dump(),
            R"({"id":"c","art":"kommen","zeit":"2025-03-03T08:04:00+01:00","fehler":"Stempel „Kommen“ um 08:04 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen."})");
  EXPECT_EQ(abgelehnt[4].Fehler, "Ungültige Uhrzeit");  // unreadable times are taken last
  EXPECT_EQ(abgelehnt[4].ID, "b");
  EXPECT_EQ(zeilen("stempel"), 1);
  // The stamp placed by the fixture helper writes no log entry, so zero here means the refusals
  // wrote none either.
  EXPECT_EQ(zeilen("protokoll"), 0);
  // 64 bytes is still a valid id.
  EXPECT_TRUE(t.dienst.stempel.Nachreichen(ma, {{std::string(64, 'y'), "gehen", "2025-03-03T09:00:00+01:00"}}, "").Abgelehnte.empty());
}

TEST_F(StempelnTest, WiederholterStempelMitUnlesbarerZeitGiltAlsGebucht) {
  // A stamp already stored counts as booked, whatever time text a resend carries; that holds
  // also when the stamp is booked by another copy in the same batch.
  t.Stempel(ma, "2025-03-03 06:00", "kommen");
  t.V()->Aendern("UPDATE stempel SET geraet_id = 'alt'");
  // Processing order is "p" at 08:00, "e" at 08:30, then the three unreadable ones in the order
  // given. By then "p" and "alt" are stored, and only "neu" still needs its time parsed and is
  // refused.
  const std::vector<GeraeteStempel> liste = {
      {"p", "pause_start", "03.03.2025 08:00"},  // resend of the next one, time in another format
      {"p", "pause_start", "2025-03-03T08:00:00+01:00"},
      {"alt", "kommen", "06:00"},
      {"neu", "pause_ende", "03.03.2025 08:30"},  // nothing stored under this id: refused
      {"e", "pause_ende", "2025-03-03T08:30:00+01:00"},
  };
  const auto abgelehnt = t.dienst.stempel.Nachreichen(ma, liste, "").Abgelehnte;
  ASSERT_EQ(abgelehnt.size(), 1u) << abgelehnt[0].ID << ": " << abgelehnt[0].Fehler;
  EXPECT_EQ(abgelehnt[0].ID, "neu");
  EXPECT_EQ(abgelehnt[0].Fehler, "Ungültige Uhrzeit");
  EXPECT_EQ(gebucht(ma), (std::vector<std::pair<std::string, std::string>>{{"2025-03-03 06:00:00", "kommen"},
                                                                           {"2025-03-03 08:00:00", "pause_start"},
                                                                           {"2025-03-03 08:30:00", "pause_ende"}}));
  // One entry each for "p" and "e"; recognised resends are not logged.
  EXPECT_EQ(zeilen("protokoll"), 2);
}

TEST_F(StempelnTest, EinzelnesGehenOhneKommenWirdMitDerAblaufmeldungAbgelehnt) {
  const auto abgelehnt = t.dienst.stempel.Nachreichen(ma, {{"g", "gehen", "2025-03-03T08:00:00+01:00"}}, "").Abgelehnte;
  ASSERT_EQ(abgelehnt.size(), 1u);
  // The stamp fails the check against counted stamps and then the one that includes waiting
  // stamps. The error of the first check is passed on, and its text becomes the reason.
  EXPECT_EQ(abgelehnt[0].Fehler,
            "Stempel „Gehen“ um 08:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  EXPECT_EQ(zeilen("stempel"), 0);
}

TEST_F(StempelnTest, UploadInDenAbgeschlossenenZeitraumWirdAbgelehntDerRestGebucht) {
  t.Einstellen("gesperrt_bis", "2025-02-28");
  // The lock date itself is included. "a" is 74 hours old and would otherwise have to wait for
  // approval, but `pruefeAbschluss` runs before either sequence check, so it is refused outright
  // and never becomes a request.
  const auto abgelehnt = t.dienst.stempel.Nachreichen(ma,
                                              {{"a", "kommen", "2025-02-28T08:00:00+01:00"},
                                               {"b", "kommen", "2025-03-03T07:00:00+01:00"},
                                               {"c", "gehen", "2025-03-03T08:00:00+01:00"}},
                                              "").Abgelehnte;
  ASSERT_EQ(abgelehnt.size(), 1u);
  EXPECT_EQ(abgelehnt[0].ID, "a");
  EXPECT_EQ(abgelehnt[0].Fehler,
            "Der Zeitraum bis 28.02.2025 ist abgeschlossen und kann nicht mehr geändert werden");
  EXPECT_EQ(gebucht(ma), (std::vector<std::pair<std::string, std::string>>{{"2025-03-03 07:00:00", "kommen"},
                                                                           {"2025-03-03 08:00:00", "gehen"}}));
  // A "gehen" after midnight belongs to the shift of the closed day and is refused with it.
  t.Stempel(ma, "2025-02-28 22:00", "kommen");
  // The day is found by `tagDes` from the shift, not from the calendar date of the stamp. 03:00 on
  // 1 March therefore counts for 28 February, the last locked day.
  const auto nacht = t.dienst.stempel.Nachreichen(ma, {{"d", "gehen", "2025-03-01T03:00:00+01:00"}}, "").Abgelehnte;
  ASSERT_EQ(nacht.size(), 1u);
  EXPECT_EQ(nacht[0].Fehler, abgelehnt[0].Fehler);
}

TEST_F(StempelnTest, NachtschichtUeberDieOktoberUmstellungNachDemZeitpunktSortiert) {
  // 02:10+01:00 lies 30 minutes after 02:40+02:00 although its text sorts first; sorted by
  // text the "pause_ende" would come before its "pause_start" and be refused.
  t.Setze("2025-10-26T06:00:00Z");
  // In UTC the readable times are 19:00 for the empty id, then "a" 20:00, "c" 00:40, "d" 01:10 and
  // "e" 05:00.
  const std::vector<GeraeteStempel> liste = {
      {"e", "gehen", "2025-10-26T06:00:00+01:00"},
      {"", "kommen", "2025-10-25T21:00:00+02:00"},  // invalid id
      {"d", "pause_ende", "2025-10-26T02:10:00+01:00"},
      {"x", "gehen", "nicht lesbar"},
      {"c", "pause_start", "2025-10-26T02:40:00+02:00"},
      {"a", "kommen", "2025-10-25T22:00:00+02:00"},
  };
  const auto abgelehnt = t.dienst.stempel.Nachreichen(ma, liste, "").Abgelehnte;
  ASSERT_EQ(abgelehnt.size(), 2u);
  EXPECT_EQ(abgelehnt[0].Fehler, "Ungültiger Stempel");
  EXPECT_EQ(abgelehnt[1].ID, "x");  // by moment, the unreadable time last
  // 02:40 stands before 02:10 because the rows are sorted by their UTC text and only shown in
  // local time.
  EXPECT_EQ(gebucht(ma), (std::vector<std::pair<std::string, std::string>>{{"2025-10-25 22:00:00", "kommen"},
                                                                           {"2025-10-26 02:40:00", "pause_start"},
                                                                           {"2025-10-26 02:10:00", "pause_ende"},
                                                                           {"2025-10-26 06:00:00", "gehen"}}));
  const auto tag = t.dienst.konto.Zeitraum(ma, "2025-10-25", "2025-10-25").Tage.at(0);
  // 20:00 to 05:00 UTC is nine hours. Subtracting the wall times would give only eight.
  EXPECT_EQ(tag.SpanneMin, 9 * 60);  // 22:00 summer time to 06:00 winter time
  EXPECT_EQ(tag.PauseMin, 30);
  for (const auto& h : tag.Hinweise) EXPECT_NE(h.Code, "ablauf") << h.Text;
}

TEST_F(StempelnTest, HarterFehlerBeendetDenUploadGebuchtesBleibt) {
  // `RAISE(ABORT)` produces a database error that is not a uniqueness violation. `nachreichen`
  // therefore rethrows it instead of treating it as a repeated delivery, and `Nachreichen` wraps
  // it together with the refusals so far.
  t.V()->Skript(
      "CREATE TRIGGER kein_gehen BEFORE INSERT ON stempel WHEN NEW.art = 'gehen' "
      "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
  const std::vector<GeraeteStempel> liste = {{"a", "start", "2025-03-03T07:00:00+01:00"},
                                             {"b", "kommen", "2025-03-03T08:00:00+01:00"},
                                             {"c", "gehen", "2025-03-03T09:00:00+01:00"},
                                             {"d", "kommen", "2025-03-03T09:30:00+01:00"}};
  // A plain try block is used because the refusals carried by the exception are examined as well
  // as its type.
  try {
    t.dienst.stempel.Nachreichen(ma, liste, "");
    ADD_FAILURE() << "no error";
  } catch (const NachreichenAbgebrochen& e) {
    EXPECT_NE(std::string(e.what()).find("Platte voll"), std::string::npos) << e.what();
    ASSERT_EQ(e.Bisher().size(), 1u);
    EXPECT_EQ(e.Bisher()[0].ID, "a");
  }
  // "kommen" stays booked with its entry; the failed "gehen" left none; "d" was never tried.
  EXPECT_EQ(gebucht(ma), (std::vector<std::pair<std::string, std::string>>{{"2025-03-03 08:00:00", "kommen"}}));
  EXPECT_EQ(zeilen("protokoll"), 1);
  EXPECT_FALSE(t.dienst.stempel.schonDa(*t.V(), "d"));
}

TEST_F(StempelnTest, UploadPrueftOhneOffeneNachtraege) {
  // A pending supplement does not count yet, so the live "kommen" does not collide with it.
  t.Stempel(ma, "2025-03-03 07:00", "kommen", "beantragt");
  // Only the first sequence check, which leaves waiting stamps out, can accept this one: counted
  // together with the 07:00 stamp it would be a second arrival in a row.
  EXPECT_TRUE(t.dienst.stempel.Nachreichen(ma, {{"k", "kommen", "2025-03-03T08:00:00+01:00"}}, "").Abgelehnte.empty());
}

// --- offline stamps handed in late wait for approval ---

namespace {

// `t`, `ma`, `erika` and `chef` come from the base fixture. `zeilen` here lists one employee's
// stamps, unlike the row counter of the same name in `StempelnTest`.
struct VerspaetetTest : ErikaUndAnnaTest {
  // (geraet_id, status, grund) of the employee's stamps in time order.
  std::vector<std::tuple<std::string, std::string, std::string>> zeilen(int64_t wer) {
    auto v = t.V();
    auto q = v->Frage("SELECT geraet_id, status, grund FROM stempel WHERE ma_id = ?1 ORDER BY zeit, id", wer);
    std::vector<std::tuple<std::string, std::string, std::string>> liste;
    while (q.Schritt()) liste.emplace_back(q.Text(0), q.Text(1), q.Text(2));
    return liste;
  }
  static std::vector<std::string> ids(const std::vector<GeraeteStempel>& liste) {
    std::vector<std::string> aus;
    for (const auto& s : liste) aus.push_back(s.ID);
    return aus;
  }
  // The moment `stunden` hours and `minuten` minutes before now, as a device would write it.
  std::string vor(int stunden, int minuten = 0) {
    // Subtracts real hours from the test clock rather than changing the wall time, so the age is
    // exact even across a clock change. The Berlin offset is written out, as the upload needs it
    // to parse the text.
    return basis::RFC3339(t.jetzt - std::chrono::hours(stunden) - std::chrono::minutes(minuten), basis::Berlin());
  }
  int64_t protokoll() { return t.V()->EinInt("SELECT count(*) FROM protokoll").value(); }
};

}  // namespace

TEST_F(VerspaetetTest, SonntagVonVorFuenfWochenWartetBisZurGenehmigung) {
  t.SetzeLokal("2025-03-03 10:00");
  const std::vector<GeraeteStempel> liste = {{"s1", "gehen", "2025-01-26T20:00:00+01:00"},
                                             {"s0", "kommen", "2025-01-26T06:00:00+01:00"}};
  const NachreichErgebnis e = t.dienst.stempel.Nachreichen(ma, liste, "10.0.0.9");
  EXPECT_TRUE(e.Abgelehnte.empty());
  // Waiting stamps are listed in the order they were processed, so "s0" comes first although it
  // was sent second. "s1" fits because the check for a late stamp also counts waiting ones.
  EXPECT_EQ(ids(e.Wartende), (std::vector<std::string>{"s0", "s1"}));
  using Zeile = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(zeilen(ma), (std::vector<Zeile>{{"s0", "beantragt", "Offline erfasst, verspätet übertragen"},
                                            {"s1", "beantragt", "Offline erfasst, verspätet übertragen"}}));
  // A waiting stamp must not add working time before someone has approved it.
  EXPECT_EQ(t.dienst.konto.Zeitraum(ma, "2025-01-26", "2025-01-26").Tage.at(0).NettoMin, 0);
  {
    auto v = t.V();
    auto p = v->Frage("SELECT aktion, neu FROM protokoll WHERE objekt = 'stempel' ORDER BY id LIMIT 1");
    ASSERT_TRUE(p.Schritt());
    EXPECT_EQ(p.Text(0), "nachgereicht");
    // A waiting stamp's entry also carries `status` and `grund`; sorted keys put `grund` before
    // `ma_id`.
    EXPECT_EQ(p.Text(1),
              R"({"art":"kommen","geraet_zeit":"2025-01-26T06:00:00+01:00","grund":"Offline erfasst, verspätet übertragen","ma_id":1,"status":"beantragt","zeit":"2025-01-26T05:00:00Z"})");
  }
  const auto offen = t.dienst.antraege.OffeneAntraege();
  ASSERT_EQ(offen.size(), 2u);
  EXPECT_EQ(offen[0].Grund, "Offline erfasst, verspätet übertragen");
  EXPECT_EQ(offen[0].Datum, "2025-01-26");

  // Sent again because the answer was lost: still waiting, nothing stored or logged twice.
  const int64_t eintraege = protokoll();
  // `vorhanden` reports `Beantragt` for a row of this employee that is still waiting and not
  // cancelled, so the resend is answered with the same waiting list before any check runs again.
  const NachreichErgebnis wieder = t.dienst.stempel.Nachreichen(ma, liste, "");
  EXPECT_TRUE(wieder.Abgelehnte.empty());
  EXPECT_EQ(ids(wieder.Wartende), (std::vector<std::string>{"s0", "s1"}));
  EXPECT_EQ(zeilen(ma).size(), 2u);
  EXPECT_EQ(protokoll(), eintraege);

  // Approved like supplements, the day counts: 14 hours less 45 minutes of statutory break.
  for (const auto& a : offen) t.dienst.antraege.Entscheide("stempel", a.ID, true, "", chef, "");
  // 06:00 to 20:00 is 840 minutes, and 840 less 45 is 795.
  EXPECT_EQ(t.dienst.konto.Zeitraum(ma, "2025-01-26", "2025-01-26").Tage.at(0).NettoMin, 795);
  const NachreichErgebnis danach = t.dienst.stempel.Nachreichen(ma, liste, "");
  EXPECT_TRUE(danach.Abgelehnte.empty());
  // Once approved, the rows no longer have the waiting status. `vorhanden` then returns `Ok` and
  // the stamps drop out of the answer.
  EXPECT_TRUE(danach.Wartende.empty());
  EXPECT_EQ(zeilen(ma).size(), 2u);
}

TEST_F(VerspaetetTest, DieFristDerVerwaltungTrenntGebuchtVonWartend) {
  struct Fall {
    const char* frist;  // stored setting, "" = none
    int stunden, minuten;
    const char* status;
  };
  // A stamp waits only if it is strictly older than the limit: without a setting, 72:00 is still
  // booked and 72:01 waits. The "24", "720" and "1" cases show that a stored value replaces the
  // default in both directions.
  const Fall faelle[] = {
      {"", 0, 0, "ok"},           {"", 71, 59, "ok"},         {"", 72, 0, "ok"},
      {"", 72, 1, "beantragt"},   {"24", 23, 59, "ok"},       {"24", 24, 1, "beantragt"},
      {"720", 700, 0, "ok"},      {"1", 1, 1, "beantragt"},   {"", 24 * 35, 0, "beantragt"},
  };
  int n = 0;
  for (const Fall& f : faelle) {
    if (*f.frist != '\0') {
      t.Einstellen("nachreichen_stunden", f.frist);
    } else {
      // The row is removed because a case without a setting must fall back to the default,
      // whatever the case before it stored.
      t.V()->Aendern("DELETE FROM einstellung WHERE schluessel = 'nachreichen_stunden'");
    }
    const int64_t wer = t.Anlegen({.vorname = "Fall", .nachname = std::to_string(++n)});
    const std::string id = "f" + std::to_string(n);
    const NachreichErgebnis e = t.dienst.stempel.Nachreichen(wer, {{id, "kommen", vor(f.stunden, f.minuten)}}, "");
    const std::string was = std::string(f.frist) + " / " + vor(f.stunden, f.minuten);
    EXPECT_TRUE(e.Abgelehnte.empty()) << was;
    EXPECT_EQ(e.Wartende.size(), std::string(f.status) == "beantragt" ? 1u : 0u) << was;
    ASSERT_EQ(zeilen(wer).size(), 1u) << was;
    EXPECT_EQ(std::get<1>(zeilen(wer)[0]), f.status) << was;
  }
  // A stored value nobody can have saved stops the upload instead of letting everything through.
  t.Einstellen("nachreichen_stunden", "viel");
  // The limit is read outside the block that turns errors into refusals, so a bad setting ends the
  // upload instead of being blamed on the stamp.
  EXPECT_THROW(t.dienst.stempel.Nachreichen(ma, {{"x", "kommen", vor(100)}}, ""), NachreichenAbgebrochen);
  EXPECT_TRUE(zeilen(ma).empty());
}

TEST_F(VerspaetetTest, SchichtUeberDieFristWartetGanzDerRestZaehlt) {
  // Away over the weekend: Friday's start lies beyond the 72 hours, its end within them. The end
  // fits only after the waiting start, so it waits as well; today's stamps count at once.
  t.SetzeLokal("2025-03-03 10:00");
  // Against the 72 hours, "fr-k" is 75 hours old and "fr-g" 66. The latter fails the check without
  // waiting stamps, passes the one with them, and so takes on the waiting status itself.
  const std::vector<GeraeteStempel> liste = {{"fr-k", "kommen", "2025-02-28T07:00:00+01:00"},
                                             {"fr-g", "gehen", "2025-02-28T16:00:00+01:00"},
                                             {"mo-k", "kommen", "2025-03-03T08:00:00+01:00"},
                                             {"mo-p", "pause_start", "2025-03-03T09:30:00+01:00"}};
  const NachreichErgebnis e = t.dienst.stempel.Nachreichen(ma, liste, "");
  EXPECT_TRUE(e.Abgelehnte.empty()) << e.Abgelehnte[0].Fehler;
  EXPECT_EQ(ids(e.Wartende), (std::vector<std::string>{"fr-k", "fr-g"}));
  // Friday's open requests do not disturb today: both of Monday's stamps are booked, and the day
  // stands in its break.
  EXPECT_EQ(t.dienst.konto.Heute(ma).Status, regeln::Zustand::Pause);

  // A "gehen" with no start at all is refused with the sequence message, not stored as a request.
  const NachreichErgebnis ohne = t.dienst.stempel.Nachreichen(ma, {{"so-g", "gehen", "2025-03-02T12:00:00+01:00"}}, "");
  ASSERT_EQ(ohne.Abgelehnte.size(), 1u);
  EXPECT_EQ(ohne.Abgelehnte[0].Fehler,
            "Stempel „Gehen“ um 12:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  EXPECT_TRUE(ohne.Wartende.empty());

  // Withdrawn by the employee and sent again: no second request.
  const int64_t id = t.V()->EinInt("SELECT id FROM stempel WHERE geraet_id = 'fr-g'").value();
  t.dienst.stempel.StempelStornieren(id, "", erika, "");
  const NachreichErgebnis wieder = t.dienst.stempel.Nachreichen(ma, liste, "");
  // The withdrawn row still holds its device id but is no open request any more, so `vorhanden`
  // answers `Ok` for "fr-g". It is neither listed as waiting nor stored again.
  EXPECT_EQ(ids(wieder.Wartende), (std::vector<std::string>{"fr-k"}));
  // The four stamps of the batch: withdrawing keeps the row, and the refused "so-g" never got one.
  EXPECT_EQ(zeilen(ma).size(), 4u);
}
