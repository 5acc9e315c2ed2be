// The e-mail settings routes over real TLS, with a real SMTP receiver on loopback: the password
// is never answered, the test message arrives, and a request succeeds while no mail server
// answers.
#include <gtest/gtest.h>

#include "post/testempfaenger.h"
#include "post/zusteller.h"
#include "server/api_test_hilfe.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

// Exercises the mail settings routes through a running server, with an SMTP receiver owned by the
// fixture. SetUp starts the server with the fixture's mail service and logs the administrator in,
// so the first test can go straight to reading, saving and sending. The second test points the
// settings at a port where nobody listens, and the third checks who gets past the guards. Stored
// state is checked beside the answers, through the database and the receiver's message list.
constexpr const char* kPW = "Richtig-Langes-Kennwort-1";
constexpr const char* kMailKennwort = "Postfach-Kennwort-77";

class MailRoutenTest : public test::ApiTest {
 protected:
  void SetUp() override {
    td.Arten();
    chef = nutzer("Chef", "Haus", kPW, "admin");
    erika = nutzer("Erika", "Muster", kPW);
    td.Zuordnen(erika, td.Vollzeit(), "2024-01-01");
    td.SetzeLokal("2025-03-03 10:00");
    starte({}, {.post = &amt});
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
  }
  // A complete body for saving, in which only the port varies, so a test can aim it at the live
  // receiver or at a dead port. Of the four notice switches it sets only antraege; the others keep
  // their default of false.
  json einstellungen(int port) {
    return {{"server", "localhost"}, {"port", port},          {"tls", "starttls"},
            {"benutzer", "zeit"},    {"kennwort", kMailKennwort}, {"absender", "zeit@firma.example"},
            {"app_adresse", "https://zeit.firma.example:8443"},   {"antraege", true}};
  }
  void adresse(int64_t id, const std::string& mail) {
    // On a conflict SQLite's OR REPLACE deletes the old row before inserting, so other columns of
    // an existing row are not kept.
    td.V()->Aendern("INSERT OR REPLACE INTO mitarbeiter_privat (ma_id, mail) VALUES (?1, ?2)", id, mail);
  }

  post::test::Empfaenger smtp;
  // Must stay declared after smtp: members are initialised in declaration order, and this one
  // takes the CA file from the receiver.
  const post::Postamt amt{td.dienst, post::Tresor(ordner.Pfad() / "mail.schluessel"), smtp.CaDatei()};
  int64_t chef = 0, erika = 0;
  Browser c = browser();
};

TEST_F(MailRoutenTest, EinstellungenOhneKennwortUndTestnachricht) {
  auto leer = c.Get("/api/admin/mail");
  ASSERT_EQ(leer->status, 200) << leer->body;
  const json l = json::parse(leer->body);
  EXPECT_EQ(l["einstellungen"]["server"], "");
  EXPECT_EQ(l["einstellungen"]["kennwort_gesetzt"], false);
  EXPECT_EQ(l["einstellungen"]["app_adresse"], server->appURL()) << "Vorschlag für die Links";
  EXPECT_EQ(l["warteschlange"]["offen"], 0);

  // The tls field is left out and keeps its default, so the request passes the encryption check
  // and fails on the space in the host name.
  auto falsch = c.PostJSON("/api/admin/mail", json{{"server", "a b"}, {"absender", "zeit@firma.example"}});
  EXPECT_EQ(falsch->status, 422);
  EXPECT_EQ(json::parse(falsch->body)["fehler"], "Der Mailserver ist kein gültiger Rechnername");
  EXPECT_EQ(c.PostJSON("/api/admin/mail", json{{"tls", "keins"}})->status, 422);

  auto gespeichert = c.PostJSON("/api/admin/mail", einstellungen(smtp.Port()));
  ASSERT_EQ(gespeichert->status, 200) << gespeichert->body;
  auto g = c.Get("/api/admin/mail");
  EXPECT_EQ(json::parse(g->body)["einstellungen"]["kennwort_gesetzt"], true);
  const std::string chiffrat = td.V()->EinText("SELECT wert FROM einstellung WHERE schluessel = 'mail_kennwort'").value();
  EXPECT_TRUE(chiffrat.starts_with("TAMAIL01:"));
  // The prefix "TAMAIL01:" is nine characters long, so substr(9, 16) takes the first 16 characters
  // of the ciphertext behind it. Neither the saving answer nor the later reading may contain them.
  for (const std::string& antwort : {gespeichert->body, g->body}) {
    EXPECT_EQ(antwort.find(kMailKennwort), std::string::npos);
    EXPECT_EQ(antwort.find(chiffrat.substr(9, 16)), std::string::npos);
  }
  const std::string protokoll = td.V()->EinText("SELECT group_concat(alt || neu) FROM protokoll").value_or("");
  EXPECT_EQ(protokoll.find(kMailKennwort), std::string::npos);
  EXPECT_EQ(protokoll.find(chiffrat.substr(9, 16)), std::string::npos);

  // Saving again without a password keeps the stored one.
  json ohne = einstellungen(smtp.Port());
  ohne.erase("kennwort");
  ASSERT_EQ(c.PostJSON("/api/admin/mail", ohne)->status, 200);

  // The administrator has no address yet, so the test message is refused before anything is sent;
  // the count of one further down confirms it.
  auto keineAdresse = c.Post("/api/admin/mail/test", "");
  EXPECT_EQ(keineAdresse->status, 422);
  EXPECT_EQ(json::parse(keineAdresse->body)["fehler"],
            "Für Ihr Konto ist keine E-Mail-Adresse hinterlegt (Mitarbeiter › Persönliche Daten)");
  adresse(chef, "chef@firma.example");
  auto gesendet = c.Post("/api/admin/mail/test", "");
  ASSERT_EQ(gesendet->status, 200) << gesendet->body;
  ASSERT_EQ(smtp.Nachrichten().size(), 1u);
  EXPECT_EQ(smtp.Nachrichten()[0].an[0], "<chef@firma.example>");
  // The explicit length of 6 covers NUL, "zeit" and NUL; without it the string would end at the
  // first NUL and be empty. The password behind it shows that the save without one kept the old
  // one.
  EXPECT_EQ(smtp.Nachrichten()[0].anmeldung, std::string("\0zeit\0", 6) + kMailKennwort);

  smtp.Ablehnen(true);
  auto abgelehnt = c.Post("/api/admin/mail/test", "");
  EXPECT_EQ(abgelehnt->status, 422);
  EXPECT_EQ(json::parse(abgelehnt->body)["fehler"], "Der Mailserver hat die Nachricht abgelehnt (Antwort 550)");
}

