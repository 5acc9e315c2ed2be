// API tests: the real server in-process on free loopback ports, spoken to over real TLS.
#include "server/server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "basis/fehler.h"
#include "basis/testordner.h"
#include "dienst/testdienst.h"
#include "server/anfrage.h"
#include "server/test_hilfe.h"

namespace tavo::server {
namespace {

using namespace std::chrono_literals;
using test::Mitschnitt;
using test::TLSArt;

// Also the marker for the fallback: a test that gets this body knows that the web client's start
// page answered.
constexpr std::string_view kIndex = "<!doctype html><title>Taktora</title>";
constexpr std::string_view kSkript = "console.log('app')";
// The hex escape ends at "P", which is no hex digit, so the first byte is 0x89 and not valid UTF-8
// on its own. The body must arrive byte for byte.
constexpr std::string_view kIcon = "\x89PNG-icon";

// Runs a shell command and returns its output. Error output is mixed in, so a failing tool shows
// up as a mismatch in the caller's comparison; the exit status is not looked at. Bytes are
// appended with their count, which keeps the zero bytes in DER data.
std::string ausfuehren(const std::string& befehl) {
  std::string aus;
  FILE* f = ::popen((befehl + " 2>&1").c_str(), "r");
  char puffer[4096];
  std::size_t n;
  while ((n = std::fread(puffer, 1, sizeof puffer, f)) > 0) aus.append(puffer, n);
  ::pclose(f);
  return aus;
}

// The body that `/test/lies` reads and sends back.
struct Eingabe {
  std::string text;
  std::int64_t zahl = 0;
};
// Found by argument-dependent lookup, so it has to stay in the namespace of `Eingabe`. As the body
// test shows, "Text" and "ZAHL" fill these fields too, and an unknown key is ignored.
void from_json(const nlohmann::json& j, Eingabe& e) { Felder{j}("text", e.text)("zahl", e.zahl); }

// Runs a real server on its own thread for each test. A test calls `starte`, talks to the server
// through `https` or `http`, and may call `stoppe` early to look at the complete log.
class ServerTest : public ::testing::Test {
 protected:
  // Also runs when an ASSERT has left the test early. Without the join, destroying the running
  // `lauf` would end the whole test program.
  void TearDown() override { stoppe(); }

  // Starts the server on free ports; `vorbereiten` may add routes first.
  void starte(std::function<void(Server&)> vorbereiten = {}, Optionen o = {}) {
    // Replaces only the default address. A test that asks for another one, such as "::1", keeps
    // it.
    if (o.adresse == Optionen{}.adresse) o.adresse = "127.0.0.1";
    if (!o.adressen) o.adressen = [] { return std::vector<zert::IPv4>{{10, 0, 0, 4}, {192, 168, 178, 20}}; };
    // The map holds views, not copies; they point at literals and constants that outlive the
    // server.
    o.webdateien = std::map<std::string, std::string_view>{{"index.html", kIndex},
                                                            {"assets/index-4f2a9c.js", kSkript},
                                                            {"icons/icon-192.png", kIcon},
                                                            {"manifest.webmanifest", "{}"},
                                                            {"sw.js", "self"}};
    // Both ports are 0, so the system picks free ones and tests do not collide with other
    // programs. The null pointer means no backups.
    server = Neu(td.dienst, z, nullptr, 0, 0, "4.0.0", std::move(o));
    // Routes have to be in place before `Starten`, since request threads read the table without a
    // lock afterwards.
    testRouten();
    if (vorbereiten) vorbereiten(*server);
    // Binding on the test's own thread means that the port getters report the real ports once
    // `starte` returns, even if `lauf` has not got to `Starten` yet. `Starten` then skips the
    // ports that are already bound.
    server->Binden();
    lauf = std::thread([this] {
      try {
        server->Starten(abbruch);
      } catch (...) {
        // An exception leaving a thread's function would terminate the program, so it is kept.
        // Read `laufFehler` only after `lauf` has been joined.
        laufFehler = std::current_exception();
      }
    });
  }

  // May be called repeatedly: after the first join the thread is no longer joinable, so the call
  // from `TearDown` does nothing more.
  void stoppe() {
    abbruch.Abbrechen();
    if (lauf.joinable()) lauf.join();
  }

  // Each route exposes one server helper over HTTP, so it is tested with real headers, bodies and
  // paths instead of hand-made request objects.
  void testRouten() {
    // `Eigen` routes do not pass the gate, so no login is needed here.
    server->Registriere("POST", "/test/lies", Waechter::Eigen, [](auto& req, auto& res, auto&) {
      Eingabe e;
      // On failure `lies` has already written the 400 answer; writing another one here would
      // overwrite it.
      if (!lies(res, req, e)) return;
      schreibeJSON(res, 200, nlohmann::json{{"text", e.text}, {"zahl", e.zahl}});
    });
    server->Registriere("POST", "/test/ursprung", Waechter::Eigen, [](auto& req, auto& res, auto&) {
      schreibeJSON(res, 200, nlohmann::json{{"gleich", gleicherUrsprung(req)}});
    });
    server->Registriere("GET", "/test/zahlen/{id}", Waechter::Keiner, [](auto& req, auto& res, auto& t) {
      schreibeJSON(res, 200, nlohmann::json{{"id", pfadID(t)}, {"ma", queryMA(req)}});
    });
    // The header is set before the throw on purpose: the error answer must come out without it.
    // Names other than "fehler" and "weg" end in the unexpected error.
    server->Registriere("GET", "/test/wirf/{name}", Waechter::Keiner, [](auto&, auto& res, auto& t) {
      res.set_header("Content-Disposition", "attachment; filename=\"halb.xlsx\"");
      const std::string art = t.Platzhalter("name");
      if (art == "fehler") throw basis::Fehler("Der Monat ist abgeschlossen.");
      if (art == "weg") throw basis::NichtGefunden();
      throw std::runtime_error("Datenbank: database is locked");
    });
    // Without a login the server's own gate answers 401, so this handler is reached only when a
    // test sets a gate that lets the request pass.
    server->Registriere("GET", "/test/angemeldet", Waechter::Angemeldet,
                        [](auto&, auto& res, auto&) { schreibeJSON(res, 200, nlohmann::json{{"drin", true}}); });
    server->Registriere("POST", "/test/admin/{id}", Waechter::Admin,
                        [](auto&, auto& res, auto&) { schreibeJSON(res, 200, nlohmann::json{{"drin", true}}); });
  }

