// Company days off and time-account bookings over real TLS: each route's answer, refusals,
// the administrator guard and the password confirmation of the writing routes.
#include <gtest/gtest.h>

#include "server/api_test_hilfe.h"
#include "server/auth.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

// Runs the days-off and booking routes as an administrator and as an employee, each with a
// logged-in browser of their own. Both tests follow one entry from creation through its effect on
// the employee's month to its removal or reversal, with refused calls in between. The steps build
// on each other: later ones use the id from the first answer, and the final row counts hold only
// if no refused call wrote anything. This helper strips one trailing newline so that bodies can be
// compared exactly.
std::string ohneNL(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

constexpr const char* kPW = "Wasserfall-17";

class BetriebApiTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    const int64_t voll = td.Vollzeit();
    for (int64_t id : {chef, ma}) td.Zuordnen(id, voll, "2024-01-01");
    td.SetzeLokal("2025-03-03 10:00");
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
  }
  // Backdates the confirmation of the administrator's session by 31 minutes and leaves the test
  // clock alone. The row is found by the hash of the cookie's token, so the employee's session is
  // not touched.
  void bestaetigungAbgelaufen() {
    td.V()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2",
                    basis::RFC3339UTC(td.jetzt - std::chrono::minutes(31)), tokenHash(c.Cookie("tavo_sitzung")));
  }
  // Returns -1 when the query yields no value, so a missing result cannot pass for a count of 0.
  int64_t zahl(const std::string& sql) { return td.V()->EinInt(sql).value_or(-1); }

  int64_t chef = 0, ma = 0;
  Browser c = browser(), e = browser();
};

TEST_F(BetriebApiTest, Betriebsruhe) {
  auto r = c.PostJSON("/api/admin/betriebsruhe", json{{"datum", "2025-05-30"}, {"name", "Brückentag"}, {"umfang", "halb"}});
  ASSERT_EQ(r->status, 200) << r->body;
  const int64_t id = json::parse(r->body)["id"];
  // Comparing the raw text rather than parsed JSON also pins the order of the fields.
  EXPECT_EQ(ohneNL(c.Get("/api/admin/betriebsruhe?jahr=2025")->body),
            R"([{"id":)" + std::to_string(id) + R"(,"datum":"2025-05-30","name":"Brückentag","umfang":"halb"}])");
  // Without a year: the current one.
  EXPECT_EQ(ohneNL(c.Get("/api/admin/betriebsruhe")->body), ohneNL(c.Get("/api/admin/betriebsruhe?jahr=2025")->body));
  EXPECT_EQ(ohneNL(c.Get("/api/admin/betriebsruhe?jahr=2026")->body), "[]");
  // The employee's month shows it.
  const json monat = json::parse(e.Get("/api/monat?jahr=2025&monat=5")->body);
  // The array starts at 0, so index 29 is 30 May. The half day off credits 240 minutes, or four
  // hours.
  EXPECT_EQ(monat["tage"][29]["betriebsruhe"], "Brückentag");
  EXPECT_EQ(monat["tage"][29]["gutschrift_min"], 240);

  // Only the date decides about a duplicate: the different name does not help.
  r = c.PostJSON("/api/admin/betriebsruhe", json{{"datum", "2025-05-30"}, {"name", "nochmal"}});
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(ohneNL(r->body), R"({"fehler":"Für den 30.05.2025 ist bereits ein freier Tag eingetragen"})");
  // A number in place of the date string is a malformed body and gives 400; readable input that
  // breaks a rule gives 422.
  EXPECT_EQ(c.PostJSON("/api/admin/betriebsruhe", json{{"datum", 20250531}})->status, 400);
  EXPECT_EQ(e.PostJSON("/api/admin/betriebsruhe", json{{"datum", "2025-05-31"}, {"name", "x"}})->status, 403);
  EXPECT_EQ(e.Get("/api/admin/betriebsruhe")->status, 403);

  EXPECT_EQ(e.PostJSON("/api/admin/betriebsruhe/" + std::to_string(id) + "/loeschen", json::object())->status, 403);
  EXPECT_EQ(c.PostJSON("/api/admin/betriebsruhe/999/loeschen", json::object())->status, 404);
  bestaetigungAbgelaufen();
  // The same deletion is refused now and succeeds after the password confirmation, so the expired
  // confirmation alone was the obstacle.
  r = c.PostJSON("/api/admin/betriebsruhe/" + std::to_string(id) + "/loeschen", json::object());
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(json::parse(r->body)["bestaetigen"], true);
  EXPECT_EQ(c.PostJSON("/api/admin/betriebsruhe", json{{"datum", "2025-05-31"}, {"name", "x"}})->status, 403);
  ASSERT_EQ(c.PostJSON("/api/bestaetigen", json{{"passwort", kPW}})->status, 204);
  EXPECT_EQ(c.PostJSON("/api/admin/betriebsruhe/" + std::to_string(id) + "/loeschen", json::object())->status, 204);
  EXPECT_EQ(zahl("SELECT count(*) FROM betriebsruhe"), 0);
  // One entry for the creation and one for the deletion; the refused attempts left none.
  EXPECT_EQ(zahl("SELECT count(*) FROM protokoll WHERE objekt = 'betriebsruhe'"), 2);
}

