/*
 * Tests how device names are shortened and how sessions are capped, expire and are cleaned up. The
 * session tests move the fixture's clock instead of waiting, then read the table directly to see
 * which rows are left. Only the cleanup loop runs in real time, on a thread of its own that the
 * test has to stop and join.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Repeats a whole string, since the std::string fill constructor repeats only a single char and
// cannot build a run of multi-byte characters.
std::string mal(const std::string& s, int n) {
  std::string aus;
  for (int i = 0; i < n; ++i) aus += s;
  return aus;
}

TEST(Geraet, HoechstensZeichenUndNieMittenImZeichen) {
  struct Fall {
    const char* name;
    std::string ua, erwartet;
  };
  // One character short of the limit, so whatever a case appends begins exactly at the 256th
  // character.
  const std::string a255(255, 'a');
  const std::vector<Fall> faelle = {
      {"leer", "", ""},
      {"kurz", "Mozilla/5.0 (X11; Linux x86_64)", "Mozilla/5.0 (X11; Linux x86_64)"},
      {"256 Zeichen", std::string(256, 'a'), std::string(256, 'a')},
      {"257 Zeichen", std::string(257, 'a'), std::string(256, 'a')},
      {"8 KB", std::string(8000, 'a'), std::string(256, 'a')},
      {"Umlaut als 256. Zeichen", a255 + "ä", a255 + "ä"},
      {"Umlaut als 257. Zeichen", a255 + "äb", a255 + "ä"},
      {"nur Umlaute", mal("ä", 300), mal("ä", 256)},
      {"vier Bytes je Zeichen", mal("😀", 300), mal("😀", 256)},
      {"ungültige Bytes zählen einzeln", std::string(300, '\xff'), std::string(256, '\xff')},
      {"abgeschnittenes Zeichen am Ende", a255 + "\xe2\x82", a255 + "\xe2"},
  };
  // The case name is printed on failure, because the long strings alone would hardly tell which
  // row failed.
  for (const Fall& f : faelle) EXPECT_EQ(Geraet(f.ua), f.erwartet) << f.name;
}

struct SitzungenTest : ::testing::Test {
  TestDienst t;
  int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster"});
  int64_t kollegin = t.Anlegen({.vorname = "Eva", .nachname = "Kollegin"});

  // Ordered by rowid, the order of insertion, so the result can be compared with the list of
  // logins.
  std::vector<std::string> tokens(int64_t wer) {
    std::vector<std::string> aus;
    auto q = t.V()->Frage("SELECT token_hash FROM sitzung WHERE ma_id = ?1 ORDER BY rowid", wer);
    while (q.Schritt()) aus.push_back(q.Text(0));
    return aus;
  }
};

TEST_F(SitzungenTest, HoechstensZwanzigJeMitarbeiterDieAeltesteEndet) {
  t.dienst.zugang.SitzungAnlegen("k1", kollegin, "Kollegin");
  std::vector<std::string> erwartet;
  for (int i = 1; i <= 20; ++i) {
    // m1 to m10 share one erstellt value, so only the row id can decide which of them is oldest.
    if (i > 10) t.jetzt += std::chrono::minutes(1);  // the first ten in the same second
    t.dienst.zugang.SitzungAnlegen("m" + std::to_string(i), ma, std::string(8000, 'x'));
    erwartet.push_back("m" + std::to_string(i));
  }
  EXPECT_EQ(tokens(ma), erwartet);

  // The 21st login ends the oldest, the 22nd the next one.
  t.dienst.zugang.SitzungAnlegen("m21", ma, "Telefon");
  t.dienst.zugang.SitzungAnlegen("m22", ma, "Telefon");
  // m1 and m2 go, although m3 to m10 carry the same timestamp.
  erwartet.erase(erwartet.begin(), erwartet.begin() + 2);
  erwartet.insert(erwartet.end(), {"m21", "m22"});
  EXPECT_EQ(tokens(ma), erwartet);
  EXPECT_FALSE(t.dienst.zugang.Angemeldet("m1").has_value());
  EXPECT_TRUE(t.dienst.zugang.Angemeldet("m3").has_value());
  EXPECT_EQ(tokens(kollegin), std::vector<std::string>{"k1"}) << "other employees' sessions stay";
  // Every stored User-Agent is shortened, whoever passes it in.
  EXPECT_EQ(Anzahl(t, "SELECT max(length(geraet)) FROM sitzung"), 256);
}

TEST_F(SitzungenTest, AbgelaufeneWerdenEntferntGueltigeBleiben) {
  t.Setze("2025-03-03T09:00:00Z");
  t.dienst.zugang.SitzungAnlegen("alt", ma, "");
  t.Setze("2025-03-03T09:00:01Z");
  t.dienst.zugang.SitzungAnlegen("neu", kollegin, "");
  // 90 days later to the second the first one has expired, the second not yet.
  t.Setze("2025-06-01T09:00:00Z");
  // At exactly its ablauf the session is already refused, while its row still exists. The cleanup
  // in the next line must then find that one row, which shows that both use the same boundary.
  EXPECT_FALSE(t.dienst.zugang.Angemeldet("alt").has_value());
  EXPECT_EQ(t.dienst.zugang.AbgelaufeneSitzungenEntfernen(), 1);
  EXPECT_EQ(tokens(ma), std::vector<std::string>{});
  EXPECT_EQ(tokens(kollegin), std::vector<std::string>{"neu"});
  EXPECT_TRUE(t.dienst.zugang.Angemeldet("neu").has_value());
  // A second run at the same moment finds nothing left to delete.
  EXPECT_EQ(t.dienst.zugang.AbgelaufeneSitzungenEntfernen(), 0);
}

TEST_F(SitzungenTest, PflegeEntferntLaufendBisZumAbbruch) {
  t.dienst.zugang.SitzungAnlegen("gueltig", ma, "");
  basis::Abbruch ende;
  std::thread pflege([&] { t.dienst.zugang.SitzungenPflegen(ende, std::chrono::milliseconds(5)); });
  // Rows that expired while the program ran, written after the loop has started.
  for (const char* token : {"a", "b"}) {
    // Written directly, because SitzungAnlegen always sets an expiry in the future. The rows
    // belong to the colleague, so her list becoming empty shows that the loop removed them.
    t.V()->Aendern(
        "INSERT INTO sitzung (token_hash, ma_id, erstellt, ablauf) VALUES (?1, ?2, '2024-11-01T08:00:00Z', "
        "'2025-01-30T08:00:00Z')",
        token, kollegin);
  }
  bool weg = false;
  // Polls for up to about 10 seconds (1000 times 10 ms) and stops as soon as the rows are gone, so
  // a slow machine does not fail the test.
  for (int i = 0; i < 1000 && !weg; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    weg = tokens(kollegin).empty();
  }
  // Stop first, then join: without the stop signal join would wait forever, and destroying a
  // thread that was not joined ends the program.
  ende.Abbrechen();
  pflege.join();
  EXPECT_TRUE(weg);
  EXPECT_EQ(tokens(ma), std::vector<std::string>{"gueltig"});
}

}  // namespace
