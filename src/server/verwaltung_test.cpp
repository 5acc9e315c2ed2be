// Corrections and administration over real TLS: who acts for whom, the guards, the query
// fallbacks and the answers of the overview.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "server/api_test_hilfe.h"
#include "server/auth.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

constexpr const char* kPW = "Wasserfall-17";

// SHA-256 over the certificate's DER encoding as OpenSSL computes it, written as devices show it.
std::string fingerabdruckVon(const std::string& pemDatei) {
  // unique_ptr skips its deleter on null, so a failed open never reaches fclose.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pemDatei.c_str(), "r"), &std::fclose);
  if (!f) return "";
  std::unique_ptr<X509, void (*)(X509*)> x(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), &X509_free);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!x || X509_digest(x.get(), EVP_sha256(), md, &n) != 1) return "";
  std::string text;
  // Two upper-case hex digits per byte with a colon before each but the first: the bytes 0A, FF
  // become "0A:FF", and the 32 bytes of a SHA-256 become 95 characters.
  for (unsigned int i = 0; i < n; ++i) text += fmt::format("{}{:02X}", i == 0 ? "" : ":", md[i]);
  return text;
}

// Three accounts, of which the administrator and one employee are logged in, each in a browser of
// its own. The colleague never logs in and only serves as somebody else's id. The clock stands at
// 2025-03-03 18:00 local time, which the dates and years expected below rely on.
class VerwaltungTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    kollege = nutzer("Max", "Kollege", kPW);
    td.SetzeLokal("2025-03-03 18:00");
    starte();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can take both
    // sessions for granted.
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
  }
  // Reads the owner from the database rather than through the API, so a wrong answer of a route
  // cannot hide a wrong row. -1 means there is no such stamp.
  int64_t wemGehoert(int64_t stempel) {
    return td.V()->EinInt("SELECT ma_id FROM stempel WHERE id = ?1", stempel).value_or(-1);
  }

  int64_t chef = 0, ma = 0, kollege = 0;
  // Created with the fixture, before SetUp starts the server; SetUp logs the first in as the
  // administrator and the second as the employee.
  Browser c = browser(), e = browser();
};

TEST_F(VerwaltungTest, NachtragFuerWenMitMA) {
  // `maFeld` is the id sent in the request, `erwartet` the employee who must own the stored stamp.
  struct Fall {
    const char* was;
    Browser* b;
    int64_t maFeld;
    int64_t erwartet;
  };
  // An employee who sends the colleague's id still stamps for herself, an administrator stamps for
  // the id sent, and 0 means the administrator's own account. The three stamps share date and time
  // but land on three different employees, so they do not get in each other's way.
  const Fall faelle[] = {
      {"Mitarbeiter mit Kollegen-ID", &e, kollege, ma},
      {"Administrator für Kollegen", &c, kollege, kollege},
      {"Administrator mit 0", &c, 0, chef},
  };
  for (const auto& f : faelle) {
    auto r = f.b->PostJSON("/api/nachtrag", json{{"ma", f.maFeld}, {"datum", "2025-03-03"}, {"uhrzeit", "08:00"},
                                                 {"art", "kommen"}, {"grund", "Handy vergessen"}});
    ASSERT_TRUE(r) << f.was;
    ASSERT_EQ(r->status, 200) << f.was << ": " << r->body;
    const json a = json::parse(r->body);
    // The answer holds the new id and nothing else.
    EXPECT_EQ(a.size(), 1u) << f.was;
    EXPECT_EQ(wemGehoert(a["id"]), f.erwartet) << f.was;
  }
  // The employee's supplement waits for approval; the administrator's counts at once.
  EXPECT_EQ(td.V()->EinText("SELECT group_concat(status) FROM stempel ORDER BY id"), "beantragt,ok,ok");

  // A refusal of the service layer comes back with its sentence.
  auto kurz = e.PostJSON("/api/nachtrag", json{{"datum", "2025-03-03"}, {"uhrzeit", "09:00"}, {"art", "gehen"},
                                               {"grund", "x"}});
  EXPECT_EQ(kurz->status, 422);
  // Only the presence of a sentence is checked, so its wording can change without touching this
  // test.
  EXPECT_FALSE(json::parse(kurz->body)["fehler"].get<std::string>().empty());
}

