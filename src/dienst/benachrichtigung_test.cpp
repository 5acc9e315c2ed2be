/*
 * Exercises the notice queue through the services that cause notices, then reads the table
 * directly to see what was queued. The fixture gives employee and administrator an address;
 * `Einrichten` configures mail, so a test that skips it shows the unconfigured state. The clock of
 * the test service is set by hand, which lets retries, the weekly report and the 90-day clean-up
 * be checked to the minute. Nothing is sent here: the tests take the sender's part by calling
 * `Faellige` and `Fehlgeschlagen` themselves.
 */
#include "dienst/benachrichtigung.h"

#include <gtest/gtest.h>

#include "dienst/testdienst.h"

namespace tavo::dienst {
namespace {

struct Zeile {
  std::string art, an, betreff, inhalt, faellig, status;
  int64_t versuche = 0;
};

// Builds on `ma` with the acting employee `erika`, and `chefID` with the acting administrator
// `chef`. Both start with an address, so a notice that fails to appear has another cause.
struct BenachrichtigungTest : ErikaUndAnnaTest {
  BenachrichtigungTest() {
    Adresse(ma, "erika@firma.example");
    Adresse(chefID, "anna@firma.example");
  }
  // Writes straight to the table, past any check on entry. That is how a test can store an address
  // that the queue itself has to refuse; a second call for the same employee replaces the first
  // address.
  void Adresse(int64_t id, const std::string& mail) {
    t.V()->Aendern("INSERT INTO mitarbeiter_privat (ma_id, mail) VALUES (?1, ?2) "
                   "ON CONFLICT (ma_id) DO UPDATE SET mail = excluded.mail",
                   id, mail);
  }
  // With `alles` false, server and sender are still set and just the four switches are off, which
  // separates "not configured" from "switched off".
  void Einrichten(bool alles = true) {
    MailEinstellungen e;
    e.Server = "mail.firma.example";
    e.Absender = "zeit@firma.example";
    // Ends in a slash on purpose: the links expected below contain ":8443/#/", with the slash not
    // doubled.
    e.AppAdresse = "https://zeit.firma.example:8443/";
    e.Antraege = e.Entscheidungen = e.Passwort = e.Wochenbericht = alles;
    t.dienst.benachrichtigung.MailSpeichern(e, std::nullopt, chef, "127.0.0.1");
  }
  std::vector<Zeile> Zeilen() {
    auto v = t.V();
    // In id order, so index 0 is the notice queued first and new ones appear at the end.
    auto q = v->Frage("SELECT art, empfaenger, betreff, inhalt, faellig, status, versuche FROM benachrichtigung ORDER BY id");
    std::vector<Zeile> z;
    while (q.Schritt()) z.push_back({q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5), q.Int(6)});
    return z;
  }
};

// Without a mail server, with the kind switched off, or without an address nothing is queued,
// and the changes themselves behave as before.
TEST_F(BenachrichtigungTest, NichtsOhneEinrichtungSchalterOderAdresse) {
  // Each step uses another day, because a second absence on the same day is refused. Every entry
  // thus succeeds, and the empty queue is down to the missing condition alone.
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", erika, "", "");
  EXPECT_TRUE(Zeilen().empty()) << "nicht eingerichtet";

  Einrichten(false);
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-11", "2025-03-11", "UR", erika, "", "");
  EXPECT_TRUE(Zeilen().empty()) << "abgeschaltet";

  Einrichten(true);
  Adresse(chefID, "");
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-12", "2025-03-12", "UR", erika, "", "");
  EXPECT_TRUE(Zeilen().empty()) << "keine Adresse";

  // Not empty, so it gets past the query; the line break is what `MailAdresseGueltig` turns away.
  // Had it gone through, the text after it could have become a header of its own.
  Adresse(chefID, "anna@firma.example\r\nBcc: x@y.example");
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-13", "2025-03-13", "UR", erika, "", "");
  EXPECT_TRUE(Zeilen().empty()) << "eine Adresse, die keine Kopfzeile tragen darf";
}

TEST_F(BenachrichtigungTest, AntragGehtAnAktiveAdministratorenUndEntscheidungAnDenMitarbeiter) {
  Einrichten();
  NeuerMA zweite{.vorname = "Zora", .nachname = "Zweit"};
  const int64_t zora = t.Anlegen(zweite);
  t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", zora);
  Adresse(zora, "zora@firma.example");
  // Administrator with a valid address, but inactive: nothing else keeps Otto off the list of
  // recipients.
  NeuerMA alt{.vorname = "Otto", .nachname = "Alt", .aktiv = false};
  const int64_t otto = t.Anlegen(alt);
  t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", otto);
  Adresse(otto, "otto@firma.example");

  const int64_t id = t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-14", "UR", erika, "Ostsee", "");
  auto z = Zeilen();
  // Anna and Zora, in the order of their ids. Erika made the request and is no administrator, so
  // she gets nothing yet.
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].an, "anna@firma.example");
  EXPECT_EQ(z[1].an, "zora@firma.example");
  EXPECT_EQ(z[0].art, "antrag");
  EXPECT_EQ(z[0].betreff, "Neuer Antrag von Erika Muster");
  EXPECT_NE(z[0].inhalt.find("Urlaub vom 10.03.2025 bis 14.03.2025"), std::string::npos) << z[0].inhalt;
  EXPECT_NE(z[0].inhalt.find("Begründung: Ostsee"), std::string::npos);
  EXPECT_NE(z[0].inhalt.find("https://zeit.firma.example:8443/#/"), std::string::npos) << z[0].inhalt;
  // The time of the request itself: a new notice is due without delay.
  EXPECT_EQ(z[0].faellig, "2025-03-03T09:00:00Z");

  // The decision adds one row for Erika at index 2; the two notices to the administrators stay as
  // they were.
  t.dienst.antraege.Entscheide("abwesenheit", id, false, "Zu der Zeit ist Inventur", chef, "");
  z = Zeilen();
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[2].an, "erika@firma.example");
  EXPECT_EQ(z[2].betreff, "Ihr Antrag wurde abgelehnt");
  EXPECT_NE(z[2].inhalt.find("Antwort: Zu der Zeit ist Inventur"), std::string::npos);
  EXPECT_NE(z[2].inhalt.find("#/urlaub"), std::string::npos);

  // An administrator's own entry is approved at once: no request, no notice.
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-17", "2025-03-17", "UR", chef, "", "");
  EXPECT_EQ(Zeilen().size(), 3u);
}

