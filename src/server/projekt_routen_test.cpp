// Project routes over real TLS: the switched-off list, an employee's day and acting for
// another employee, the administrator's list, evaluation and report download with its audit.
#include <gtest/gtest.h>

#include <fstream>

#include "export/test_hilfe.h"
#include "server/api_test_hilfe.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

// JSON answers end with a line break.
std::string ohneNL(std::string s) {
  // An empty body has to be caught first, because `back()` on an empty string is undefined; at
  // most one line break is removed.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

constexpr const char* kPW = "Wasserfall-17";

// Runs the real server with two accounts and a browser for each, so one test can compare what the
// administrator (`c`) and the employee (`e`) get from the same routes. The accounts and the booked
// working day are in place before the server starts and both log in. A failed login is a fatal
// failure in `SetUp`, so the test body is then skipped.
class ProjektApiTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    const int64_t voll = td.Vollzeit();
    for (int64_t id : {chef, ma}) td.Zuordnen(id, voll, "2024-01-01");
    // 08:00 to 16:30 is 510 minutes; less the 30-minute break that leaves 480, the `netto_min`
    // expected below and the limit for what can be split among projects.
    td.Arbeit(ma, "2025-02-28", "08:00", "16:30", "12:00", "12:30");
    td.SetzeLokal("2025-03-03 10:00");
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
  }
  // Creates or changes a project as administrator and returns its id. The status check is an
  // EXPECT because an ASSERT cannot be used in a function that returns a value; an answer without
  // "id" gives 0.
  int64_t projekt(const json& p) {
    const auto r = c.PostJSON("/api/admin/projekte", p);
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body).value("id", int64_t{0});
  }

  int64_t chef = 0, ma = 0;
  Browser c = browser(), e = browser();
};