  // Trusts just the CA made for this test, so each request also proves that the server's
  // certificate is valid for 127.0.0.1.
  std::unique_ptr<httplib::SSLClient> https() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server->HTTPSPort());
    c->set_ca_cert_path(caPfad.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(20, 0);
    return c;
  }
  std::unique_ptr<httplib::Client> http() {
    return std::make_unique<httplib::Client>("127.0.0.1", server->HTTPPort());
  }

  // Members are destroyed in reverse order: `server` goes before `td`, whose `Dienst` it refers to
  // and which must outlive it.
  dienst::TestDienst td;
  basis::TestOrdner ordner;
  // Has to follow `ordner`, because its initializer writes the certificates into that folder.
  zert::Zert z = zert::Bereitstellen(ordner.Pfad() / "zertifikate", zert::Maschine{"testrechner", {}},
                                     basis::Systemzeit());
  std::string caPfad = (ordner.Pfad() / "zertifikate" / "ca.crt").string();
  std::unique_ptr<Server> server;
  basis::Abbruch abbruch;
  std::thread lauf;
  // Set by `lauf` when `Starten` throws; empty after a normal end.
  std::exception_ptr laufFehler;
};

// A failed ASSERT leaves only this helper, not the calling test. Callers have to check the result
// themselves before they dereference it.
void erwarteSicherheitskopfzeilen(const httplib::Result& r, const std::string& was) {
  ASSERT_TRUE(r) << was << ": " << httplib::to_string(r.error());
  // Compared as a whole, so a change to the policy has to be repeated here.
  EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'; "
            "base-uri 'self'")
      << was;
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << was;
  EXPECT_EQ(r->get_header_value("Referrer-Policy"), "same-origin") << was;
}

TEST_F(ServerTest, SicherheitskopfzeilenAufJederAntwortBeiderListener) {
  starte();
  auto s = https();
  auto h = http();
  // Far beyond the 8192 bytes `lies` accepts, yet below the app listener's limit of 32 MiB, so the
  // 400 comes from `lies` and not from the library.
  const std::string gross(40000, 'x');
  struct Fall {
    std::string was;
    httplib::Result r;
    int status;
  };
  // The requests are sent while the table is being built, one after another. The rows cover the
  // ways an answer can arise: files, JSON, errors from routing, gate and handler, and redirects on
  // both listeners.
  Fall faelle[] = {
      {"App: Startseite", s->Get("/"), 200},
      {"App: Datei", s->Get("/assets/index-4f2a9c.js"), 200},
      {"App: Zertifikat", s->Get("/ca.crt"), 200},
      {"App: JSON", s->Get("/test/zahlen/3"), 200},
      {"App: 405", s->Post("/api/gibtesnicht", "{}", "application/json"), 405},
      {"App: 400 lies", s->Post("/test/lies", gross, "application/json"), 400},
      {"App: 401 Wächter", s->Get("/test/angemeldet"), 401},
      {"App: 422", s->Get("/test/wirf/fehler"), 422},
      {"App: 500", s->Get("/test/wirf/kaputt"), 500},
      {"App: Umleitung", s->Get("/index.html"), 301},
      {"Einrichtung: Seite", h->Get("/"), 200},
      {"Einrichtung: QR", h->Get("/qr.png"), 200},
      {"Einrichtung: PEM", h->Get("/ca.pem"), 200},
      {"Einrichtung: Profil", h->Get("/marvolen-tavo.mobileconfig"), 200},
      {"Einrichtung: Umleitung", h->Post("/", "x", "text/plain"), 302},
  };
  for (auto& f : faelle) {
    erwarteSicherheitskopfzeilen(f.r, f.was);
    // Needed although the helper has asserted the same, since its ASSERT does not stop this loop.
    if (f.r) {
      EXPECT_EQ(f.r->status, f.status) << f.was;
    }
  }
}