TEST_F(BenachrichtigungTest, NachtragUndEntscheidungDarueber) {
  Einrichten();
  t.Setze("2025-03-04T12:00:00Z");
  const int64_t id = t.dienst.stempel.Nachtrag(ma, "2025-03-03", "08:05", "kommen", erika, "Karte vergessen", "");
  auto z = Zeilen();
  ASSERT_EQ(z.size(), 1u);
  EXPECT_NE(z[0].inhalt.find("Nachtrag „Kommen“ am 03.03.2025 um 08:05"), std::string::npos) << z[0].inhalt;
  t.dienst.antraege.Entscheide("stempel", id, true, "", chef, "");
  z = Zeilen();
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[1].betreff, "Ihr Antrag wurde genehmigt");
  // A decision on a stamp leads to the month page, one on an absence to "#/urlaub".
  EXPECT_NE(z[1].inhalt.find("#/monat"), std::string::npos);
}

// The notice commits with the change or not at all.
TEST_F(BenachrichtigungTest, AbgelehnteAenderungHinterlaesstKeineNachricht) {
  Einrichten();
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", erika, "", "");
  // The second entry for the same day throws, and the count stays at the one notice from the
  // first.
  EXPECT_EQ(FehlerVon([&] { t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", erika, "", ""); }),
            "In diesem Zeitraum gibt es bereits eine Abwesenheit");
  EXPECT_EQ(Zeilen().size(), 1u);
}

TEST_F(BenachrichtigungTest, PasswortZuruecksetzenOhneDasPasswort) {
  Einrichten();
  t.dienst.zugang.PasswortSetzen(ma, "Start-Kennwort-4711", chef, "");
  const auto z = Zeilen();
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].an, "erika@firma.example");
  EXPECT_EQ(z[0].art, "passwort");
  EXPECT_NE(z[0].inhalt.find("„erika.muster“"), std::string::npos);
  // Equal to `npos` means not found: the text names the user but does not contain the new
  // password.
  EXPECT_EQ(z[0].inhalt.find("Start-Kennwort-4711"), std::string::npos);
}

