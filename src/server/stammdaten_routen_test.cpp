// Master data and passwords over real TLS: the forms as the web client sends them, the guards
// and the confirmation window, and that refused or unreadable forms change nothing and no
// answer carries a secret.
#include <gtest/gtest.h>

#include "server/api_test_hilfe.h"
#include "server/auth.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

constexpr const char* kPW = "Wasserfall-17";
constexpr const char* kNeuPW = "Leuchtturm-2025";

class StammdatenApiTest : public test::ApiTest {
 protected:
  // Both users get the same full-time model from 2024-01-01, and both log in at 18:00 on the test
  // clock. Their confirmations are therefore fresh until a test ages one.
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    voll = td.Vollzeit();
    for (int64_t id : {chef, ma}) td.Zuordnen(id, voll, "2024-01-01");
    td.SetzeLokal("2025-03-03 18:00");
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
  }

  // Moves the administrator's last confirmation 31 minutes back.
  void bestaetigungAbgelaufen() {
    // Changes the stored time instead of moving the clock, and finds the row by the hash of the
    // administrator's cookie. Erika's session and the date seen by the services stay as they are.
    td.V()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2",
                    basis::RFC3339UTC(td.jetzt - std::chrono::minutes(31)), tokenHash(c.Cookie("tavo_sitzung")));
  }
  std::string pfad(int64_t id, const std::string& rest = "") {
    return "/api/admin/mitarbeiter/" + std::to_string(id) + rest;
  }
  // A query without a value gives -1, which no count can be, so it does not pass for an empty
  // table.
  int64_t zahl(const std::string& sql) { return td.V()->EinInt(sql).value_or(-1); }
  // A missing employee gives an empty text. Tests compare the result before and after a call to
  // see whether the password was touched.
  std::string hash(int64_t id) {
    return td.V()->EinText("SELECT passwort_hash FROM mitarbeiter WHERE id = ?1", id).value_or("");
  }

  // A valid form, untidy on purpose: blanks around the first name, capitals in the user name, a
  // lower-case IBAN with spaces and `aktiv` set to false. The create test checks what becomes of
  // each. The other tests change one aspect of it, so that a refusal has one cause.
  json formular() {
    return json{{"id", 0},
                {"personalnr", "0042"},
                {"anrede", "Frau"},
                {"vorname", " Lena "},
                {"nachname", "Neu"},
                {"benutzer", "Lena.Neu"},
                {"rolle", "mitarbeiter"},
                {"bundesland", "NW"},
                {"abteilung", "Lager"},
                {"eintritt", "2025-03-01"},
                {"austritt", ""},
                {"urlaub_tage", 28.5},
                {"zeitkonto_start_min", -120},
                {"aktiv", false},
                {"privat", {{"ort", "Köln"}, {"iban", "de12 3456 7890"}, {"steuerklasse", "1"}}},
                {"passwort", "Startpasswort-1"},
                {"modell_id", voll}};
  }

  int64_t chef = 0, ma = 0, voll = 0;
  // `c` is logged in as the administrator and `e` as Erika; each keeps its own cookies.
  Browser c = browser(), e = browser();
};