// Such an answer does not pass through `bedieneApp`; its headers come from the post-routing
// handler. The request is sent as raw text to get an invalid method onto the wire.
TEST_F(ServerTest, SicherheitskopfzeilenAuchAufAntwortenDerBibliothek) {
  starte();
  // A request line the library refuses before any route sees it.
  const auto e = test::tls(server->HTTPSPort(), TLS1_2_VERSION, TLS1_3_VERSION, caPfad,
                           "BREW / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(e.verbunden);
  // Twelve characters cover the version and the status: 8 for "HTTP/1.1", a blank and 3 digits.
  EXPECT_EQ(e.antwort.substr(0, 12), "HTTP/1.1 400");
  EXPECT_NE(e.antwort.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << e.antwort;
  EXPECT_NE(e.antwort.find("Referrer-Policy: same-origin\r\n"), std::string::npos) << e.antwort;
}

// The web client's GET route on "/" matches paths no other GET route takes, so an unknown page
// yields the start page with 200, while other methods yield 405.
TEST_F(ServerTest, RoutentabelleMit405UndRueckfallAufDieStartseite) {
  starte();
  auto s = https();
  struct Fall {
    const char* was;
    httplib::Result r;
    int status;
    const char* allow;  // for 405
  };
  // `Allow` joins the methods of the routes that fit the path. For PUT on /test/lies, POST comes
  // from the route itself and GET and HEAD from the web client. For the same reason a GET there
  // returns the start page.
  Fall faelle[] = {
      {"GET unbekannte Seite", s->Get("/kalender/2025"), 200, ""},
      {"GET unbekannt unter /api/", s->Get("/api/gibtesnicht"), 200, ""},
      {"GET Ordner", s->Get("/assets"), 200, ""},
      {"GET Pfad mit Zeilenumbruch", s->Get("/a%0Ab"), 200, ""},
      {"POST unbekannt", s->Post("/api/gibtesnicht", "{}", "application/json"), 405, "GET, HEAD"},
      {"DELETE Startseite", s->Delete("/"), 405, "GET, HEAD"},
      {"POST auf GET-Route", s->Post("/test/zahlen/1", "{}", "application/json"), 405, "GET, HEAD"},
      {"GET auf POST-Route", s->Get("/test/lies"), 200, ""},
      {"PUT auf POST-Route", s->Put("/test/lies", "{}", "application/json"), 405, "GET, HEAD, POST"},
  };
  for (auto& f : faelle) {
    ASSERT_TRUE(f.r) << f.was;
    EXPECT_EQ(f.r->status, f.status) << f.was;
    if (f.status == 200) {
      EXPECT_EQ(f.r->body, kIndex) << f.was;
      EXPECT_EQ(f.r->get_header_value("Cache-Control"), "no-cache") << f.was;
    } else {
      EXPECT_EQ(f.r->get_header_value("Allow"), f.allow) << f.was;
      EXPECT_EQ(nlohmann::json::parse(f.r->body).count("fehler"), 1u) << f.was;
    }
  }
  // A method the library does not route itself.
  const auto trace = test::tls(server->HTTPSPort(), TLS1_2_VERSION, TLS1_3_VERSION, caPfad,
                               "TRACE /api/ich HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The pre-routing handler passes TRACE to the same handler as the other methods, so the route
  // table refuses it with 405 like an unknown POST.
  EXPECT_EQ(trace.antwort.substr(0, 12), "HTTP/1.1 405");
  // The longest path the library takes still reaches the route table.
  auto lang = s->Get("/" + std::string(8000, 'a'));
  ASSERT_TRUE(lang);
  EXPECT_EQ(lang->status, 200);
}

TEST_F(ServerTest, WebclientCacheKopfzeilenTypenUndBereiche) {
  starte();
  auto s = https();
  struct Fall {
    const char* pfad;
    const char* cache;  // nullptr: none
    const char* typ;
    std::string_view inhalt;
  };
  // Files under assets/ may be cached for a year (365 × 86400 = 31536000 s). A missing one falls
  // back to the start page and must then carry "no-cache", or a browser would keep HTML under a
  // script's name for that long.
  const Fall faelle[] = {
      {"/", "no-cache", "text/html; charset=utf-8", kIndex},
      {"/assets/index-4f2a9c.js", "public, max-age=31536000, immutable", "text/javascript; charset=utf-8", kSkript},
      {"/icons/icon-192.png", nullptr, "image/png", kIcon},
      {"/manifest.webmanifest", "no-cache", "application/manifest+json", "{}"},
      {"/sw.js", "no-cache", "text/javascript; charset=utf-8", "self"},
      {"/assets/gibtesnicht.js", "no-cache", "text/html; charset=utf-8", kIndex},
  };
  for (const auto& f : faelle) {
    auto r = s->Get(f.pfad);
    ASSERT_TRUE(r) << f.pfad;
    EXPECT_EQ(r->status, 200) << f.pfad;
    // Separates a missing header from an empty one, since `get_header_value` returns an empty
    // string in both cases.
    EXPECT_EQ(r->has_header("Cache-Control"), f.cache != nullptr) << f.pfad;
    if (f.cache) {
      EXPECT_EQ(r->get_header_value("Cache-Control"), f.cache) << f.pfad;
    }
    EXPECT_EQ(r->get_header_value("Content-Type"), f.typ) << f.pfad;
    EXPECT_EQ(r->body, f.inhalt) << f.pfad;
  }

  auto umleitung = s->Get("/index.html");
  ASSERT_TRUE(umleitung);
  EXPECT_EQ(umleitung->status, 301);
  EXPECT_EQ(umleitung->get_header_value("Location"), "/");

  // Both ends of a range are inclusive, so 2-6 means five bytes: "docty" from the start page.
  auto teil = s->Get("/", {{"Range", "bytes=2-6"}});
  ASSERT_TRUE(teil);
  EXPECT_EQ(teil->status, 206);
  EXPECT_EQ(teil->body, kIndex.substr(2, 5));
  EXPECT_EQ(teil->get_header_value("Content-Range"), "bytes 2-6/" + std::to_string(kIndex.size()));

  // Only files come in parts; JSON answers stay whole.
  auto json = s->Get("/test/zahlen/5", {{"Range", "bytes=0-2"}});
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  // The line break is part of the body and is compared too.
  EXPECT_EQ(json->body, "{\"id\":5,\"ma\":0}\n");

  // HEAD has no registration of its own; the GET route serves it, and the body is left out.
  auto kopf = s->Head("/");
  ASSERT_TRUE(kopf);
  EXPECT_EQ(kopf->status, 200);
  EXPECT_EQ(kopf->body, "");
}

TEST_F(ServerTest, JSONKoerperMitGrenze) {
  starte();
  auto s = https();
  // Tests three things at once: keys in another letter case are matched, an unknown key is
  // ignored, and a two-byte character comes back intact.
  const std::string kopf = R"({"Text":"ä","ZAHL":12,"neu":1})";
  struct Fall {
    std::size_t laenge;
    int status;
  };
  // 8192 bytes is the last accepted length, 8193 the first refused one.
  for (const Fall f : {Fall{8192, 200}, Fall{8193, 400}, Fall{9000, 400}}) {
    // Trailing blanks are valid JSON whitespace, so the rows differ only in length. `size()`
    // counts bytes, which makes the length exact despite the "ä".
    const std::string koerper = kopf + std::string(f.laenge - kopf.size(), ' ');
    auto r = s->Post("/test/lies", koerper, "application/json");
    ASSERT_TRUE(r) << f.laenge;
    EXPECT_EQ(r->status, f.status) << f.laenge;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << f.laenge;
    EXPECT_EQ(r->body, f.status == 200 ? "{\"text\":\"ä\",\"zahl\":12}\n" : "{\"fehler\":\"Ungültige Anfrage\"}\n")
        << f.laenge;
  }
}

TEST_F(ServerTest, GleicherUrsprungMitEchtenKopfzeilen) {
  starte();
  auto s = https();
  const std::string eigen = "127.0.0.1:" + std::to_string(server->HTTPSPort());
  struct Fall {
    const char* was;
    httplib::Headers kopf;
    const char* typ;
    bool gleich;
  };
  const Fall faelle[] = {
      {"ohne Origin", {}, "application/json", true},
      {"eigene Herkunft", {{"Origin", "https://" + eigen}}, "application/json; charset=utf-8", true},
      {"Host wie geschrieben", {{"Host", "192.168.1.5:8443"}, {"Origin", "https://192.168.1.5:8443"}},
       "application/json", true},
      {"anderer Host", {{"Host", "10.0.0.4:8443"}, {"Origin", "https://192.168.1.5:8443"}}, "application/json",
       false},
      {"fremde Seite", {{"Origin", "https://boese.example"}}, "application/json", false},
      {"Formular", {}, "text/plain", false},
  };
  for (const auto& f : faelle) {
    auto r = s->Post("/test/ursprung", f.kopf, "{}", f.typ);
    ASSERT_TRUE(r) << f.was;
    ASSERT_EQ(r->status, 200) << f.was;
    EXPECT_EQ(nlohmann::json::parse(r->body)["gleich"], f.gleich) << f.was;
  }
}

TEST_F(ServerTest, FehlerUndZahlenAusPfadUndQuery) {
  starte();
  auto s = https();
  Mitschnitt log;
  struct Fall {
    const char* pfad;
    int status;
    const char* koerper;
  };
  // The two `basis` errors carry their own text to the client, while the unexpected one is
  // replaced by a general sentence. Values that are not numbers, "x" and "zwei", turn into 0.
  const Fall faelle[] = {
      {"/test/wirf/fehler", 422, "{\"fehler\":\"Der Monat ist abgeschlossen.\"}\n"},
      {"/test/wirf/weg", 404, "{\"fehler\":\"Nicht gefunden\"}\n"},
      {"/test/wirf/kaputt", 500, "{\"fehler\":\"Interner Fehler, bitte erneut versuchen\"}\n"},
      {"/test/zahlen/17?ma=4", 200, "{\"id\":17,\"ma\":4}\n"},
      {"/test/zahlen/x?ma=zwei", 200, "{\"id\":0,\"ma\":0}\n"},
  };
  for (const auto& f : faelle) {
    auto r = s->Get(f.pfad);
    ASSERT_TRUE(r) << f.pfad;
    EXPECT_EQ(r->status, f.status) << f.pfad;
    EXPECT_EQ(r->body, f.koerper) << f.pfad;
    // A handler's half-built download must not leak into its error answer.
    EXPECT_FALSE(r->has_header("Content-Disposition")) << f.pfad;
  }
  const std::string text = log.Text();
  // The real cause of the 500 is found only in the log; the body above does not contain it.
  EXPECT_NE(text.find(" Fehler: Datenbank: database is locked\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Monat"), std::string::npos) << "user errors are not logged: " << text;
}

TEST_F(ServerTest, BewachteRoutenOhneAnmeldungBekommen401) {
  starte();
  auto s = https();
  // A `httplib::Result` can be moved but not copied, so the vector is filled with `push_back`
  // instead of an initializer list.
  std::vector<httplib::Result> antworten;
  antworten.push_back(s->Get("/test/angemeldet"));
  antworten.push_back(s->Post("/test/admin/3", "{}", "application/json"));
  for (const auto& r : antworten) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, "{\"fehler\":\"Bitte anmelden\"}\n");
  }
}

TEST_F(ServerTest, PforteEntscheidetUeberBewachteRouten) {
  std::vector<std::string> gesehen;
  starte([&](Server& sv) {
    // Replaces the session gate the server has set itself. This has to happen before `Starten`,
    // which is why it is done in `vorbereiten`.
    sv.SetzePforte([&](const httplib::Request& req, httplib::Response& res, const Treffer& t) {
      // Records the route's pattern, not the requested path. A route without an "id" placeholder
      // yields an empty string, hence the trailing blank in the expected "GET /test/angemeldet ".
      gesehen.push_back(req.method + " " + t.route->muster + " " + t.Platzhalter("id"));
      if (t.route->waechter == Waechter::Admin) {
        fehler(res, 403, "Nur für Administratoren");
        // False tells `bedieneApp` that the answer is already written, and the handler is not
        // called.
        return false;
      }
      return true;
    });
  });
  auto s = https();
  auto drin = s->Get("/test/angemeldet");
  ASSERT_TRUE(drin);
  EXPECT_EQ(drin->status, 200);
  auto admin = s->Post("/test/admin/3", "{}", "application/json");
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->status, 403);
  EXPECT_EQ(admin->body, "{\"fehler\":\"Nur für Administratoren\"}\n");
  // Unguarded routes never reach the gate.
  ASSERT_TRUE(s->Get("/test/zahlen/1"));
  ASSERT_TRUE(s->Post("/test/lies", "{}", "application/json"));
  EXPECT_EQ(gesehen, (std::vector<std::string>{"GET /test/angemeldet ", "POST /test/admin/{id} 3"}));
}

