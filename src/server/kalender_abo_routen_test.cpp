// The personal calendar feed over real TLS: creating, replacing and revoking the address, the
// one 404 for every miss, the rate limit, what each viewer's feed shows, that two independent
// iCalendar parsers read it without complaint, and that the token reaches no log and no audit
// entry.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <fstream>
#include <regex>
#include <set>

#include "basis/hex.h"
#include "basis/testprozess.h"
#include "server/api_test_hilfe.h"
#include "server/auth.h"
#include "server/test_hilfe.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

constexpr const char* kPW = "Wasserfall-17";

class KalenderAboTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    kollege = nutzer("Max", "Kollege", kPW);
    td.Arten();
    td.SetzeLokal("2025-03-03 18:00");
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
    ASSERT_EQ(k.Anmelden("max.kollege", kPW)->status, 200);
  }

  // Creates the browser's feed and returns its path ("/kalender/….ics").
  std::string abonnieren(Browser& b) {
    auto r = b.PostJSON("/api/kalender-abo", json::object());
    EXPECT_EQ(r->status, 200) << r->body;
    const std::string adresse = json::parse(r->body)["adresse"];
    const std::string vorn = "https://127.0.0.1:" + std::to_string(server->HTTPSPort());
    EXPECT_EQ(adresse.substr(0, vorn.size()), vorn);
    return adresse.substr(vorn.size());
  }

  static std::string token(const std::string& pfad) { return pfad.substr(10, pfad.size() - 14); }

  // The feed as the Python icalendar library reads it.
  json python(const std::string& ics) {
    const std::string ein = (ordner.Pfad() / "feed.ics").string(), aus = (ordner.Pfad() / "feed.json").string(),
                      err = (ordner.Pfad() / "feed.err").string();
    std::ofstream(ein, std::ios::binary) << ics;
    basis::Prozess p("/usr/bin/python3", {TAVO_ICAL_LESEN, ein}, aus, err);
    EXPECT_EQ(p.Ende(std::chrono::minutes(1)), 0) << basis::LiesDatei(err);
    return json::parse(basis::LiesDatei(aus));
  }

  int64_t chef = 0, ma = 0, kollege = 0;
  Browser c = browser(), e = browser(), k = browser();
  Browser anonym = browser();
};