TEST_F(VerwaltungTest, StempelAendernNurFuerAdministratoren) {
  td.Stempel(ma, "2025-03-03 08:00", "kommen");
  const int64_t id = *td.V()->EinInt("SELECT max(id) FROM stempel");
  // Both sessions send this same body, so the role alone decides between 403 and 204.
  const json koerper = {{"id", id}, {"uhrzeit", "07:45"}, {"grund", "Terminal ging nach"}};
  auto verboten = e.PostJSON("/api/admin/stempel/aendern", koerper);
  EXPECT_EQ(verboten->status, 403);
  EXPECT_EQ(verboten->body, "{\"fehler\":\"Nur für Administratoren\"}\n");

  auto r = c.PostJSON("/api/admin/stempel/aendern", koerper);
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(r->body, "");
  // Read back through the employee's session: the administrator's correction shows in her own day.
  const json tag = json::parse(e.Get("/api/tag?datum=2025-03-03")->body);
  EXPECT_EQ(tag["tag"]["kommen"], "07:45");

  auto weg = c.PostJSON("/api/admin/stempel/aendern", json{{"id", 9999}, {"uhrzeit", "07:45"}, {"grund", "abc"}});
  EXPECT_EQ(weg->status, 404);
  EXPECT_EQ(weg->body, "{\"fehler\":\"Nicht gefunden\"}\n");
  // An id of the wrong JSON type answers 400, while a well-formed id without a stamp answers 404.
  EXPECT_EQ(c.Post("/api/admin/stempel/aendern", "{\"id\":\"sieben\"}")->status, 400);

  // The day detail of another employee only for administrators; a bad day is the service's.
  td.Stempel(kollege, "2025-03-03 09:00", "kommen");
  // The foreign id is ignored, not refused. The two employees start at 07:45 and 09:00, so the
  // time tells whose day came back.
  const json fremd = json::parse(e.Get("/api/tag?datum=2025-03-03&ma=" + std::to_string(kollege))->body);
  EXPECT_EQ(fremd["tag"]["kommen"], "07:45") << "an employee sees the own day";
  const json alsChef = json::parse(c.Get("/api/tag?datum=2025-03-03&ma=" + std::to_string(kollege))->body);
  EXPECT_EQ(alsChef["tag"]["kommen"], "09:00");
  EXPECT_EQ(e.Get("/api/tag?datum=03.03.2025")->status, 422);
}

// Both roles use the same route, so the employee is not stopped by the administrator guard with
// 403 but gets the 422 of a refused request.
TEST_F(VerwaltungTest, StornierenEntscheidetDerDienst) {
  td.Stempel(kollege, "2025-03-03 08:00", "kommen");
  const int64_t id = *td.V()->EinInt("SELECT max(id) FROM stempel");
  auto r = e.PostJSON("/api/stempel/stornieren", json{{"id", id}, {"grund", "nicht meiner"}});
  EXPECT_EQ(r->status, 422) << r->body;
  // The row is checked besides the status: a refusal must leave the column as it was, the accepted
  // request below must fill it.
  EXPECT_EQ(td.V()->EinText("SELECT storniert FROM stempel WHERE id = ?1", id), "");
  auto ok = c.PostJSON("/api/stempel/stornieren", json{{"id", id}, {"grund", "doppelt erfasst"}});
  EXPECT_EQ(ok->status, 204) << ok->body;
  EXPECT_NE(td.V()->EinText("SELECT storniert FROM stempel WHERE id = ?1", id), "");
}

TEST_F(VerwaltungTest, AdministrationsroutenNurFuerAdministratoren) {
  // The last path needs an employee with id 1, because an unknown id answers 404 even to an
  // administrator.
  const char* pfade[] = {"/api/admin/pruefen",    "/api/admin/kennzahlen",        "/api/admin/anwesenheit",
                         "/api/admin/mitarbeiter", "/api/admin/einrichten",       "/api/admin/protokoll",
                         "/api/admin/mitarbeiter/1/urlaub"};
  for (const char* p : pfade) {
    auto r = e.Get(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 403) << p;
    auto a = c.Get(p);
    EXPECT_EQ(a->status, 200) << p << ": " << a->body;
  }
}

TEST_F(VerwaltungTest, UebersichtAntworten) {
  td.Zuordnen(ma, td.Vollzeit(), "2025-03-03");
  const json k = json::parse(c.Get("/api/admin/kennzahlen")->body);
  // The JSON library writes a map with number keys as an array of pairs; an object shows that the
  // ids were turned into text keys.
  ASSERT_TRUE(k.is_object());
  // One entry per account of the fixture, the administrator included.
  EXPECT_EQ(k.size(), 3u);
  ASSERT_TRUE(k.contains(std::to_string(ma))) << k;
  const json urlaub = json::parse(c.Get("/api/admin/mitarbeiter/" + std::to_string(ma) + "/urlaub")->body);
  // The remaining leave comes from two routes and has to agree; the number itself is not fixed
  // here.
  EXPECT_EQ(k[std::to_string(ma)]["resturlaub"], urlaub["urlaub"]["rest"]);

  const json liste = json::parse(c.Get("/api/admin/mitarbeiter")->body);
  ASSERT_EQ(liste.size(), 3u);
  for (const auto& m : liste) EXPECT_FALSE(m.contains("passwort_hash"));

  const json einrichten = json::parse(c.Get("/api/admin/einrichten")->body);
  EXPECT_EQ(einrichten["einrichten_url"], server->einrichtenURL());
  EXPECT_EQ(einrichten["app_url"], "https://192.168.178.20:" + std::to_string(server->HTTPSPort()) + "/");
  // rfind with position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(einrichten["qr"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // The expected value is computed from the CA file on disk, independently of the server's own
  // function.
  EXPECT_EQ(einrichten["ca_fingerabdruck"], fingerabdruckVon(caPfad));

  // Who is in: the employee who clocked in shows up as present.
  td.Stempel(ma, "2025-03-03 17:00", "kommen");
  const json da = json::parse(c.Get("/api/admin/anwesenheit")->body);
  ASSERT_EQ(da.size(), 3u);
  // The present employee is expected first although the administrator's account was created before
  // hers.
  EXPECT_EQ(da[0]["id"], ma) << da;
  EXPECT_EQ(da[0]["status"], "anwesend") << da;
}

