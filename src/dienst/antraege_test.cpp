/*
 * Exercises the inbox and the decisions through the service and then checks the stored rows, the
 * log and the error texts. The fixture inserts requests directly into the tables, which allows
 * states such as cancelled or already approved, and fixes the clock, so creation and decision
 * times are predictable. The cases go from listing and input checks over the period lock and stamp
 * sequence to several threads deciding one request. Refused decisions are checked for leaving the
 * status and the log as they were.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// The same text covers requests that were decided, withdrawn or cancelled, and the threaded test
// counts its losers by it.
constexpr const char* kErledigt = "Dieser Antrag ist bereits erledigt";

// Erika (employee, 30 vacation days) and Anna (administrator), Monday to Friday in Bavaria;
// the clock stands at Monday 2025-03-03, 10:00.
struct AntragTest : ErikaUndAnnaTest {
  // In March local time is one hour ahead of UTC, so requests entered at this moment carry
  // 2025-03-03T09:00:00Z.
  AntragTest() {
    t.SetzeLokal("2025-03-03 10:00");
  }

  // The administrator and the address are fixed here; the log test expects exactly these values.
  void entscheide(const std::string& typ, int64_t id, bool ja, const std::string& antwort = "") {
    t.dienst.antraege.Entscheide(typ, id, ja, antwort, chef, "10.0.0.9");
  }
  // A pending late stamp; returns its id.
  int64_t nachtrag(const std::string& lokal, const std::string& art, const std::string& status = "beantragt",
                   const std::string& storniert = "") {
    t.Stempel(ma, lokal, art, status, storniert);
    // Has to follow the insert directly, before another insert changes the last id.
    return t.V()->LetzteID();
  }
  int64_t abwesenheit(const std::string& von, const std::string& bis, const std::string& kuerzel,
                      const std::string& status = "beantragt") {
    t.Abwesenheit(ma, von, bis, kuerzel, status);
    return t.V()->LetzteID();
  }
  // The table names equal the request types, so the loops below pass typ as the table.
  std::string status(const std::string& tabelle, int64_t id) {
    return t.V()->EinText("SELECT status FROM " + tabelle + " WHERE id = ?1", id).value();
  }
  int64_t protokolle() { return t.V()->EinInt("SELECT count(*) FROM protokoll").value(); }
};

}  // namespace

TEST_F(AntragTest, EingangNachErstellungMitRestDanach) {
  // Approved; with the full carry-over from 2024 the rest is 30 + 25.
  t.Abwesenheit(ma, "2025-02-03", "2025-02-07", "UR");
  // Entered long ago (the helper's fixed creation time 2020-01-01).
  const int64_t alt = abwesenheit("2025-06-02", "2025-06-03", "UR");
  // Yesterday's late stamp with a reason, and a cancelled and an already approved one.
  const int64_t stempel = nachtrag("2025-03-02 08:05", "kommen");
  t.V()->Aendern("UPDATE stempel SET grund = 'Handy vergessen' WHERE id = ?1", stempel);
  // Still beantragt, but cancelled: it tests that the status alone does not put a stamp into the
  // inbox.
  nachtrag("2025-03-02 17:00", "gehen", "beantragt", "2025-03-02T18:00:00Z");
  nachtrag("2025-03-01 09:00", "kommen", "ok");
  // Today: a vacation request whose first day lies before yesterday, and time off in lieu.
  const int64_t heute = t.dienst.abwesenheit.AbwEintragen(ma, "2025-02-24", "2025-02-26", "UR", erika, "Umzug", "ip");
  const int64_t fz = t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "FZ", erika, "", "ip");
  // A late stamp recorded at the very moment of the requests: stamps come first on ties.
  const int64_t gleichzeitig = nachtrag("2025-03-03 10:00", "pause_start");
  abwesenheit("2025-07-01", "2025-07-01", "UR", "abgelehnt");

  const auto liste = t.dienst.antraege.OffeneAntraege();
  // Nine entries exist. The approved and the rejected absence, the cancelled stamp and the
  // approved stamp drop out, which leaves five.
  ASSERT_EQ(liste.size(), 5u);
  const std::pair<std::string, int64_t> erwartet[] = {
      {"abwesenheit", alt}, {"stempel", stempel}, {"stempel", gleichzeitig}, {"abwesenheit", fz}, {"abwesenheit", heute}};
  // The two requests of today have equal moments and keep the list order (latest first day first).
  for (std::size_t i = 0; i < liste.size(); ++i) {
    EXPECT_EQ(liste[i].Typ, erwartet[i].first) << i;
    EXPECT_EQ(liste[i].ID, erwartet[i].second) << i;
  }
  EXPECT_EQ(t.dienst.antraege.AnzahlOffen(), 5);

  // Each request's rest leaves out the other pending ones.
  EXPECT_EQ(liste[0].RestDanach, 55 - 2);
  EXPECT_EQ(liste[4].RestDanach, 55 - 3);
  // Time off in lieu uses no vacation, so there is no rest to show.
  EXPECT_FALSE(liste[3].RestDanach);

  nlohmann::ordered_json j = liste[1];
  // Comparing the whole dump also pins the key order and shows that the absence fields are
  // missing. The creation time is 08:05 local written as 07:05 UTC.
  EXPECT_EQ(j.dump(),
            R"({"typ":"stempel","id":)" + std::to_string(stempel) +
                R"(,"ma_id":1,"name":"Erika Muster","erstellt":"2025-03-02T07:05:00Z","datum":"2025-03-02",)"
                R"("uhrzeit":"08:05","art":"kommen","grund":"Handy vergessen"})");
  j = liste[4];
  // The day count is an integer and the vacation values are doubles, hence 3 next to 3.0 and 52.0.
  EXPECT_EQ(j.dump(),
            R"({"typ":"abwesenheit","id":)" + std::to_string(heute) +
                R"(,"ma_id":1,"name":"Erika Muster","erstellt":"2025-03-03T09:00:00Z","art":"Urlaub",)"
                R"("grund":"Umzug","von":"2025-02-24","bis":"2025-02-26","tage":3,"urlaub_tage":3.0,)"
                R"("rest_danach":52.0})");
  j = liste[3];
  EXPECT_EQ(j["tage"], 1);
  EXPECT_FALSE(j.contains("urlaub_tage"));
  EXPECT_FALSE(j.contains("rest_danach"));
  EXPECT_FALSE(j.contains("grund"));
}

TEST_F(AntragTest, LeererEingang) {
  EXPECT_TRUE(t.dienst.antraege.OffeneAntraege().empty());
  EXPECT_EQ(t.dienst.antraege.AnzahlOffen(), 0);
}

TEST_F(AntragTest, FalscheEntscheidungenAendernNichts) {
  const int64_t id = abwesenheit("2025-03-10", "2025-03-11", "UR");
  struct Fall {
    std::string typ;
    bool ja;
    std::string antwort, meldung;
  };
  // The first row is one character over the limit. The blank answer in the second row is treated
  // like the empty one in the third, because trimming comes first.
  const Fall faelle[] = {
      {"abwesenheit", true, Zeichen("ä", 301), "Die Antwort ist zu lang (höchstens 300 Zeichen)"},
      {"abwesenheit", false, " \t ", "Bitte bei einer Ablehnung kurz begründen"},
      {"abwesenheit", false, "", "Bitte bei einer Ablehnung kurz begründen"},
      {"urlaub", true, "", "Unbekannter Antrag"},
      // The answer is checked before the type.
      {"urlaub", false, "", "Bitte bei einer Ablehnung kurz begründen"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(FehlerVon([&] { entscheide(f.typ, id, f.ja, f.antwort); }), f.meldung) << f.typ;
  }
  EXPECT_THROW(entscheide("abwesenheit", 99, true), basis::NichtGefunden);
  // Needs an answer, or the check for a missing reason would fire before the id is looked up.
  EXPECT_THROW(entscheide("stempel", 99, false, "nein"), basis::NichtGefunden);
  EXPECT_EQ(status("abwesenheit", id), "beantragt");
  EXPECT_EQ(protokolle(), 0);
}

TEST_F(AntragTest, GenehmigenUndAblehnenMitProtokoll) {
  const int64_t abw = abwesenheit("2025-03-10", "2025-03-11", "UR");
  const int64_t stempel = nachtrag("2025-03-02 08:00", "kommen");
  // Moved on by 90 minutes, so that the stored decision time, 10:30 UTC, can be told apart from
  // the time the fixture started with.
  t.SetzeLokal("2025-03-03 11:30");
  entscheide("abwesenheit", abw, true);  // approving needs no answer
  // 300 characters after trimming are accepted.
  const std::string antwort = Zeichen("ö", 300);
  // 303 characters go in, 300 remain after trimming; a length check on the raw text would refuse
  // this.
  entscheide("stempel", stempel, false, "  " + antwort + "\n");

  auto v = t.V();
  auto q = v->Frage("SELECT status, entschieden, entschieden_von, antwort FROM abwesenheit WHERE id = ?1", abw);
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Text(0), "genehmigt");
  // 11:30 local time, the moment the clock was set to before deciding.
  EXPECT_EQ(q.Text(1), "2025-03-03T10:30:00Z");
  EXPECT_EQ(q.Int(2), chefID);
  EXPECT_EQ(q.Text(3), "");
  auto s = v->Frage("SELECT status, entschieden_von, antwort FROM stempel WHERE id = ?1", stempel);
  ASSERT_TRUE(s.Schritt());
  EXPECT_EQ(s.Text(0), "abgelehnt");
  EXPECT_EQ(s.Int(1), chefID);
  EXPECT_EQ(s.Text(2), antwort);

  auto p = v->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll ORDER BY id");
  // Entscheide names status first, but nlohmann::json sorts its keys, so "antwort" comes first in
  // the stored text.
  const std::tuple<std::string, int64_t, std::string> erwartet[] = {
      {"abwesenheit", abw, R"({"antwort":"","status":"genehmigt"})"},
      {"stempel", stempel, R"({"antwort":")" + antwort + R"(","status":"abgelehnt"})"},
  };
  for (const auto& [objekt, id, neu] : erwartet) {
    ASSERT_TRUE(p.Schritt());
    EXPECT_EQ(p.Int(0), chefID);
    EXPECT_EQ(p.Text(1), "entscheiden");
    EXPECT_EQ(p.Text(2), objekt);
    EXPECT_EQ(p.Int(3), id);
    EXPECT_EQ(p.Text(4), R"({"status":"beantragt"})");
    EXPECT_EQ(p.Text(5), neu);
    EXPECT_EQ(p.Text(6), "10.0.0.9");
  }
  // One row per decision and nothing beyond that.
  EXPECT_FALSE(p.Schritt());
  EXPECT_EQ(t.dienst.antraege.AnzahlOffen(), 0);
}

TEST_F(AntragTest, ErledigtesKannNichtNochmalEntschiedenWerden) {
  const int64_t abw = abwesenheit("2025-03-10", "2025-03-11", "UR");
  const int64_t zurueck = abwesenheit("2025-03-17", "2025-03-18", "UR", "zurueckgezogen");
  const int64_t storniert = nachtrag("2025-03-02 08:00", "kommen", "beantragt", "2025-03-02T10:00:00Z");
  const int64_t gezaehlt = nachtrag("2025-03-02 16:00", "gehen", "ok");
  entscheide("abwesenheit", abw, true);
  // Four ways of being closed: just approved, withdrawn by status, cancelled while still
  // beantragt, and a stamp that already counts.
  const std::pair<std::string, int64_t> faelle[] = {
      {"abwesenheit", abw}, {"abwesenheit", zurueck}, {"stempel", storniert}, {"stempel", gezaehlt}};
  for (const auto& [typ, id] : faelle) {
    // The bindings are copied into the lambda by name because not every compiler lets a lambda
    // capture structured bindings directly.
    EXPECT_EQ(FehlerVon([&, typ = typ, id = id] { entscheide(typ, id, false, "Doch nicht"); }), kErledigt) << typ << id;
    EXPECT_EQ(FehlerVon([&, typ = typ, id = id] { entscheide(typ, id, true); }), kErledigt) << typ << id;
  }
  EXPECT_EQ(status("abwesenheit", abw), "genehmigt");
  EXPECT_EQ(status("stempel", gezaehlt), "ok");
  // The single entry is the first approval; the eight refused attempts add nothing.
  EXPECT_EQ(protokolle(), 1);
}

TEST_F(AntragTest, AbgeschlossenerZeitraumVerhindertNurGenehmigung) {
  // The date is inclusive: 28 February itself is closed and 1 March is open.
  t.Einstellen("gesperrt_bis", "2025-02-28");
  const std::string sperre = "Der Zeitraum bis 28.02.2025 ist abgeschlossen und kann nicht mehr geändert werden";
  // A night shift begun on the last closed day: its "gehen" after midnight belongs to that day.
  t.Stempel(ma, "2025-02-28 22:00", "kommen");
  const int64_t gehen = nachtrag("2025-03-01 02:00", "gehen");
  const int64_t frueh = nachtrag("2025-02-27 08:00", "kommen");
  // Ends in the open period, but its first day is closed, and that is enough to refuse the
  // approval.
  const int64_t abw = abwesenheit("2025-02-27", "2025-03-04", "UR");
  const std::pair<std::string, int64_t> faelle[] = {{"stempel", gehen}, {"stempel", frueh}, {"abwesenheit", abw}};
  for (const auto& [typ, id] : faelle) {
    EXPECT_EQ(FehlerVon([&, typ = typ, id = id] { entscheide(typ, id, true); }), sperre) << id;
    EXPECT_EQ(status(typ, id), "beantragt");
  }
  EXPECT_EQ(protokolle(), 0);
  // The same three requests again: the refused approvals left them pending, and a rejection is
  // allowed in a closed period because it adds nothing to it.
  for (const auto& [typ, id] : faelle) {
    EXPECT_NO_THROW(entscheide(typ, id, false, "Zeitraum ist abgeschlossen"));
    EXPECT_EQ(status(typ, id), "abgelehnt");
  }
}

TEST_F(AntragTest, GenehmigungPrueftDieReihenfolge) {
  t.Arbeit(ma, "2025-02-27", "08:00", "16:00");
  // Falls between the "kommen" at 08:00 and the "gehen" at 16:00, so the day would have two
  // arrivals in a row.
  const int64_t zweitesKommen = nachtrag("2025-02-27 10:00", "kommen");
  EXPECT_EQ(FehlerVon([&] { entscheide("stempel", zweitesKommen, true); }),
            "Stempel „Kommen“ um 10:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  EXPECT_EQ(status("stempel", zweitesKommen), "beantragt");
  EXPECT_EQ(protokolle(), 0);

  // A break requested late fits; once approved it counts in the day.
  const int64_t start = nachtrag("2025-02-27 12:00", "pause_start");
  const int64_t ende = nachtrag("2025-02-27 12:45", "pause_ende");
  // At this point the end of the break is still pending and does not count, so a day with an open
  // break has to be accepted here. The second "kommen" is pending as well and does not get in the
  // way.
  entscheide("stempel", start, true);
  entscheide("stempel", ende, true);
  EXPECT_EQ(status("stempel", start), "ok");
  EXPECT_EQ(status("stempel", ende), "ok");
  const auto tage = t.dienst.konto.Zeitraum(ma, "2025-02-27", "2025-02-27");
  ASSERT_EQ(tage.Tage.size(), 1u);
  // From 12:00 to 12:45; the break counts now that both stamps are approved.
  EXPECT_EQ(tage.Tage[0].PauseMin, 45);
}

// Administrators deciding the same request at the same moment: only the first is written.
TEST_F(AntragTest, GleichzeitigeEntscheidungenSchreibenNurEine) {
  constexpr int kRunden = 20, kThreads = 4;
  for (int runde = 0; runde < kRunden; ++runde) {
    const bool stempel = runde % 2 == 0;
    // A day of its own for each round, 7 to 26 April, so that entries of earlier rounds do not
    // fall on the same day.
    const std::string tag = fmt::format("2025-04-{:02d}", 7 + runde);
    const int64_t id = stempel ? nachtrag(tag + " 08:00", "kommen") : abwesenheit(tag, tag, "UR");
    const std::string typ = stempel ? "stempel" : "abwesenheit";
    // Holds the threads until all four have arrived, so their decisions overlap as closely as
    // possible.
    std::latch start(kThreads);
    std::vector<std::string> meldung(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop goes on changing it. The other variables
      // are shared by reference, which holds because the threads are joined before the round ends.
      // Threads write to different elements of meldung, so no lock is needed.
      threads.emplace_back([&, i] {
        // Threads 0 and 2 approve, 1 and 3 reject, so both outcomes compete in a round.
        const bool ja = i % 2 == 0;
        start.arrive_and_wait();
        meldung[i] = FehlerVon([&] { entscheide(typ, id, ja, ja ? "" : "Nein"); });
      });
    }
    for (auto& th : threads) th.join();
    // An empty text means that the decision went through without an error.
    const auto gewinner = std::find(meldung.begin(), meldung.end(), "");
    ASSERT_NE(gewinner, meldung.end()) << "round " << runde;
    // The three losers must get the regular message; a database error caused by the contention
    // would fail here.
    EXPECT_EQ(std::count(meldung.begin(), meldung.end(), kErledigt), kThreads - 1) << "round " << runde;
    // The winner's index tells what it decided, by the same parity the threads used, and the
    // stored status must agree with it.
    const bool genehmigt = (gewinner - meldung.begin()) % 2 == 0;
    EXPECT_EQ(status(typ, id), genehmigt ? (stempel ? "ok" : "genehmigt") : "abgelehnt") << "round " << runde;
  }
  // One log entry per round, 20 in all, although 80 decisions were attempted.
  EXPECT_EQ(protokolle(), kRunden);
}
