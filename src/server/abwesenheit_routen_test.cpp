// Absences, calendar and request decisions over real TLS: for whom an entry is made, the year
// and month fallbacks, the administrator's inbox and what a refused request leaves behind.
#include <gtest/gtest.h>

#include "server/api_test_hilfe.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

constexpr const char* kPW = "Wasserfall-17";

// One administrator and two employees, each with a logged-in browser of their own, so that a test
// can send the same request as different people and compare the answers.
class AbwesenheitApiTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    kollege = nutzer("Max", "Kollege", kPW);
    const int64_t voll = td.Vollzeit();
    for (int64_t id : {chef, ma, kollege}) td.Zuordnen(id, voll, "2024-01-01");
    td.Arten();
    // The fixed date is what the year and month fallbacks are measured against: without a usable
    // query the routes must answer for 2025 and March. It is set before the server starts and
    // before anyone logs in.
    td.SetzeLokal("2025-03-03 18:00");  // a Monday
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
    ASSERT_EQ(k.Anmelden("max.kollege", kPW)->status, 200);
  }

  // A missing row reads as "?", which equals no real status, so the comparison fails with a
  // message instead of reading an empty optional.
  std::string status(int64_t abw) {
    return td.V()->EinText("SELECT status FROM abwesenheit WHERE id = ?1", abw).value_or("?");
  }
  int64_t anzahl() { return td.V()->EinInt("SELECT count(*) FROM abwesenheit").value_or(-1); }
  json ich(Browser& b) { return json::parse(b.Get("/api/ich")->body); }

  int64_t chef = 0, ma = 0, kollege = 0;
  // Built with the fixture, before `SetUp` has started the server; their first requests are the
  // logins at the end of `SetUp`.
  Browser c = browser(), e = browser(), k = browser();
};

// A week of vacation Monday to Friday.
const json kWoche = {{"von", "2025-03-10"}, {"bis", "2025-03-14"}, {"kuerzel", "UR"}, {"bemerkung", "Ostsee"}};

