/*
 * Runs the emergency reset and the administrator list against a new TestDienst in each test and
 * checks what they leave in the database: hash, sessions and audit row. Refused calls must throw
 * NichtGefunden and leave the Stand snapshot as it was.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "dienst/verwaltung_testhilfe.h"
#include "passwort/passwort.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

TEST(PasswortNotfall, SetztStartpasswortBeendetSitzungenUndProtokolliertOhneAkteur) {
  TestDienst t;
  const Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef", .benutzer = "chef"});
  const int64_t anna = t.Anlegen({.vorname = "Anna"});
  Sitzung(t, chef.ID, "a");
  Sitzung(t, chef.ID, "b");
  Sitzung(t, anna, "c");

  // The account was created as "chef", so this also pins that the lookup ignores letter case.
  const std::string pw = t.dienst.zugang.PasswortNotfall("CHEF");
  // Ten characters without the look-alikes I, O, l, o, 0 and 1.
  EXPECT_TRUE(std::regex_match(pw, std::regex("[A-HJ-NP-Za-km-np-z2-9]{10}"))) << pw;
  const Mitarbeiter neu = t.dienst.stammdaten.Mitarbeiter(chef.ID);
  EXPECT_TRUE(passwort::Pruefe(neu.PasswortHash, pw));
  EXPECT_EQ(t.V()->EinInt("SELECT passwort_aendern FROM mitarbeiter WHERE id = ?1", chef.ID), 1);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung WHERE ma_id = " + std::to_string(chef.ID)), 0);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung"), 1);  // Anna's stays

  auto q = t.V()->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll");
  ASSERT_TRUE(q.Schritt());
  // No user is logged in for this command, so the audit row carries 0 as the acting user.
  EXPECT_EQ(q.Int(0), 0);
  EXPECT_EQ(q.Text(1), "passwort_notfall");
  EXPECT_EQ(q.Text(2), "mitarbeiter");
  EXPECT_EQ(q.Int(3), chef.ID);
  EXPECT_EQ(q.Text(4), "");
  EXPECT_EQ(q.Text(5), R"({"durch":"Befehl am Server-Rechner"})");
  EXPECT_EQ(q.Text(6), "lokal");
  // Exactly one audit row: neither the setup above nor the reset may add another.
  EXPECT_FALSE(q.Schritt());

  // Each call draws anew.
  std::set<std::string> gezogen{pw};
  for (int i = 0; i < 3; ++i) gezogen.insert(t.dienst.zugang.PasswortNotfall("chef"));
  // The first password plus three more; a repeated draw would leave the set smaller.
  EXPECT_EQ(gezogen.size(), 4u);
}

TEST(PasswortNotfall, UnbekannterOderInaktiverZugangAendertNichts) {
  TestDienst t;
  const int64_t alt = t.Anlegen({.vorname = "Otto", .benutzer = "otto", .aktiv = false});
  Sitzung(t, alt, "x");
  const std::string vorher = Stand(t);
  EXPECT_THROW(t.dienst.zugang.PasswortNotfall("otto"), basis::NichtGefunden);
  EXPECT_THROW(t.dienst.zugang.PasswortNotfall("niemand"), basis::NichtGefunden);
  EXPECT_THROW(t.dienst.zugang.PasswortNotfall(""), basis::NichtGefunden);
  EXPECT_EQ(Stand(t), vorher);
}

TEST(Administratoren, NurAktiveAdministratorenNachBenutzernamen) {
  TestDienst t;
  EXPECT_TRUE(t.dienst.zugang.Administratoren().empty());
  AdminAnlegen(t, {.vorname = "Zora", .benutzer = "zora"});
  AdminAnlegen(t, {.vorname = "Bernd", .benutzer = "bernd"});
  AdminAnlegen(t, {.vorname = "Alt", .benutzer = "alt", .aktiv = false});
  t.Anlegen({.vorname = "Anna", .benutzer = "anna"});
  // Zora was created first, so the order comes from the query; the inactive administrator and the
  // plain employee are left out.
  EXPECT_EQ(t.dienst.zugang.Administratoren(), (std::vector<std::string>{"bernd", "zora"}));
}

}  // namespace