TEST_F(ServerTest, NurTLS12UndNeuerMitGenauEinemZertifikat) {
  starte();
  const int port = server->HTTPSPort();
  // A client that offers at most TLS 1.1 must not get a connection.
  EXPECT_FALSE(test::tls(port, TLS1_VERSION, TLS1_1_VERSION, caPfad).verbunden);
  for (const int v : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    // The same value for minimum and maximum leaves the client a single version, so each one is
    // tested on its own.
    const auto e = test::tls(port, v, v, caPfad);
    ASSERT_TRUE(e.verbunden) << v;
    EXPECT_EQ(e.version, v);
    EXPECT_EQ(e.pruefung, X509_V_OK) << X509_verify_cert_error_string(e.pruefung);
    // The server sends its own certificate without the CA; the check above still succeeds because
    // the client has the CA from `caPfad`.
    EXPECT_EQ(e.kette, 1);
  }
}

TEST_F(ServerTest, TLS12NurMitECDHEUndAEAD) {
  starte();
  struct Fall {
    int version;
    TLSArt art;
    bool verbunden;
  };
  // The first row offers four ECDHE suites in CBC mode and must be refused, though the key
  // exchange would be acceptable. The other rows offer one AEAD suite each, for TLS 1.2 through
  // `chiffren` and for 1.3 through `suiten`, as OpenSSL configures the two separately.
  const Fall faelle[] = {
      {TLS1_2_VERSION, {.chiffren = "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA256:"
                                    "ECDHE-ECDSA-AES256-SHA384"},
       false},
      {TLS1_2_VERSION, {.chiffren = "ECDHE-ECDSA-AES128-GCM-SHA256"}, true},
      {TLS1_2_VERSION, {.chiffren = "ECDHE-ECDSA-AES256-GCM-SHA384"}, true},
      {TLS1_2_VERSION, {.chiffren = "ECDHE-ECDSA-CHACHA20-POLY1305"}, true},
      {TLS1_3_VERSION, {.suiten = "TLS_AES_128_GCM_SHA256"}, true},
      {TLS1_3_VERSION, {.suiten = "TLS_AES_256_GCM_SHA384"}, true},
      {TLS1_3_VERSION, {.suiten = "TLS_CHACHA20_POLY1305_SHA256"}, true},
  };
  for (const Fall& f : faelle) {
    // One of the two strings is empty in each row, so for a row that connects the sum is the one
    // suite offered, which must then be the negotiated one.
    const std::string angebot = f.art.chiffren + f.art.suiten;
    const auto e = test::tls(server->HTTPSPort(), f.version, f.version, caPfad, "", f.art);
    EXPECT_EQ(e.verbunden, f.verbunden) << angebot;
    if (f.verbunden) {
      EXPECT_EQ(e.chiffre, angebot);
    }
  }
}