TEST_F(BenachrichtigungTest, WiederholungenDannAufgegeben) {
  Einrichten();
  t.dienst.zugang.PasswortSetzen(ma, "Start-Kennwort-4711", chef, "");
  auto& b = t.dienst.benachrichtigung;
  ASSERT_EQ(b.Faellige(10).size(), 1u);
  // The second call returns the same row, since fetching does not mark it.
  const int64_t id = b.Faellige(10)[0].ID;
  // Each delay counts from the failed attempt: 09:00 + 1 min, then + 5 min, then + 30 min.
  const char* erwartet[] = {"2025-03-03T09:01:00Z", "2025-03-03T09:06:00Z", "2025-03-03T09:36:00Z"};
  // Each round fails once, finds the queue empty before the new time, then sets the clock to
  // exactly that time. The row is back at once because `Faellige` includes the due second.
  for (const char* f : erwartet) {
    EXPECT_FALSE(b.Fehlgeschlagen(id, "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)"));
    EXPECT_EQ(Zeilen()[0].faellig, f);
    EXPECT_TRUE(b.Faellige(10).empty()) << "vor der Zeit";
    t.Setze(f);
    ASSERT_EQ(b.Faellige(10).size(), 1u) << f;
  }
  // Fourth failure with three delays: the attempt count 4 exceeds 3, so the row is given up and
  // the result is true.
  EXPECT_TRUE(b.Fehlgeschlagen(id, "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)"));
  const auto z = Zeilen();
  EXPECT_EQ(z[0].status, "aufgegeben");
  EXPECT_EQ(z[0].versuche, 4);
  EXPECT_EQ(z[0].an, "") << "Adresse und Text bleiben nicht liegen";
  EXPECT_EQ(z[0].inhalt, "");
  EXPECT_TRUE(b.Faellige(10).empty());

  const Warteschlange w = b.Warteschlange();
  EXPECT_EQ(w.AufgegebenAnzahl, 1);
  EXPECT_EQ(w.Offen, 0);
  EXPECT_EQ(w.LetzterFehler, "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)");
  ASSERT_EQ(w.Aufgegebene.size(), 1u);
  EXPECT_EQ(w.Aufgegebene[0].Betreff, "Ihr Passwort wurde zurückgesetzt");

  // Finished rows go after 90 days; an open one stays whatever its age.
  t.dienst.zugang.PasswortSetzen(ma, "Start-Kennwort-4712", chef, "");
  // Given up on 3 March at 09:36; 90 days later is 1 June, 09:36. At that very minute the row
  // still stays, one minute later it goes.
  t.Setze("2025-06-01T09:36:00Z");
  EXPECT_EQ(b.Aufraeumen(), 0);
  t.Setze("2025-06-01T09:37:00Z");
  EXPECT_EQ(b.Aufraeumen(), 1);
  ASSERT_EQ(Zeilen().size(), 1u);
  EXPECT_EQ(Zeilen()[0].status, "offen");
}

TEST_F(BenachrichtigungTest, WochenberichtEinmalProWocheAbMontagSiebenUhr) {
  Einrichten();
  auto& b = t.dienst.benachrichtigung;
  t.SetzeLokal("2025-03-03 06:59");  // Monday
  EXPECT_FALSE(b.WochenberichtFaellig());
  t.SetzeLokal("2025-03-03 07:00");
  ASSERT_TRUE(b.WochenberichtFaellig());
  // One notice, because Anna is the one administrator with an address. The call also marks the
  // week, which the next two checks rely on.
  EXPECT_EQ(b.WochenberichtVormerken({"03.03.2025 Erika Muster: Pause fehlt"}), 1);
  EXPECT_FALSE(b.WochenberichtFaellig());
  EXPECT_EQ(b.WochenberichtVormerken({"noch einmal"}), 0) << "nie zweimal für dieselbe Woche";
  t.SetzeLokal("2025-03-09 23:00");  // Sunday, same week
  EXPECT_FALSE(b.WochenberichtFaellig());
  // The stored Monday is 3 March, while this Tuesday belongs to the week of 10 March; the two
  // differ, so the report is due.
  t.SetzeLokal("2025-03-11 10:00");  // Tuesday of the next week: a missed Monday is made up
  EXPECT_TRUE(b.WochenberichtFaellig());
  // Returns 0 but still marks the week, so the next check is false.
  EXPECT_EQ(b.WochenberichtVormerken({}), 0) << "keine Befunde, keine Nachricht";
  EXPECT_FALSE(b.WochenberichtFaellig());
  const auto z = Zeilen();
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].an, "anna@firma.example");
  EXPECT_EQ(z[0].betreff, "Wochenbericht: 1 offener Befund der Prüfung");
  EXPECT_NE(z[0].inhalt.find("- 03.03.2025 Erika Muster: Pause fehlt"), std::string::npos);
}

