/*
 * Checks that the two backup settings are stored, refused and logged as the service promises. Each
 * test writes through the setters and then compares the getters, the log rows or a snapshot of the
 * state taken before a refused call. Deriving the key is replaced by a function passed in, so the
 * tests can see whether it ran and what it was given.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct SicherungseinstellungenTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  // Stands in for the real derivation: shows what was derived from which password.
  std::function<std::string(std::string_view)> ableiten = [](std::string_view pw) {
    return "abgeleitet(" + std::to_string(pw.size()) + ")";
  };

  // Flattens the log into one string, a line per row in id order with a bar after every field, so
  // a test can compare all entries at once. A NULL or empty old value shows as two bars in a row.
  std::string protokoll() {
    auto q = t.V()->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll ORDER BY id");
    std::string s;
    while (q.Schritt()) {
      for (int i = 0; i < 7; ++i) s += q.Text(i) + "|";
      s += "\n";
    }
    return s;
  }
};

TEST_F(SicherungseinstellungenTest, ZielWirdGetrimmtGespeichertUndMitAltUndNeuProtokolliert) {
  t.dienst.einstellungen.SicherungsZielSetzen("  /mnt/nas/sicherung ", chef, "10.0.0.5");
  EXPECT_EQ(t.dienst.einstellungen.SicherungsZiel(), "/mnt/nas/sicherung");
  t.dienst.einstellungen.SicherungsZielSetzen("", chef, "10.0.0.5");  // second copy off
  EXPECT_EQ(t.dienst.einstellungen.SicherungsZiel(), "");
  const std::string id = std::to_string(chef.ID);
  // The second entry's old value is the first one's new value, which shows that the setter reads
  // the setting before overwriting it.
  EXPECT_EQ(protokoll(),
            id + "|aendern|einstellungen|0|{\"sicherung_ziel\":\"\"}|{\"sicherung_ziel\":\"/mnt/nas/sicherung\"}|10.0.0.5|\n" +
                id + "|aendern|einstellungen|0|{\"sicherung_ziel\":\"/mnt/nas/sicherung\"}|{\"sicherung_ziel\":\"\"}|10.0.0.5|\n");

  // 400 bytes (after trimming) pass, 401 are refused without a trace.
  t.dienst.einstellungen.SicherungsZielSetzen(" " + std::string(400, 'x') + " ", chef, "ip");
  // Taken after the 400-byte path was stored, so the comparison below covers only the refused
  // call.
  const std::string vorher = Stand(t);
  EXPECT_EQ(FehlerVon([&] { t.dienst.einstellungen.SicherungsZielSetzen(std::string(401, 'x'), chef, "ip"); }),
            "Der Pfad ist zu lang");
  EXPECT_EQ(Stand(t), vorher);
}

TEST_F(SicherungseinstellungenTest, KennwortWirdNurAlsAbgeleiteterSchluesselGespeichert) {
  const std::string kennwort = "Äpfel-und-Birnen";  // 16 characters, 17 bytes
  t.dienst.einstellungen.SicherungsKennwortSetzen(kennwort, ableiten, chef, "ip");
  // The stub reports the length in bytes, so 17 shows that the whole UTF-8 password reached it
  // unchanged.
  EXPECT_EQ(t.dienst.einstellungen.SicherungsSchluessel(), "abgeleitet(17)");
  // Only the ASCII part is searched for, so the check does not depend on how the umlaut would be
  // written.
  EXPECT_EQ(Stand(t).find("Birnen"), std::string::npos);

  t.dienst.einstellungen.SicherungsKennwortSetzen("", ableiten, chef, "ip");  // encryption off
  EXPECT_EQ(t.dienst.einstellungen.SicherungsSchluessel(), "");
  const std::string id = std::to_string(chef.ID);
  // Neither entry has an old value, and neither shows the key or the password.
  EXPECT_EQ(protokoll(), id + "|aendern|einstellungen|0||{\"sicherung_verschluesselt\":\"ja\"}|ip|\n" + id +
                             "|aendern|einstellungen|0||{\"sicherung_verschluesselt\":\"nein\"}|ip|\n");
}

TEST_F(SicherungseinstellungenTest, ZuKurzesKennwortZaehltZeichenNichtBytes) {
  // Records whether the derivation was called at all; a refused password must not get that far.
  bool abgeleitet = false;
  auto merken = [&](std::string_view) {
    abgeleitet = true;
    return std::string("k");
  };
  const std::string vorher = Stand(t);
  // Nine characters in 18 bytes: too short although longer than 10 bytes.
  EXPECT_EQ(FehlerVon([&] { t.dienst.einstellungen.SicherungsKennwortSetzen("äöüäöüäöü", merken, chef, "ip"); }),
            "Das Sicherungskennwort braucht mindestens 10 Zeichen");
  EXPECT_FALSE(abgeleitet);
  EXPECT_EQ(Stand(t), vorher);
  // Ten characters in 20 bytes, exactly the minimum, so the derivation runs this time.
  t.dienst.einstellungen.SicherungsKennwortSetzen("äöüäöüäöüß", merken, chef, "ip");
  EXPECT_TRUE(abgeleitet);
}

}  // namespace
