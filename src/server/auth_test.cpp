// Login, sessions, the gate of guarded routes and the confirmation of sensitive routes,
// spoken to over real TLS.
#include "server/auth.h"

#include <gtest/gtest.h>

#include <regex>

#include "server/antwort.h"
#include "server/api_test_hilfe.h"
#include "server/test_hilfe.h"

namespace tavo::server {
namespace {

using test::Browser;
using test::Mitschnitt;
using nlohmann::json;

constexpr const char* kChefPW = "Sonnenblume-42";
constexpr const char* kMaPW = "Wasserfall-17";

// Status and body for a failure message, or the transport error when no answer came, so a broken
// connection is not mistaken for a refusal.
std::string status(const httplib::Result& r) {
  return r ? std::to_string(r->status) + " " + r->body : "keine Antwort: " + httplib::to_string(r.error());
}

// Every test starts with two accounts, the administrator "chef.haus" and the employee
// "erika.muster". Tests start the server themselves, because some prepare settings or routes
// first, and they change database rows directly to reach states that would otherwise take time or
// other routes.
class AuthTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kChefPW, "admin");
    ma = nutzer("Erika", "Muster", kMaPW);
  }

  // The probe routes only return the id of `akteur`, so a test sees what the gate decided without
  // the rules of a real handler mixing in.
  void starteMitProberouten() {
    starte([](Server& s) {
      s.Registriere("GET", "/test/admin", Waechter::Admin,
                    [](auto&, auto& res, auto& t) { schreibeJSON(res, 200, json{{"id", akteur(t).ID}}); });
      s.Registriere("POST", "/test/post", Waechter::Angemeldet,
                    [](auto&, auto& res, auto& t) { schreibeJSON(res, 200, json{{"id", akteur(t).ID}}); });
    });
  }

  // Reads the stored confirmation time of one session. The "?" for a missing row equals no
  // timestamp, so a comparison fails instead of passing by accident.
  std::string bestaetigt(const std::string& token) {
    return td.V()->EinText("SELECT bestaetigt FROM sitzung WHERE token_hash = ?1", tokenHash(token)).value_or("?");
  }
  // Moves the confirmation of one session without touching the clock, so its expiry and the
  // lockout times stay as they are.
  void setzeBestaetigt(const std::string& token, basis::Moment m) {
    td.V()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2", basis::RFC3339UTC(m), tokenHash(token));
  }

  int64_t chef = 0, ma = 0;
};