TEST_F(StammdatenApiTest, EigenesPasswortAendern) {
  // A second session of the same person. It has to survive the refused attempts and end with the
  // successful one.
  Browser zweit = browser();
  ASSERT_EQ(zweit.Anmelden("erika.muster", kPW)->status, 200);
  const std::string vorher = hash(ma);

  struct Fall {
    const char* was;
    std::string koerper;
    int code;
    const char* fehler;
  };
  // The wrong old password comes first and is the one case that counts towards the lockout. The
  // last two never become a readable form, a number as password and a body above 8192 bytes, so
  // they are 400 and not 422.
  const Fall faelle[] = {
      {"altes falsch", json{{"alt", "falsch"}, {"neu", kNeuPW}}.dump(), 422, "Das bisherige Passwort stimmt nicht"},
      {"neues zu kurz", json{{"alt", kPW}, {"neu", "kurz"}}.dump(), 422, "Das Passwort braucht mindestens 8 Zeichen"},
      {"neu gleich alt", json{{"alt", kPW}, {"neu", kPW}}.dump(), 422,
       "Bitte ein anderes als das bisherige Passwort wählen"},
      {"neu als Zahl", R"({"alt":"Wasserfall-17","neu":12345678})", 400, "Ungültige Anfrage"},
      {"über 8192 Bytes", json{{"alt", kPW}, {"neu", std::string(8200, 'x')}}.dump(), 400, "Ungültige Anfrage"},
  };
  for (const auto& f : faelle) {
    auto r = e.Post("/api/passwort", f.koerper);
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(r->status, f.code) << f.was;
    // Compares the raw body, including the line break that ends it.
    EXPECT_EQ(r->body, (json{{"fehler", f.fehler}}.dump() + "\n")) << f.was;
    EXPECT_EQ(hash(ma), vorher) << f.was;
  }
  EXPECT_EQ(zweit.Get("/api/ich")->status, 200);

  // The odd capitals in the keys are intended: letter case must not matter.
  auto r = e.PostJSON("/api/passwort", json{{"Alt", kPW}, {"NEU", kNeuPW}});
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(r->body, "");
  // This session stays, the other one of the same person ends.
  EXPECT_EQ(e.Get("/api/ich")->status, 200);
  EXPECT_EQ(zweit.Get("/api/ich")->status, 401);
  // Fresh browsers without cookies, so the answers depend on the password alone.
  EXPECT_EQ(browser().Anmelden("erika.muster", kNeuPW)->status, 200);
  EXPECT_EQ(browser().Anmelden("erika.muster", kPW)->status, 401);
  // The audit entry names the change, never the passwords.
  const std::string protokoll = td.V()->EinText("SELECT group_concat(aktion || alt || neu) FROM protokoll").value_or("");
  EXPECT_NE(protokoll.find("passwort_aendern"), std::string::npos);
  EXPECT_EQ(protokoll.find(kNeuPW), std::string::npos);
}

TEST_F(StammdatenApiTest, PflichtwechselUeberDieRoute) {
  // Sets the duty to change directly in the database. While it holds, ordinary routes answer 403,
  // but the password route must stay open, or the person could never get out of this state.
  td.V()->Aendern("UPDATE mitarbeiter SET passwort_aendern = 1 WHERE id = ?1", ma);
  EXPECT_EQ(e.Get("/api/abwesenheiten")->status, 403);
  ASSERT_EQ(e.PostJSON("/api/passwort", json{{"alt", kPW}, {"neu", kNeuPW}})->status, 204);
  EXPECT_EQ(json::parse(e.Get("/api/ich")->body)["passwort_aendern"], false);
  EXPECT_EQ(e.Get("/api/abwesenheiten")->status, 200);
}