// The log's lines that tell of TLS handshakes, without the time prefix.
std::vector<std::string> handshakeZeilen(const std::string& log) {
  std::vector<std::string> zeilen;
  std::istringstream text(log);
  for (std::string z; std::getline(text, z);) {
    // The log's time prefix takes up the first 20 characters.
    if (z.find("TLS-Handshake") != std::string::npos) zeilen.push_back(z.substr(20));
  }
  return zeilen;
}

TEST_F(ServerTest, VerbindungenNachGelungenemHandshakeSindKeineHandshakefehler) {
  // Created before the server starts, so it records the log from the first line on.
  Mitschnitt log;
  starte();
  // Asks for no "Connection: close", so the end of the connection is left to the client, which is
  // the situation under test.
  const std::string anfrage = "GET /test/zahlen/7 HTTP/1.1\r\nHost: localhost\r\n\r\n";
  for (const int v : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    for (const bool abschluss : {true, false}) {
      // Without close_notify, as clients do that close right after reading the answer.
      const auto e = test::tls(server->HTTPSPort(), v, v, caPfad, anfrage, {.abschluss = abschluss});
      ASSERT_TRUE(e.verbunden);
      // The expected JSON is 15 characters plus the line break, the last 16 bytes of the answer.
      EXPECT_EQ(e.antwort.substr(e.antwort.size() - 16), "{\"id\":7,\"ma\":0}\n") << e.antwort;
    }
  }
  // A connection that ends before any hello (a port check) is no handshake either.
  ::close(test::VerbindeLokal(server->HTTPSPort()));
  stoppe();  // lets every connection's thread see its end
  EXPECT_EQ(handshakeZeilen(log.Text()), std::vector<std::string>{});
}