// 32 bytes are 256 bits, and at 6 bits a character that needs 43 characters without padding.
TEST(Token, ZufallUndHash) {
  const std::string a = neuesToken(), b = neuesToken();
  EXPECT_TRUE(std::regex_match(a, std::regex("[A-Za-z0-9_-]{43}"))) << a;
  EXPECT_NE(a, b);
  // Known SHA-256 values.
  EXPECT_EQ(tokenHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(tokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Token, ErstesCookieGilt) {
  httplib::Request req;
  // The blank after "erstes" must be trimmed, and neither the second pair in this header nor the
  // one in the next header may win.
  req.headers.emplace("Cookie", "a=1; tavo_sitzung=erstes ; tavo_sitzung=zweites");
  req.headers.emplace("Cookie", "tavo_sitzung=drittes");
  EXPECT_EQ(cookie(req, "tavo_sitzung"), "erstes");
  EXPECT_EQ(cookie(req, "a"), "1");
  // A mere prefix of an existing name must not match.
  EXPECT_EQ(cookie(req, "tavo"), std::nullopt);
  EXPECT_EQ(cookie(httplib::Request{}, "tavo_sitzung"), std::nullopt);
}

TEST_F(AuthTest, AnmeldungSetztSitzungUndLiefertIchDaten) {
  td.Einstellen("betrieb_name", "Bäckerei Korn");
  td.Einstellen("gesperrt_bis", "2025-01-31");
  td.Einstellen("projekte", "ja");
  // This one open request makes the administrator's `offen` 1 in the body expected below.
  td.Stempel(ma, "2025-03-01 08:00", "kommen", "beantragt");
  td.Stempel(ma, "2025-03-01 09:00", "gehen", "beantragt", "2025-03-02T10:00:00Z");  // withdrawn: not open
  starte();
  // Set up before the first login, so that the search for secrets at the end covers both logins.
  Mitschnitt log;
  Browser b = browser();
  // The name with blanks and in capitals finds the account "chef.haus".
  auto r = b.Post("/api/anmelden", json{{"benutzer", "  CHEF.Haus \t"}, {"passwort", kChefPW}}.dump(),
                  "application/json", {{"User-Agent", "Testtelefon/1.0"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  // Compared as text, not as parsed JSON, to hold the ascending key order and the closing line
  // break as well.
  EXPECT_EQ(r->body,
            "{\"betrieb\":\"Bäckerei Korn\",\"gesperrt_bis\":\"2025-01-31\",\"id\":" + std::to_string(chef) +
                ",\"name\":\"Chef Haus\",\"offen\":1,\"passwort_aendern\":false,\"projekte\":true,\"rolle\":\"admin\","
                "\"version\":\"4.0.0\",\"vorfuehrung\":false,\"vorname\":\"Chef\"}\n");

  const std::string token = b.Cookie("tavo_sitzung");
  ASSERT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << token;
  // 7776000 seconds are 90 × 24 × 3600, the same span as the expiry in the database.
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "tavo_sitzung=" + token + "; Path=/; Max-Age=7776000; Secure; HttpOnly; SameSite=Lax");
  // The token travels in the cookie alone, where `HttpOnly` keeps it from page scripts; in the
  // body they could read it.
  EXPECT_EQ(r->body.find(token), std::string::npos);

  // Only the hash is stored.
  auto q = td.V()->Frage("SELECT token_hash, ma_id, erstellt, ablauf, geraet, bestaetigt FROM sitzung");
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Text(0), tokenHash(token));
  EXPECT_EQ(q.Int(1), chef);
  EXPECT_EQ(q.Text(2), "2025-03-03T09:00:00Z");
  // 90 days after 3 March: 28 days to the end of March, 30 in April and 31 in May make 89, so the
  // last one falls on 1 June.
  EXPECT_EQ(q.Text(3), "2025-06-01T09:00:00Z");
  EXPECT_EQ(q.Text(4), "Testtelefon/1.0");
  // The login itself counts as a password confirmation, hence the same time as the creation.
  EXPECT_EQ(q.Text(5), "2025-03-03T09:00:00Z");
  // One login makes exactly one row.
  EXPECT_FALSE(q.Schritt());

  auto p = td.V()->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll");
  ASSERT_TRUE(p.Schritt());
  EXPECT_EQ(p.Int(0), chef);
  EXPECT_EQ(p.Text(1), "anmelden");
  EXPECT_EQ(p.Text(2), "sitzung");
  EXPECT_EQ(p.Int(3), chef);
  // The login passes no old value, which reads back as empty text.
  EXPECT_EQ(p.Text(4), "");
  EXPECT_EQ(p.Text(5), "{\"geraet\":\"Testtelefon/1.0\"}");
  EXPECT_EQ(p.Text(6), "127.0.0.1");

  // The cookie opens GET /api/ich with the same data; an employee sees no `offen`.
  auto ich = b.Get("/api/ich");
  ASSERT_TRUE(ich);
  EXPECT_EQ(ich->status, 200);
  // Both answers come from `ichDaten`, so a page can use either one in the same way.
  EXPECT_EQ(ich->body, r->body);
  Browser e = browser();
  ASSERT_EQ(e.Anmelden("erika.muster", kMaPW)->status, 200);
  const json ichMa = json::parse(e.Get("/api/ich")->body);
  EXPECT_EQ(ichMa.count("offen"), 0u);
  EXPECT_EQ(ichMa["rolle"], "mitarbeiter");

  const std::string text = log.Text();
  // Covers both passwords and both tokens, since a single one in the log would be enough to log in
  // or take over a session.
  for (const std::string geheim : {std::string(kChefPW), std::string(kMaPW), token, e.Cookie("tavo_sitzung")}) {
    EXPECT_EQ(text.find(geheim), std::string::npos) << "in the log: " << geheim;
  }
}

TEST_F(AuthTest, LangerUserAgentWirdGekuerztUndSitzungenSindBegrenzt) {
  starte();
  // Each of 25 logins sends an 8 KB User-Agent; the last one comes from a real browser.
  const std::string lang = "Testtelefon/1.0 " + std::string(8000, 'x');
  // A fresh browser each time carries no cookie over, so each round is a new device. Rounds 0 to
  // 23 send the long name and round 24 the short one.
  for (int i = 0; i < 25; ++i) {
    Browser b = browser();
    const auto r = b.Post("/api/anmelden", json{{"benutzer", "erika.muster"}, {"passwort", kMaPW}}.dump(),
                          "application/json", {{"User-Agent", i < 24 ? lang : "Mozilla/5.0 (Android 14)"}});
    ASSERT_TRUE(r) << status(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  // 25 logins leave 20 rows: an employee's sessions are capped, and a further login succeeds by
  // pushing others out.
  EXPECT_EQ(td.V()->EinInt("SELECT count(*) FROM sitzung WHERE ma_id = ?1", ma), 20);
  EXPECT_EQ(td.V()->EinInt("SELECT max(length(geraet)) FROM sitzung"), 256);
  // The newest row is the last login, so the cap does not drop the session just created.
  EXPECT_EQ(td.V()->EinText("SELECT geraet FROM sitzung ORDER BY rowid DESC LIMIT 1"), "Mozilla/5.0 (Android 14)");
  const json eintrag = json::parse(*td.V()->EinText("SELECT neu FROM protokoll WHERE aktion = 'anmelden' LIMIT 1"));
  // `lang` has 16 + 8000 = 8016 characters. The audit entry is cut to 256 like the session row, so
  // a client cannot swell either table with its header.
  EXPECT_EQ(eintrag, json({{"geraet", lang.substr(0, 256)}}));
}

// The refusals with 401 stay below five for each name, two for "chef.haus" and one for "niemand".
// The valid login at the end therefore still gets through; adding more such cases for "chef.haus"
// could lock it.
TEST_F(AuthTest, FalscheAnmeldungen) {
  starte();
  Browser b = browser();
  struct Fall {
    const char* was;
    std::string koerper;
    const char* typ;
    int status;
    const char* fehler;
  };
  // A wrong password and an unknown name must give the same text. Blanks around the name are
  // trimmed, but one after the password makes it wrong. The form post holds valid data and is
  // refused for its content type alone.
  const Fall faelle[] = {
      {"falsches Passwort", json{{"benutzer", "chef.haus"}, {"passwort", "falsch"}}.dump(), "application/json", 401,
       "Benutzername oder Passwort falsch"},
      {"unbekannter Name", json{{"benutzer", "niemand"}, {"passwort", kChefPW}}.dump(), "application/json", 401,
       "Benutzername oder Passwort falsch"},
      {"Passwort mit Leerzeichen", json{{"benutzer", "chef.haus"}, {"passwort", std::string(kChefPW) + " "}}.dump(),
       "application/json", 401, "Benutzername oder Passwort falsch"},
      {"kein JSON", "benutzer=chef.haus", "application/json", 400, "Ungültige Anfrage"},
      {"Passwort als Zahl", R"({"benutzer":"chef.haus","passwort":42})", "application/json", 400,
       "Ungültige Anfrage"},
      {"über 4096 Bytes", json{{"benutzer", "chef.haus"}, {"passwort", std::string(4100, 'x')}}.dump(),
       "application/json", 400, "Ungültige Anfrage"},
      {"Formular", json{{"benutzer", "chef.haus"}, {"passwort", kChefPW}}.dump(), "text/plain", 403,
       "Anfrage abgelehnt"},
  };
  for (const auto& f : faelle) {
    auto r = b.Post("/api/anmelden", f.koerper, f.typ);
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(r->status, f.status) << f.was;
    EXPECT_EQ(json::parse(r->body)["fehler"], f.fehler) << f.was;
    EXPECT_FALSE(r->has_header("Set-Cookie")) << f.was;
  }
  // Name and password are right here, so only the foreign origin can cause the refusal.
  auto fremd = b.Post("/api/anmelden", json{{"benutzer", "chef.haus"}, {"passwort", kChefPW}}.dump(),
                      "application/json", {{"Origin", "https://boese.example"}});
  ASSERT_TRUE(fremd);
  EXPECT_EQ(fremd->status, 403);
  // None of the refused requests may have left a session behind.
  EXPECT_EQ(td.V()->EinInt("SELECT count(*) FROM sitzung"), 0);
  // A body just under the limit is read.
  const std::string rand = json{{"benutzer", "chef.haus"}, {"passwort", kChefPW}}.dump();
  // JSON allows blanks after the value, so padding brings the body to exactly 4096 bytes without
  // changing its meaning.
  EXPECT_EQ(b.Post("/api/anmelden", rand + std::string(4096 - rand.size(), ' '))->status, 200);
}

TEST_F(AuthTest, SperreNachFuenfFehlernJeNameUndAdresse) {
  starte();
  Browser b = browser();
  for (int i = 1; i <= 5; ++i) {
    auto r = b.Anmelden(i % 2 ? "Chef.Haus" : " chef.haus ", "falsch" + std::to_string(i));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 401) << "attempt " << i;
  }
  // The sixth, with the right password, is refused without being looked at.
  auto sechster = b.Anmelden("chef.haus", kChefPW);
  ASSERT_TRUE(sechster);
  EXPECT_EQ(sechster->status, 429);
  EXPECT_EQ(sechster->body, "{\"fehler\":\"Zu viele Fehlversuche. Bitte eine Minute warten.\"}\n");
  EXPECT_EQ(b.Cookie("tavo_sitzung"), "");

  // The same user from another address, and another user from this one, still get through.
  Browser anders = browser("127.0.0.2");
  auto r2 = anders.Anmelden("chef.haus", kChefPW);
  ASSERT_TRUE(r2) << httplib::to_string(r2.error());
  EXPECT_EQ(r2->status, 200) << r2->body;
  EXPECT_EQ(td.V()->EinText("SELECT ip FROM protokoll ORDER BY id DESC LIMIT 1"), "127.0.0.2");
  EXPECT_EQ(browser().Anmelden("erika.muster", kMaPW)->status, 200);

  // 59 seconds after the failures the key is still locked, at 60 it is free.
  td.jetzt += std::chrono::seconds(59);
  EXPECT_EQ(b.Anmelden("chef.haus", kChefPW)->status, 429);
  td.jetzt += std::chrono::seconds(1);
  // The refused attempt at 59 seconds did not prolong the lock; otherwise this login would still
  // get 429.
  EXPECT_EQ(b.Anmelden("chef.haus", kChefPW)->status, 200);
}

// If unknown names were not counted, the missing 429 would show that no such account exists. The
// last login shows that the failures stay with that name and do not lock the whole address.
TEST_F(AuthTest, UnbekannteNamenZaehlenAuch) {
  starte();
  Browser b = browser();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(b.Anmelden("gibtsnicht", "x")->status, 401);
  EXPECT_EQ(b.Anmelden("gibtsnicht", "x")->status, 429);
  EXPECT_EQ(b.Anmelden("chef.haus", kChefPW)->status, 200);
}

// Ten wrong logins at once must come out like ten in a row: five are checked and five refused.
// This holds only because an attempt is claimed before the password check and not counted after
// it.
TEST_F(AuthTest, GleichzeitigeFehlversucheZaehlenWieNacheinander) {
  starte();
  constexpr int kAnfragen = 10;
  // Sized in advance, so each thread writes its own element and no lock is needed.
  std::vector<int> stati(kAnfragen);
  std::vector<std::thread> faeden;
  for (int i = 0; i < kAnfragen; ++i) {
    faeden.emplace_back([&, i] {
      Browser b = browser();
      auto r = b.Anmelden("chef.haus", "falsch");
      // -1 matches neither of the counts below, so a lost connection makes the test fail.
      stati[i] = r ? r->status : -1;
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(std::count(stati.begin(), stati.end(), 401), 5);
  EXPECT_EQ(std::count(stati.begin(), stati.end(), 429), 5);
}

// A session ends by time or by deactivation of the employee, and both are looked up on each
// request, not just at login.
TEST_F(AuthTest, DeaktivierteUndAbgelaufeneSitzungenEnden) {
  starte();
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kMaPW)->status, 200);
  ASSERT_EQ(b.Get("/api/ich")->status, 200);

  // 90 days less one second: still valid; exactly 90 days: over.
  td.jetzt += std::chrono::seconds(90 * 24 * 3600 - 1);
  EXPECT_EQ(b.Get("/api/ich")->status, 200);
  // The requests in between did not extend the session: it ends 90 days after the login, however
  // often it is used.
  td.jetzt += std::chrono::seconds(1);
  auto ab = b.Get("/api/ich");
  EXPECT_EQ(ab->status, 401);
  EXPECT_EQ(ab->body, "{\"fehler\":\"Bitte anmelden\"}\n");

  ASSERT_EQ(b.Anmelden("erika.muster", kMaPW)->status, 200);
  // The session itself is fresh and stays in the table; deactivating the employee alone must be
  // enough to close it.
  td.V()->Aendern("UPDATE mitarbeiter SET aktiv = 0 WHERE id = ?1", ma);
  auto weg = b.Get("/api/ich");
  EXPECT_EQ(weg->status, 401);
  EXPECT_EQ(weg->body, "{\"fehler\":\"Bitte anmelden\"}\n");
  // The right password of a deactivated account gets the same answer as a wrong one, so the state
  // of the account is not revealed.
  auto neu = b.Anmelden("erika.muster", kMaPW);
  EXPECT_EQ(neu->status, 401);
  EXPECT_EQ(json::parse(neu->body)["fehler"], "Benutzername oder Passwort falsch");

  // A token that was never issued, and one that is the stored hash itself.
  b.SetzeCookie("tavo_sitzung", neuesToken());
  EXPECT_EQ(b.Get("/api/ich")->status, 401);
  b.SetzeCookie("tavo_sitzung", *td.V()->EinText("SELECT token_hash FROM sitzung LIMIT 1"));
  EXPECT_EQ(b.Get("/api/ich")->status, 401);
}

// Logout must end the session on the server too and not just clear the cookie, and it must leave
// the employee's other sessions alone.
TEST_F(AuthTest, AbmeldenLoeschtZeileUndCookie) {
  starte();
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kMaPW)->status, 200);
  // Kept now, because the browser drops its cookie on the logout answer.
  const std::string token = b.Cookie("tavo_sitzung");
  Browser zweites = browser();
  ASSERT_EQ(zweites.Anmelden("erika.muster", kMaPW)->status, 200);

  // Logout needs no session and no JSON.
  auto r = b.Post("/api/abmelden", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(r->get_header_value("Set-Cookie"), "tavo_sitzung=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax");
  EXPECT_EQ(td.V()->EinInt("SELECT count(*) FROM sitzung WHERE token_hash = ?1", tokenHash(token)), 0);
  // The old token no longer opens anything; the other device stays logged in.
  b.SetzeCookie("tavo_sitzung", token);
  EXPECT_EQ(b.Get("/api/ich")->status, 401);
  EXPECT_EQ(zweites.Get("/api/ich")->status, 200);

  // Without a cookie there is nothing to end, yet the answer is the same, so a page can log out
  // without asking first.
  auto ohne = browser().Post("/api/abmelden", std::string());
  ASSERT_TRUE(ohne);
  EXPECT_EQ(ohne->status, 204);
  EXPECT_EQ(ohne->get_header_value("Set-Cookie"),
            "tavo_sitzung=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax");
}

// Rows that fail both checks expect 403 and not 401, which fixes the order: origin first, then
// session.
TEST_F(AuthTest, UrsprungWirdVorDerSitzungGeprueft) {
  starteMitProberouten();
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kMaPW)->status, 200);
  Browser ohne = browser();
  // Built after the start, because the port is chosen when the server binds.
  const std::string eigen = "https://127.0.0.1:" + std::to_string(server->HTTPSPort());
  struct Fall {
    const char* was;
    Browser* b;
    const char* typ;
    // Empty means that no Origin header is sent at all.
    std::string origin;
    int status;
  };
  // "anderer Port" differs from the server's own origin in the port alone. "JSON ohne Sitzung"
  // passes the origin check and so gets as far as the 401. A charset after the content type must
  // not matter.
  const Fall faelle[] = {
      {"Formular ohne Sitzung", &ohne, "text/plain", "", 403},
      {"fremde Seite ohne Sitzung", &ohne, "application/json", "https://boese.example", 403},
      {"Formular mit Sitzung", &b, "text/plain", "", 403},
      {"fremde Seite mit Sitzung", &b, "application/json", "https://boese.example", 403},
      {"anderer Port", &b, "application/json", "https://127.0.0.1:1", 403},
      {"JSON ohne Sitzung", &ohne, "application/json", "", 401},
      {"eigene Seite", &b, "application/json", eigen, 200},
      {"JSON mit Zeichensatz", &b, "application/json; charset=utf-8", "", 200},
  };
  for (const auto& f : faelle) {
    httplib::Headers kopf;
    if (!f.origin.empty()) kopf.emplace("Origin", f.origin);
    auto r = f.b->Post("/test/post", "{}", f.typ, kopf);
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(r->status, f.status) << f.was << ": " << r->body;
    if (f.status == 403) {
      EXPECT_EQ(r->body, "{\"fehler\":\"Anfrage abgelehnt\"}\n") << f.was;
    }
  }
  // GET needs no same-origin check.
  auto get = b.Get("/api/ich", {{"Origin", "https://boese.example"}});
  EXPECT_EQ(get->status, 200);
  // A refused confirmation attempt is not counted against the key.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(b.Post("/api/bestaetigen", json{{"passwort", "falsch"}}.dump(), "text/plain")->status, 403);
  }
  EXPECT_EQ(b.PostJSON("/api/bestaetigen", json{{"passwort", kMaPW}})->status, 204);
}

// Shows which refusal wins when several apply: the pending own password comes before the role. The
// flag binds administrators as well as employees.
TEST_F(AuthTest, RolleUndEigenesPasswortVorDenRouten) {
  starteMitProberouten();
  td.V()->Aendern("UPDATE mitarbeiter SET passwort_aendern = 1 WHERE id = ?1", ma);
  const int64_t neuerChef = nutzer("Neu", "Chefin", kChefPW, "admin");
  td.V()->Aendern("UPDATE mitarbeiter SET passwort_aendern = 1 WHERE id = ?1", neuerChef);
  const int64_t kollege = nutzer("Max", "Kollege", kMaPW);

  Browser muss = browser(), mussChef = browser(), normal = browser();
  // Logging in works despite the pending change, because the login route does not pass the gate;
  // otherwise nobody could reach the page for changing it.
  ASSERT_EQ(muss.Anmelden("erika.muster", kMaPW)->status, 200);
  ASSERT_EQ(mussChef.Anmelden("neu.chefin", kChefPW)->status, 200);
  ASSERT_EQ(normal.Anmelden("max.kollege", kMaPW)->status, 200);

  const char* kEigenes = "Bitte zuerst ein eigenes Passwort festlegen";
  struct Fall {
    const char* was;
    Browser* b;
    const char* methode;
    const char* pfad;
    // 0 leaves the exact status open; then only the gate's refusals 401 and 403 are ruled out.
    int status;
    const char* fehler;  // nullptr: passes the gate
  };
  // For "Pflicht vor Rolle" an employee with a pending change calls an administrator route and
  // must see the password text, not the role text. Only `/api/ich` and `/api/passwort` get through
  // for the two accounts with a pending change.
  const Fall faelle[] = {
      {"ich trotz Pflicht", &muss, "GET", "/api/ich", 200, nullptr},
      {"Passwort trotz Pflicht", &muss, "POST", "/api/passwort", 0, nullptr},
      {"Bestätigen bei Pflicht", &muss, "POST", "/api/bestaetigen", 403, kEigenes},
      {"beliebige Route bei Pflicht", &muss, "POST", "/test/post", 403, kEigenes},
      {"Pflicht vor Rolle", &muss, "GET", "/test/admin", 403, kEigenes},
      {"Administrator mit Pflicht", &mussChef, "GET", "/api/admin/mitarbeiter/5", 403, kEigenes},
      {"Administrator mit Pflicht: Passwort", &mussChef, "POST", "/api/passwort", 0, nullptr},
      {"Mitarbeiter auf Admin-Route", &normal, "GET", "/test/admin", 403, "Nur für Administratoren"},
      {"Rolle vor Bestätigung", &normal, "GET", "/api/admin/mitarbeiter/5", 403, "Nur für Administratoren"},
      {"Mitarbeiter auf eigener Route", &normal, "POST", "/test/post", 200, nullptr},
  };
  for (const auto& f : faelle) {
    // The fields fit the password change; the other POST rows are refused by the gate or do not
    // read the body.
    auto r = std::string(f.methode) == "GET" ? f.b->Get(f.pfad) : f.b->PostJSON(f.pfad, json{{"alt", "x"}, {"neu", "y"}});
    ASSERT_TRUE(r) << f.was;
    if (f.fehler) {
      EXPECT_EQ(r->status, f.status) << f.was;
      EXPECT_EQ(r->body, (json{{"fehler", f.fehler}}.dump() + "\n")) << f.was;
    } else if (f.status) {
      EXPECT_EQ(r->status, f.status) << f.was << ": " << r->body;
    } else {
      // The handler decides (stand-in or real route): the gate did not refuse.
      EXPECT_NE(r->status, 401) << f.was;
      EXPECT_NE(r->status, 403) << f.was << ": " << r->body;
    }
  }
  auto ich = json::parse(muss.Get("/api/ich")->body);
  EXPECT_EQ(ich["passwort_aendern"], true);
  // The handler must see the employee of this session, not just any employee; the id proves it.
  EXPECT_EQ(json::parse(normal.Post("/test/post", std::string("{}"))->body)["id"], kollege);
}

// Walks the edges of the confirmation window by setting the stored time back from the current one,
// then renews it with the password.
TEST_F(AuthTest, BestaetigungsfensterVonDreissigMinuten) {
  starteMitProberouten();
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("chef.haus", kChefPW)->status, 200);
  const std::string token = b.Cookie("tavo_sitzung");
  // Stands for any route of the confirmation set. What it answers for id 5 does not matter here,
  // only whether the gate refuses with 403.
  const auto detail = [&] { return b.Get("/api/admin/mitarbeiter/5"); };
  // Here "fehler" comes before "bestaetigen", the order in which the gate writes them, not the
  // sorted one.
  const std::string bitte = "{\"fehler\":\"Bitte das Passwort bestätigen\",\"bestaetigen\":true}\n";

  // Right after login the login counts as confirmation.
  EXPECT_NE(detail()->status, 403);

  // Last confirmation 29 minutes ago: passes and moves the window to now.
  td.jetzt += std::chrono::hours(1);
  setzeBestaetigt(token, td.jetzt - std::chrono::minutes(29));
  auto r29 = detail();
  EXPECT_NE(r29->status, 403) << r29->body;
  EXPECT_EQ(bestaetigt(token), basis::RFC3339UTC(td.jetzt));

  // Exactly 30 minutes still passes, 30 minutes and one second does not.
  setzeBestaetigt(token, td.jetzt - std::chrono::minutes(30));
  EXPECT_NE(detail()->status, 403);
  // The time is written anew before each check, because the pass just before has moved it to now.
  setzeBestaetigt(token, td.jetzt - std::chrono::seconds(30 * 60 + 1));
  EXPECT_EQ(detail()->body, bitte);

  // 31 minutes: refused, and the refusal does not renew anything.
  const basis::Moment alt = td.jetzt - std::chrono::minutes(31);
  setzeBestaetigt(token, alt);
  auto r31 = detail();
  EXPECT_EQ(r31->status, 403);
  EXPECT_EQ(r31->body, bitte);
  EXPECT_EQ(bestaetigt(token), basis::RFC3339UTC(alt));
  // Routes outside the confirmation set do not care.
  EXPECT_EQ(b.Get("/test/admin")->status, 200);

  // Wrong password, then the right one, then the route works again.
  auto falsch = b.PostJSON("/api/bestaetigen", json{{"passwort", kMaPW}});
  EXPECT_EQ(falsch->status, 401);
  EXPECT_EQ(falsch->body, "{\"fehler\":\"Passwort falsch\"}\n");
  EXPECT_EQ(b.Post("/api/bestaetigen", "{\"passwort\":", "application/json")->status, 400);
  // The key is spelled "Passwort" here and the body is still accepted, so upper and lower case in
  // field names must not matter.
  auto richtig = b.PostJSON("/api/bestaetigen", json{{"Passwort", kChefPW}});
  EXPECT_EQ(richtig->status, 204);
  EXPECT_EQ(richtig->body, "");
  EXPECT_EQ(bestaetigt(token), basis::RFC3339UTC(td.jetzt));
  EXPECT_NE(detail()->status, 403);

  // Another session of the same administrator is confirmed on its own.
  Browser zweites = browser();
  ASSERT_EQ(zweites.Anmelden("chef.haus", kChefPW)->status, 200);
  // Sets back the second session only; the first was confirmed above and must stay open at the
  // end.
  setzeBestaetigt(zweites.Cookie("tavo_sitzung"), td.jetzt - std::chrono::hours(2));
  EXPECT_EQ(zweites.Get("/api/admin/mitarbeiter/5")->body, bitte);
  EXPECT_NE(detail()->status, 403);
}