TEST_F(StammdatenApiTest, MitarbeiterAnlegenLesenAendern) {
  auto r = c.PostJSON("/api/admin/mitarbeiter", formular());
  ASSERT_EQ(r->status, 200) << r->body;
  const json a = json::parse(r->body);
  // The answer holds the id and nothing else.
  ASSERT_EQ(a.size(), 1u);
  const int64_t neu = a["id"];

  const auto detailAntwort = c.Get(pfad(neu));
  ASSERT_EQ(detailAntwort->status, 200) << detailAntwort->body;
  const json d = json::parse(detailAntwort->body);
  // The stored values are the tidied ones: user name in lower case, blanks cut off, and the IBAN
  // further down in capitals without spaces.
  EXPECT_EQ(d["benutzer"], "lena.neu");
  EXPECT_EQ(d["vorname"], "Lena");
  EXPECT_EQ(d["urlaub_tage"], 28.5);
  EXPECT_EQ(d["zeitkonto_start_min"], -120);
  EXPECT_EQ(d["aktiv"], true) << "a new employee is always active";
  EXPECT_EQ(d["passwort_aendern"], true);
  EXPECT_EQ(d["privat"]["ort"], "Köln");
  EXPECT_EQ(d["privat"]["iban"], "DE1234567890");
  // The `modell_id` of the form became the first assignment in the same save.
  ASSERT_EQ(d["modelle"].size(), 1u);
  EXPECT_EQ(d["modelle"][0]["modell_id"], voll);
  // Neither the hash nor the start password travels back.
  EXPECT_EQ(detailAntwort->body.find("argon2"), std::string::npos);
  EXPECT_EQ(detailAntwort->body.find("Startpasswort"), std::string::npos);
  EXPECT_FALSE(d.contains("passwort_hash"));

  // Logs in with the start password. Her session is needed again below, where the deactivation has
  // to end it.
  Browser lena = browser();
  ASSERT_EQ(lena.Anmelden("lena.neu", "Startpasswort-1")->status, 200);
  EXPECT_EQ(json::parse(lena.Get("/api/ich")->body)["passwort_aendern"], true);

  // Deactivating ends the person's sessions in the same save.
  json aendern = formular();
  aendern["id"] = neu;
  aendern["aktiv"] = false;
  ASSERT_EQ(c.PostJSON("/api/admin/mitarbeiter", aendern)->status, 200);
  EXPECT_EQ(lena.Get("/api/ich")->status, 401);
  EXPECT_EQ(zahl("SELECT aktiv FROM mitarbeiter WHERE benutzer = 'lena.neu'"), 0);

  // The full list has the inactive one last; the overview list leaves it out.
  const json alle = json::parse(c.Get("/api/admin/mitarbeiter/alle")->body);
  // The administrator, Erika and Lena, with Lena last because she is inactive now.
  ASSERT_EQ(alle.size(), 3u);
  EXPECT_EQ(alle[2]["id"], neu);
  EXPECT_EQ(json::parse(c.Get("/api/admin/mitarbeiter")->body).size(), 2u);

  // An unknown number and a text that is no number get the same 404.
  EXPECT_EQ(c.Get(pfad(9999))->status, 404);
  EXPECT_EQ(c.Get("/api/admin/mitarbeiter/abc")->status, 404);
}

TEST_F(StammdatenApiTest, FalscheFormulareAendernNichts) {
  // Both counts are taken before the first attempt. The audit log matters as much as the
  // employees, since a refused form must not leave an entry either.
  const int64_t vorher = zahl("SELECT count(*) FROM mitarbeiter");
  const int64_t protokoll = zahl("SELECT count(*) FROM protokoll");
  json ohneName = formular();
  ohneName["nachname"] = " ";
  json doppelt = formular();
  // Differs from Erika's user name in letter case only and must still count as taken.
  doppelt["benutzer"] = "ERIKA.muster";
  json ohneModell = formular();
  ohneModell.erase("modell_id");
  json letzterAdmin = formular();
  // Turns the form into a change of the administrator's own record that takes the role away. There
  // is no other administrator in this test, so the save must be refused.
  letzterAdmin.update(json{{"id", chef}, {"benutzer", "chef.haus"}, {"personalnr", "1"}, {"rolle", "mitarbeiter"},
                           {"aktiv", true}});
  json urlaubText = formular();
  // Text instead of a number, so the form cannot be read and gives 400; a number outside the
  // limits would be a matter for the service.
  urlaubText["urlaub_tage"] = "30";
  json privatListe = formular();
  privatListe["privat"] = json::array({"Köln"});
  json zeilenumbruch = formular();
  zeilenumbruch["nachname"] = "Neu\nMaier";
  json mailMitKopf = formular();
  // A line break inside the address could start another mail header, so the address must be
  // refused and not merely trimmed.
  mailMitKopf["privat"]["mail"] = "lena@firma.de\r\nBcc: alle@firma.de";
  struct Fall {
    const char* was;
    json koerper;
    int code;
    std::string fehler;
  };
  const Fall faelle[] = {
      {"ohne Nachname", ohneName, 422, "Vor- und Nachname sind Pflicht"},
      {"Benutzer vergeben", doppelt, 422, "Benutzername ist bereits vergeben"},
      {"ohne Modell", ohneModell, 422, "Bitte ein Arbeitszeitmodell wählen"},
      {"letzter Administrator", letzterAdmin, 422, "Es muss mindestens ein aktiver Administrator bleiben"},
      {"Urlaub als Text", urlaubText, 400, "Ungültige Anfrage"},
      {"Privatdaten als Liste", privatListe, 400, "Ungültige Anfrage"},
      {"Zeilenumbruch im Namen", zeilenumbruch, 422,
       "Der Nachname darf keine Steuerzeichen wie Zeilenumbrüche oder Tabulatoren enthalten"},
      {"E-Mail mit weiterer Kopfzeile", mailMitKopf, 422,
       "Die E-Mail-Adresse ist ungültig, bitte nur eine Adresse wie name@firma.de angeben"},
  };
  for (const auto& f : faelle) {
    auto r = c.PostJSON("/api/admin/mitarbeiter", f.koerper);
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(r->status, f.code) << f.was << ": " << r->body;
    EXPECT_EQ(json::parse(r->body)["fehler"], f.fehler) << f.was;
  }
  EXPECT_EQ(zahl("SELECT count(*) FROM mitarbeiter"), vorher);
  EXPECT_EQ(zahl("SELECT count(*) FROM protokoll"), protokoll);
  // The attempt to demote the last administrator did not stick.
  EXPECT_EQ(td.V()->EinText("SELECT rolle FROM mitarbeiter WHERE id = ?1", chef), "admin");
}

