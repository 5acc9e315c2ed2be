// Stamping terminals over real TLS: setting a device up, the PIN, the stamp with its follow-up
// question, the PIN lockout per terminal, and the administration of terminals and PINs.
#include <gtest/gtest.h>

#include <regex>

#include "dienst/terminal.h"
#include "server/api.h"
#include "server/api_test_hilfe.h"
#include "server/auth.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

// All three accounts share this password, so a login helper needs just the user name.
constexpr const char* kPW = "Wasserfall-17";
// The expected bodies are compared byte for byte, so the trailing newline belongs to them.
constexpr const char* kKeinTerminal = "{\"fehler\":\"Dieses Gerät ist nicht als Terminal eingerichtet\"}\n";
constexpr const char* kPinUnbekannt = "{\"fehler\":\"PIN unbekannt\"}\n";
constexpr const char* kZuVielePins = "{\"fehler\":\"Zu viele falsche PINs. Bitte eine Minute warten.\"}\n";

// Every test starts with one administrator, two employees and a clock set by hand. Each Browser
// keeps its own cookies and so stands for one device: a session cookie makes it a logged-in
// person, the terminal cookie a stamping terminal.
class TerminalTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    kollege = nutzer("Max", "Kollege", kPW);
    const int64_t vollzeit = td.Vollzeit();
    td.Zuordnen(ma, vollzeit, "2024-01-01");
    td.Zuordnen(kollege, vollzeit, "2024-01-01");
    td.Einstellen("betrieb_name", "Bäckerei Korn");
    // 07:00 local time in March is 06:00 UTC. Timestamps read from the database or the terminal
    // list are in UTC, so expected values there are one hour behind the times set here.
    td.SetzeLokal("2025-03-03 07:00");
    starte();
  }

  // User names are first and last name in lower case joined by a dot, as in "chef.haus" for Chef
  // Haus.
  Browser angemeldet(const std::string& benutzer) {
    Browser b = browser();
    EXPECT_EQ(b.Anmelden(benutzer, kPW)->status, 200);
    return b;
  }
  // Returns the PIN in plain text, which the server hands out in this reply. A second call for the
  // same person replaces the first PIN. Without a reply or without a "pin" field the result is
  // empty.
  std::string pinFuer(Browser& admin, int64_t wer) {
    auto r = admin.Post("/api/admin/mitarbeiter/" + std::to_string(wer) + "/pin", "{}");
    EXPECT_TRUE(r);
    if (!r) return "";
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body).value("pin", "");
  }
  // A device on which the administrator has just set up a terminal.
  Browser terminalGeraet(const std::string& name) {
    // Setting up the terminal ends the administrator's session on this browser. The returned
    // device can therefore stamp but not administer, which is why tests keep a separate admin
    // browser.
    Browser b = angemeldet("chef.haus");
    auto r = b.PostJSON("/api/admin/terminal", json{{"name", name}});
    EXPECT_TRUE(r);
    if (r) EXPECT_EQ(r->status, 204) << r->body;
    return b;
  }
  // With an empty art the server books by itself if a single kind fits the current status;
  // otherwise it replies with the choices and books nothing.
  httplib::Result stempeln(Browser& t, const std::string& pin, const std::string& art = "") {
    return t.PostJSON("/api/terminal/stempeln", json{{"pin", pin}, {"art", art}});
  }
  // For queries that yield a value: count(*) does so even on an empty table, while a plain SELECT
  // needs an existing row.
  int64_t zahl(const std::string& sql) { return *td.V()->EinInt(sql); }

  int64_t chef = 0, ma = 0, kollege = 0;
};