TEST_F(AuthTest, BestaetigungMitSperreJeMitarbeiter) {
  starte();
  Mitschnitt log;
  Browser b = browser(), anders = browser("127.0.0.2");
  // Both log in before the failures, so each has a valid session and a later 429 can only come
  // from the lockout.
  ASSERT_EQ(b.Anmelden("chef.haus", kChefPW)->status, 200);
  ASSERT_EQ(anders.Anmelden("chef.haus", kChefPW)->status, 200);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(b.PostJSON("/api/bestaetigen", json{{"passwort", "falsch"}})->status, 401);
  // The key is the employee, not the device or address.
  EXPECT_EQ(anders.PostJSON("/api/bestaetigen", json{{"passwort", kChefPW}})->status, 429);
  auto r = b.PostJSON("/api/bestaetigen", json{{"passwort", kChefPW}});
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->body, "{\"fehler\":\"Zu viele Fehlversuche. Bitte eine Minute warten.\"}\n");
  // Logins are counted apart from confirmations.
  EXPECT_EQ(browser().Anmelden("chef.haus", kChefPW)->status, 200);
  td.jetzt += std::chrono::seconds(60);
  EXPECT_EQ(b.PostJSON("/api/bestaetigen", json{{"passwort", kChefPW}})->status, 204);
  EXPECT_EQ(log.Text().find(kChefPW), std::string::npos);
}