TEST_F(StammdatenApiTest, WaechterUndBestaetigung) {
  struct Route {
    const char* methode;
    std::string pfad;
    bool bestaetigen;
  };
  // The flag says whether a route needs a fresh confirmation. Lists, the due count and reading the
  // settings do without; one person's details and all changes need it.
  const Route routen[] = {
      {"GET", "/api/admin/mitarbeiter/alle", false},
      {"GET", pfad(ma), true},
      {"POST", "/api/admin/mitarbeiter", true},
      {"POST", pfad(ma, "/anonymisieren"), true},
      {"GET", "/api/admin/anonymisieren/faellig", false},
      {"POST", pfad(ma, "/passwort"), true},
      {"POST", pfad(ma, "/modell"), true},
      {"GET", "/api/admin/modelle", false},
      {"POST", "/api/admin/modelle", true},
      {"GET", "/api/admin/einstellungen", false},
      {"POST", "/api/admin/einstellungen", true},
  };
  const auto rufe = [](Browser& b, const Route& r) {
    return std::string(r.methode) == "GET" ? b.Get(r.pfad) : b.Post(r.pfad, "{}");
  };
  // Runs before the confirmation is aged: Erika is refused for her role, not for an old login.
  for (const auto& r : routen) {
    auto a = rufe(e, r);
    ASSERT_TRUE(a) << r.pfad;
    EXPECT_EQ(a->status, 403) << r.methode << " " << r.pfad;
    EXPECT_EQ(a->body, "{\"fehler\":\"Nur für Administratoren\"}\n") << r.pfad;
  }
  // From here on the administrator has the right role but an old confirmation. The answer carries
  // `bestaetigen`, so the client can tell it from a missing right, which is a 403 too.
  bestaetigungAbgelaufen();
  for (const auto& r : routen) {
    auto a = rufe(c, r);
    ASSERT_TRUE(a) << r.pfad;
    if (r.bestaetigen) {
      EXPECT_EQ(a->status, 403) << r.methode << " " << r.pfad;
      EXPECT_EQ(json::parse(a->body)["bestaetigen"], true) << r.pfad;
    } else {
      EXPECT_EQ(a->status, 200) << r.methode << " " << r.pfad << ": " << a->body;
    }
  }
  // Nothing reached a handler: Erika is untouched.
  EXPECT_EQ(zahl("SELECT passwort_aendern FROM mitarbeiter WHERE id = " + std::to_string(ma)), 0);
  // One assignment each for the administrator and Erika, as made in `SetUp`.
  EXPECT_EQ(zahl("SELECT count(*) FROM ma_modell"), 2);
}