// Of 300 failed handshakes only the first gets a line of its own; the other 299 are counted and
// reported in one line.
TEST_F(ServerTest, FehlgeschlageneHandshakesJeAdresseUndMinuteInEinerZeile) {
  Mitschnitt log;
  starte();
  const int port = server->HTTPSPort();
  // Devices without the CA hammer the port from three threads, while a trusting client is
  // served alongside.
  constexpr int kJeFaden = 100;
  // Atomic because three threads may increment it.
  std::atomic<int> verbunden{0};
  std::vector<std::thread> faeden;
  for (int i = 0; i < 3; ++i) {
    faeden.emplace_back([&] {
      for (int n = 0; n < kJeFaden; ++n) {
        if (test::tls(port, TLS1_2_VERSION, TLS1_3_VERSION, "", "", {.vertraut = false}).verbunden) ++verbunden;
      }
    });
  }
  for (int n = 0; n < 20; ++n) {
    // `https()` makes a new client each time, so all twenty requests need a handshake of their own
    // amid the failing ones.
    const auto r = https()->Get("/test/zahlen/" + std::to_string(n));
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(verbunden, 0);
  // Taken while the server still runs: the count of the rest must not be in the log yet.
  const auto mitten = handshakeZeilen(log.Text());
  EXPECT_EQ(mitten, (std::vector<std::string>{
                        "TLS-Handshake mit 127.0.0.1 fehlgeschlagen: unknown CA (vom Gerät gemeldet)"}));
  // The rest is counted and told at shutdown, before the closing line.
  stoppe();
  const std::string text = log.Text();
  EXPECT_EQ(handshakeZeilen(text),
            (std::vector<std::string>{
                "TLS-Handshake mit 127.0.0.1 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                "Weitere " + std::to_string(3 * kJeFaden - 1) +
                    " fehlgeschlagene TLS-Handshakes von 127.0.0.1 innerhalb einer Minute (nicht einzeln protokolliert)",
            }));
  EXPECT_EQ(text.substr(text.size() - 16), "Taktora beendet\n");
  // Six lines are expected, three at the start, two about handshakes and the closing one. The
  // bound catches a log that grows with the number of failures.
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 10) << text;
}

TEST_F(ServerTest, HandshakefehlerMitIPv6Adresse) {
  Mitschnitt log;
  Optionen o;
  o.adresse = "::1";
  starte({}, o);
  // Two attempts are the smallest number that leaves one to be counted, which brings out the
  // singular wording.
  for (int n = 0; n < 2; ++n) {
    // `tlsAuf` works on a socket that is already open, here one connected over IPv6.
    const int fd = test::VerbindeLokal6(server->HTTPSPort());
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(test::tlsAuf(fd, TLS1_2_VERSION, TLS1_3_VERSION, "", "", {.vertraut = false}).verbunden);
  }
  stoppe();
  EXPECT_EQ(handshakeZeilen(log.Text()),
            (std::vector<std::string>{
                "TLS-Handshake mit ::1 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                "Ein weiterer fehlgeschlagener TLS-Handshake von ::1 innerhalb einer Minute (nicht einzeln protokolliert)",
            }));
}

TEST_F(ServerTest, DownloadsAufBeidenListenern) {
  starte();
  auto s = https();
  auto h = http();
  const std::string der(z.CADER.begin(), z.CADER.end());
  // The two clients have different types; wrapping them in a function lets one loop check both
  // listeners.
  struct Quelle {
    const char* name;
    std::function<httplib::Result(const char*)> hole;
  };
  const Quelle quellen[] = {{"App", [&](const char* p) { return s->Get(p); }},
                            {"Einrichtung", [&](const char* p) { return h->Get(p); }}};
  for (const auto& q : quellen) {
    // Adds the listener's name to each failure below, since the checks themselves do not mention
    // it.
    SCOPED_TRACE(q.name);
    auto crt = q.hole("/ca.crt");
    ASSERT_TRUE(crt);
    EXPECT_EQ(crt->status, 200);
    EXPECT_EQ(crt->body, der);
    EXPECT_EQ(crt->get_header_value("Content-Type"), "application/x-x509-ca-cert");
    EXPECT_EQ(crt->get_header_value("Content-Disposition"), "attachment; filename=\"marvolen-tavo-ca.crt\"");

    auto pem = q.hole("/ca.pem");
    ASSERT_TRUE(pem);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(pem->body.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    EXPECT_EQ(pem->get_header_value("Content-Type"), "application/x-pem-file");
    EXPECT_EQ(pem->get_header_value("Content-Disposition"), "attachment; filename=\"marvolen-tavo-ca.pem\"");
    const std::string pemDatei = ordner / (std::string(q.name) + ".pem");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(pemDatei) << pem->body;
    // Converting back with openssl shows that the PEM holds the same certificate, byte for byte.
    // An error message would land in the result and fail the comparison.
    EXPECT_EQ(ausfuehren("openssl x509 -outform DER -in '" + pemDatei + "'"), der);

    auto profil = q.hole("/marvolen-tavo.mobileconfig");
    ASSERT_TRUE(profil);
    EXPECT_EQ(profil->get_header_value("Content-Type"), "application/x-apple-aspen-config");
    EXPECT_FALSE(profil->has_header("Content-Disposition"));
    const std::string profilDatei = ordner / (std::string(q.name) + ".mobileconfig");
    std::ofstream(profilDatei, std::ios::binary) << profil->body;
    // An independent reader: the property-list parser of Python's standard library.
    EXPECT_EQ(ausfuehren("python3 -c 'import plistlib,sys; p=plistlib.load(open(sys.argv[1],\"rb\")); "
                         "sys.stdout.buffer.write(p[\"PayloadContent\"][0][\"PayloadContent\"])' '" +
                         profilDatei + "'"),
              der);
  }
}

TEST_F(ServerTest, EinrichtungsseiteJeGeraetUndHost) {
  starte();
  auto h = http();
  const std::string app = std::to_string(server->HTTPSPort());
  struct Fall {
    const char* was;
    const char* host;
    const char* ua;
    std::string link;
    const char* karte;  // the heading of the first card
    const char* knopf;  // its download
  };
  const Fall faelle[] = {
      {"iPhone", "192.168.1.5:8080", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X)",
       "https://192.168.1.5:" + app + "/", "iPhone / iPad", "/marvolen-tavo.mobileconfig"},
      {"iPad als Mac", "192.168.1.5:8080", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15",
       "https://192.168.1.5:" + app + "/", "Mac", "/ca.pem"},
      {"Android über Rechnernamen", "buero-pc.fritz.box:8080", "Mozilla/5.0 (Linux; Android 14; Pixel 8)",
       "https://buero-pc.fritz.box:" + app + "/", "Android", "/ca.crt"},
      {"Windows ohne Port", "buero-pc", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)",
       "https://buero-pc:" + app + "/", "Windows", "/ca.crt"},
  };
  for (const auto& f : faelle) {
    auto r = h->Get("/", {{"Host", f.host}, {"User-Agent", f.ua}});
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(r->status, 200) << f.was;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << f.was;
    EXPECT_NE(r->body.find("<a class=\"knopf\" href=\"" + f.link + "\">Taktora öffnen</a>"), std::string::npos)
        << f.was;
    // Only the own card uses h2 for a device name; the collapsed section uses h3. If the card is
    // missing, `find` returns npos, which is larger than any position, and the comparison below
    // fails.
    const std::string karte = "<h2>" + std::string(f.karte) + "</h2>\n<ol>\n<li><a class=\"knopf\" href=\"" +
                              f.knopf + "\">Zertifikat laden</a>";
    // The first card is the device's; the collapsed section repeats all four.
    EXPECT_LT(r->body.find(karte), r->body.find("<details>")) << f.was;
    EXPECT_EQ(r->body.find("<script"), std::string::npos) << f.was;
  }
}