TEST_F(AbwesenheitApiTest, VorschauUndEintragFuerWen) {
  // Names the colleague as `ma` but is sent by Erika first, to show that the field has no effect
  // for an employee. The administrator sends the same field further down, where it counts.
  json fremd = kWoche;
  fremd["ma"] = kollege;
  auto v = e.PostJSON("/api/abwesenheit/vorschau", fremd);
  ASSERT_EQ(v->status, 200) << v->body;
  // 30 days of this year and 30 carried over from 2024, less these five.
  EXPECT_EQ(json::parse(v->body), json({{"tage", 5}, {"urlaub_tage", 5}, {"rest_danach", 55}, {"freigabe", true}}));

  // An employee's `ma` is ignored: the entry is the employee's own, and waits for approval.
  auto r = e.PostJSON("/api/abwesenheit", fremd);
  ASSERT_EQ(r->status, 200) << r->body;
  const json a = json::parse(r->body);
  // The id is the whole answer, with no further fields.
  ASSERT_EQ(a.size(), 1u);
  const int64_t id = a["id"];
  EXPECT_EQ(td.V()->EinInt("SELECT ma_id FROM abwesenheit WHERE id = ?1", id), ma);
  EXPECT_EQ(status(id), "beantragt");

  // The administrator enters for the colleague; 0 means himself.
  json fuerKollegen = fremd;
  // A single Monday after the vacation week. It can be used twice, for the colleague and then for
  // the administrator, because the two entries belong to different employees.
  fuerKollegen["von"] = fuerKollegen["bis"] = "2025-03-17";
  const int64_t k1 = json::parse(c.PostJSON("/api/abwesenheit", fuerKollegen)->body)["id"];
  EXPECT_EQ(td.V()->EinInt("SELECT ma_id FROM abwesenheit WHERE id = ?1", k1), kollege);
  fuerKollegen["ma"] = 0;
  const int64_t c1 = json::parse(c.PostJSON("/api/abwesenheit", fuerKollegen)->body)["id"];
  EXPECT_EQ(td.V()->EinInt("SELECT ma_id FROM abwesenheit WHERE id = ?1", c1), chef);

  // Refusals change nothing: the service's with its sentence, unreadable bodies with 400.
  const int64_t vorher = anzahl();
  // Without `ma` this is Erika's own week again. Her first request is still pending, so a pending
  // entry is enough to block the period.
  auto doppelt = e.PostJSON("/api/abwesenheit", kWoche);
  EXPECT_EQ(doppelt->status, 422);
  EXPECT_EQ(json::parse(doppelt->body)["fehler"], "In diesem Zeitraum gibt es bereits eine Abwesenheit");
  json zuLang = kWoche;
  // 1 April has no entry yet, so the length of the remark is the one thing wrong with this body:
  // 9,000 characters against a limit of 8,192 bytes for the whole.
  zuLang["von"] = "2025-04-01";
  zuLang["bis"] = "2025-04-01";
  zuLang["bemerkung"] = std::string(9000, 'x');
  const struct {
    const char* was;
    std::string koerper;
  } kaputt[] = {
      {"von als Zahl", R"({"von":20250401,"bis":"2025-04-01","kuerzel":"UR"})"},
      {"ma als Text", R"({"ma":"7","von":"2025-04-01","bis":"2025-04-01","kuerzel":"UR"})"},
      {"kein JSON", "von=2025-04-01"},
      {"leer", ""},
      {"über 8192 Bytes", zuLang.dump()},
  };
  for (const auto& f : kaputt) {
    auto b = e.Post("/api/abwesenheit", f.koerper);
    ASSERT_TRUE(b) << f.was;
    EXPECT_EQ(b->status, 400) << f.was;
    EXPECT_EQ(b->body, "{\"fehler\":\"Ungültige Anfrage\"}\n") << f.was;
    // The preview reads its body the same way, so it has to refuse the same inputs.
    EXPECT_EQ(e.Post("/api/abwesenheit/vorschau", f.koerper)->status, 400) << f.was;
  }
  // Well-formed JSON with an unknown `kuerzel` gets past the body reader and is refused by the
  // service, hence 422 and not 400.
  EXPECT_EQ(e.PostJSON("/api/abwesenheit/vorschau", json{{"von", "2025-04-01"}, {"bis", "2025-04-01"},
                                                          {"kuerzel", "XX"}})->status,
            422);
  EXPECT_EQ(anzahl(), vorher);
}

TEST_F(AbwesenheitApiTest, ListeJeJahrUndMitarbeiter) {
  // Written straight to the database, on both sides of the fixed date: the days in May 2025 are
  // still ahead and count as planned, the one in August 2024 is past and counts as taken.
  td.Abwesenheit(ma, "2025-05-05", "2025-05-06", "UR");
  td.Abwesenheit(kollege, "2025-06-02", "2025-06-02", "KR");
  td.Abwesenheit(ma, "2024-08-01", "2024-08-01", "UR");

  struct Fall {
    const char* was;
    Browser* b;
    std::string query;
    int jahr;
    std::vector<std::string> von;  // the entries' first days, latest first
  };
  const std::string kid = std::to_string(kollege);
  const Fall faelle[] = {
      {"ohne Jahr: das laufende", &e, "", 2025, {"2025-05-05"}},
      {"Vorjahr", &e, "?jahr=2024", 2024, {"2024-08-01"}},
      {"Jahr 1999 ersetzt", &e, "?jahr=1999", 2025, {"2025-05-05"}},
      {"Jahr 2101 ersetzt", &e, "?jahr=2101", 2025, {"2025-05-05"}},
      {"Jahr unlesbar", &e, "?jahr=zwanzig", 2025, {"2025-05-05"}},
      {"Jahr ohne Einträge", &e, "?jahr=2030", 2030, {}},
      {"Mitarbeiter mit fremdem ma", &e, "?ma=" + kid, 2025, {"2025-05-05"}},
      {"Administrator mit ma", &c, "?ma=" + kid, 2025, {"2025-06-02"}},
      {"Administrator ohne ma", &c, "", 2025, {}},
  };
  for (const auto& f : faelle) {
    auto r = f.b->Get("/api/abwesenheiten" + f.query);
    ASSERT_EQ(r->status, 200) << f.was << ": " << r->body;
    const json a = json::parse(r->body);
    EXPECT_EQ(a["jahr"], f.jahr) << f.was;
    // A year without entries must give an empty list and not null, which the 2030 case relies on.
    ASSERT_TRUE(a["eintraege"].is_array()) << f.was;
    std::vector<std::string> von;
    for (const auto& x : a["eintraege"]) von.push_back(x["von"]);
    EXPECT_EQ(von, f.von) << f.was;
    EXPECT_EQ(a["urlaub"]["anspruch"], 30) << f.was;
  }
  // The vacation account is the one of the year shown.
  EXPECT_EQ(json::parse(e.Get("/api/abwesenheiten")->body)["urlaub"]["geplant"], 2);
  EXPECT_EQ(json::parse(e.Get("/api/abwesenheiten?jahr=2024")->body)["urlaub"]["genommen"], 1);
  // An administrator's `ma` is honoured, so an employee who does not exist is an error here and
  // does not fall back to the administrator.
  EXPECT_EQ(c.Get("/api/abwesenheiten?ma=9999")->status, 404);

  const json arten = json::parse(e.Get("/api/abwesenheit/arten")->body);
  ASSERT_EQ(arten.size(), 4u);
  EXPECT_EQ(arten[0]["kuerzel"], "UR");
}