TEST_F(ProjektApiTest, TagBuchenUndAuswerten) {
  // The project is sent with `aktiv` false, yet the list below expects true: a new project (id 0)
  // starts active regardless of this field.
  const int64_t a = projekt({{"id", 0}, {"nummer", "P-1"}, {"name", "Umbau"}, {"kunde", "Meier"}, {"aktiv", false}});
  // Switched off: the list is empty although a project exists; the day is refused.
  EXPECT_EQ(ohneNL(e.Get("/api/projekte")->body), "[]");
  auto r = e.Get("/api/projekte/tag?datum=2025-02-28");
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(ohneNL(r->body), "{\"fehler\":\"Die Projekterfassung ist ausgeschaltet (Verwaltung › Einstellungen)\"}");

  // The setting changes while the server runs and both are logged in, so the next request must
  // already see it.
  td.Einstellen("projekte", "ja");
  EXPECT_EQ(ohneNL(e.Get("/api/projekte")->body),
            "[{\"id\":" + std::to_string(a) + ",\"nummer\":\"P-1\",\"name\":\"Umbau\",\"kunde\":\"Meier\",\"aktiv\":true}]");
  // The employee has a valid session, so this is a refusal for the missing role.
  EXPECT_EQ(e.Get("/api/admin/projekte")->status, 403);
  EXPECT_EQ(ohneNL(e.Get("/api/projekte/tag?datum=2025-02-28")->body),
            "{\"datum\":\"2025-02-28\",\"netto_min\":480,\"zeiten\":[],\"zuletzt\":[],\"gesperrt\":false}");

  // The employee's `ma` names nobody else; the answer is the day as stored.
  r = e.PostJSON("/api/projekte/tag",
                 {{"datum", "2025-02-28"}, {"ma", chef}, {"zeiten", {{{"projekt_id", a}, {"minuten", 300}}}}});
  // The POST carried the administrator's id as `ma`, yet the answer shows 480 net minutes, which
  // is Erika's day.
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(ohneNL(r->body), "{\"datum\":\"2025-02-28\",\"netto_min\":480,\"zeiten\":[{\"projekt_id\":" + std::to_string(a) +
                         ",\"minuten\":300}],\"zuletzt\":[" + std::to_string(a) + "],\"gesperrt\":false}");
  // One minute over the 480 worked, the smallest excess: 481 minutes appear as 8:01 in the
  // message. The refused request must leave the stored 300 minutes alone, which the
  // administrator's read further down confirms.
  r = e.PostJSON("/api/projekte/tag", {{"datum", "2025-02-28"}, {"zeiten", {{{"projekt_id", a}, {"minuten", 481}}}}});
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(ohneNL(r->body), "{\"fehler\":\"Zugeordnet sind 8:01 Std., gearbeitet wurden an diesem Tag nur 8:00 Std.\"}");
  // A value of the wrong JSON type fails while the body is read, hence 400; the 422 above comes
  // from a well-formed request that breaks a booking rule.
  EXPECT_EQ(e.PostJSON("/api/projekte/tag", {{"datum", "2025-02-28"}, {"zeiten", "viel"}})->status, 400);
  // The administrator reads Erika's day through `ma`.
  EXPECT_NE(c.Get("/api/projekte/tag?datum=2025-02-28&ma=" + std::to_string(ma))->body.find("\"minuten\":300"),
            std::string::npos);

  // `kunde` and `aktiv` are left out, and the answer still concerns the duplicate number, so
  // missing fields do not stop the request from being read.
  EXPECT_EQ(ohneNL(c.PostJSON("/api/admin/projekte", {{"id", 0}, {"nummer", "P-1"}, {"name", "Zwei"}})->body),
            "{\"fehler\":\"Die Nummer P-1 ist schon vergeben\"}");
  // The only booking lies on the last day of the period, so this also shows that `bis` is
  // inclusive.
  EXPECT_EQ(ohneNL(c.Get("/api/admin/projekte/auswertung?von=2025-02-01&bis=2025-02-28")->body),
            "[{\"projekt_id\":" + std::to_string(a) + ",\"nummer\":\"P-1\",\"name\":\"Umbau\",\"kunde\":\"Meier\",\"ma_id\":" +
                std::to_string(ma) + ",\"mitarbeiter\":\"Erika Muster\",\"minuten\":300}]");
  EXPECT_EQ(ohneNL(c.Get("/api/admin/projekte/auswertung?von=2025-03-01&bis=2025-02-01")->body),
            "{\"fehler\":\"Ungültiger Zeitraum\"}");

  // The report: refused periods write nothing; a good one is named by the days as passed.
  const auto eintraege = [&] { return td.V()->EinInt("SELECT count(*) FROM protokoll").value_or(-1); };
  // Counted after the bookings above, so the comparison covers just the refused export.
  const int64_t vorher = eintraege();
  // %0d%0a decodes to a line break: if `bis` reached the file name unchecked, the rest would
  // become a header line of its own.
  r = c.Get("/api/admin/projekte/export?von=2025-02-01&bis=x%0d%0aSet-Cookie:%20a=b");
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(ohneNL(r->body), "{\"fehler\":\"Ungültiger Zeitraum\"}");
  EXPECT_EQ(eintraege(), vorher);
  r = c.Get("/api/admin/projekte/export?von=2025-02-01&bis=2025-02-28");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Projektstunden_2025-02-01_2025-02-28.xlsx\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  // The workbook reader takes a path, so the body goes to a file first. The temporary stream is
  // closed at the end of its statement, before the file is read; binary mode keeps the bytes
  // unchanged.
  const auto pfad = ordner.Pfad() / "p.xlsx";
  std::ofstream(pfad, std::ios::binary) << r->body;
  const json m = bericht::test::LiesMappe(pfad);
  ASSERT_EQ(m["blaetter"].size(), 2u);
  EXPECT_EQ(m["blaetter"][0]["name"], "Projekte");
  // Newest entry first, so the export just made is the one compared.
  EXPECT_EQ(td.V()->EinText("SELECT aktion || ' ' || objekt || ' ' || neu FROM protokoll ORDER BY id DESC"),
            "export projekte {\"bis\":\"2025-02-28\",\"von\":\"2025-02-01\"}");
}

}  // namespace
}  // namespace tavo::server