TEST_F(ServerTest, EinrichtungsseiteMaskiertDenHost) {
  starte();
  auto h = http();
  // The quote would close the href attribute and the tag would then run as markup, if the host
  // were inserted unescaped.
  auto r = h->Get("/", {{"Host", "\"><script>alert(1)</script>:8080"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.find("<script"), std::string::npos);
  // The match ends at the colon because the app's port follows, not the 8080 that was sent.
  EXPECT_NE(r->body.find("href=\"https://&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;:"), std::string::npos)
      << r->body;
}

TEST_F(ServerTest, FingerabdruckDerSeiteIstDerDesZertifikats) {
  starte();
  auto h = http();
  auto seite = h->Get("/");
  auto crt = h->Get("/ca.crt");
  ASSERT_TRUE(seite && crt);
  const std::string crtDatei = ordner / "geladen.crt";
  std::ofstream(crtDatei, std::ios::binary) << crt->body;
  // What the operating system shows: "sha256 Fingerprint=AB:CD:…".
  const std::string aus = ausfuehren("openssl x509 -inform DER -noout -fingerprint -sha256 -in '" + crtDatei + "'");
  // 32 pairs of two digits and 31 colons make 95 characters; cutting there drops the line break
  // openssl appends.
  const std::string finger = aus.substr(aus.find('=') + 1, 95);
  ASSERT_TRUE(std::regex_match(finger, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << aus;
  EXPECT_NE(seite->body.find("<span class=\"finger\">" + finger + "</span>"), std::string::npos);
}

// Covers an unknown path, an API path, and known paths with another method. The target is "/" in
// each case, so whoever gets lost ends up on the set-up page.
TEST_F(ServerTest, EinrichtungLeitetAllesAndereUm) {
  starte();
  auto h = http();
  std::vector<httplib::Result> antworten;
  antworten.push_back(h->Get("/index.html"));
  antworten.push_back(h->Post("/", "x", "text/plain"));
  antworten.push_back(h->Get("/api/ich"));
  antworten.push_back(h->Delete("/ca.crt"));
  for (const auto& r : antworten) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "/");
  }
}

TEST_F(ServerTest, QRCodeDerEinrichtungsadresse) {
  starte();
  auto r = http()->Get("/qr.png");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  // The checks below read up to byte 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
  // then width and height with 4 each.
  ASSERT_GT(r->body.size(), 24u);
  EXPECT_EQ(r->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Width and height from the IHDR chunk.
  EXPECT_EQ(r->body.substr(16, 8), std::string("\0\0\x01\x40\0\0\x01\x40", 8));
  // The administration overview shows the very same image.
  EXPECT_EQ(server->qrDataURL(), "data:image/png;base64," + [&] {
    // Base64 takes 4 characters for each started group of 3 bytes: 4 bytes give 4 × ((4 + 2) / 3)
    // = 8.
    std::string b(4 * ((r->body.size() + 2) / 3), '\0');
    // `EVP_EncodeBlock` also writes a terminating zero, which falls on the string's own
    // terminator, and returns the length without it.
    b.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()),
                             reinterpret_cast<const unsigned char*>(r->body.data()), static_cast<int>(r->body.size())));
    return b;
  }());
}

