// The employee's day over real TLS: clocking, the offline hand-in, the month sheet and the
// answers about today.
#include <gtest/gtest.h>

#include "server/api.h"
#include "server/api_test_hilfe.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

constexpr const char* kPW = "Wasserfall-17";

class HeuteTest : public test::ApiTest {
 protected:
  // Only Erika gets a working-time assignment; the expected balances rest on its 480 minutes a
  // day. All accounts exist before the server starts.
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    kollege = nutzer("Max", "Kollege", kPW);
    td.Zuordnen(ma, td.Vollzeit(), "2024-01-01");
    starte();
  }
  // Counts rows of every status, so stamps still waiting for approval are included.
  int64_t stempelZahl(int64_t wer) { return *td.V()->EinInt("SELECT count(*) FROM stempel WHERE ma_id = ?1", wer); }
  // Books one stamp and returns the parsed answer. Without a response it returns a null value, so
  // that the test fails at the `EXPECT_TRUE` instead of dereferencing an empty result.
  json stempeln(Browser& b, const std::string& art, const std::string& id, int erwartet = 200) {
    auto r = b.PostJSON("/api/stempeln", json{{"art", art}, {"id", id}});
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, erwartet) << art << ": " << r->body;
    return json::parse(r->body);
  }

  int64_t chef = 0, ma = 0, kollege = 0;
};

TEST_F(HeuteTest, StempelnFolgtDemStatus) {
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kPW)->status, 200);
  td.SetzeLokal("2025-03-03 08:00");

  auto falsch = b.PostJSON("/api/stempeln", json{{"art", "gehen"}, {"id", ""}});
  ASSERT_TRUE(falsch);
  // Nobody has clocked in yet, so leaving does not fit. The table below starts from the same
  // untouched day.
  EXPECT_EQ(falsch->status, 409);
  EXPECT_EQ(falsch->body, "{\"fehler\":\"Diese Buchung passt nicht zum aktuellen Status\"}\n");

  struct Schritt {
    const char* art;
    const char* um;
    std::vector<std::string> naechste;
    const char* status;  // "" once the day is closed
  };
  const Schritt schritte[] = {
      {"kommen", "2025-03-03 08:00", {"pause_start", "gehen"}, "anwesend"},
      {"pause_start", "2025-03-03 12:00", {"pause_ende", "gehen"}, "pause"},
      {"pause_ende", "2025-03-03 12:30", {"pause_start", "gehen"}, "anwesend"},
      {"gehen", "2025-03-03 16:30", {"kommen"}, ""},
  };
  for (const auto& s : schritte) {
    // The request carries only `art` and `id`, so the time of the stamp comes from the server's
    // clock, which has to be set first.
    td.SetzeLokal(s.um);
    const json a = stempeln(b, s.art, std::string("geraet-") + s.art);
    EXPECT_EQ(a["naechste"], s.naechste) << s.art;
    // The default makes an absent `status` count as the empty text that the last row expects;
    // `saldo_min` below is read as 0 in the same way.
    EXPECT_EQ(a["tag"].value("status", ""), s.status) << s.art;
    EXPECT_EQ(a["tag"]["datum"], "2025-03-03") << s.art;
    EXPECT_EQ(a["zeitkonto_min"], a["zeitkonto_gestern_min"].get<int64_t>() + a["tag"].value("saldo_min", 0))
        << s.art;
  }
  // 8 hours worked less the break: the day is balanced against its 480 minutes.
  const auto ende = nlohmann::ordered_json::parse(b.Get("/api/heute")->body);
  // 08:00 to 16:30 is 510 minutes, and the break from 12:00 to 12:30 takes off 30.
  EXPECT_EQ(ende["tag"]["netto_min"], 480);
  EXPECT_EQ(ende["serverzeit"], "2025-03-03T16:30:00+01:00");
  EXPECT_EQ(ende["urlaub"]["anspruch"], 30);
  // The answer was parsed as `ordered_json`, so this sees the keys in the order sent; a plain
  // `json` would have sorted them.
  std::vector<std::string> schluessel;
  for (auto it = ende.begin(); it != ende.end(); ++it) schluessel.push_back(it.key());
  EXPECT_EQ(schluessel, (std::vector<std::string>{"tag", "naechste", "zeitkonto_min", "zeitkonto_gestern_min",
                                                  "urlaub", "serverzeit"}));
  EXPECT_EQ(stempelZahl(ma), 4);
  // The query has no filter on the employee, so a stamp booked for anybody else would show up here
  // too.
  EXPECT_EQ(td.V()->EinText("SELECT group_concat(quelle || ':' || erstellt_von) FROM stempel"),
            "web:" + std::to_string(ma) + ",web:" + std::to_string(ma) + ",web:" + std::to_string(ma) + ",web:" +
                std::to_string(ma));
}