TEST_F(AbwesenheitApiTest, AntraegeEntscheiden) {
  const int64_t id = json::parse(e.PostJSON("/api/abwesenheit", kWoche)->body)["id"];
  EXPECT_EQ(ich(c)["offen"], 1);
  // The count of open requests is for administrators; for an employee the key is absent, not 0.
  EXPECT_FALSE(ich(e).contains("offen"));

  const json liste = json::parse(c.Get("/api/admin/antraege")->body);
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0]["typ"], "abwesenheit");
  EXPECT_EQ(liste[0]["id"], id);
  EXPECT_EQ(liste[0]["ma_id"], ma);

  const json ja = {{"typ", "abwesenheit"}, {"id", id}, {"genehmigt", true}, {"antwort", "Schönen Urlaub"}};
  // Both administrator routes must turn the employee away, the reading one and the deciding one.
  // The body sent is a valid approval, so the role is the reason for the 403.
  for (const char* p : {"/api/admin/antraege", "/api/admin/antrag"}) {
    auto r = std::string(p) == "/api/admin/antrag" ? e.PostJSON(p, ja) : e.Get(p);
    EXPECT_EQ(r->status, 403) << p;
    EXPECT_EQ(r->body, "{\"fehler\":\"Nur für Administratoren\"}\n") << p;
  }

  struct Fall {
    const char* was;
    std::string koerper;
    int code;
    const char* fehler;
  };
  // Each case differs from a valid decision in one point. After each the request must still be
  // pending, so that the approval below starts from an untouched one.
  const Fall abgelehnt[] = {
      {"Ablehnung ohne Grund", json{{"typ", "abwesenheit"}, {"id", id}, {"genehmigt", false}}.dump(), 422,
       "Bitte bei einer Ablehnung kurz begründen"},
      {"unbekannter Typ", json{{"typ", "urlaub"}, {"id", id}, {"genehmigt", true}}.dump(), 422, "Unbekannter Antrag"},
      {"unbekannte ID", json{{"typ", "abwesenheit"}, {"id", 9999}, {"genehmigt", true}}.dump(), 404,
       "Nicht gefunden"},
      {"genehmigt als Text", R"({"typ":"abwesenheit","id":1,"genehmigt":"ja"})", 400, "Ungültige Anfrage"},
  };
  for (const auto& f : abgelehnt) {
    auto r = c.Post("/api/admin/antrag", f.koerper);
    EXPECT_EQ(r->status, f.code) << f.was;
    EXPECT_EQ(json::parse(r->body)["fehler"], f.fehler) << f.was;
    EXPECT_EQ(status(id), "beantragt") << f.was;
  }

  auto r = c.PostJSON("/api/admin/antrag", ja);
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(status(id), "genehmigt");
  EXPECT_EQ(ich(c)["offen"], 0);
  EXPECT_EQ(json::parse(c.Get("/api/admin/antraege")->body), json::array());
  // A decision is final: the same approval sent again is refused, not quietly accepted.
  auto nochmal = c.PostJSON("/api/admin/antrag", ja);
  EXPECT_EQ(nochmal->status, 422);
  EXPECT_EQ(json::parse(nochmal->body)["fehler"], "Dieser Antrag ist bereits erledigt");
}