TEST_F(StammdatenApiTest, PasswortZuruecksetzen) {
  const std::string vorher = hash(ma);
  // Four characters are readable but too short, 422; a boolean in the next line is no text at all,
  // 400.
  EXPECT_EQ(c.PostJSON(pfad(ma, "/passwort"), json{{"passwort", "kurz"}})->status, 422);
  EXPECT_EQ(c.Post(pfad(ma, "/passwort"), R"({"passwort":true})")->status, 400);
  EXPECT_EQ(hash(ma), vorher);
  // The refused resets have not ended Erika's session. The successful one below does, because the
  // old password no longer counts.
  EXPECT_EQ(e.Get("/api/ich")->status, 200);
  EXPECT_EQ(c.PostJSON(pfad(9999, "/passwort"), json{{"passwort", kNeuPW}})->status, 404);
  EXPECT_EQ(c.PostJSON("/api/admin/mitarbeiter/abc/passwort", json{{"passwort", kNeuPW}})->status, 404);

  auto r = c.PostJSON(pfad(ma, "/passwort"), json{{"passwort", kNeuPW}});
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(e.Get("/api/ich")->status, 401);
  Browser neu = browser();
  ASSERT_EQ(neu.Anmelden("erika.muster", kNeuPW)->status, 200);
  // A password chosen by somebody else has to be replaced by the person at the next login.
  EXPECT_EQ(json::parse(neu.Get("/api/ich")->body)["passwort_aendern"], true);
}

TEST_F(StammdatenApiTest, ModellZuordnungSetzenUndLoeschen) {
  // Four hours on five days: 240 minutes each, 1200 a week.
  const int64_t teil = td.Modell({240, 240, 240, 240, 240, 0, 0});
  // Reads the assignments back through the detail route as "date:model", so the test sees what a
  // client would see.
  const auto zuordnungen = [&] {
    std::vector<std::string> z;
    const json d = json::parse(c.Get(pfad(ma))->body);
    for (const auto& x : d["modelle"]) {
      z.push_back(x["gueltig_ab"].get<std::string>() + ":" + std::to_string(x["modell_id"].get<int64_t>()));
    }
    return z;
  };
  const std::string erste = "2024-01-01:" + std::to_string(voll);
  auto r = c.PostJSON(pfad(ma, "/modell"), json{{"modell_id", teil}, {"gueltig_ab", "2025-04-01"}});
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(zuordnungen(), (std::vector<std::string>{erste, "2025-04-01:" + std::to_string(teil)}));

  struct Fall {
    const char* was;
    json koerper;
    int code;
  };
  // The first date lies one day before the existing assignment of 2024-01-01. That assignment
  // itself must not be deleted. A day without an assignment gives 404, and text for the flag makes
  // the form unreadable.
  const Fall faelle[] = {
      {"vor dem Eintritt", json{{"modell_id", teil}, {"gueltig_ab", "2023-12-31"}}, 422},
      {"unbekanntes Modell", json{{"modell_id", 9999}, {"gueltig_ab", "2025-05-01"}}, 422},
      {"erste Zuordnung löschen", json{{"gueltig_ab", "2024-01-01"}, {"loeschen", true}}, 422},
      {"fehlende Zuordnung löschen", json{{"gueltig_ab", "2025-05-01"}, {"loeschen", true}}, 404},
      {"loeschen als Text", json{{"gueltig_ab", "2025-04-01"}, {"loeschen", "ja"}}, 400},
  };
  for (const auto& f : faelle) {
    auto a = c.PostJSON(pfad(ma, "/modell"), f.koerper);
    EXPECT_EQ(a->status, f.code) << f.was << ": " << a->body;
  }
  EXPECT_EQ(c.PostJSON(pfad(9999, "/modell"), json{{"modell_id", teil}, {"gueltig_ab", "2025-05-01"}})->status, 404);
  // The first assignment and the one from April are still there, so none of the refused calls had
  // an effect.
  EXPECT_EQ(zuordnungen().size(), 2u);

  // Removing ignores the model id it is sent.
  auto weg = c.PostJSON(pfad(ma, "/modell"), json{{"modell_id", 9999}, {"gueltig_ab", "2025-04-01"}, {"loeschen", true}});
  ASSERT_EQ(weg->status, 204) << weg->body;
  EXPECT_EQ(zuordnungen(), std::vector<std::string>{erste});
}

