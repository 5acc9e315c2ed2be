// The long-range checks of the Working Hours Act over real TLS: the review, the key figures,
// the employee's hints and the switches.
#include <gtest/gtest.h>

#include "dienst/langfrist_testhilfe.h"
#include "server/api_test_hilfe.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

constexpr const char* kPW = "Wasserfall-17";

// Sets up an administrator and the test employees, then queries the started server through two
// logged-in browsers. Each test has to call anlegen first, since f is not filled and nobody is
// logged in until then.
class LangfristTest : public test::ApiTest {
 protected:
  // The tests expect knapp = false to break each rule once and knapp = true to stay just within
  // every limit.
  void anlegen(bool knapp) {
    nutzer("Chef", "Haus", kPW, "admin");
    td.SetzeLokal(dienst::LangfristFaelle::kHeute);
    f = dienst::LangfristAnlegen(td, knapp);
    // Dora gets the shared password straight in the database, so that she can log in below.
    td.V()->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1 WHERE id = ?2", passwort::Hash(kPW), f.dora);
    starte();
    // ASSERT_EQ leaves the function without a value, so this helper must return void.
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("dora.sonntage", kPW)->status, 200);
  }
  json hole(Browser& b, const std::string& pfad) {
    auto r = b.Get(pfad);
    // EXPECT_EQ goes on after a failure; a body that is not JSON then makes parse throw.
    EXPECT_EQ(r->status, 200) << pfad << ": " << r->body;
    return json::parse(r->body);
  }
  // "datum code name" of each point of the review.
  std::vector<std::string> pruefen() {
    std::vector<std::string> z;
    // Keeps the order of the response, so the tests compare order as well as content.
    for (const json& p : hole(c, "/api/admin/pruefen")) {
      z.push_back(p["datum"].get<std::string>() + " " + p["code"].get<std::string>() + " " + p["name"].get<std::string>());
    }
    return z;
  }

  dienst::LangfristFaelle f;
  // c is the administrator's browser, e is Dora's.
  Browser c = browser(), e = browser();
};

TEST_F(LangfristTest, JedeRegelEinmalGebrochen) {
  anlegen(false);
  EXPECT_EQ(pruefen(), (std::vector<std::string>{"2025-10-05 schnitt_24_wochen Anna Schnitt",
                                                 "2025-09-14 ersatzruhetag Bernd Sonntag",
                                                 "2025-06-19 ersatzruhetag Carl Feiertag",
                                                 "2025-09-28 sonntage Dora Sonntage"}));
  // Of the four findings above, Dora is shown only her own.
  const json hinweise = hole(e, "/api/hinweise");
  // Stops the test on an empty list, because hinweise[0] on a const json needs an existing
  // element.
  ASSERT_EQ(hinweise.size(), 1u) << hinweise;
  EXPECT_EQ(hinweise[0]["stufe"], "warnung");
  // 37 is what the 52 Sundays of 2025 leave after the 15 that the Act keeps free.
  EXPECT_EQ(hinweise[0]["text"], "Arbeit am 38. Sonntag im Jahr 2025 (höchstens 37, § 11 ArbZG)");

  const json k = hole(c, "/api/admin/kennzahlen");
  ASSERT_TRUE(k[std::to_string(f.anna)].contains("langfrist")) << k;
  EXPECT_EQ(k[std::to_string(f.anna)]["langfrist"][0]["text"],
            "Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)");
  EXPECT_EQ(k[std::to_string(f.carl)]["langfrist"][0]["datum"], "2025-06-19");
  EXPECT_FALSE(k["1"].contains("langfrist")) << "the administrator has no findings";
}

// The three routes of the test above must report nothing here; in the key figures the field is
// then missing, not empty.
TEST_F(LangfristTest, KnappInnerhalbJederGrenze) {
  anlegen(true);
  EXPECT_EQ(pruefen(), std::vector<std::string>{});
  EXPECT_EQ(hole(e, "/api/hinweise"), json::array());
  const json kennzahlen = hole(c, "/api/admin/kennzahlen");  // items() does not keep a temporary alive
  for (const auto& [id, kz] : kennzahlen.items()) EXPECT_FALSE(kz.contains("langfrist")) << id;
}

TEST_F(LangfristTest, SchalterLesenSpeichernUndAblehnen) {
  anlegen(false);
  const json an = {{"schnitt_24_wochen", true}, {"ersatzruhetag", true}, {"sonntage", true}};
  EXPECT_EQ(hole(c, "/api/admin/arbzg"), an);
  EXPECT_EQ(e.Get("/api/admin/arbzg")->status, 403);
  EXPECT_EQ(e.PostJSON("/api/admin/arbzg", json{{"sonntage", false}})->status, 403);
  // In turn: not an object, two values that are not booleans, and no JSON at all.
  for (const std::string koerper : {"[1]", R"({"sonntage":"nein"})", R"({"ersatzruhetag":1})", "kein json"}) {
    auto r = c.Post("/api/admin/arbzg", koerper, "application/json");
    EXPECT_EQ(r->status, 400) << koerper << ": " << r->body;
  }
  // The refused requests, Dora's included, must have left neither a changed switch nor a log
  // entry.
  EXPECT_EQ(hole(c, "/api/admin/arbzg"), an);
  EXPECT_EQ(td.V()->EinInt("SELECT count(*) FROM protokoll WHERE objekt = 'arbzg'"), 0);

  // A field left out keeps its value.
  ASSERT_EQ(c.PostJSON("/api/admin/arbzg", json{{"sonntage", false}})->status, 204);
  EXPECT_EQ(hole(c, "/api/admin/arbzg"), (json{{"schnitt_24_wochen", true}, {"ersatzruhetag", true}, {"sonntage", false}}));
  // Switching the Sunday rule off removes its finding from the review and from Dora's hints; the
  // other three findings remain.
  EXPECT_EQ(pruefen(), (std::vector<std::string>{"2025-10-05 schnitt_24_wochen Anna Schnitt",
                                                 "2025-09-14 ersatzruhetag Bernd Sonntag",
                                                 "2025-06-19 ersatzruhetag Carl Feiertag"}));
  EXPECT_EQ(hole(e, "/api/hinweise"), json::array());
  // Only the one accepted change is logged, and only once.
  EXPECT_EQ(td.V()->EinInt("SELECT count(*) FROM protokoll WHERE aktion = 'aendern' AND objekt = 'arbzg'"), 1);
}

}  // namespace
}  // namespace tavo::server