TEST_F(AbwesenheitApiTest, Zurueckziehen) {
  const int64_t eigen = json::parse(e.PostJSON("/api/abwesenheit", kWoche)->body)["id"];
  td.Abwesenheit(kollege, "2025-04-07", "2025-04-07", "UR", "beantragt");
  // The row just inserted has the highest id, as nothing else writes to the table in between.
  const int64_t fremd = *td.V()->EinInt("SELECT max(id) FROM abwesenheit");

  // Someone else's request gives 422 and an unknown id 404, so the two refusals can be told apart.
  EXPECT_EQ(e.PostJSON("/api/abwesenheit/zurueckziehen", json{{"id", fremd}})->status, 422);
  EXPECT_EQ(status(fremd), "beantragt");
  EXPECT_EQ(e.PostJSON("/api/abwesenheit/zurueckziehen", json{{"id", 9999}})->status, 404);
  EXPECT_EQ(e.Post("/api/abwesenheit/zurueckziehen", R"({"id":"eins"})")->status, 400);
  EXPECT_EQ(status(eigen), "beantragt");

  auto r = e.PostJSON("/api/abwesenheit/zurueckziehen", json{{"id", eigen}});
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(status(eigen), "zurueckgezogen");
  // The administrator cancels anyone's.
  ASSERT_EQ(c.PostJSON("/api/abwesenheit/zurueckziehen", json{{"id", fremd}})->status, 204);
  // The final status records who ended it: "zurueckgezogen" when the employee withdrew the
  // request, "storniert" when the administrator cancelled it.
  EXPECT_EQ(status(fremd), "storniert");
}

TEST_F(AbwesenheitApiTest, KalenderMonatUndBetrachter) {
  struct Fall {
    const char* query;
    int jahr, monat;
  };
  const Fall faelle[] = {
      {"", 2025, 3},
      {"?jahr=2024&monat=7", 2024, 7},
      {"?jahr=2020&monat=0", 2025, 3},   // a bad month also drops the year
      {"?jahr=1999&monat=5", 2025, 3},   // and a bad year the month
      {"?jahr=2024&monat=13", 2025, 3},
      {"?jahr=2024&monat=sieben", 2025, 3},
      {"?jahr=2100&monat=12", 2100, 12},
  };
  for (const auto& f : faelle) {
    auto r = e.Get(std::string("/api/kalender") + f.query);
    ASSERT_EQ(r->status, 200) << f.query << ": " << r->body;
    const json kal = json::parse(r->body);
    EXPECT_EQ(kal["jahr"], f.jahr) << f.query;
    EXPECT_EQ(kal["monat"], f.monat) << f.query;
  }

  // What a row shows depends on who looks: a colleague does not see a pending request.
  e.PostJSON("/api/abwesenheit", kWoche);
  // Looks for Erika's row and whether it marks 11 March, a Tuesday inside the requested week. A
  // missing row is reported as a failure of its own; otherwise the false expected for the
  // colleague could also come from a calendar without her.
  const auto tagVonErika = [&](Browser& b) {
    const json kal = json::parse(b.Get("/api/kalender?jahr=2025&monat=3")->body);
    for (const auto& z : kal["zeilen"]) {
      if (z["ma_id"] == ma) return z["tage"].contains("2025-03-11");
    }
    ADD_FAILURE() << "keine Zeile: " << kal;
    return false;
  };
  EXPECT_TRUE(tagVonErika(c));
  EXPECT_TRUE(tagVonErika(e));
  EXPECT_FALSE(tagVonErika(k));
}

}  // namespace
}  // namespace tavo::server
