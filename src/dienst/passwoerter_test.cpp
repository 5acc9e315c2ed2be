#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "basis/log.h"
#include "dienst/verwaltung_testhilfe.h"
#include "passwort/passwort.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct PasswoerterTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster"});
};

TEST_F(PasswoerterTest, ZuruecksetzenBeendetSitzungenUndVerlangtNeuesPasswort) {
  Sitzung(t, ma, "a");
  Sitzung(t, ma, "b");
  Sitzung(t, chef.ID, "c");
  std::string vorher = Stand(t);
  EXPECT_EQ(FehlerVon([&] { t.dienst.zugang.PasswortSetzen(ma, "kurz", chef, "ip"); }),
            "Das Passwort braucht mindestens 8 Zeichen");
  EXPECT_THROW(t.dienst.zugang.PasswortSetzen(4711, "Neu-Start-1", chef, "ip"), basis::NichtGefunden);
  EXPECT_EQ(Stand(t), vorher);

  t.dienst.zugang.PasswortSetzen(ma, "Neu-Start-1", chef, "ip");
  const Mitarbeiter m = t.dienst.stammdaten.Mitarbeiter(ma);
  EXPECT_TRUE(m.PasswortAendern);
  EXPECT_TRUE(passwort::Pruefe(m.PasswortHash, "Neu-Start-1"));
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung"), 1);
  EXPECT_EQ(*t.V()->EinText("SELECT aktion || '|' || benutzer || '|' || objekt_id || '|' || alt || '|' || neu "
                            "FROM protokoll"),
            "passwort_zuruecksetzen|" + std::to_string(chef.ID) + "|" + std::to_string(ma) + "||");
}

// Whoever knew the old password may have made a feed address; a reset ends it, the owner's own
// change of password keeps the calendar app working.
TEST_F(PasswoerterTest, ZuruecksetzenWiderruftDasKalenderAbo) {
  const int64_t anna = t.Anlegen({.vorname = "Anna", .nachname = "Andere"});
  struct Fall {
    const char* was;
    std::function<void()> zuruecksetzen;
    const char* aktion;
    const char* details;
  } faelle[] = {
      {"durch Administrator", [&] { t.dienst.zugang.PasswortSetzen(ma, "Neu-Start-1", chef, "ip"); },
       "passwort_zuruecksetzen", R"({"kalender_abo_widerrufen":true})"},
      {"Notfallbefehl", [&] { t.dienst.zugang.PasswortNotfall("max.muster"); }, "passwort_notfall",
       R"({"durch":"Befehl am Server-Rechner","kalender_abo_widerrufen":true})"},
  };
  for (const Fall& f : faelle) {
    const Mitarbeiter max = t.dienst.stammdaten.Mitarbeiter(ma);
    t.dienst.kalenderabo.Anlegen(std::string("hash-max-") + f.was, max, "ip");
    t.dienst.kalenderabo.Anlegen(std::string("hash-anna-") + f.was, t.dienst.stammdaten.Mitarbeiter(anna), "ip");
    ASSERT_TRUE(t.dienst.kalenderabo.Feed(std::string("hash-max-") + f.was)) << f.was;
    f.zuruecksetzen();
    EXPECT_FALSE(t.dienst.kalenderabo.Feed(std::string("hash-max-") + f.was)) << f.was;
    EXPECT_FALSE(t.dienst.kalenderabo.Abo(ma).Aktiv) << f.was;
    EXPECT_TRUE(t.dienst.kalenderabo.Feed(std::string("hash-anna-") + f.was)) << f.was;
    EXPECT_EQ(t.V()->EinText("SELECT neu FROM protokoll WHERE aktion = ?1 ORDER BY id DESC", f.aktion), f.details)
        << f.was;
  }
  // Without a subscription the reset's entry stays as it always was.
  t.dienst.zugang.PasswortSetzen(ma, "Neu-Start-2", chef, "ip");
  EXPECT_EQ(t.V()->EinText("SELECT neu FROM protokoll WHERE aktion = 'passwort_zuruecksetzen' ORDER BY id DESC"), "");

  const Mitarbeiter max = t.dienst.stammdaten.Mitarbeiter(ma);
  t.dienst.kalenderabo.Anlegen("hash-eigen", max, "ip");
  t.dienst.zugang.PasswortAendern(max, "Neu-Start-2", "Ganz-Eigenes-3", "", "ip");
  EXPECT_TRUE(t.dienst.kalenderabo.Feed("hash-eigen"));
}