// The old password of the own change is a password check inside a session like the
// confirmation: an unusable new password tells a right guess from a wrong one by nothing, and
// wrong old passwords and wrong confirmations count against one lockout.
TEST_F(AuthTest, AltesPasswortZaehltMitDerBestaetigung) {
  starte();
  Browser b = browser();
  ASSERT_EQ(b.Anmelden("erika.muster", kMaPW)->status, 200);
  // Folds status and message into one text for comparison. A success has no body and gives "204 "
  // with the blank at the end.
  const auto aendern = [&](const std::string& alt, const std::string& neu) {
    auto r = b.PostJSON("/api/passwort", json{{"alt", alt}, {"neu", neu}});
    if (!r) return std::string("keine Antwort");
    return std::to_string(r->status) + " " + (r->body.empty() ? "" : json::parse(r->body).value("fehler", ""));
  };
  // Compared after the refusals to show that none of them changed the password.
  const std::string hash = td.V()->EinText("SELECT passwort_hash FROM mitarbeiter WHERE id = ?1", ma).value_or("");
  const std::string gesperrt = "429 Zu viele Fehlversuche. Bitte eine Minute warten.";

  // Twelve tries alternate wrong and right old passwords and all get the same answer. Six of them
  // are wrong, so the key would be locked by now if a try with an unusable new password counted.
  for (int i = 0; i < 12; ++i) {
    const std::string alt = i % 2 ? std::string(kMaPW) : "falsch" + std::to_string(i);
    EXPECT_EQ(aendern(alt, ""), "422 Das Passwort braucht mindestens 8 Zeichen") << alt;
  }
  // With a usable new password the old one is really checked, and these five failures fill the
  // key.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(aendern("falsch", "Neues-Passwort-1"), "422 Das bisherige Passwort stimmt nicht");
  }
  EXPECT_EQ(aendern(kMaPW, "Neues-Passwort-1"), gesperrt);
  // Once locked, even a new password that is too short gets 429, so the lockout is looked at
  // before the length.
  EXPECT_EQ(aendern("falsch", ""), gesperrt);
  // The right password is refused here although no confirmation has failed yet: both checks share
  // the key of `passwortSperre`.
  EXPECT_EQ(b.PostJSON("/api/bestaetigen", json{{"passwort", kMaPW}})->status, 429);
  EXPECT_EQ(td.V()->EinText("SELECT passwort_hash FROM mitarbeiter WHERE id = ?1", ma), hash);

  // The other way round: wrong confirmations stop the guessing through the change.
  td.jetzt += std::chrono::seconds(60);
  // The clock is past the first lock, so these five start a new count and must be answered 401,
  // not 429.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(b.PostJSON("/api/bestaetigen", json{{"passwort", "falsch"}})->status, 401);
  EXPECT_EQ(aendern(kMaPW, "Neues-Passwort-1"), gesperrt);
  // Another employee's key is untouched, and the window ends as for the confirmation.
  Browser chefB = browser();
  ASSERT_EQ(chefB.Anmelden("chef.haus", kChefPW)->status, 200);
  EXPECT_EQ(chefB.PostJSON("/api/bestaetigen", json{{"passwort", kChefPW}})->status, 204);
  td.jetzt += std::chrono::seconds(60);
  // The same call that was refused twice above now succeeds, so only the lock had stood in its
  // way.
  EXPECT_EQ(aendern(kMaPW, "Neues-Passwort-1"), "204 ");
}