TEST_F(BetriebApiTest, Zeitkontobuchungen) {
  const std::string pfad = "/api/admin/mitarbeiter/" + std::to_string(ma) + "/buchungen";
  auto r = c.PostJSON(pfad, json{{"datum", "2025-02-28"}, {"minuten", -300}, {"art", "auszahlung"}, {"grund", "Februar"}});
  ASSERT_EQ(r->status, 200) << r->body;
  const int64_t id = json::parse(r->body)["id"];

  // The end date is inclusive: the booking of 28 February is found with bis on that same day.
  const json liste = json::parse(c.Get(pfad + "?von=2025-02-01&bis=2025-02-28")->body);
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0]["minuten"], -300);
  EXPECT_EQ(liste[0]["erstellt_von"], "Chef Haus");
  // The employee sees the booking in the month and its effect on the balance.
  const json monat = json::parse(e.Get("/api/monat?jahr=2025&monat=2")->body);
  EXPECT_EQ(monat["buchungen"][0]["id"], id);
  // The booking is not part of the month's saldo_min but is added separately, so the closing
  // balance is the opening one plus the saldo minus 300.
  EXPECT_EQ(monat["zeitkonto_ende"], monat["zeitkonto_vorher"].get<int64_t>() + monat["saldo_min"].get<int64_t>() - 300);

  // Same booking with the sign reversed: a payout must be negative, so +300 is refused by the
  // service and not by the JSON reading.
  r = c.PostJSON(pfad, json{{"datum", "2025-02-28"}, {"minuten", 300}, {"art", "auszahlung"}, {"grund", "Februar"}});
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(ohneNL(r->body),
            R"({"fehler":"Eine Auszahlung verringert das Zeitkonto, bitte eine negative Dauer angeben"})");
  EXPECT_EQ(c.PostJSON(pfad, json{{"datum", "2025-02-28"}, {"minuten", "5"}})->status, 400);
  // The body is valid throughout, so the 404 comes from the unknown employee.
  EXPECT_EQ(c.PostJSON("/api/admin/mitarbeiter/999/buchungen",
                       json{{"datum", "2025-02-28"}, {"minuten", 5}, {"art", "korrektur"}, {"grund", "abc"}})
                ->status,
            404);
  EXPECT_EQ(c.Get(pfad + "?von=2025-02-01&bis=gestern")->status, 422);
  EXPECT_EQ(e.Get(pfad + "?von=2025-02-01&bis=2025-02-28")->status, 403);
  EXPECT_EQ(e.PostJSON(pfad, json{{"datum", "2025-02-28"}, {"minuten", 5}, {"art", "korrektur"}, {"grund", "abc"}})
                ->status,
            403);

  const std::string storno = "/api/admin/buchungen/" + std::to_string(id) + "/stornieren";
  EXPECT_EQ(e.PostJSON(storno, json{{"grund", "falsch"}})->status, 403);
  // From here both writing routes are refused until the password is confirmed again, although the
  // administrator stays logged in.
  bestaetigungAbgelaufen();
  EXPECT_EQ(c.PostJSON(storno, json{{"grund", "falsch"}})->status, 403);
  EXPECT_EQ(c.PostJSON(pfad, json{{"datum", "2025-02-28"}, {"minuten", 5}, {"art", "korrektur"}, {"grund", "abc"}})
                ->status,
            403);
  ASSERT_EQ(c.PostJSON("/api/bestaetigen", json{{"passwort", kPW}})->status, 204);
  r = c.PostJSON(storno, json{{"grund", "falsch"}});
  ASSERT_EQ(r->status, 200) << r->body;
  // Cancelling keeps the original at index 0 and adds a second booking on the same date, whose
  // storno_von points back to the first.
  EXPECT_EQ(json::parse(c.Get(pfad + "?von=2025-02-28&bis=2025-02-28")->body)[1]["storno_von"], id);
  // A booking can be cancelled only once; the repeated call adds no further row.
  r = c.PostJSON(storno, json{{"grund", "falsch"}});
  EXPECT_EQ(ohneNL(r->body), R"({"fehler":"Die Buchung ist bereits storniert"})");
  EXPECT_EQ(c.PostJSON("/api/admin/buchungen/999/stornieren", json{{"grund", "falsch"}})->status, 404);
  // The original and its reversal. The count covers the whole table, so it also shows that the
  // refused bookings above stored nothing.
  EXPECT_EQ(zahl("SELECT count(*) FROM zeitkonto_buchung"), 2);
}

}  // namespace
}  // namespace tavo::server