TEST_F(PasswoerterTest, EigeneAenderungPrueftInReihenfolgeUndBehaeltDieseSitzung) {
  t.V()->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1, passwort_aendern = 1 WHERE id = ?2",
                 passwort::Hash("Alt-Passwort"), ma);
  const Mitarbeiter m = t.dienst.stammdaten.Mitarbeiter(ma);
  Sitzung(t, ma, "diese");
  Sitzung(t, ma, "andere");
  const auto aendern = [&](const std::string& alt, const std::string& neu) {
    return FehlerVon([&] { t.dienst.zugang.PasswortAendern(m, alt, neu, "diese", "ip"); });
  };
  const std::string vorher = Stand(t);
  // A refused new password gets the same answer whether the old one was right or not: no
  // answer short of a change may tell a right guess from a wrong one.
  for (const std::string alt : {"Alt-Passwort", "falsch", ""}) {
    EXPECT_EQ(aendern(alt, ""), "Das Passwort braucht mindestens 8 Zeichen") << alt;
    EXPECT_EQ(aendern(alt, "kurz"), "Das Passwort braucht mindestens 8 Zeichen") << alt;
    EXPECT_EQ(aendern(alt, std::string(201, 'x')), "Das Passwort ist zu lang") << alt;
  }
  EXPECT_EQ(aendern("Alt-Passwort", "Alt-Passwort"), "Bitte ein anderes als das bisherige Passwort wählen");
  // Only a usable new password leads to the check of the old one, with an error of its own kind.
  EXPECT_EQ(aendern("falsch", "Neu-Passwort"), "Das bisherige Passwort stimmt nicht");
  EXPECT_THROW(t.dienst.zugang.PasswortAendern(m, "falsch", "Neu-Passwort", "diese", "ip"), AltesPasswortFalsch);
  EXPECT_EQ(Stand(t), vorher);

  EXPECT_EQ(aendern("Alt-Passwort", "Neu-Passwort"), "");
  const Mitarbeiter n = t.dienst.stammdaten.Mitarbeiter(ma);
  EXPECT_FALSE(n.PasswortAendern);
  EXPECT_TRUE(passwort::Pruefe(n.PasswortHash, "Neu-Passwort"));
  EXPECT_EQ(*t.V()->EinText("SELECT group_concat(token_hash) FROM sitzung"), "diese");
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll WHERE aktion = 'passwort_aendern' AND benutzer = objekt_id"),
            1);
}

// Every operation that handles a secret, run once with the log captured: no password, PIN,
// hash or key may show up in the log or in any audit entry.
TEST(Geheimnisse, ErreichenWederLogNochProtokoll) {
  TestDienst t;
  const std::string logDatei = t.ordner / "log.txt";
  const int fd = ::open(logDatei.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  basis::LogStandardSetzen(fd);

  const int64_t chefID =
      t.dienst.zugang.Einrichten("ip", {"Betrieb", "BY", "2025-01-01", "Clara", "Chef", "clara", "Einrichtung-Geheim"});
  const Mitarbeiter chef = t.dienst.stammdaten.Mitarbeiter(chefID);
  MitarbeiterEingabe e;
  e.Personalnr = "2";
  e.Vorname = "Max";
  e.Nachname = "Muster";
  e.Benutzer = "max";
  e.Rolle = "mitarbeiter";
  e.Bundesland = "BY";
  e.Eintritt = "2025-01-01";
  e.Passwort = "Start-Geheim";
  e.ModellID = t.dienst.stammdaten.MitarbeiterDetail(chefID).Modelle.at(0).ModellID;
  const int64_t ma = t.dienst.stammdaten.MitarbeiterSpeichern(chef, "ip", e);
  t.dienst.zugang.PasswortSetzen(ma, "Reset-Geheim", chef, "ip");
  const std::string pin = t.dienst.terminal.PinVergeben(ma, chef, "ip");
  t.dienst.zugang.PasswortAendern(t.dienst.stammdaten.Mitarbeiter(ma), "Reset-Geheim", "Eigen-Geheim", "", "ip");
  t.dienst.terminal.TerminalAnlegen("Halle", "terminal-token-hash", chef, "ip");
  EXPECT_EQ(FehlerVon([&] { t.dienst.zugang.PasswortSetzen(ma, "Kurz", chef, "ip"); }),
            "Das Passwort braucht mindestens 8 Zeichen");
  basis::LogStandardSetzen(2);
  ::close(fd);

  std::ifstream ein(logDatei);
  std::stringstream log;
  log << ein.rdbuf();
  std::string protokoll;
  for (const auto& eintrag : t.dienst.protokoll.Protokoll(0, 1000)) protokoll += eintrag.Alt + "|" + eintrag.Neu + "\n";
  ASSERT_EQ(t.dienst.protokoll.Protokoll(0, 1000).size(), 6u);

  const std::vector<std::string> geheim = {
      "Einrichtung-Geheim", "Start-Geheim", "Reset-Geheim", "Eigen-Geheim", "Kurz", "argon2", "terminal-token-hash",
      t.dienst.terminal.pinHash(*t.V(), pin), t.kern.Einstellung(*t.V(), "pin_schluessel", "?"), t.dienst.stammdaten.Mitarbeiter(ma).PasswortHash};
  for (const auto& g : geheim) {
    EXPECT_EQ(log.str().find(g), std::string::npos) << g;
    EXPECT_EQ(protokoll.find(g), std::string::npos) << g;
  }
  // The PIN itself is four digits and may occur by chance in a date; it has no place in any
  // audit value, which for PIN operations stays empty.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll WHERE aktion = 'pin_vergeben' AND alt = '' AND neu = ''"), 1);
}

}  // namespace