TEST_F(HeuteTest, GleicheGeraeteIDBuchtEinmal) {
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kPW)->status, 200);
  td.SetzeLokal("2025-03-03 08:00");
  const json erst = stempeln(b, "kommen", "a1b2");
  td.SetzeLokal("2025-03-03 08:05");
  // At 08:05 she is already present, and a fresh `kommen` would not fit. The 200 that `stempeln`
  // expects shows that a known `id` is answered with the current day instead of a refusal.
  const json wieder = stempeln(b, "kommen", "a1b2");
  EXPECT_EQ(stempelZahl(ma), 1);
  EXPECT_EQ(erst["tag"]["kommen"], "08:00");
  EXPECT_EQ(wieder["tag"]["stempel"], erst["tag"]["stempel"]);
  EXPECT_EQ(wieder["tag"]["status"], "anwesend");

  // Bodies over 1024 bytes and of the wrong shape are refused before anything is booked.
  auto gross = b.Post("/api/stempeln", json{{"art", "gehen"}, {"id", std::string(1100, 'x')}}.dump());
  // The `id` alone has 1100 characters, more than the 1024 bytes allowed for the whole body.
  EXPECT_EQ(gross->status, 400);
  EXPECT_EQ(b.Post("/api/stempeln", "{\"art\":1}")->status, 400);
  EXPECT_EQ(stempelZahl(ma), 1);
}

TEST_F(HeuteTest, ZeitkontoGesternUmHalbEins) {
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kPW)->status, 200);
  // Monday 10 March: 9 hours with a 30-minute break, one hour over the target.
  td.Arbeit(ma, "2025-03-10", "08:00", "17:30", "12:00", "12:30");
  // 23:50 and 00:30 are two local days, but both fall on 10 March in UTC (22:50 and 23:30).
  // Choosing the day by UTC would therefore fail this test.
  td.SetzeLokal("2025-03-10 23:50");
  const json vorher = json::parse(b.Get("/api/heute")->body);
  td.SetzeLokal("2025-03-11 00:30");
  const json danach = json::parse(b.Get("/api/heute")->body);
  EXPECT_EQ(danach["tag"]["datum"], "2025-03-11");
  // Half an hour after midnight the day just ended counts in "up to yesterday".
  EXPECT_EQ(danach["zeitkonto_gestern_min"].get<int64_t>(),
            vorher["zeitkonto_gestern_min"].get<int64_t>() + vorher["tag"]["saldo_min"].get<int64_t>());
  // 08:00 to 17:30 is 570 minutes, less 30 for the break 540, which is 60 above 480.
  EXPECT_EQ(vorher["tag"]["saldo_min"], 60);
  EXPECT_EQ(danach["serverzeit"], "2025-03-11T00:30:00+01:00");
}