TEST_F(StammdatenApiTest, ModelleSpeichern) {
  const json modell = {{"id", 0},
                       {"name", "Minijob"},
                       {"beschreibung", "ohne feste Tage"},
                       {"soll", {0, 0, 0, 0, 0, 0, 0}},
                       {"monat_max_min", 2580},
                       {"ohne_zeitkonto", true},
                       {"arbeitstage", {true, false, true, false, false, false, false}}};
  auto r = c.PostJSON("/api/admin/modelle", modell);
  ASSERT_EQ(r->status, 200) << r->body;
  const int64_t id = json::parse(r->body)["id"];
  json gespeichert;
  // Looks the model up by the id just returned. If it is missing, `gespeichert` stays null and the
  // check below stops the test.
  for (const auto& m : json::parse(c.Get("/api/admin/modelle")->body)) {
    if (m["id"] == id) gespeichert = m;
  }
  ASSERT_FALSE(gespeichert.is_null());
  EXPECT_EQ(gespeichert["arbeitstage"], json({true, false, true, false, false, false, false}));
  EXPECT_EQ(gespeichert["monat_max_min"], 2580);
  EXPECT_EQ(gespeichert["ohne_zeitkonto"], true);

  // Counted after the first model was saved, so the refused forms below must leave exactly this
  // number.
  const int64_t anzahl = zahl("SELECT count(*) FROM arbeitszeitmodell");
  // Gives the copy a free name first, so that the duplicate name cannot be the reason for a
  // refusal. The key under test is set afterwards and may replace the name again, as the duplicate
  // case does.
  const auto mit = [&](const char* schluessel, json wert) {
    json m = modell;
    m["name"] = "Neu";
    m[schluessel] = std::move(wert);
    return m;
  };
  struct Fall {
    const char* was;
    json koerper;
    int code;
  };
  // A wrong shape, meaning length, type or an object in place of the list, is 400. A readable
  // value against the rules is 422: 721 minutes is one more than 12 hours.
  const Fall faelle[] = {
      {"sechs Sollwerte", mit("soll", {480, 480, 480, 480, 480, 0}), 400},
      {"acht Arbeitstage", mit("arbeitstage", json::array({true, true, true, true, true, true, true, true})), 400},
      {"Soll als Text", mit("soll", {"8:00", 0, 0, 0, 0, 0, 0}), 400},
      {"Soll als Objekt", mit("soll", json{{"mo", 480}}), 400},
      {"Soll über 12 Stunden", mit("soll", {721, 0, 0, 0, 0, 0, 0}), 422},
      {"Name schon da", mit("name", "Minijob"), 422},
      {"unbekannte ID", mit("id", 9999), 404},
  };
  for (const auto& f : faelle) {
    auto a = c.PostJSON("/api/admin/modelle", f.koerper);
    EXPECT_EQ(a->status, f.code) << f.was << ": " << a->body;
  }
  EXPECT_EQ(zahl("SELECT count(*) FROM arbeitszeitmodell"), anzahl);
}