TEST_F(VerwaltungTest, UrlaubswerteMitJahrUndBestaetigung) {
  const std::string pfad = "/api/admin/mitarbeiter/" + std::to_string(ma) + "/urlaub";
  // 1999 lies outside 2000 to 2100, so the year of the test clock is used; 2024 below is in range
  // and kept.
  const json jetzt = json::parse(c.Get(pfad + "?jahr=1999")->body);
  EXPECT_EQ(jetzt["jahr"], 2025);
  EXPECT_EQ(jetzt["urlaub"]["anspruch"], 30);
  // Nothing saved yet: the carry-over is null, which is different from a saved 0.
  EXPECT_EQ(jetzt["werte"], json({{"uebertrag", nullptr}, {"vorab_genommen", 0}}));
  EXPECT_EQ(json::parse(c.Get(pfad + "?jahr=2024")->body)["jahr"], 2024);
  EXPECT_EQ(c.Get("/api/admin/mitarbeiter/9999/urlaub")->status, 404);
  EXPECT_EQ(c.Get("/api/admin/mitarbeiter/abc/urlaub")->status, 404);

  auto r = c.PostJSON(pfad, json{{"jahr", 2025}, {"uebertrag", 3.5}, {"vorab_genommen", 2}});
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(json::parse(c.Get(pfad)->body)["werte"], json({{"uebertrag", 3.5}, {"vorab_genommen", 2}}));
  // An explicit null takes back the 3.5 saved before.
  ASSERT_EQ(c.PostJSON(pfad, json{{"jahr", 2025}, {"uebertrag", nullptr}, {"vorab_genommen", 2}})->status, 204);
  EXPECT_EQ(json::parse(c.Get(pfad)->body)["werte"]["uebertrag"], nullptr);

  // Saving needs a confirmation within 30 minutes; reading does not.
  td.V()->Aendern("UPDATE sitzung SET bestaetigt = '2025-03-03T16:28:00Z' WHERE token_hash = ?1",
                  tokenHash(c.Cookie("tavo_sitzung")));
  // With local time one hour ahead of UTC, 18:00 is 17:00Z, so the confirmation set to 16:28Z is
  // 32 minutes old and just past the limit.
  auto alt = c.PostJSON(pfad, json{{"jahr", 2025}, {"uebertrag", 1}, {"vorab_genommen", 0}});
  EXPECT_EQ(alt->status, 403);
  // This flag tells the client to ask for a confirmation, unlike the 403 for a missing role.
  EXPECT_EQ(json::parse(alt->body)["bestaetigen"], true);
  EXPECT_EQ(c.Get(pfad)->status, 200);
  // Still 2 and not the 0 just sent: the refused request saved nothing.
  EXPECT_EQ(json::parse(c.Get(pfad)->body)["werte"]["vorab_genommen"], 2);
}

TEST_F(VerwaltungTest, ProtokollSeitenweise) {
  // Logins wrote two entries; add enough for a second page.
  for (int i = 0; i < 120; ++i) td.dienst.protokoll.Protokolliere(chef, "test", "x", i, std::nullopt, std::nullopt, "");
  const json erste = json::parse(c.Get("/api/admin/protokoll")->body);
  // 2 logins and 120 entries make 122: a full page of 100, then 22.
  ASSERT_EQ(erste.size(), 100u);
  // Entries come newest first, so the last one has the smallest id. Passed as `vor` it is an
  // exclusive bound, and no entry appears on both pages.
  const int64_t kleinste = erste.back()["id"];
  const json zweite = json::parse(c.Get("/api/admin/protokoll?vor=" + std::to_string(kleinste))->body);
  ASSERT_EQ(zweite.size(), 22u);
  EXPECT_LT(zweite.front()["id"].get<int64_t>(), kleinste);
  // A value that is no number counts as absent and gives the first page. The equality also shows
  // that reading the log adds no entry to it.
  EXPECT_EQ(json::parse(c.Get("/api/admin/protokoll?vor=abc")->body), erste);
}

}  // namespace
}  // namespace tavo::server
