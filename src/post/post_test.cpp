/*
 * Tests mail from the message text to the queue worker. The first tests read headers and encoded
 * words back with small parsers of their own, then `Senden` runs against a local test receiver in
 * both TLS modes and against failing servers. The `Tresor` test covers the encryption of the
 * stored mail password. The worker tests put notices into the queue through the services, run
 * `Zusteller` over it and compare what the receiver got with the status in the database. Time
 * comes from the test clock, except where an abort is measured.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "basis/log.h"
#include "dienst/testdienst.h"
#include "post/nachricht.h"
#include "post/testempfaenger.h"
#include "post/tresor.h"
#include "post/zusteller.h"

namespace tavo::post {
namespace {

using test::Empfaenger;
using test::Modus;

const basis::Moment kZeit = *basis::ParseRFC3339("2026-12-16T11:05:09Z");

// Returns the first line of a header field, or "" when it is missing. The search includes the
// preceding CRLF so that a name inside another value does not match; the first header has none and
// is handled separately. The 4 added below covers that CRLF and ": ".
std::string kopf(const std::string& daten, const std::string& name) {
  const auto p = daten.find("\r\n" + name + ": ");
  if (p == std::string::npos) return daten.starts_with(name + ": ") ? daten.substr(name.size() + 2, daten.find("\r\n") - name.size() - 2) : "";
  const auto a = p + name.size() + 4;
  return daten.substr(a, daten.find("\r\n", a) - a);
}

// RFC 2047 words back to text, for checking the encoding independently of the encoder.
std::string worteLesen(const std::string& kodiert) {
  std::string aus;
  std::size_t i = 0;
  // 10 is the length of "=?UTF-8?B?". What stands between two words, here the folding CRLF and
  // blank, is dropped, as RFC 2047 asks of readers. Text without encoded words gives "".
  while ((i = kodiert.find("=?UTF-8?B?", i)) != std::string::npos) {
    const auto e = kodiert.find("?=", i + 10);
    const auto roh = basis::Base64Lesen(kodiert.substr(i + 10, e - i - 10));
    aus.append(roh->begin(), roh->end());
    i = e + 2;
  }
  return aus;
}

TEST(Nachricht, KopfzeilenUndKodierung) {
  const std::string lang = "Wochenbericht: 12 offene Befunde der Prüfung – Überstunden, Ruhezeit, Pausen ÄÖÜß€";
  const std::string text = MimeText({"zeit@firma.example", "anna@firma.example", lang, "Zeile 1\nÄnderung\n"}, kZeit);
  EXPECT_EQ(kopf(text, "Date"), "Wed, 16 Dec 2026 11:05:09 +0000");
  EXPECT_EQ(kopf(text, "From"), "zeit@firma.example");
  EXPECT_EQ(kopf(text, "To"), "anna@firma.example");
  EXPECT_NE(text.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos);
  const std::string mid = kopf(text, "Message-ID");
  EXPECT_TRUE(mid.starts_with("<") && mid.ends_with("@firma.example>")) << mid;
  // Same sender and same moment, so only the random part can make the two IDs differ.
  EXPECT_NE(mid, kopf(MimeText({"zeit@firma.example", "a@b.example", "x", ""}, kZeit), "Message-ID"));

  // The subject has 92 bytes and becomes three words. The first takes 45; the second would end
  // inside the three bytes of "€", so it stops at 44 and leaves that character to the third.
  const std::string betreff = BetreffKodiert(lang);
  EXPECT_EQ(worteLesen(betreff), lang);
  std::istringstream zeilen(betreff);
  for (std::string z; std::getline(zeilen, z);) EXPECT_LE(z.size(), 76u) << z;  // 75 plus the CR
  EXPECT_EQ(BetreffKodiert("Neuer Antrag"), "Neuer Antrag");
  EXPECT_EQ(worteLesen(BetreffKodiert("=?UTF-8?B?QQ==?=")), "=?UTF-8?B?QQ==?=") << "schon kodiert aussehender Text";
  EXPECT_EQ(test::Koerper(text), "Zeile 1\r\nÄnderung\r\n");
}

TEST(Nachricht, ZeilenumbruchInKopfzeilenAbgelehnt) {
  // CRLF, a lone LF and a lone CR, each in a different header field, so each of the three checks
  // in `MimeText` is needed.
  const Nachricht faelle[] = {
      {"zeit@firma.example", "a@b.example", "Hallo\r\nBcc: c@d.example", "x"},
      {"zeit@firma.example", "a@b.example\nBcc: c@d.example", "Hallo", "x"},
      {"zeit@firma.example\r", "a@b.example", "Hallo", "x"},
  };
  for (const auto& n : faelle) {
    EXPECT_THROW(MimeText(n, kZeit), basis::Fehler) << n.Betreff;
  }
}

struct SendenTest : ::testing::Test {
  // Access data for the local receiver: its certificate is checked against its own CA file, and
  // the short limits keep a hanging transfer from blocking the run.
  Zugang zugang(const Empfaenger& e, bool implizit = false) {
    Zugang z;
    z.Server = "localhost";
    z.Port = e.Port();
    z.ImpliziteTLS = implizit;
    z.Benutzer = "zeit";
    z.Kennwort = "Mail-Kennwort 1";
    z.CaDatei = e.CaDatei();
    z.Verbinden = std::chrono::seconds(5);
    z.Gesamt = std::chrono::seconds(10);
    return z;
  }
  Nachricht n{"zeit@firma.example", "anna@firma.example", "Neuer Antrag von Jörg", "Bitte prüfen.\n"};
};

TEST_F(SendenTest, StartTLSUndImpliziteTLS) {
  // A new receiver for each mode, so exactly one message may be in its list.
  for (const bool implizit : {false, true}) {
    Empfaenger e(implizit ? Modus::ImpliziteTLS : Modus::StartTLS);
    Senden(zugang(e, implizit), n, kZeit);
    const auto liste = e.Nachrichten();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_TRUE(liste[0].verschluesselt);
    EXPECT_EQ(liste[0].von, "<zeit@firma.example>");
    ASSERT_EQ(liste[0].an.size(), 1u);
    EXPECT_EQ(liste[0].an[0], "<anna@firma.example>");
    // The explicit length is needed because the text starts with a NUL, where the plain
    // constructor would stop. SASL PLAIN sends an empty identity, user and password: 1 + 4 + 1 +
    // 15 = 21.
    EXPECT_EQ(liste[0].anmeldung, std::string("\0zeit\0Mail-Kennwort 1", 21));
    EXPECT_EQ(worteLesen(kopf(liste[0].daten, "Subject")), "Neuer Antrag von Jörg");
    EXPECT_EQ(test::Koerper(liste[0].daten), "Bitte prüfen.\r\n");
  }
}

TEST_F(SendenTest, FehlerInKlaremDeutsch) {
  {
    // A server without STARTTLS never sees the password or the message.
    Empfaenger e(Modus::OhneTLS);
    try {
      Senden(zugang(e), n, kZeit);
      // Without this line, a call that returns normally would pass the test unnoticed.
      ADD_FAILURE() << "ohne Verschlüsselung gesendet";
    } catch (const SendeFehler& f) {
      EXPECT_STREQ(f.what(), "Der Mailserver bietet keine Verschlüsselung (STARTTLS) an");
    }
    EXPECT_TRUE(e.Nachrichten().empty());
  }
  {
    Empfaenger e;
    Zugang z = zugang(e);
    z.CaDatei.clear();  // the system's store does not know the local CA
    EXPECT_THROW(Senden(z, n, kZeit), SendeFehler);
    // The same receiver now refuses mail; the correct CA file is back in use, so the transfer gets
    // as far as that refusal.
    e.Ablehnen(true);
    try {
      Senden(zugang(e), n, kZeit);
      ADD_FAILURE() << "Ablehnung nicht gemeldet";
    } catch (const SendeFehler& f) {
      EXPECT_STREQ(f.what(), "Der Mailserver hat die Nachricht abgelehnt (Antwort 550)");
    }
  }
  int frei = 0;
  {
    // Opened only to learn a port number; once the block ends nothing listens there, and a
    // connection is refused.
    Empfaenger e;
    frei = e.Port();
  }
  Zugang z;
  z.Server = "127.0.0.1";
  z.Port = frei;
  try {
    Senden(z, n, kZeit);
    ADD_FAILURE() << "kein Server, kein Fehler";
  } catch (const SendeFehler& f) {
    EXPECT_STREQ(f.what(), "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)");
  }
  // A slash or question mark would end the host part of a URL and turn the rest into path or
  // query, so such a server name has to be refused.
  z.Server = "localhost/../x?";
  EXPECT_THROW(Senden(z, n, kZeit), SendeFehler) << "kein Text aus der Einstellung in die Adresse";
}

TEST(Tresor, VerschluesseltMitEigenerSchluesseldatei) {
  basis::TestOrdner o;
  const Tresor t(o.Pfad() / "mail.schluessel");
  const std::string c = t.Verschluesseln("Mail-Kennwort ÄÖÜ");
  EXPECT_TRUE(c.starts_with("TAMAIL01:"));
  EXPECT_EQ(c.find("Mail-Kennwort"), std::string::npos);
  EXPECT_NE(c, t.Verschluesseln("Mail-Kennwort ÄÖÜ")) << "neue Nonce je Verschlüsselung";
  EXPECT_EQ(t.Entschluesseln(c), "Mail-Kennwort ÄÖÜ");
  EXPECT_EQ(std::filesystem::file_size(o.Pfad() / "mail.schluessel"), 32u);
  struct stat st{};
  ::stat((o.Pfad() / "mail.schluessel").c_str(), &st);
  // The mask keeps the permission bits only: the owner may read and write the key file, nobody
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string gekippt = c;
  // Position 20 lies behind the nine characters of "TAMAIL01:", so the encrypted part is hit and
  // not the prefix. The choice between 'A' and 'B' makes sure the character really changes.
  gekippt[20] = gekippt[20] == 'A' ? 'B' : 'A';
  EXPECT_THROW(t.Entschluesseln(gekippt), basis::Fehler);
  // Another installation's key (a database copied without its key file) cannot read it.
  const Tresor fremd(o.Pfad() / "anderer.schluessel");
  // Encrypting creates this vault's key file. Without it the next line would fail for want of a
  // key, as with `ohne`, and not because the key is a different one.
  fremd.Verschluesseln("x");
  EXPECT_THROW(fremd.Entschluesseln(c), basis::Fehler);
  const Tresor ohne(o.Pfad() / "fehlt.schluessel");
  EXPECT_THROW(ohne.Entschluesseln(c), basis::Fehler);
  EXPECT_FALSE(std::filesystem::exists(o.Pfad() / "fehlt.schluessel")) << "Lesen legt keinen Schlüssel an";
}

// The worker against the queue: delivery, a server that is down (retries, then given up),
// and a restart that resumes.
struct ZustellerTest : dienst::ErikaUndAnnaTest {
  // Must stand before `tresor`, whose initialiser uses the path; members are built in the order of
  // declaration.
  basis::TestOrdner ordner;
  Tresor tresor{ordner.Pfad() / "mail.schluessel"};

  // Gives both employees a mail address and stores the server settings with every kind of notice
  // switched on. The password goes in encrypted by `tresor`, so the `Postamt` in each test needs
  // the same vault to log in.
  void Einrichten(int port, const std::string& kennwort) {
    for (auto [id, mail] : {std::pair{ma, "erika@firma.example"}, std::pair{chefID, "anna@firma.example"}}) {
      t.V()->Aendern("INSERT OR REPLACE INTO mitarbeiter_privat (ma_id, mail) VALUES (?1, ?2)", id, mail);
    }
    dienst::MailEinstellungen e;
    e.Server = "localhost";
    e.Port = port;
    e.Benutzer = "zeit";
    e.Absender = "zeit@firma.example";
    e.AppAdresse = "https://zeit.firma.example:8443";
    e.Antraege = e.Entscheidungen = e.Passwort = e.Wochenbericht = true;
    t.dienst.benachrichtigung.MailSpeichern(e, tresor.Verschluesseln(kennwort), chef, "");
  }
  // One word per notice, joined by commas, so a comparison checks their number as well as their
  // state.
  std::string status() { return t.V()->EinText("SELECT group_concat(status, ',') FROM benachrichtigung").value_or(""); }
};

TEST_F(ZustellerTest, ZustellungMitLinkUndKennwort) {
  Empfaenger e;
  Einrichten(e.Port(), "Mail-Kennwort 2");
  const Postamt amt(t.dienst, tresor, e.CaDatei());
  const Zusteller z(t.dienst, amt);
  t.SetzeLokal("2025-03-02 12:00");  // Sunday: no weekly summary yet
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", erika, "", "");
  basis::Abbruch ende;
  // The request by `ma` leads to one notice, addressed to Anna; the round reports one delivery.
  EXPECT_EQ(z.Runde(ende), 1);
  const auto liste = e.Nachrichten();
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].an[0], "<anna@firma.example>");
  EXPECT_EQ(liste[0].anmeldung, std::string("\0zeit\0Mail-Kennwort 2", 21));
  const std::string text = test::Koerper(liste[0].daten);
  EXPECT_NE(text.find("Urlaub am 10.03.2025"), std::string::npos) << text;
  EXPECT_NE(text.find("https://zeit.firma.example:8443/#/"), std::string::npos) << text;
  EXPECT_EQ(status(), "gesendet");
  EXPECT_EQ(z.Runde(ende), 0) << "nichts doppelt";
}

// A name stored before control characters were refused ends up in a subject: the notice still
// goes out, to its one recipient, with a blank where the line break was.
TEST_F(ZustellerTest, NameMitZeilenumbruchAusAlterDatenbank) {
  Empfaenger e;
  Einrichten(e.Port(), "k");
  // Written straight to the table. The request below reads the employee again instead of using the
  // fixture's `erika`, so that it carries the changed name.
  t.V()->Aendern(
      "UPDATE mitarbeiter SET nachname = 'Muster' || char(13, 10) || 'Bcc: alle@firma.example' WHERE id = ?1", ma);
  const Postamt amt(t.dienst, tresor, e.CaDatei());
  const Zusteller z(t.dienst, amt);
  t.SetzeLokal("2025-03-02 12:00");
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", t.dienst.stammdaten.Mitarbeiter(ma), "", "");
  basis::Abbruch ende;
  EXPECT_EQ(z.Runde(ende), 1);
  EXPECT_EQ(status(), "gesendet");
  const auto liste = e.Nachrichten();
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].an, std::vector<std::string>{"<anna@firma.example>"});
  EXPECT_EQ(kopf(liste[0].daten, "Subject"), "Neuer Antrag von Erika Muster Bcc: alle@firma.example");
  // "Bcc:" may stand inside the subject text; only at the start of a line would it be a header of
  // its own.
  EXPECT_EQ(liste[0].daten.find("\r\nBcc:"), std::string::npos);
}

TEST_F(ZustellerTest, ServerAusWiederholtDannAufgegebenOhneAdresseImLog) {
  int frei = 0;
  {
    Empfaenger weg;
    frei = weg.Port();
  }
  // The receiver on this port is already gone, so each attempt ends in a refused connection.
  Einrichten(frei, "x");
  t.SetzeLokal("2025-03-02 12:00");
  // The request succeeds while no mail server answers.
  t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", erika, "Familienfeier", "");

  // The log goes to a temporary file so that the test can search its text afterwards.
  std::FILE* log = std::tmpfile();
  basis::LogStandardSetzen(fileno(log));
  const Postamt amt(t.dienst, tresor);
  const Zusteller z(t.dienst, amt);
  basis::Abbruch ende;
  // Each round makes one failing attempt, then the test clock moves 31 minutes so that the next is
  // due without real waiting. The fourth failure gives the notice up.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(z.Runde(ende), 0);
    t.Setze(basis::RFC3339UTC(t.jetzt + std::chrono::minutes(31)).c_str());
  }
  // Back to standard error before the file is closed; later log lines would otherwise go to a
  // closed descriptor.
  basis::LogStandardSetzen(2);
  EXPECT_EQ(status(), "aufgegeben");
  std::rewind(log);
  std::string text;
  for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
  std::fclose(log);
  EXPECT_NE(text.find("nach 4 Versuchen aufgegeben: Der Mailserver ist nicht erreichbar"), std::string::npos) << text;
  // The log may hold neither addresses nor the reason given for the request nor the text of the
  // notice.
  for (const char* geheim : {"anna@", "erika@", "Familienfeier", "Urlaub am"}) {
    EXPECT_EQ(text.find(geheim), std::string::npos) << geheim << " im Log: " << text;
  }
  EXPECT_EQ(t.dienst.benachrichtigung.Warteschlange().LetzterFehler,
            "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)");
}

TEST_F(ZustellerTest, NeustartSetztDieWarteschlangeFort) {
  Empfaenger e;
  Einrichten(e.Port(), "k");
  t.SetzeLokal("2025-03-02 12:00");
  // Each new password queues one notice. Nothing is sent yet, as no worker has run.
  t.dienst.zugang.PasswortSetzen(ma, "Start-Kennwort-4711", chef, "");
  t.dienst.zugang.PasswortSetzen(chefID, "Start-Kennwort-4712", chef, "");
  // A second service object over the same database file stands for the next start.
  dienst::Dienst neu(*t.db, basis::Berlin(), [this] { return t.jetzt; });
  const Postamt amt(neu, tresor, e.CaDatei());
  basis::Abbruch ende;
  // The notices were queued through `t.dienst` but are delivered through `neu`, so the queue has
  // to live in the database and not in the service object.
  EXPECT_EQ(Zusteller(neu, amt).Runde(ende), 2);
  EXPECT_EQ(status(), "gesendet,gesendet");
  ASSERT_EQ(e.Nachrichten().size(), 2u);
  // The notice tells of the new password without containing it.
  EXPECT_EQ(test::Koerper(e.Nachrichten()[0].daten).find("Start-Kennwort"), std::string::npos);
}

// A server that takes the connection and never answers: stopping the program must not wait
// out the transfer's timeout, and the interrupted notice is not counted as a failed attempt.
TEST_F(ZustellerTest, AbbruchBeendetEineHaengendeUebertragungSofort) {
  const int stumm = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so `bind` picks a free one, which `getsockname` reads back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(stumm, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(stumm, 4), 0);  // never accepted: the handshake completes, no greeting comes
  socklen_t l = sizeof a;
  ::getsockname(stumm, reinterpret_cast<sockaddr*>(&a), &l);
  Einrichten(ntohs(a.sin_port), "k");
  t.SetzeLokal("2025-03-02 12:00");
  t.dienst.zugang.PasswortSetzen(ma, "Start-Kennwort-4711", chef, "");

  const Postamt amt(t.dienst, tresor);
  const Zusteller z(t.dienst, amt, std::chrono::hours(1));
  basis::Abbruch ende;
  // The thread uses `z` and `ende` by reference and must be joined before they go. No ASSERT may
  // stand between here and `join`: returning with a joinable std::thread ends the program.
  std::thread lauf([&] { z.Lauf(ende); });
  // Gives the worker time to get into the transfer, so that the abort meets it while it waits for
  // the greeting.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Taken before the abort, so the measured time includes the worker's whole way out up to `join`.
  const auto start = std::chrono::steady_clock::now();
  ende.Abbrechen();
  lauf.join();
  ::close(stumm);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(status(), "offen");
  EXPECT_EQ(t.V()->EinInt("SELECT versuche FROM benachrichtigung"), 0);
}

}  // namespace
}  // namespace tavo::post