TEST_F(StammdatenApiTest, EinstellungenLesenUndSpeichern) {
  td.Einstellen("erfassung_ab", "2024-01-01");
  // The settings are read, changed and sent back whole, as a page would do it, so the read-only
  // `erfassung_ab` travels along.
  json s = json::parse(c.Get("/api/admin/einstellungen")->body);
  EXPECT_EQ(s["bundesland"], "BY");
  EXPECT_EQ(s["erfassung_ab"], "2024-01-01");

  s["betrieb_name"] = "  Bäckerei Korn  ";
  s["bundesland"] = "HH";
  s["gesperrt_bis"] = "2025-01-31";
  s["erfassung_ab"] = "2020-01-01";  // read only: ignored
  s["aufbewahrung_jahre"] = 10;
  // The value before a setting was ever saved; the change to 48 is therefore visible below.
  EXPECT_EQ(s["nachreichen_stunden"], 72);
  s["nachreichen_stunden"] = 48;
  auto r = c.PostJSON("/api/admin/einstellungen", s);
  ASSERT_EQ(r->status, 204) << r->body;
  const json neu = json::parse(c.Get("/api/admin/einstellungen")->body);
  EXPECT_EQ(neu["betrieb_name"], "Bäckerei Korn");
  EXPECT_EQ(neu["bundesland"], "HH");
  EXPECT_EQ(neu["gesperrt_bis"], "2025-01-31");
  EXPECT_EQ(neu["erfassung_ab"], "2024-01-01");
  EXPECT_EQ(neu["aufbewahrung_jahre"], 10);
  EXPECT_EQ(neu["nachreichen_stunden"], 48);
  // The closing date reaches ordinary employees too, through their own profile.
  EXPECT_EQ(json::parse(e.Get("/api/ich")->body)["gesperrt_bis"], "2025-01-31");

  struct Fall {
    const char* was;
    const char* schluessel;
    json wert;
    int code;
  };
  // The edges of each rule: 2025-03-03 is the current day on the test clock and cannot be closed
  // yet, 29 February does not exist in most years, and 721 hours is one more than 30 days. A
  // fraction counts as a wrong type, 400, and is not rounded.
  const Fall faelle[] = {
      {"Bundesland", "bundesland", "XX", 422},
      {"Abschluss in der Zukunft", "gesperrt_bis", "2025-03-03", 422},
      {"Verfallstag 29. Februar", "urlaub_verfall", "02-29", 422},
      {"Aufbewahrung 1 Jahr", "aufbewahrung_jahre", 1, 422},
      {"Aufbewahrung als Text", "aufbewahrung_jahre", "6", 400},
      {"Projekte als Zahl", "projekte", 1, 400},
      {"Frist 0 Stunden", "nachreichen_stunden", 0, 422},
      {"Frist über einen Monat", "nachreichen_stunden", 721, 422},
      {"Frist als Text", "nachreichen_stunden", "72", 400},
      {"Frist mit Bruchteil", "nachreichen_stunden", 1.5, 400},
  };
  for (const auto& f : faelle) {
    json k = neu;
    // Each refused form also carries a valid new company name. If a save stored some fields before
    // it failed, the comparison at the end would show it.
    k["betrieb_name"] = "Anders";
    k[f.schluessel] = f.wert;
    auto a = c.PostJSON("/api/admin/einstellungen", k);
    EXPECT_EQ(a->status, f.code) << f.was << ": " << a->body;
  }
  EXPECT_EQ(json::parse(c.Get("/api/admin/einstellungen")->body), neu);
}

TEST_F(StammdatenApiTest, Anonymisieren) {
  // Left in 2015, so his period is long over on the test clock of March 2025, while the second one
  // left just two months earlier.
  dienst::NeuerMA alt{.vorname = "Otto", .nachname = "Alt", .eintritt = "2010-01-01", .austritt = "2015-06-30"};
  const int64_t otto = td.Anlegen(alt);
  dienst::NeuerMA frisch{.vorname = "Fritz", .nachname = "Frisch", .eintritt = "2020-01-01", .austritt = "2024-12-31"};
  const int64_t fritz = td.Anlegen(frisch);
  EXPECT_EQ(json::parse(c.Get("/api/admin/anonymisieren/faellig")->body), json({{"anzahl", 1}}));

  auto nochNicht = c.Post(pfad(fritz, "/anonymisieren"), "");
  EXPECT_EQ(nochNicht->status, 422);
  // The period counts from the end of the year of leaving: 2024 plus six full years ends with
  // 2030, so 1 January 2031 is the first possible day.
  EXPECT_EQ(json::parse(nochNicht->body)["fehler"], "Die Aufbewahrungsfrist läuft noch: anonymisieren ab 01.01.2031");
  EXPECT_EQ(c.Post(pfad(ma, "/anonymisieren"), "")->status, 422);
  EXPECT_EQ(c.Post(pfad(9999, "/anonymisieren"), "")->status, 404);

  // The body is not read, so anything the client sends along is fine.
  auto r = c.Post(pfad(otto, "/anonymisieren"), "kein JSON");
  ASSERT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(json::parse(c.Get(pfad(otto))->body)["anonymisiert"], true);
  // Once anonymised, he no longer counts as due.
  EXPECT_EQ(json::parse(c.Get("/api/admin/anonymisieren/faellig")->body)["anzahl"], 0);
  // A second attempt is refused with its own message and not silently accepted.
  auto nochmal = c.Post(pfad(otto, "/anonymisieren"), "");
  EXPECT_EQ(json::parse(nochmal->body)["fehler"], "Die Daten sind bereits anonymisiert");
}

}  // namespace
}  // namespace tavo::server