TEST_F(HeuteTest, NachreichenMitGrenzen) {
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kPW)->status, 200);
  td.SetzeLokal("2025-03-03 18:00");
  // Builds `n` stamps with distinct ids, alternating `kommen` and `gehen`. The text already holds
  // the first digit of the hour, so `i % 10` supplies the second, and times repeat from the
  // eleventh stamp on.
  auto liste = [](int n) {
    json l = json::array();
    for (int i = 0; i < n; ++i) {
      l.push_back({{"id", "n" + std::to_string(i)}, {"art", i % 2 ? "gehen" : "kommen"},
                   {"zeit", "2025-03-03T0" + std::to_string(i % 10) + ":00:00+01:00"}});
    }
    return json{{"stempel", l}};
  };
  // 201 stamps: refused as a whole.
  auto zuviel = b.Post("/api/stempel/nachreichen", liste(201).dump());
  ASSERT_TRUE(zuviel);
  // The 201 stamps take less than 13,000 bytes, so it is their number that gets them refused and
  // not the size of the body.
  EXPECT_EQ(zuviel->status, 400);
  EXPECT_EQ(zuviel->body, "{\"fehler\":\"Ungültige Anfrage\"}\n");
  EXPECT_EQ(stempelZahl(ma), 0);
  // Over 65536 bytes.
  json gross = liste(2);
  // Two stamps are well within the count, so this time a single oversized `id` breaks the byte
  // limit.
  gross["stempel"][0]["id"] = std::string(66000, 'x');
  EXPECT_EQ(b.Post("/api/stempel/nachreichen", gross.dump())->status, 400);

  // Two that fit and one that does not.
  const json batch = {{"stempel",
                       {{{"id", "o1"}, {"art", "kommen"}, {"zeit", "2025-03-03T08:00:00+01:00"}},
                        {{"id", "o2"}, {"art", "gehen"}, {"zeit", "2025-03-03T16:00:00+01:00"}},
                        {{"id", "o3"}, {"art", "pause_ende"}, {"zeit", "2025-03-03T17:00:00+01:00"}}}}};
  auto r = b.Post("/api/stempel/nachreichen", batch.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json a = json::parse(r->body);
  // The end of a break at 17:00 follows `gehen` at 16:00 with no break begun, so it is refused
  // alone; the two stamps before it stay booked.
  EXPECT_EQ(stempelZahl(ma), 2);
  ASSERT_EQ(a["abgelehnt"].size(), 1u);
  EXPECT_EQ(a["abgelehnt"][0]["id"], "o3");
  EXPECT_FALSE(a["abgelehnt"][0]["fehler"].get<std::string>().empty());
  EXPECT_EQ(a["heute"]["tag"]["kommen"], "08:00");
  EXPECT_EQ(a["heute"]["naechste"], json({"kommen"}));
  EXPECT_EQ(a["wartend"], json::array());
  // Handed in again: nothing new, nothing refused.
  auto wieder = b.Post("/api/stempel/nachreichen", json{{"stempel", {batch["stempel"][0], batch["stempel"][1]}}}.dump());
  EXPECT_EQ(json::parse(wieder->body)["abgelehnt"], json::array());
  EXPECT_EQ(stempelZahl(ma), 2);

  // A day four days back waits for approval; the answer names its stamps, also when the device
  // sends them again, and today's state leaves them out.
  const json alt = {{"stempel",
                     {{{"id", "a2"}, {"art", "gehen"}, {"zeit", "2025-02-27T17:00:00+01:00"}},
                      {{"id", "a1"}, {"art", "kommen"}, {"zeit", "2025-02-27T08:00:00+01:00"}}}}};
  // The second pass sends the same two ids again and must get the same answer as the first.
  for (int mal = 0; mal < 2; ++mal) {
    auto w = b.Post("/api/stempel/nachreichen", alt.dump());
    ASSERT_EQ(w->status, 200) << w->body;
    const json j = json::parse(w->body);
    EXPECT_EQ(j["abgelehnt"], json::array());
    // Expected in order of time, 08:00 before 17:00, although the device sent `a2` first.
    // Comparing whole objects also pins the field names and the unchanged text of `zeit`.
    EXPECT_EQ(j["wartend"], json({alt["stempel"][1], alt["stempel"][0]})) << mal;
    EXPECT_EQ(j["heute"]["tag"]["kommen"], "08:00");
  }
  // Two booked for 3 March and two waiting for 27 February; the second pass added none.
  EXPECT_EQ(stempelZahl(ma), 4);
  EXPECT_EQ(*td.V()->EinInt("SELECT count(*) FROM stempel WHERE status = 'beantragt'"), 2);
}

