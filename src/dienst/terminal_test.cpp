/*
 * Exercises the PIN and terminal service through its public calls and then reads the tables
 * directly, so that the stored form, the audit entries and the untouched state after a refusal are
 * checked along with the return values. The fixture supplies an administrator who acts and an
 * employee who receives PINs; its two helpers draw a PIN and look one up. Time comes from the
 * clock in `TestDienst`, which tests move by hand to reach a cut-off. The taken-PIN tests write
 * hashes made with the service's own key, so the service must recognise them as its own.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <barrier>
#include <set>
#include <thread>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Pads with zeros to four digits, so 7 becomes "0007". The buffer holds four digits and the
// terminator, enough for the callers' range of 0 to 9999.
std::string vier(int n) {
  char s[5];
  std::snprintf(s, sizeof s, "%04d", n);
  return s;
}

// HMAC-SHA-256 computed here on its own, to check the stored form.
std::string hmacHex(const std::vector<std::uint8_t>& key, const std::string& text) {
  unsigned char mac[32];
  std::size_t n = 0;
  // `n` receives the number of bytes written, 32 for SHA-256, so the loop below yields 64 hex
  // digits.
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, sizeof mac, &n);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    char h[3];
    // The leading zero matters: byte 10 must give "0a", or the text would be shorter than the
    // stored form.
    std::snprintf(h, sizeof h, "%02x", mac[i]);
    s += h;
  }
  return s;
}

// Members are initialised in the order they are declared: `t` has to come first, because `chef`
// and `ma` are rows written into its database.
struct TerminalTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster"});

  std::string pin(int64_t id) { return t.dienst.terminal.PinVergeben(id, chef, "ip"); }
  // Reduces the employee found to the id, so that tests can compare with an id or with
  // `std::nullopt`.
  std::optional<int64_t> perPin(const std::string& p) {
    const auto m = t.dienst.terminal.MitarbeiterPerPin(p);
    return m ? std::optional<int64_t>(m->ID) : std::nullopt;
  }
};

TEST(Pin, GenauVierundzwanzigTrivialeMuster) {
  std::vector<std::string> trivial;
  for (int n = 0; n < 10000; ++n) {
    if (PinTrivial(vier(n))) trivial.push_back(vier(n));
  }
  // Ten repeated digits, seven rising runs (0123 to 6789) and seven falling ones (3210 to 9876)
  // give 10 + 7 + 7 = 24.
  EXPECT_EQ(trivial.size(), 24u);
  for (const char* p : {"0000", "9999", "0123", "6789", "3210", "9876"}) {
    EXPECT_TRUE(PinTrivial(p)) << p;
  }
  for (const char* p : {"7890", "2109", "0124", "1000"}) {
    EXPECT_FALSE(PinTrivial(p)) << p;  // no wrap from 9 to 0
  }
}

TEST_F(TerminalTest, VergebenePinsSindVierstelligNichtTrivialUndGespeichertAlsHmac) {
  std::set<std::string> gesehen;
  for (int i = 0; i < 300; ++i) {
    const std::string p = pin(ma);
    ASSERT_EQ(p.size(), 4u);
    ASSERT_TRUE(std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) << p;
    ASSERT_FALSE(PinTrivial(p)) << p;
    gesehen.insert(p);
  }
  // An even draw of 300 from 9976 PINs repeats only about four or five times, so 250 leaves ample
  // room for chance.
  EXPECT_GT(gesehen.size(), 250u);  // drawn at random, not counted up
  // One more draw, because the row holds only the hash of the latest PIN. It is also the 301st
  // audit entry counted below.
  const std::string p = pin(ma);
  const auto key = t.dienst.terminal.pinSchluessel(*t.V());
  ASSERT_EQ(key.size(), 32u);
  // The setting is text of 64 characters, two for each of the 32 key bytes.
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "pin_schluessel", "").size(), 64u);
  EXPECT_EQ(*t.V()->EinText("SELECT pin_hash FROM mitarbeiter WHERE id = ?1", ma), hmacHex(key, p));
  EXPECT_EQ(t.dienst.terminal.pinHash(*t.V(), p), hmacHex(key, p));
  // Only the hash is stored, and the audit entries carry nothing of the PIN.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll WHERE aktion = 'pin_vergeben' AND alt = '' AND neu = ''"), 301);
}

TEST_F(TerminalTest, NeuePinErsetztDieAlte) {
  const std::string alt = pin(ma);
  EXPECT_EQ(perPin(alt), ma);
  // If the second draw repeated the first, the lookup of `alt` below would rightly still succeed
  // and the test would fail for no reason; hence the redraw.
  std::string neu = pin(ma);
  while (neu == alt) neu = pin(ma);  // the own PIN may be drawn again
  EXPECT_EQ(perPin(neu), ma);
  EXPECT_EQ(perPin(alt), std::nullopt);
  EXPECT_TRUE(t.dienst.terminal.PinGesetzt(ma));
  t.dienst.terminal.PinLoeschen(ma, chef, "ip");
  EXPECT_FALSE(t.dienst.terminal.PinGesetzt(ma));
  EXPECT_EQ(perPin(neu), std::nullopt);
  // Deleting the PIN of an unknown id changes nothing but is still recorded.
  t.dienst.terminal.PinLoeschen(4711, chef, "ip");
  // One entry for `ma` and one for the unknown id. Giving a PIN is stricter than deleting one: for
  // an unknown id it throws.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll WHERE aktion = 'pin_loeschen'"), 2);
  EXPECT_THROW(pin(4711), basis::NichtGefunden);
}

TEST_F(TerminalTest, BelegtePinsWerdenNieDoppeltVergeben) {
  // Every non-trivial PIN not beginning with 5 belongs to someone else.
  const auto key = t.dienst.terminal.pinSchluessel(*t.V());
  {
    db::Transaktion tx(*t.db);
    for (int n = 0; n < 10000; ++n) {
      const std::string p = vier(n);
      // Leaves 997 PINs free: the thousand beginning with 5, less the trivial 5555, 5678 and 5432.
      // The other 8979 are taken by the rows inserted here.
      if (PinTrivial(p) || p[0] == '5') continue;
      // The PIN is also built into the personnel number and login ("p0042", "u0042"), which keeps
      // both distinct in every row.
      tx->Aendern(
          "INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt, "
          "pin_hash) VALUES (?1, 'X', 'Y', ?2, 'h', 'BY', '2024-01-01', ?3)",
          "p" + p, "u" + p, hmacHex(key, p));
    }
    tx.Commit();
  }
  // Only about one PIN in ten is free, so a first digit of 5 on each of the five draws shows that
  // taken PINs are passed over.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pin(ma)[0], '5');

  // All 9976 taken: the draw gives up.
  t.V()->Aendern("UPDATE mitarbeiter SET pin_hash = '' WHERE id = ?1", ma);
  {
    // Takes the remaining 997. The hash of `ma` was emptied just before, as its PIN lies in this
    // range and would otherwise be stored twice.
    db::Transaktion tx(*t.db);
    for (int n = 5000; n < 6000; ++n) {
      const std::string p = vier(n);
      if (PinTrivial(p)) continue;
      tx->Aendern(
          "INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt, "
          "pin_hash) VALUES (?1, 'X', 'Y', ?2, 'h', 'BY', '2024-01-01', ?3)",
          "p" + p, "u" + p, hmacHex(key, p));
    }
    tx.Commit();
  }
  const int64_t letzte = t.Anlegen({.vorname = "Letzte", .nachname = "Person"});
  // 8979 + 997 = 9976, which is 10000 less the 24 trivial ones. The new employee doesn't count, as
  // `Anlegen` sets no PIN.
  ASSERT_EQ(Anzahl(t, "SELECT count(*) FROM mitarbeiter WHERE pin_hash != ''"), 9976);
  const std::string vorher = Stand(t);
  EXPECT_EQ(FehlerVon([&] { pin(letzte); }), "Keine freie PIN gefunden");
  EXPECT_EQ(Stand(t), vorher);
}

TEST_F(TerminalTest, PinGiltNurFuerAktiveBisZumAustrittstag) {
  const std::string p = pin(ma);
  // Empty, too short, too long, a letter among the digits, and full-width digits, which take three
  // bytes each in UTF-8. The last entry is the valid PIN without its first digit.
  for (const char* falsch : {"", "123", "12345", "12a4", "１２３４", p.c_str() + 1}) {
    EXPECT_EQ(perPin(falsch), std::nullopt) << falsch;
  }
  t.V()->Aendern("UPDATE mitarbeiter SET austritt = '2025-03-03' WHERE id = ?1", ma);
  t.SetzeLokal("2025-03-03 23:59");
  EXPECT_EQ(perPin(p), ma);  // the leaving day itself still works
  // Midnight in Berlin is still 23:00 UTC on 3 March, so this only holds if the leaving day is
  // judged by the local date.
  t.SetzeLokal("2025-03-04 00:00");
  EXPECT_EQ(perPin(p), std::nullopt);
  // Back to a time at which the PIN worked, so that the refusal below can only come from `aktiv =
  // 0`.
  t.SetzeLokal("2025-03-03 12:00");
  t.V()->Aendern("UPDATE mitarbeiter SET aktiv = 0 WHERE id = ?1", ma);
  EXPECT_EQ(perPin(p), std::nullopt);
}

TEST(Pin, FalscheFormBeruehrtDieDatenbankNicht) {
  TestDienst t;
  EXPECT_EQ(t.dienst.terminal.MitarbeiterPerPin("12b4"), std::nullopt);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM einstellung"), 0);  // not even the key was made
  // A well-formed PIN has to be hashed before it can be looked up, so this creates the key even
  // though nobody has a PIN.
  EXPECT_EQ(t.dienst.terminal.MitarbeiterPerPin("1234"), std::nullopt);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM einstellung WHERE schluessel = 'pin_schluessel'"), 1);
}

TEST(Pin, GleichzeitigeErsteNutzungEinigtSichAufEinenSchluessel) {
  for (int runde = 0; runde < 3; ++runde) {
    // A fresh database in each round, since the key is created only on first use.
    TestDienst t;
    constexpr int kFaeden = 6;
    // Holds the threads until all six have arrived, so that their first calls overlap as closely
    // as possible.
    std::barrier start(kFaeden);
    // Sized before the threads start: each one writes only its own slot, so no lock is needed, and
    // the slots are read only after the joins.
    std::vector<std::vector<std::uint8_t>> schluessel(kFaeden);
    std::vector<std::thread> faeden;
    for (int i = 0; i < kFaeden; ++i) {
      // `i` is captured by value because the loop goes on changing it while the threads run.
      faeden.emplace_back([&, i] {
        start.arrive_and_wait();
        schluessel[i] = t.dienst.terminal.pinSchluessel(*t.V());
      });
    }
    for (auto& f : faeden) f.join();
    for (const auto& s : schluessel) EXPECT_EQ(s, schluessel[0]);
    EXPECT_EQ(t.dienst.terminal.pinSchluessel(*t.V()), schluessel[0]);
  }
}

TEST_F(TerminalTest, TerminalNamenGrenzenInBytes) {
  const std::string meldung = "Bitte einen Namen für das Terminal angeben, z. B. „Eingang Werkstatt“";
  std::string umlaute;
  // "ä" takes two bytes in UTF-8, so 30 of them fill exactly 60 bytes; one more letter makes 61
  // and is refused although the name has only 31 characters.
  for (int i = 0; i < 30; ++i) umlaute += "ä";
  int n = 0;
  const struct {
    std::string name;
    bool gut;
  } faelle[] = {
      {std::string(60, 'a'), true}, {std::string(61, 'a'), false}, {umlaute, true},
      {umlaute + "b", false},       {"  \t ", false},               {"  Halle 2  ", true},
  };
  for (const auto& f : faelle) {
    const std::string vorher = Stand(t);
    // `n` rises for refused names too, so the token number equals the index of the case: "token5"
    // below is "  Halle 2  ", stored without its outer blanks.
    const std::string fehler =
        FehlerVon([&] { t.dienst.terminal.TerminalAnlegen(f.name, "token" + std::to_string(n++), chef, "ip"); });
    if (f.gut) {
      EXPECT_EQ(fehler, "") << f.name;
    } else {
      EXPECT_EQ(fehler, meldung) << f.name;
      EXPECT_EQ(Stand(t), vorher);
    }
  }
  EXPECT_EQ(t.dienst.terminal.TerminalPerToken("token5").value().Name, "Halle 2");
}

TEST_F(TerminalTest, AnlegenBenutzenAuflistenEntfernen) {
  const int64_t werkstatt = t.dienst.terminal.TerminalAnlegen("Werkstatt", "hash-w", chef, "ip");
  const int64_t eingang = t.dienst.terminal.TerminalAnlegen("Eingang", "hash-e", chef, "ip");
  const Terminal w = t.dienst.terminal.TerminalPerToken("hash-w").value();
  EXPECT_EQ(w.ID, werkstatt);
  EXPECT_EQ(w.Erstellt, "2025-03-03T09:00:00Z");
  EXPECT_EQ(w.Zuletzt, "");
  EXPECT_EQ(Anzahl(t, "SELECT erstellt_von FROM terminal WHERE id = " + std::to_string(werkstatt)), chef.ID);
  // `EinText` reads the first row, the entry for "Werkstatt". It records the name but not the
  // token hash.
  EXPECT_EQ(*t.V()->EinText("SELECT neu FROM protokoll WHERE objekt = 'terminal' ORDER BY id"),
            R"({"name":"Werkstatt"})");

  // Moves the clock away from the creation time, so that `Zuletzt` can be told apart from
  // `Erstellt`.
  t.Setze("2025-03-03T10:15:00Z");
  t.dienst.terminal.TerminalBenutzt(werkstatt);
  t.dienst.terminal.TerminalBenutzt(999);  // unknown: silently nothing
  const auto liste = t.dienst.terminal.Terminals();
  ASSERT_EQ(liste.size(), 2u);
  // "Eingang" comes first although it was created second, so the list is not in order of creation.
  EXPECT_EQ(liste[0].ID, eingang);
  EXPECT_EQ(liste[1].Zuletzt, "2025-03-03T10:15:00Z");

  t.dienst.terminal.TerminalEntfernen(werkstatt, chef, "ip");
  EXPECT_EQ(t.dienst.terminal.TerminalPerToken("hash-w"), std::nullopt);
  const std::string vorher = Stand(t);
  // The second removal throws and leaves no audit entry, which is why the count below stays at 1.
  EXPECT_THROW(t.dienst.terminal.TerminalEntfernen(werkstatt, chef, "ip"), basis::NichtGefunden);
  EXPECT_EQ(Stand(t), vorher);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll WHERE aktion = 'entfernen' AND objekt = 'terminal'"), 1);
}

}  // namespace