TEST_F(BenachrichtigungTest, EinstellungenPruefenUndKennwortNieImProtokoll) {
  MailEinstellungen e;
  e.Server = "mail.firma.example";
  e.Absender = "zeit@firma.example";
  struct Fall {
    // The generic lambdas below fit because `std::function` calls them with `MailEinstellungen&`.
    std::function<void(MailEinstellungen&)> aendern;
    std::string fehler;
  };
  const Fall faelle[] = {
      {[](auto& x) { x.Server = "mail.firma.example/x?y"; }, "Der Mailserver ist kein gültiger Rechnername"},
      {[](auto& x) { x.Server = "mail@firma"; }, "Der Mailserver ist kein gültiger Rechnername"},
      {[](auto& x) { x.Port = 0; }, "Der Port muss zwischen 1 und 65535 liegen"},
      {[](auto& x) { x.Port = 65536; }, "Der Port muss zwischen 1 und 65535 liegen"},
      {[](auto& x) { x.Absender = "zeit@firma.example\r\nBcc: a@b.example"; }, "Die Absenderadresse ist ungültig"},
      {[](auto& x) { x.Absender = ""; }, "Die Absenderadresse ist ungültig"},
      {[](auto& x) { x.Benutzer = "a\nb"; }, "Der Benutzername ist ungültig"},
      {[](auto& x) { x.AppAdresse = "javascript:alert(1)"; },
       "Die Adresse der Anwendung muss mit https:// beginnen und darf keine Leerzeichen enthalten"},
  };
  for (const auto& f : faelle) {
    // Each case starts from a fresh copy of valid settings and spoils one field, so the message
    // can be traced to that field.
    MailEinstellungen x = e;
    f.aendern(x);
    EXPECT_EQ(FehlerVon([&] { t.dienst.benachrichtigung.MailSpeichern(x, "geheim", chef, ""); }), f.fehler);
  }
  // None of the refused calls left a server and sender behind: checking comes before writing.
  EXPECT_FALSE(t.dienst.benachrichtigung.Zugang()) << "nichts gespeichert";

  t.dienst.benachrichtigung.MailSpeichern(e, "TAMAIL01:chiffrat", chef, "");
  EXPECT_TRUE(t.dienst.benachrichtigung.MailLesen().KennwortGesetzt);
  EXPECT_EQ(t.dienst.benachrichtigung.Zugang()->KennwortChiffrat, "TAMAIL01:chiffrat");
  t.dienst.benachrichtigung.MailSpeichern(e, std::nullopt, chef, "");
  EXPECT_EQ(t.dienst.benachrichtigung.Zugang()->KennwortChiffrat, "TAMAIL01:chiffrat") << "ohne Eingabe behalten";
  // Joins the old and new values of all audit entries into one text. The second check matters as
  // much as the first: an empty log would also lack the password, so "geändert" must show that the
  // change was recorded.
  const std::string protokoll =
      t.V()->EinText("SELECT group_concat(alt || neu, ' ') FROM protokoll").value_or("");
  EXPECT_EQ(protokoll.find("chiffrat"), std::string::npos) << protokoll;
  EXPECT_NE(protokoll.find("geändert"), std::string::npos) << protokoll;
  t.dienst.benachrichtigung.MailSpeichern(e, "", chef, "");
  EXPECT_FALSE(t.dienst.benachrichtigung.MailLesen().KennwortGesetzt);
}

}  // namespace
}  // namespace tavo::dienst