TEST_F(HeuteTest, MonatMitRueckfallUndMA) {
  // Four hours, the 240 minutes that appear only in the row where the administrator asks for this
  // employee.
  td.Arbeit(kollege, "2025-02-03", "08:00", "12:00");
  Browser b = browser(), c = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kPW)->status, 200);
  ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
  const std::string k = std::to_string(kollege);
  struct Fall {
    Browser* b;
    std::string query;
    int status;
    int jahr, monat, ist;
  };
  // The rows that fall back expect March 2025 because the test leaves the clock where the fixture
  // put it. In the 404 rows the last three numbers are placeholders that are not compared.
  const Fall faelle[] = {
      {&b, "?jahr=2025&monat=2", 200, 2025, 2, 0},
      {&b, "?jahr=1999&monat=2", 200, 2025, 3, 0},
      {&b, "?jahr=2025&monat=13", 200, 2025, 3, 0},
      {&b, "?jahr=zwei&monat=2", 200, 2025, 3, 0},
      {&b, "", 200, 2025, 3, 0},
      // An employee's `ma` is ignored.
      {&b, "?jahr=2025&monat=2&ma=" + k, 200, 2025, 2, 0},
      // An administrator's names the employee, even himself.
      {&c, "?jahr=2025&monat=2&ma=" + k, 200, 2025, 2, 240},
      {&c, "?jahr=2025&monat=2", 200, 2025, 2, 0},
      {&c, "?jahr=2025&monat=2&ma=0", 404, 0, 0, 0},
      {&c, "?jahr=2025&monat=2&ma=abc", 404, 0, 0, 0},
      {&c, "?jahr=2025&monat=2&ma=9999", 404, 0, 0, 0},
  };
  for (const auto& f : faelle) {
    auto r = f.b->Get("/api/monat" + f.query);
    ASSERT_TRUE(r) << f.query;
    EXPECT_EQ(r->status, f.status) << f.query << ": " << r->body;
    const json a = json::parse(r->body);
    // An error answer has no month fields, so the comparisons below must be skipped.
    if (f.status == 404) {
      EXPECT_EQ(a, json({{"fehler", "Mitarbeiter nicht gefunden"}})) << f.query;
      continue;
    }
    EXPECT_EQ(a["jahr"], f.jahr) << f.query;
    EXPECT_EQ(a["monat"], f.monat) << f.query;
    EXPECT_EQ(a["ist_min"], f.ist) << f.query;
  }
}

TEST_F(HeuteTest, HinweiseNurEigene) {
  // A day without a departure is an error in the own view of that employee only.
  td.Stempel(kollege, "2025-02-27 08:00", "kommen");
  Browser b = browser(), k = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kPW)->status, 200);
  ASSERT_EQ(k.Anmelden("max.kollege", kPW)->status, 200);
  auto eigene = b.Get("/api/hinweise");
  ASSERT_EQ(eigene->status, 200);
  // No hints means an empty array, not null or an empty body.
  EXPECT_EQ(eigene->body, "[]\n");
  const json andere = json::parse(k.Get("/api/hinweise")->body);
  // On an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(andere.empty());
  for (const auto& p : andere) EXPECT_EQ(p["ma_id"], kollege);
}

// Needs no server or database, since `fuerMA` looks only at the role and the two IDs.
TEST(FuerMA, NurAdministratorenHandelnFuerAndere) {
  dienst::Mitarbeiter admin, ma;
  admin.ID = 1;
  admin.Rolle = dienst::Rolle::Admin;
  ma.ID = 2;
  ma.Rolle = dienst::Rolle::Mitarbeiter;
  EXPECT_EQ(fuerMA(admin, 7), 7);
  // 0 and -3 lie below 1, so even an administrator falls back to the own ID.
  EXPECT_EQ(fuerMA(admin, 0), 1);
  EXPECT_EQ(fuerMA(admin, -3), 1);
  // 7 would be a usable ID, but without the administrator's role it is ignored.
  EXPECT_EQ(fuerMA(ma, 7), 2);
}

}  // namespace
}  // namespace tavo::server