TEST_F(TerminalTest, VonDerPinZumGebuchtenStempel) {
  Browser admin = angemeldet("chef.haus");
  const std::string pin = pinFuer(admin, ma);
  const std::string pinKollege = pinFuer(admin, kollege);
  // The blanks around the name are deliberate: the reply below must show it trimmed.
  Browser t = terminalGeraet(" Eingang ");
  EXPECT_EQ(t.Get("/api/terminal")->body, "{\"name\":\"Eingang\",\"betrieb\":\"Bäckerei Korn\"}\n");

  // An empty art means the terminal sends no choice; antwort lacks the trailing newline, which the
  // loop appends.
  struct Schritt {
    const char* um;
    const char* art;
    int status;
    const char* antwort;
  };
  // The steps build on each other, so their order matters. 08:00 to 12:00 gives 240 minutes, the
  // break until 12:30 adds nothing, and 12:30 to 16:30 adds another 240, hence 480. The refused
  // pause_ende leaves the status untouched, so pause_start still fits at the same minute.
  const Schritt schritte[] = {
      // Not clocked in: only one kind fits, so it is booked without asking.
      {"08:00", "", 200, R"({"vorname":"Erika","gebucht":"kommen","uhrzeit":"08:00","heute_min":0})"},
      // Present: the terminal has to ask, and nothing is booked.
      {"12:00", "", 200, R"({"vorname":"Erika","naechste":["pause_start","gehen"],"heute_min":240})"},
      {"12:00", "pause_ende", 409, R"({"fehler":"Diese Buchung passt nicht zum aktuellen Status"})"},
      {"12:00", "pause_start", 200, R"({"vorname":"Erika","gebucht":"pause_start","uhrzeit":"12:00","heute_min":240})"},
      {"12:30", "", 200, R"({"vorname":"Erika","naechste":["pause_ende","gehen"],"heute_min":240})"},
      {"12:30", "pause_ende", 200, R"({"vorname":"Erika","gebucht":"pause_ende","uhrzeit":"12:30","heute_min":240})"},
      {"16:30", "gehen", 200, R"({"vorname":"Erika","gebucht":"gehen","uhrzeit":"16:30","heute_min":480})"},
  };
  for (const auto& s : schritte) {
    td.SetzeLokal(std::string("2025-03-03 ") + s.um);
    auto r = stempeln(t, pin, s.art);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, s.status) << s.um << " " << s.art;
    EXPECT_EQ(r->body, std::string(s.antwort) + "\n") << s.um << " " << s.art;
  }
  // Seven steps leave four rows: the two questions and the refusal wrote nothing. The stamping
  // person is also recorded as the creator. Without coalesce a NULL geraet_id would turn its whole
  // entry into NULL and drop it from the list.
  EXPECT_EQ(*td.V()->EinText("SELECT group_concat(art || ':' || quelle || ':' || erstellt_von || ':' || "
                             "coalesce(geraet_id, '')) FROM stempel ORDER BY zeit"),
            "kommen:terminal:" + std::to_string(ma) + ":,pause_start:terminal:" + std::to_string(ma) +
                ":,pause_ende:terminal:" + std::to_string(ma) + ":,gehen:terminal:" + std::to_string(ma) + ":");
  // Last use is the final step, 16:30 local time.
  EXPECT_EQ(*td.V()->EinText("SELECT zuletzt FROM terminal"), "2025-03-03T15:30:00Z");

  // Today's absence is shown to whoever stamps on such a day.
  td.Arten();
  // The absence does not block stamping. The colleague has not clocked in yet, so "kommen" is
  // booked without a question and the absence is merely added to the reply.
  td.Abwesenheit(kollege, "2025-03-03", "2025-03-03", "KR");
  auto krank = stempeln(t, pinKollege);
  ASSERT_TRUE(krank);
  const json a = json::parse(krank->body);
  EXPECT_EQ(a["gebucht"], "kommen");
  EXPECT_EQ(a["abwesend"], "Krankheit");
}

