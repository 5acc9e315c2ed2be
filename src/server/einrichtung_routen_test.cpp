// The first-run set-up over real TLS, from this machine and from another one. "Another machine"
// is this machine's own LAN address: a client bound to it reaches the server on 127.0.0.1 with a
// non-loopback address, which is what the server judges by.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "basis/log.h"
#include "server/api.h"
#include "server/api_test_hilfe.h"
#include "server/auth.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

// Compared with the whole body, so the line break that ends JSON answers is part of it.
constexpr const char* kCodeFalsch = "{\"fehler\":\"Einrichtungscode falsch. Er steht im Fenster bzw. Protokoll des Servers.\"}\n";
constexpr const char* kPW = "Gutes-Passwort-1";

// A valid form with untidy values on purpose: the blanks around the business name and the blanks
// and capital in " Clara " must be gone from what is stored, which the first test checks as
// "Bäckerei Korn" and "clara".
json formular(const std::string& code) {
  return json{{"betrieb_name", "  Bäckerei Korn "}, {"bundesland", "BY"}, {"erfassung_ab", "2025-01-01"},
              {"vorname", "Clara"}, {"nachname", "Korn"}, {"benutzer", " Clara "}, {"passwort", kPW},
              {"code", code}};
}

// Starts a server on an empty installation, with the log going to a file that the tests read back
// through log().
class EinrichtungTest : public test::ApiTest {
 protected:
  void SetUp() override {
    logDatei = (ordner.Pfad() / "log.txt").string();
    fd = ::open(logDatei.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Must come before starte(): the server logs its set-up code while starting, and that line
    // would otherwise miss the file.
    basis::LogStandardSetzen(fd);
    Optionen o;
    // Asks the test's own database, so the server finds an empty installation and makes a code.
    o.einrichtungNoetig = [this] { return td.dienst.zugang.EinrichtungNoetig(); };
    starte({}, std::move(o));
  }
  void TearDown() override {
    // The order matters: the server stops first, then logging returns to stderr (descriptor 2),
    // and the file is closed last. Closed earlier, a late log line would go to a dead descriptor.
    stoppe();
    basis::LogStandardSetzen(2);
    ::close(fd);
  }
  std::string log() const {
    std::ifstream ein(logDatei);
    std::stringstream s;
    s << ein.rdbuf();
    return s.str();
  }
  // A browser on another machine, or nothing when this machine has no LAN address.
  std::optional<Browser> fremd() {
    // Binding the client to a LAN address is enough to make istLokal() answer false, although both
    // ends run on this machine.
    const auto adressen = zert::LokaleAdressen();
    if (adressen.empty()) return std::nullopt;
    return browser(zert::IPText(adressen.front()));
  }
  int64_t mitarbeiterZahl() { return *td.V()->EinInt("SELECT count(*) FROM mitarbeiter"); }

  std::string logDatei;
  int fd = -1;
};

// This has to be a macro because GTEST_SKIP returns from the function it stands in; inside a
// helper it would not leave the test. For `handy` it declares the optional `handy_`, which owns
// the browser, and the reference `handy` into it. As it expands to several statements, it cannot
// be the body of an unbraced if.
#define FREMD_ODER_UEBERSPRINGEN(name)                                      \
  auto name##_ = fremd();                                                   \
  if (!name##_) GTEST_SKIP() << "keine LAN-Adresse für einen fremden Client"; \
  Browser& name = *name##_

TEST_F(EinrichtungTest, VomServerRechnerOhneCodeDanachNichtMehr) {
  // Read before the set-up, because success deletes the code and the log check at the end still
  // needs it.
  const std::string code = server->einrichtungsCode();
  ASSERT_EQ(code.size(), 6u);
  Browser b = browser();
  auto frage = b.Get("/api/einrichtung");
  ASSERT_TRUE(frage);
  EXPECT_EQ(frage->body, "{\"noetig\":true,\"lokal\":true}\n");
  // The whole of 127.0.0.0/8 is this machine.
  EXPECT_EQ(browser("127.0.0.2").Get("/api/einrichtung")->body, "{\"noetig\":true,\"lokal\":true}\n");

  // An empty code passes here because einrichten() skips the code check for loopback addresses.
  auto r = b.PostJSON("/api/einrichtung", formular(""));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json ich = json::parse(r->body);
  EXPECT_EQ(ich["rolle"], "admin");
  EXPECT_EQ(ich["name"], "Clara Korn");
  EXPECT_EQ(ich["betrieb"], "Bäckerei Korn");
  EXPECT_EQ(r->body.find(kPW), std::string::npos);
  // Logged in at once: the cookie holds a session.
  EXPECT_EQ(b.Get("/api/ich")->status, 200);
  EXPECT_EQ(*td.V()->EinText("SELECT benutzer FROM mitarbeiter"), "clara");
  EXPECT_EQ(server->einrichtungsCode(), "");
  EXPECT_EQ(b.Get("/api/einrichtung")->body, "{\"noetig\":false,\"lokal\":true}\n");

  // A new browser without cookies, still on loopback, so the request gets past the code check and
  // it is the service that refuses with 422.
  auto zweite = browser().PostJSON("/api/einrichtung", formular(""));
  EXPECT_EQ(zweite->status, 422);
  EXPECT_EQ(zweite->body, "{\"fehler\":\"Taktora ist bereits eingerichtet\"}\n");
  EXPECT_EQ(mitarbeiterZahl(), 1);

  // The code shows up in its start line and nowhere else; the password not at all.
  const std::string l = log();
  EXPECT_NE(l.find("Ersteinrichtung: im Browser die App öffnen. Einrichtungscode: " + code), std::string::npos) << l;
  // The first and the last match are at the same place, so the code occurs exactly once.
  EXPECT_EQ(l.find(code), l.rfind(code)) << l;
  // The log prints the business name as it was typed, hence the blanks, unlike the trimmed name in
  // the answer above.
  EXPECT_NE(l.find("Ersteinrichtung abgeschlossen:   Bäckerei Korn "), std::string::npos) << l;
  EXPECT_EQ(l.find(kPW), std::string::npos);
}

TEST_F(EinrichtungTest, VonAussenNurMitCode) {
  FREMD_ODER_UEBERSPRINGEN(handy);
  const std::string code = server->einrichtungsCode();
  EXPECT_EQ(handy.Get("/api/einrichtung")->body, "{\"noetig\":true,\"lokal\":false}\n");

  // Missing, shortened or lengthened codes: refused, nothing written, the code still valid.
  for (const std::string& falsch : {std::string(), code.substr(1), code + "0", "0" + code}) {
    // Four failures stay one below the five that lock an address in the next test, so the right
    // code is still accepted afterwards.
    auto r = handy.PostJSON("/api/einrichtung", formular(falsch));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << "'" << falsch << "'";
    EXPECT_EQ(r->body, kCodeFalsch);
    EXPECT_EQ(r->get_header_value("Set-Cookie"), "");
  }
  EXPECT_EQ(mitarbeiterZahl(), 0);
  EXPECT_EQ(server->einrichtungsCode(), code);

  // Blanks and tabs around the code are trimmed before the comparison, as happens when it is
  // pasted.
  auto r = handy.PostJSON("/api/einrichtung", formular(" \t" + code + "  "));
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(handy.Get("/api/ich")->status, 200);
  EXPECT_EQ(*td.V()->EinText("SELECT ip FROM protokoll WHERE aktion = 'einrichten'"),
            zert::IPText(zert::LokaleAdressen().front()));

  // Once set up there is no code, so another machine only ever hears about the code.
  handy.VergissCookies();
  // The right former code fails as well: the expected code is now empty, and codePasst() refuses
  // that before comparing. From this machine the same request would get the 422 instead.
  EXPECT_EQ(handy.PostJSON("/api/einrichtung", formular(code))->body, kCodeFalsch);
  EXPECT_EQ(mitarbeiterZahl(), 1);
}

TEST_F(EinrichtungTest, FalscheCodesSperrenDieAdresse) {
  FREMD_ODER_UEBERSPRINGEN(handy);
  const std::string code = server->einrichtungsCode();
  // Six digits like the real code, so the contents decide and not the length; the second value
  // covers the case that the code itself is "000000".
  const std::string daneben = code == "000000" ? "000001" : "000000";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(handy.PostJSON("/api/einrichtung", formular(daneben))->status, 403);
  // Even the right code gets 429, since the lock is checked before the code is compared.
  auto gesperrt = handy.PostJSON("/api/einrichtung", formular(code));
  EXPECT_EQ(gesperrt->status, 429);
  EXPECT_EQ(gesperrt->body, "{\"fehler\":\"Zu viele Fehlversuche. Bitte eine Minute warten.\"}\n");
  EXPECT_EQ(mitarbeiterZahl(), 0);
  EXPECT_EQ(server->einrichtungsCode(), code);

  // The failures age out after a minute.
  td.jetzt += std::chrono::seconds(61);
  // The test clock was moved, so no real waiting is needed. The same code works, as failures do
  // not use it up.
  EXPECT_EQ(handy.PostJSON("/api/einrichtung", formular(code))->status, 200);
}

TEST_F(EinrichtungTest, UngueltigesAendertNichts) {
  Browser b = browser();
  json ohneLand = formular("");
  // The rest of the form stays valid, so the lower-case state code alone causes the refusal.
  ohneLand["bundesland"] = "by";
  struct Fall {
    const char* was;
    std::string koerper;
    const char* typ;
    int status;
    std::string antwort;
  };
  // The status shows which stage refuses: 400 when the body cannot be read into the form, 422 when
  // it can but the service rejects a value. The text/plain case carries a valid form, so its 403
  // comes from the content type alone.
  const Fall faelle[] = {
      {"kein JSON", formular("").dump(), "text/plain", 403, "{\"fehler\":\"Anfrage abgelehnt\"}\n"},
      {"zu lang", json{{"betrieb_name", std::string(9000, 'x')}}.dump(), "application/json", 400,
       "{\"fehler\":\"Ungültige Anfrage\"}\n"},
      {"falscher Typ", "{\"passwort\": 12345678}", "application/json", 400, "{\"fehler\":\"Ungültige Anfrage\"}\n"},
      {"Formular", ohneLand.dump(), "application/json", 422, "{\"fehler\":\"Bitte ein Bundesland wählen\"}\n"},
  };
  for (const auto& f : faelle) {
    auto r = b.Post("/api/einrichtung", f.koerper, f.typ);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, f.status) << f.was;
    EXPECT_EQ(r->body, f.antwort) << f.was;
  }
  // Body, type and client address would all be accepted; the foreign Origin is refused before the
  // form is read.
  EXPECT_EQ(b.Post("/api/einrichtung", formular("").dump(), "application/json", {{"Origin", "https://boese.example"}})
                ->status,
            403);
  EXPECT_EQ(mitarbeiterZahl(), 0);
  EXPECT_EQ(server->einrichtungsCode().size(), 6u);
  EXPECT_EQ(b.Cookie(kSitzungCookie), "");
}

// The server only makes a code when the installation is empty.
class EinrichtungOhneBedarf : public test::ApiTest {};

TEST_F(EinrichtungOhneBedarf, KeinCode) {
  // The account must exist before starte(), since the need for a code is judged at start.
  nutzer("Chef", "Haus", kPW, "admin");
  Optionen o;
  o.einrichtungNoetig = [this] { return td.dienst.zugang.EinrichtungNoetig(); };
  starte({}, std::move(o));
  EXPECT_EQ(server->einrichtungsCode(), "");
  EXPECT_EQ(browser().Get("/api/einrichtung")->body, "{\"noetig\":false,\"lokal\":true}\n");
}

TEST(IstLokal, NurLoopback) {
  const std::pair<const char*, bool> faelle[] = {
      {"127.0.0.1", true},         {"127.8.9.10", true},     {"::1", true},      {"::ffff:127.0.0.1", true},
      {"192.168.1.20", false},     {"::ffff:192.168.1.20", false}, {"fe80::1", false}, {"", false},
      {"localhost", false},        {"128.0.0.1", false},
  };
  for (const auto& [adresse, lokal] : faelle) {
    httplib::Request req;
    req.remote_addr = adresse;
    EXPECT_EQ(istLokal(req), lokal) << adresse;
  }
}

}  // namespace
}  // namespace tavo::server