TEST_F(MailRoutenTest, AntragGelingtOhneErreichbarenMailserver) {
  int frei = 0;
  {
    // The inner block destroys the receiver again, which leaves a port number that was just in use
    // but has no listener.
    post::test::Empfaenger weg;
    frei = weg.Port();
  }
  json e = einstellungen(frei);
  ASSERT_EQ(c.PostJSON("/api/admin/mail", e)->status, 200);
  adresse(chef, "chef@firma.example");
  Browser ma = browser();
  ASSERT_EQ(ma.Anmelden("erika.muster", kPW)->status, 200);
  const auto start = std::chrono::steady_clock::now();
  auto r = ma.PostJSON("/api/abwesenheit", json{{"von", "2025-03-10"}, {"bis", "2025-03-10"}, {"kuerzel", "UR"}});
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "Senden blockiert nicht";
  // The notice stays in the queue as open, because the request succeeded without waiting for its
  // delivery.
  auto w = json::parse(c.Get("/api/admin/mail")->body)["warteschlange"];
  EXPECT_EQ(w["offen"], 1);

  // Unlike the request above, the test message reports the failed connection directly in its
  // answer.
  auto test = c.Post("/api/admin/mail/test", "");
  EXPECT_EQ(test->status, 422);
  EXPECT_EQ(json::parse(test->body)["fehler"], "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)");
}

TEST_F(MailRoutenTest, WaechterUndBestaetigung) {
  Browser fremd = browser(), ma = browser();
  ASSERT_EQ(ma.Anmelden("erika.muster", kPW)->status, 200);
  const std::pair<const char*, const char*> routen[] = {
      {"GET", "/api/admin/mail"}, {"POST", "/api/admin/mail"}, {"POST", "/api/admin/mail/test"}};
  // Sends a valid settings body to both POST routes, so a refusal comes from the guard and not
  // from the input.
  auto rufe = [&](Browser& b, const char* methode, const char* pfad) {
    return std::string(methode) == "GET" ? b.Get(pfad) : b.PostJSON(pfad, einstellungen(smtp.Port()));
  };
  for (const auto& [m, p] : routen) {
    EXPECT_EQ(rufe(fremd, m, p)->status, 401) << p;
    EXPECT_EQ(rufe(ma, m, p)->status, 403) << p;
  }
  // Moves the clock past the confirmation given by the login at 10:00, to 10:31. The session
  // itself survives, as the GET still answers 200 while the POST routes ask for confirmation.
  td.jetzt += std::chrono::minutes(31);
  for (const auto& [m, p] : routen) {
    auto a = rufe(c, m, p);
    if (std::string(m) == "GET") {
      EXPECT_EQ(a->status, 200) << p;
    } else {
      EXPECT_EQ(a->status, 403) << p;
      EXPECT_EQ(json::parse(a->body)["bestaetigen"], true) << p;
    }
  }
  EXPECT_FALSE(td.dienst.benachrichtigung.Zugang()) << "nichts gespeichert";
  EXPECT_TRUE(smtp.Nachrichten().empty());
}

}  // namespace
}  // namespace tavo::server