TEST_F(TerminalTest, FalschePinsSperrenNurDiesesTerminal) {
  Browser admin = angemeldet("chef.haus");
  const std::string pin = pinFuer(admin, ma);
  Browser eingang = terminalGeraet("Eingang");
  Browser halle = terminalGeraet("Halle");

  // A trivial PIN is never handed out, so "0000" belongs to nobody; malformed ones count too.
  for (const char* falsch : {"123", "12345", "12a4", "0000"}) {
    // Four failures stay below the limit, so each still gets the plain 401.
    auto r = stempeln(eingang, falsch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << falsch;
    EXPECT_EQ(r->body, kPinUnbekannt) << falsch;
  }
  // The fifth failure reaches the limit, and the handler checks the lock again right after
  // counting it, so this reply is already 429.
  auto fuenfte = stempeln(eingang, "0000");
  EXPECT_EQ(fuenfte->status, 429);
  EXPECT_EQ(fuenfte->body, kZuVielePins);
  // The lock is checked before the PIN is looked up, so even the right PIN is turned away and
  // books nothing.
  auto richtig = stempeln(eingang, pin);
  EXPECT_EQ(richtig->status, 429);
  EXPECT_EQ(zahl("SELECT count(*) FROM stempel"), 0);

  // The lock key contains the terminal's ID, so the same PIN works on the other device. This stamp
  // clocks Erika in.
  EXPECT_EQ(stempeln(halle, pin)->status, 200);
  EXPECT_EQ(zahl("SELECT count(*) FROM stempel"), 1);

  // One second past the minute named in the message. Erika is present since her stamp in the hall,
  // so the reply asks for the next kind instead of booking.
  td.jetzt += std::chrono::seconds(61);
  auto spaeter = stempeln(eingang, pin);
  ASSERT_TRUE(spaeter);
  EXPECT_EQ(spaeter->status, 200) << spaeter->body;
  EXPECT_EQ(json::parse(spaeter->body)["naechste"], json({"pause_start", "gehen"}));
}

TEST_F(TerminalTest, AnlegenMeldetDenAdministratorAufDemGeraetAb) {
  Browser andererRechner = angemeldet("chef.haus");
  Browser handy = angemeldet("chef.haus");
  // Baseline for the later count: one session per browser, both of the same administrator.
  ASSERT_EQ(zahl("SELECT count(*) FROM sitzung"), 2);

  // A name that is refused sets no cookie and keeps the session.
  auto leer = handy.PostJSON("/api/admin/terminal", json{{"name", "   "}});
  // The refusal ends the handler before it sets the cookie and logs out.
  EXPECT_EQ(leer->status, 422);
  EXPECT_EQ(leer->get_header_value("Set-Cookie"), "");
  EXPECT_EQ(handy.Get("/api/ich")->status, 200);

  auto r = handy.PostJSON("/api/admin/terminal", json{{"name", "Empfang"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(r->body, "");
  const std::string token = handy.Cookie("tavo_terminal");
  ASSERT_EQ(token.size(), 43u);
  std::string terminalZeile;
  // The header can occur several times because the logout also touches the session cookie, so the
  // line is picked by its prefix, not its position.
  for (auto [von, bis] = r->headers.equal_range("Set-Cookie"); von != bis; ++von) {
    if (von->second.rfind("tavo_terminal=", 0) == 0) terminalZeile = von->second;
  }
  // Max-Age is 3650 days * 24 * 3600 = 315360000 seconds.
  EXPECT_EQ(terminalZeile, "tavo_terminal=" + token + "; Path=/; Max-Age=315360000; Secure; HttpOnly; SameSite=Strict");
  EXPECT_EQ(handy.Cookie(kSitzungCookie), "");
  EXPECT_EQ(handy.Get("/api/ich")->status, 401);
  // Only the session on that device ended.
  EXPECT_EQ(zahl("SELECT count(*) FROM sitzung"), 1);
  EXPECT_EQ(andererRechner.Get("/api/ich")->status, 200);
  // The token itself is nowhere; its hash identifies the device.
  EXPECT_EQ(*td.V()->EinText("SELECT token_hash FROM terminal"), tokenHash(token));
  EXPECT_EQ(handy.Get("/api/terminal")->status, 200);

  // The new terminal has no session left, so the list is fetched from the other computer.
  // "zuletzt" is empty although the device has already asked for its data: only an accepted PIN
  // counts as use.
  auto liste = andererRechner.Get("/api/admin/terminals");
  ASSERT_TRUE(liste);
  const int64_t id = zahl("SELECT id FROM terminal");
  EXPECT_EQ(liste->body, "[{\"id\":" + std::to_string(id) +
                             ",\"name\":\"Empfang\",\"erstellt\":\"2025-03-03T06:00:00Z\",\"zuletzt\":\"\"}]\n");

  // Removed: the device is no terminal any more.
  const std::string entfernen = "/api/admin/terminal/" + std::to_string(id) + "/entfernen";
  EXPECT_EQ(andererRechner.Post(entfernen, "{}")->status, 204);
  // The device still sends its cookie, but the token's hash no longer matches a terminal.
  auto weg = handy.Get("/api/terminal");
  EXPECT_EQ(weg->status, 404);
  EXPECT_EQ(weg->body, "{\"fehler\":\"Kein Terminal\"}\n");
  EXPECT_EQ(stempeln(handy, "1357")->body, kKeinTerminal);
  // Removing the same terminal twice is an error, not a silent success.
  EXPECT_EQ(andererRechner.Post(entfernen, "{}")->status, 404);
}

TEST_F(TerminalTest, ZugangUndEingaben) {
  Browser t = terminalGeraet("Eingang");
  Browser ohne = browser();
  auto keins = stempeln(ohne, "1357");
  EXPECT_EQ(keins->status, 401);
  EXPECT_EQ(keins->body, kKeinTerminal);
  EXPECT_EQ(ohne.Get("/api/terminal")->status, 404);
  // An invented token is answered with the same status as a missing cookie.
  ohne.SetzeCookie("tavo_terminal", "erfunden");
  EXPECT_EQ(stempeln(ohne, "1357")->status, 401);

  EXPECT_EQ(t.Post("/api/terminal/stempeln", "{\"pin\":\"1357\"}", "text/plain")->body,
            "{\"fehler\":\"Anfrage abgelehnt\"}\n");
  // A numeric PIN and an oversized body fail while the input is read, before the attempt counter
  // is involved.
  EXPECT_EQ(t.Post("/api/terminal/stempeln", "{\"pin\":1357}")->status, 400);
  EXPECT_EQ(t.Post("/api/terminal/stempeln", json{{"pin", std::string(9000, '1')}}.dump())->status, 400);

  // Administration of terminals and PINs: administrators only, confirmed where it matters.
  Browser erika = angemeldet("erika.muster");
  EXPECT_EQ(erika.Get("/api/admin/terminals")->status, 403);
  EXPECT_EQ(erika.Post("/api/admin/mitarbeiter/" + std::to_string(ma) + "/pin", "{}")->status, 403);
  Browser admin = angemeldet("chef.haus");
  // Moves the confirmation of every session to 31 minutes before the test clock. The three changes
  // below must then ask for a new confirmation, while reading the list still works.
  td.V()->Aendern("UPDATE sitzung SET bestaetigt = '2025-03-03T05:29:00Z'");
  for (const std::string& pfad : std::vector<std::string>{"/api/admin/terminal", "/api/admin/mitarbeiter/" + std::to_string(ma) + "/pin",
                                 "/api/admin/mitarbeiter/" + std::to_string(ma) + "/pin/loeschen"}) {
    auto r = admin.PostJSON(pfad, json{{"name", "Halle"}});
    EXPECT_EQ(r->status, 403) << pfad;
    EXPECT_EQ(json::parse(r->body).value("bestaetigen", false), true) << pfad;
  }
  // The one terminal is the device set up at the start; the refused request added none.
  EXPECT_EQ(zahl("SELECT count(*) FROM terminal"), 1);
  EXPECT_EQ(zahl("SELECT count(*) FROM mitarbeiter WHERE pin_hash != ''"), 0);
  EXPECT_EQ(admin.Get("/api/admin/terminals")->status, 200);
}

TEST_F(TerminalTest, PinVergebenUndLoeschen) {
  Browser admin = angemeldet("chef.haus");
  Browser t = terminalGeraet("Eingang");
  const std::string alt = pinFuer(admin, ma);
  const std::string neu = pinFuer(admin, ma);
  for (const std::string& p : {alt, neu}) {
    EXPECT_TRUE(std::regex_match(p, std::regex("[0-9]{4}"))) << p;
    EXPECT_FALSE(dienst::PinTrivial(p)) << p;
  }
  const std::string hash = *td.V()->EinText("SELECT pin_hash FROM mitarbeiter WHERE id = ?1", ma);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find(neu), std::string::npos);
  // The same PIN may be drawn again for the same person; otherwise the old one is dead.
  if (alt != neu) EXPECT_EQ(stempeln(t, alt)->body, kPinUnbekannt);
  EXPECT_EQ(stempeln(t, neu)->status, 200);

  auto loeschen = admin.Post("/api/admin/mitarbeiter/" + std::to_string(ma) + "/pin/loeschen", "{}");
  EXPECT_EQ(loeschen->status, 204);
  // At most the second wrong PIN on this terminal, so the reply is still the plain refusal and not
  // the lockout.
  EXPECT_EQ(stempeln(t, neu)->body, kPinUnbekannt);
  // Two PINs assigned and one deleted make three log entries.
  EXPECT_EQ(zahl("SELECT count(*) FROM protokoll WHERE aktion IN ('pin_vergeben', 'pin_loeschen')"), 3);

  auto unbekannt = admin.Post("/api/admin/mitarbeiter/999/pin", "{}");
  EXPECT_EQ(unbekannt->status, 404);
  EXPECT_EQ(unbekannt->body, "{\"fehler\":\"Nicht gefunden\"}\n");
}

}  // namespace
}  // namespace tavo::server