TEST_F(KalenderAboTest, AnlegenErsetzenWiderrufen) {
  test::Mitschnitt log;
  EXPECT_EQ(json::parse(e.Get("/api/kalender-abo")->body), json({{"aktiv", false}}));

  // Creating needs a recent password confirmation, like every route that hands out a secret.
  td.V()->Aendern("UPDATE sitzung SET bestaetigt = '2000-01-01T00:00:00Z'");
  auto ohne = e.PostJSON("/api/kalender-abo", json::object());
  EXPECT_EQ(ohne->status, 403);
  EXPECT_EQ(json::parse(ohne->body)["bestaetigen"], true);
  for (Browser* b : {&e, &k}) ASSERT_EQ(b->PostJSON("/api/bestaetigen", json{{"passwort", kPW}})->status, 204);
  // A foreign page cannot make one either.
  EXPECT_EQ(e.Post("/api/kalender-abo", "{}", "text/plain")->status, 403);
  EXPECT_EQ(*td.V()->EinInt("SELECT count(*) FROM kalender_abo"), 0);

  const std::string erster = abonnieren(e);
  ASSERT_TRUE(std::regex_match(erster, std::regex("/kalender/[A-Za-z0-9_-]{43}\\.ics"))) << erster;
  // Only the hash is stored, and the address is not shown again.
  EXPECT_EQ(td.V()->EinText("SELECT token_hash FROM kalender_abo WHERE widerrufen = ''"), tokenHash(token(erster)));
  const json stand = json::parse(e.Get("/api/kalender-abo")->body);
  EXPECT_EQ(stand, json({{"aktiv", true}, {"erstellt", "2025-03-03T17:00:00Z"}}));

  auto feed = anonym.Get(erster);
  ASSERT_EQ(feed->status, 200) << feed->body;
  EXPECT_EQ(feed->get_header_value("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_EQ(feed->get_header_value("Cache-Control"), "private, max-age=300");
  EXPECT_EQ(feed->get_header_value("Content-Security-Policy").empty(), false);
  const std::string etag = feed->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  // An unchanged feed is not sent again; a change (a new absence) changes the tag.
  auto gleich = anonym.Get(erster, {{"If-None-Match", etag}});
  EXPECT_EQ(gleich->status, 304);
  EXPECT_EQ(gleich->body, "");
  td.SetzeLokal("2025-03-03 18:05");
  EXPECT_EQ(anonym.Get(erster, {{"If-None-Match", etag}})->status, 304);  // DTSTAMP alone is no change
  td.Abwesenheit(ma, "2025-03-20", "2025-03-20", "UR");
  EXPECT_EQ(anonym.Get(erster, {{"If-None-Match", etag}})->status, 200);

  // A new address replaces the old one at once.
  const std::string zweiter = abonnieren(e);
  EXPECT_NE(zweiter, erster);
  EXPECT_EQ(anonym.Get(erster)->status, 404);
  EXPECT_EQ(anonym.Get(zweiter)->status, 200);
  EXPECT_EQ(*td.V()->EinInt("SELECT count(*) FROM kalender_abo WHERE widerrufen = ''"), 1);

  // A colleague's subscription is untouched by Erika's revocation.
  const std::string vonMax = abonnieren(k);
  ASSERT_EQ(e.PostJSON("/api/kalender-abo/widerrufen", json::object())->status, 204);
  EXPECT_EQ(anonym.Get(zweiter)->status, 404);
  EXPECT_EQ(anonym.Get(vonMax)->status, 200);
  EXPECT_EQ(json::parse(e.Get("/api/kalender-abo")->body), json({{"aktiv", false}}));
  const int64_t eintraege = *td.V()->EinInt("SELECT count(*) FROM protokoll");
  // Revoking without a subscription is no error and no audit entry.
  EXPECT_EQ(e.PostJSON("/api/kalender-abo/widerrufen", json::object())->status, 204);
  EXPECT_EQ(*td.V()->EinInt("SELECT count(*) FROM protokoll"), eintraege);
  const json aktionen = json::parse(td.V()
                                        ->EinText("SELECT json_group_array(aktion) FROM protokoll WHERE aktion LIKE "
                                                  "'kalender_abo%' AND benutzer = ?1",
                                                  ma)
                                        .value_or("[]"));
  EXPECT_EQ(aktionen, json({"kalender_abo_anlegen", "kalender_abo_anlegen", "kalender_abo_widerrufen"}));

  // An employee who is no longer active has no feed.
  td.V()->Aendern("UPDATE mitarbeiter SET aktiv = 0 WHERE id = ?1", kollege);
  auto inaktiv = anonym.Get(vonMax);
  EXPECT_EQ(inaktiv->status, 404);

  // No token, in clear or hashed, in the log or the audit log.
  const std::string protokoll = *td.V()->EinText("SELECT group_concat(aktion || objekt || alt || neu || ip) FROM protokoll");
  for (const std::string& p : {erster, zweiter, vonMax}) {
    for (const std::string& geheim : {token(p), tokenHash(token(p))}) {
      EXPECT_EQ(log.Text().find(geheim), std::string::npos);
      EXPECT_EQ(protokoll.find(geheim), std::string::npos);
    }
  }
}

TEST_F(KalenderAboTest, AdministratorWiderruftFremdesAbo) {
  const std::string pfad = abonnieren(e);
  const std::string detail = "/api/admin/mitarbeiter/" + std::to_string(ma);
  const std::string widerruf = detail + "/kalender-abo/widerrufen";
  EXPECT_EQ(json::parse(c.Get(detail)->body)["kalender_abo_seit"], "2025-03-03T17:00:00Z");
  EXPECT_EQ(json::parse(c.Get("/api/admin/mitarbeiter/" + std::to_string(kollege))->body)["kalender_abo_seit"], "");

  // Only an administrator, only after a recent confirmation, only for an existing employee.
  EXPECT_EQ(k.PostJSON(widerruf, json::object())->status, 403);
  EXPECT_EQ(c.PostJSON("/api/admin/mitarbeiter/4711/kalender-abo/widerrufen", json::object())->status, 404);
  td.V()->Aendern("UPDATE sitzung SET bestaetigt = '2000-01-01T00:00:00Z'");
  EXPECT_EQ(json::parse(c.PostJSON(widerruf, json::object())->body)["bestaetigen"], true);
  EXPECT_EQ(anonym.Get(pfad)->status, 200);

  ASSERT_EQ(c.PostJSON("/api/bestaetigen", json{{"passwort", kPW}})->status, 204);
  ASSERT_EQ(c.PostJSON(widerruf, json::object())->status, 204);
  EXPECT_EQ(anonym.Get(pfad)->status, 404);
  EXPECT_EQ(json::parse(e.Get("/api/kalender-abo")->body), json({{"aktiv", false}}));
  EXPECT_EQ(json::parse(c.Get(detail)->body)["kalender_abo_seit"], "");
  EXPECT_EQ(td.V()->EinText("SELECT benutzer || ' ' || objekt_id FROM protokoll WHERE aktion = "
                            "'kalender_abo_widerrufen'"),
            std::to_string(chef) + " " + std::to_string(ma));
}

TEST_F(KalenderAboTest, JederFehlgriffGibtDasselbe404) {
  test::Mitschnitt log;
  const std::string gueltig = abonnieren(e);
  const std::string widerrufen = abonnieren(k);
  ASSERT_EQ(k.PostJSON("/api/kalender-abo/widerrufen", json::object())->status, 204);
  std::string unbekannt = gueltig;
  unbekannt[10] = unbekannt[10] == 'A' ? 'B' : 'A';

  const std::string muster = anonym.Get(widerrufen)->body;
  EXPECT_EQ(muster, "{\"fehler\":\"Nicht gefunden\"}\n");
  for (const std::string& pfad :
       {unbekannt, std::string("/kalender/x.ics"), std::string("/kalender/") + std::string(200, 'a') + ".ics",
        std::string("/kalender/a%20b.ics"), std::string("/kalender/") + token(gueltig) + "=.ics",
        // The hash itself is no token.
        "/kalender/" + tokenHash(token(gueltig)) + ".ics"}) {
    auto r = anonym.Get(pfad);
    ASSERT_TRUE(r) << pfad;
    EXPECT_EQ(r->status, 404) << pfad;
    EXPECT_EQ(r->body, muster) << pfad;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << pfad;
  }
  EXPECT_EQ(anonym.Get(gueltig)->status, 200);
  // Paths of the web client under /kalender/ stay the web client's.
  auto seite = anonym.Get("/kalender/2025");
  EXPECT_EQ(seite->status, 200);
  EXPECT_EQ(seite->body, "<!doctype html>");
  EXPECT_EQ(anonym.Post("/kalender/" + token(gueltig) + ".ics", "", "text/calendar")->status, 405);
  EXPECT_EQ(log.Text().find(token(gueltig)), std::string::npos);
}

TEST_F(KalenderAboTest, AbrufeJeAdresseGedrosselt) {
  const std::string pfad = abonnieren(e);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(anonym.Get(i % 2 ? pfad : "/kalender/x.ics")->status, i % 2 ? 200 : 404) << i;
  auto zuViel = anonym.Get(pfad);
  EXPECT_EQ(zuViel->status, 429);
  EXPECT_EQ(zuViel->get_header_value("Retry-After"), "6");
  EXPECT_EQ(json::parse(zuViel->body)["fehler"], "Zu viele Abrufe. Bitte später erneut versuchen.");
  // Another address is not held up, and the first gets one more every six seconds.
  Browser nachbar = browser("127.0.0.2");
  EXPECT_EQ(nachbar.Get(pfad)->status, 200);
  td.jetzt += std::chrono::seconds(6);
  EXPECT_EQ(anonym.Get(pfad)->status, 200);
  EXPECT_EQ(anonym.Get(pfad)->status, 429);
  // Logged-in routes are not counted.
  EXPECT_EQ(e.Get("/api/kalender-abo")->status, 200);
}

// Erika (Berlin) looks at her own feed, Max at his, the administrator at his.
TEST_F(KalenderAboTest, InhaltJeBetrachterUndZweiParser) {
  td.V()->Aendern("UPDATE mitarbeiter SET bundesland = 'BE' WHERE id = ?1", ma);
  dienst::NeuerMA anna;
  anna.vorname = "Anna";
  anna.nachname = "Meier; Söhne, \\Jr.";
  const int64_t meier = td.Anlegen(anna);
  dienst::NeuerMA weg;
  weg.vorname = "Otto";
  weg.nachname = "Weg";
  weg.aktiv = false;
  const int64_t inaktiv = td.Anlegen(weg);

  td.Abwesenheit(ma, "2025-03-10", "2025-03-14", "UR");
  td.Abwesenheit(ma, "2025-04-07", "2025-04-08", "UR", "beantragt");
  td.Abwesenheit(kollege, "2025-03-20", "2025-03-21", "KR");
  td.V()->Aendern("UPDATE abwesenheit SET bemerkung = 'Knie-OP' WHERE ma_id = ?1", kollege);
  td.Abwesenheit(kollege, "2025-05-05", "2025-05-05", "UR", "beantragt");
  td.Abwesenheit(kollege, "2025-06-02", "2025-06-02", "UR", "abgelehnt");
  td.Abwesenheit(meier, "2025-12-31", "2026-01-02", "UR");
  td.Abwesenheit(inaktiv, "2025-03-11", "2025-03-11", "UR");
  td.Abwesenheit(ma, "2022-06-01", "2022-06-01", "UR");  // before the window
  td.V()->Aendern("INSERT INTO betriebsruhe (datum, name, umfang, erstellt) VALUES ('2025-12-29', "
                  "'Brückentag, Werkstatt', 'ganz', '2025-01-01T00:00:00Z')");
  td.Einstellen("heiligabend", "halber Tag");
  const auto id = [&](int64_t wer, const char* von) {
    return std::to_string(*td.V()->EinInt("SELECT id FROM abwesenheit WHERE ma_id = ?1 AND von = ?2", wer, von));
  };

  struct Termin {
    std::string summary, start, ende, status, transp;
    bool operator==(const Termin&) const = default;
  };
  const std::string domaene = "@" + basis::Hex(basis::SHA256(z.CADER.data(), z.CADER.size()).data(), 8) + ".taktora";
  std::map<Browser*, std::string> roh;
  const auto lies = [&](Browser& b, std::set<std::string>* tage = nullptr) {
    auto r = anonym.Get(abonnieren(b));
    EXPECT_EQ(r->status, 200);
    const std::string ics = r->body;
    // Unfolded, so that a search cannot miss a word split over two lines.
    roh[&b] = std::regex_replace(ics, std::regex("\r\n "), "");
    // Line ends are CR LF only, no line is longer than 75 octets.
    for (std::size_t i = 0; i < ics.size(); ++i) {
      if (ics[i] == '\n') EXPECT_TRUE(i > 0 && ics[i - 1] == '\r') << i;
    }
    for (std::size_t a = 0, n; (n = ics.find("\r\n", a)) != std::string::npos; a = n + 2) EXPECT_LE(n - a, 75u);

    // libical: no X-LIC-ERROR after parsing and the RFC's restrictions check.
    icalcomponent* kal = icalparser_parse_string(ics.c_str());
    EXPECT_NE(kal, nullptr);
    std::map<std::string, Termin> termine;
    if (kal) {
      EXPECT_EQ(icalcomponent_isa(kal), ICAL_VCALENDAR_COMPONENT);
      icalrestriction_check(kal);
      EXPECT_EQ(icalcomponent_count_errors(kal), 0) << icalcomponent_as_ical_string(kal);
      for (icalcomponent* v = icalcomponent_get_first_component(kal, ICAL_VEVENT_COMPONENT); v;
           v = icalcomponent_get_next_component(kal, ICAL_VEVENT_COMPONENT)) {
        termine[icalcomponent_get_uid(v)].summary = icalcomponent_get_summary(v);
      }
      icalcomponent_free(kal);
    }

    // Python icalendar reads the same events with the same texts.
    const json p = python(ics);
    EXPECT_EQ(p["fehler"], json::array());
    EXPECT_EQ(p["version"], "2.0");
    EXPECT_EQ(p["name"], "Personalkalender");
    EXPECT_EQ(p["termine"].size(), termine.size());
    std::map<std::string, Termin> aus;
    for (const json& t : p["termine"]) {
      const std::string uid = t["uid"];
      EXPECT_EQ(uid.substr(uid.find('@')), domaene);
      EXPECT_EQ(t["dtstamp"], "2025-03-03T17:00:00+00:00");
      EXPECT_EQ(termine[uid].summary, t["summary"]) << uid;
      if (tage && uid.starts_with("feiertag-")) tage->insert(t["start"].get<std::string>() + " " + t["summary"].get<std::string>());
      if (uid.starts_with("feiertag-")) continue;
      aus[uid.substr(0, uid.find('@'))] = Termin{t["summary"], t["start"], t["ende"], t["status"], t["transp"]};
    }
    return aus;
  };

  std::set<std::string> feiertageErika;
  const auto erika = lies(e, &feiertageErika);
  const std::map<std::string, Termin> erwartetErika = {
      {"abwesenheit-" + id(ma, "2025-03-10"),
       {"Erika Muster: Urlaub", "2025-03-10", "2025-03-15", "CONFIRMED", "OPAQUE"}},
      {"abwesenheit-" + id(ma, "2025-04-07"),
       {"Erika Muster: Urlaub (beantragt)", "2025-04-07", "2025-04-09", "TENTATIVE", "OPAQUE"}},
      // Someone else's absence shows no type, be it sickness or vacation; his request does not show.
      {"abwesenheit-" + id(kollege, "2025-03-20"),
       {"Max Kollege: abwesend", "2025-03-20", "2025-03-22", "CONFIRMED", "TRANSPARENT"}},
      // Escaped on the way out, read back as written; the end runs into the next year.
      {"abwesenheit-" + id(meier, "2025-12-31"),
       {"Anna Meier; Söhne, \\Jr.: abwesend", "2025-12-31", "2026-01-03", "CONFIRMED", "TRANSPARENT"}},
      {"betriebsruhe-2024-12-24",
       {"Betriebsruhe: Heiligabend (halber Tag)", "2024-12-24", "2024-12-25", "CONFIRMED", "TRANSPARENT"}},
      {"betriebsruhe-2025-12-24",
       {"Betriebsruhe: Heiligabend (halber Tag)", "2025-12-24", "2025-12-25", "CONFIRMED", "TRANSPARENT"}},
      {"betriebsruhe-2025-12-29",
       {"Betriebsruhe: Brückentag, Werkstatt", "2025-12-29", "2025-12-30", "CONFIRMED", "TRANSPARENT"}},
      {"betriebsruhe-2026-12-24",
       {"Betriebsruhe: Heiligabend (halber Tag)", "2026-12-24", "2026-12-25", "CONFIRMED", "TRANSPARENT"}},
      {"betriebsruhe-2027-12-24",
       {"Betriebsruhe: Heiligabend (halber Tag)", "2027-12-24", "2027-12-25", "CONFIRMED", "TRANSPARENT"}},
  };
  EXPECT_EQ(erika, erwartetErika);
  // Holidays of Erika's own state (Berlin keeps Women's Day, Bavaria Epiphany), 2024 to 2027.
  EXPECT_TRUE(feiertageErika.count("2025-03-08 Internationaler Frauentag")) << json(feiertageErika);
  EXPECT_FALSE(feiertageErika.count("2025-01-06 Heilige Drei Könige"));
  EXPECT_TRUE(feiertageErika.count("2024-01-01 Neujahr"));
  EXPECT_TRUE(feiertageErika.count("2027-12-26 2. Weihnachtstag"));
  EXPECT_FALSE(feiertageErika.count("2028-01-01 Neujahr"));

  // Max sees his own sickness and request with their type, Erika's vacation only as an absence,
  // not her request.
  const auto max = lies(k);
  EXPECT_EQ(max.at("abwesenheit-" + id(kollege, "2025-05-05")).summary, "Max Kollege: Urlaub (beantragt)");
  EXPECT_EQ(max.at("abwesenheit-" + id(kollege, "2025-05-05")).status, "TENTATIVE");
  EXPECT_EQ(max.at("abwesenheit-" + id(kollege, "2025-03-20")).summary, "Max Kollege: Krankheit");
  EXPECT_EQ(max.at("abwesenheit-" + id(ma, "2025-03-10")).summary, "Erika Muster: abwesend");
  EXPECT_EQ(max.at("abwesenheit-" + id(ma, "2025-03-10")).transp, "TRANSPARENT");
  EXPECT_FALSE(max.count("abwesenheit-" + id(ma, "2025-04-07")));

  // The administrator, who sees every type in the staff calendar, gets no type of anyone else's
  // absence through an address without a session, and nobody else's open request.
  const auto chefFeed = lies(c);
  EXPECT_EQ(chefFeed.at("abwesenheit-" + id(kollege, "2025-03-20")).summary, "Max Kollege: abwesend");
  EXPECT_EQ(chefFeed.at("abwesenheit-" + id(ma, "2025-03-10")).summary, "Erika Muster: abwesend");
  for (const auto& [uid, t] : chefFeed) EXPECT_NE(t.status, "TENTATIVE") << uid;
  // Neither the type nor the remark hides anywhere else in the file (description, categories,
  // UID): only Max's own feed names his sickness, no feed his remark.
  for (Browser* b : {&e, &c}) {
    for (const char* geheim : {"Krankheit", "KR", "Knie-OP"}) {
      EXPECT_EQ(roh[b].find(geheim), std::string::npos) << geheim;
    }
  }
  EXPECT_EQ(roh[&e].find("Max Kollege: Urlaub"), std::string::npos);
  EXPECT_EQ(roh[&k].find("Knie-OP"), std::string::npos);
  // Nobody sees the rejected request, the inactive employee or what lies before the window.
  for (const auto* f : {&erika, &max, &chefFeed}) {
    EXPECT_FALSE(f->count("abwesenheit-" + id(kollege, "2025-06-02")));
    EXPECT_FALSE(f->count("abwesenheit-" + id(inaktiv, "2025-03-11")));
    EXPECT_FALSE(f->count("abwesenheit-" + id(ma, "2022-06-01")));
  }
}

}  // namespace
}  // namespace tavo::server
