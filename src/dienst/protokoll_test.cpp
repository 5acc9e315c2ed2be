/*
 * Checks the audit log against a real table: that entries follow the surrounding transaction, how
 * they are stored, how the list pages and formats them, and that the table refuses changes. Each
 * test gets a new fixture with employee 7 as the actor and a clock at 2025-03-03 09:00 UTC. The
 * last test covers reading a setting with its default.
 */
#include <gtest/gtest.h>

#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;
using nlohmann::json;

namespace {

struct ProtokollTest : ::testing::Test {
  TestDienst t;
  ProtokollTest() {
    t.V()->Skript(
        "INSERT INTO mitarbeiter (id, personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt) "
        "VALUES (7, '7', 'Erika', 'Muster', 'erika', 'h', 'BY', '2020-01-01')");
  }
};

}  // namespace

TEST_F(ProtokollTest, EintragImAufrufLaeuftMitDerTransaktion) {
  {
    // The inner block destroys the transaction before the list is read, so the entry has to be
    // gone by then.
    db::Transaktion tx(*t.db);
    t.kern.Protokolliere(tx.V(), 7, "anlegen", "stempel", 1, std::nullopt, json{{"ma_id", 7}}, "10.0.0.1");
    // rolled back: no commit
  }
  EXPECT_TRUE(t.dienst.protokoll.Protokoll(0, 100).empty());

  db::Transaktion tx(*t.db);
  // The keys are passed out of order and the reason contains quotes, so the stored text shows both
  // the sorting and the escaping.
  t.kern.Protokolliere(tx.V(), 7, "aendern", "stempel", 2, json{{"zeit", "a"}, {"id", 1}},
                         json{{"zeit", "b"}, {"id", 2}, {"grund", "Tippfehler \"x\""}}, "10.0.0.1");
  tx.Commit();
  auto q = t.V()->Frage("SELECT zeit, benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll");
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Text(0), "2025-03-03T09:00:00Z");
  EXPECT_EQ(q.Int(1), 7);
  EXPECT_EQ(q.Text(2), "aendern");
  EXPECT_EQ(q.Text(3), "stempel");
  EXPECT_EQ(q.Int(4), 2);
  // compact, keys ascending
  EXPECT_EQ(q.Text(5), R"({"id":1,"zeit":"a"})");
  EXPECT_EQ(q.Text(6), R"({"grund":"Tippfehler \"x\"","id":2,"zeit":"b"})");
  EXPECT_EQ(q.Text(7), "10.0.0.1");
}

TEST_F(ProtokollTest, ListeSeitenweiseMitNamenUndOrtszeit) {
  for (int i = 0; i < 150; ++i) {
    // The ids run one ahead of `i`, and the three kinds of actor take turns: 7 has a row, 0 and 99
    // have none.
    t.dienst.protokoll.Protokolliere(i % 3 == 0 ? 7 : (i % 3 == 1 ? 0 : 99), "export", "monat", 0, std::nullopt, std::nullopt, "ip");
  }
  // 150 entries at 100 per page: the first page holds ids 150 to 51, the second asks for ids below
  // 51 and gets 50 to 1, and a bound of 1 leaves nothing.
  const auto erste = t.dienst.protokoll.Protokoll(0, 100);
  ASSERT_EQ(erste.size(), 100u);
  EXPECT_EQ(erste.front().ID, 150);
  EXPECT_EQ(erste.back().ID, 51);
  EXPECT_EQ(erste.front().Zeit, "03.03.2025 10:00");  // winter time: UTC+1
  const auto zweite = t.dienst.protokoll.Protokoll(erste.back().ID, 100);
  ASSERT_EQ(zweite.size(), 50u);
  EXPECT_EQ(zweite.front().ID, 50);
  EXPECT_TRUE(t.dienst.protokoll.Protokoll(1, 100).empty());

  // id 1: actor 7; id 2: actor 0; id 3: actor without a row
  EXPECT_EQ(zweite[49].Benutzer, "Erika Muster");
  // Index n on this page holds id 50 − n, so 48 is id 2 and 47 is id 3.
  EXPECT_EQ(zweite[48].Benutzer, "");
  EXPECT_EQ(zweite[47].Benutzer, "");
  EXPECT_EQ(zweite[49].Alt, "");
  // An ordered object keeps insertion order, so comparing the dump also pins the order of the
  // keys.
  nlohmann::ordered_json j = zweite[49];
  EXPECT_EQ(j.dump(),
            R"({"id":1,"zeit":"03.03.2025 10:00","benutzer":"Erika Muster","aktion":"export","objekt":"monat","objekt_id":0,"alt":"","neu":""})");
}

TEST_F(ProtokollTest, UngueltigeZeitBleibtUnveraendertUndNullIdIstNull) {
  // Inserted by hand, because `Protokolliere` formats the time itself and takes a plain integer as
  // the object id, so it can produce neither of these values.
  t.V()->Skript("INSERT INTO protokoll (zeit, benutzer, aktion, objekt, objekt_id) VALUES ('gestern', NULL, 'x', 'y', NULL)");
  const auto liste = t.dienst.protokoll.Protokoll(0, 10);
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].Zeit, "gestern");
  EXPECT_EQ(liste[0].ObjektID, 0);
}

TEST_F(ProtokollTest, ProtokollBleibtUnveraenderlich) {
  t.dienst.protokoll.Protokolliere(7, "anmelden", "sitzung", 7, std::nullopt, json{{"geraet", "x"}}, "ip");
  for (const char* sql : {"UPDATE protokoll SET neu = ''", "DELETE FROM protokoll"}) {
    try {
      t.V()->Skript(sql);
      // Reached only if the statement went through without an exception.
      ADD_FAILURE() << sql;
    } catch (const db::DBFehler& e) {
      EXPECT_STREQ(e.what(), "Protokoll ist unveränderlich");
    }
  }
  // The entry is still listed, so the refused DELETE took nothing with it.
  EXPECT_EQ(t.dienst.protokoll.Protokoll(0, 10).size(), 1u);
}

TEST_F(ProtokollTest, EinstellungMitVorgabe) {
  // Without a row the caller's default comes back; once the row exists, its value wins over the
  // same default.
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "nacht_zeit", "x"), "x");
  t.V()->Skript("INSERT INTO einstellung VALUES ('nacht_zeit', '22:00-06:00')");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "nacht_zeit", "x"), "22:00-06:00");
}