// Asks the set directly, without a server. The placeholder is part of the text compared, so a
// renamed one, such as "{nr}" for "{id}", would drop a route from the set without any error.
TEST(Bestaetigungsmenge, NachMusterUndMethode) {
  EXPECT_TRUE(brauchtBestaetigung("GET", "/api/admin/mitarbeiter/{id}"));
  EXPECT_TRUE(brauchtBestaetigung("POST", "/api/admin/terminal/{id}/entfernen"));
  EXPECT_TRUE(brauchtBestaetigung("GET", "/api/admin/sicherung/{name}"));
  // The same paths with other methods, and the list routes, do not.
  EXPECT_FALSE(brauchtBestaetigung("GET", "/api/admin/mitarbeiter"));
  EXPECT_FALSE(brauchtBestaetigung("GET", "/api/admin/mitarbeiter/alle"));
  EXPECT_FALSE(brauchtBestaetigung("GET", "/api/admin/mitarbeiter/{id}/urlaub"));
  EXPECT_FALSE(brauchtBestaetigung("GET", "/api/admin/einstellungen"));
  // A concrete path is not a pattern; the gate must pass the one under which the route was
  // registered.
  EXPECT_FALSE(brauchtBestaetigung("POST", "/api/admin/mitarbeiter/5"));
}

}  // namespace
}  // namespace tavo::server