TEST_F(ServerTest, LaufendeAnfrageEndetNachDemAbbruch) {
  std::atomic<bool> begonnen{false};
  std::atomic<std::chrono::steady_clock::time_point> fertig{};
  starte([&](Server& sv) {
    sv.Registriere("GET", "/test/langsam", Waechter::Keiner, [&](auto&, auto& res, auto&) {
      begonnen = true;
      // Long enough for the cancellation to arrive in the middle of the request, and well within
      // the 10 seconds the server grants running requests.
      std::this_thread::sleep_for(1500ms);
      schreibeJSON(res, 200, nlohmann::json{{"fertig", true}});
      fertig = std::chrono::steady_clock::now();
    });
  });
  Mitschnitt log;
  // Starts out as an error, so a client that gets no answer cannot pass the check below.
  httplib::Result ergebnis{nullptr, httplib::Error::Unknown};
  std::thread client([&] { ergebnis = https()->Get("/test/langsam"); });
  while (!begonnen) std::this_thread::sleep_for(5ms);
  abbruch.Abbrechen();
  // Joined directly instead of through `stoppe`, to take the time right after `Starten` returns;
  // `TearDown` then finds nothing left to join.
  lauf.join();
  const auto beendet = std::chrono::steady_clock::now();
  client.join();

  ASSERT_TRUE(ergebnis) << httplib::to_string(ergebnis.error());
  EXPECT_EQ(ergebnis->status, 200);
  EXPECT_EQ(ergebnis->body, "{\"fertig\":true}\n");
  EXPECT_LE(fertig.load(), beendet) << "Starten returned before the running request was done";
  // May be read here because `lauf` has been joined.
  EXPECT_FALSE(laufFehler);
  const std::string text = log.Text();
  EXPECT_EQ(text.substr(text.size() - 16), "Taktora beendet\n");
  // Both ports are closed now.
  EXPECT_EQ(test::VerbindeLokal(server->HTTPSPort()), -1);
  EXPECT_EQ(test::VerbindeLokal(server->HTTPPort()), -1);
}

TEST_F(ServerTest, StartzeilenMitAdressenUndEinrichtungscode) {
  Mitschnitt log;
  Optionen o;
  o.einrichtungNoetig = [] { return true; };
  starte({}, o);
  // `starte` has already built the server, and the code is drawn in its constructor, so it is
  // available without waiting for the start lines.
  const std::string code = server->einrichtungsCode();
  ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
  stoppe();
  const std::string https = std::to_string(server->HTTPSPort()), http = std::to_string(server->HTTPPort());
  std::vector<std::string> zeilen;
  std::istringstream text(log.Text());
  for (std::string z; std::getline(text, z);) zeilen.push_back(z.substr(20));
  // The whole log is compared, so an additional line at start or stop fails here as well.
  EXPECT_EQ(zeilen, (std::vector<std::string>{
                        "Taktora 4.0.0 läuft",
                        "  App:        https://192.168.178.20:" + https + "/",
                        "  Einrichten: http://192.168.178.20:" + http + "/",
                        "  Ersteinrichtung: im Browser die App öffnen. Einrichtungscode: " + code,
                        "Taktora beendet",
                    }));
  server->einrichtungsCodeLoeschen();
  EXPECT_EQ(server->einrichtungsCode(), "");
}

TEST_F(ServerTest, BelegterPortIstEinFehler) {
  // Another program on the port, bound the way servers usually bind.
  const int fremd = ::socket(AF_INET, SOCK_STREAM, 0);
  int ja = 1;
  ::setsockopt(fremd, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
  ::setsockopt(fremd, SOL_SOCKET, SO_REUSEPORT, &ja, sizeof ja);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address structure is zeroed, so the port is 0 and the system picks a free one, which is
  // read back below.
  ASSERT_EQ(::bind(fremd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fremd, 4), 0);
  socklen_t n = sizeof a;
  ::getsockname(fremd, reinterpret_cast<sockaddr*>(&a), &n);
  // The socket API keeps the port in network byte order.
  const int port = ntohs(a.sin_port);

  Optionen o;
  o.adresse = "127.0.0.1";
  // Uses `Neu` directly: `starte` would already throw in its own `Binden`, and here the error has
  // to come out of `Starten`.
  auto sv = Neu(td.dienst, z, nullptr, port, 0, "4.0.0", o);
  Mitschnitt log;
  try {
    // Runs on the test's thread, since it is expected to throw instead of serving. The set-up
    // listener gets its free port first, then binding the app port fails.
    sv->Starten(abbruch);
    ADD_FAILURE() << "Starten did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Port " + std::to_string(port) + " (App) nicht verfügbar: Address already in use");
  }
  EXPECT_EQ(log.Text(), "") << "no start lines before both ports are open";
  ::close(fremd);
}

TEST(BevorzugteIP, RangNachErstenZweiBytes) {
  using V = std::vector<zert::IPv4>;
  const std::pair<V, const char*> faelle[] = {
      {{{10, 0, 0, 4}, {192, 168, 178, 20}}, "192.168.178.20"},
      {{{8, 8, 8, 8}, {100, 64, 0, 1}, {172, 31, 0, 1}}, "172.31.0.1"},
      {{{172, 32, 0, 1}, {100, 127, 0, 1}}, "100.127.0.1"},
      {{{100, 128, 0, 1}, {172, 15, 0, 1}}, "100.128.0.1"},
      {{{10, 1, 1, 1}, {10, 2, 2, 2}}, "10.1.1.1"},
      {{}, "127.0.0.1"},
  };
  for (const auto& [adressen, erwartet] : faelle) EXPECT_EQ(bevorzugteIP(adressen), erwartet) << erwartet;
}

TEST(Einrichtungscode, SechsZiffernGleichverteilt) {
  std::array<int, 10> erste{};
  // Each digit is expected 500 times with a standard deviation of about 21, so the lower bound of
  // 350 lies some seven deviations away and chance will practically not reach it.
  for (int i = 0; i < 5000; ++i) {
    const std::string c = neuerEinrichtungscode();
    ASSERT_TRUE(std::regex_match(c, std::regex("[0-9]{6}"))) << c;
    ++erste[c[0] - '0'];
  }
  // Leading zeros are kept: every first digit turns up (each has chance 1/10; 5000 draws).
  for (int d = 0; d < 10; ++d) EXPECT_GT(erste[d], 350) << d;
}

}  // namespace
}  // namespace tavo::server
