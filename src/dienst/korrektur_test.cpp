/*
 * Checks how stamps are added later, changed, cancelled and listed per working day, running the
 * real services on a test database whose clock stands at 10:00 local time on 2025-03-03. The tests
 * seed stamps directly, call the service as employee or administrator, then read back the stamp
 * rows, the log and the evaluated day. Expected failures go through one helper that returns the
 * message and also proves that the refused call left no trace. Stored times are UTC while inputs
 * are Berlin time, so in these winter dates 08:00 appears as 07:00Z.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Belongs to the setting gesperrt_bis = 2025-01-31; a test that closes another period has to spell
// out its own text.
constexpr const char* kSperre = "Der Zeitraum bis 31.01.2025 ist abgeschlossen und kann nicht mehr geändert werden";

// Member order matters: each initializer below uses `t`, and `selbst` and `chef` also need the ids
// created before them. `ma` has to stay the first employee created, because a log entry is
// compared with a literal "ma_id":1.
struct KorrekturTest : ::testing::Test {
  TestDienst t;
  int64_t ma = t.Anlegen({});
  int64_t chefID = t.Anlegen({.vorname = "Clara", .nachname = "Chef"});
  dienst::Mitarbeiter selbst = t.dienst.stammdaten.Mitarbeiter(ma);
  // The role is raised before the record is loaded; loaded earlier, it would still carry the old
  // role and the service would treat `chef` as an employee.
  dienst::Mitarbeiter chef = [this] {
    t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", chefID);
    return t.dienst.stammdaten.Mitarbeiter(chefID);
  }();

  // Table and column names cannot be bound as SQL parameters, so they are concatenated here and in
  // `spalte`; pass literals only.
  int64_t zeilen(const char* tabelle) {
    return t.V()->EinInt(std::string("SELECT count(*) FROM ") + tabelle).value();
  }
  // Finds the stamp by its moment among the rows not cancelled. After a change this yields the
  // replacement, not the old row. It does not filter by employee, so it is no use where two people
  // stamped at the same minute.
  int64_t id(const std::string& lokal) {
    return t.V()->EinInt("SELECT id FROM stempel WHERE zeit = ?1 AND storniert = ''",
                         basis::RFC3339UTC(TestDienst::Um(lokal))).value();
  }
  std::string lokal(int64_t stempel) {
    const auto z = t.V()->EinText("SELECT zeit FROM stempel WHERE id = ?1", stempel).value();
    return cctz::format("%Y-%m-%d %H:%M", *basis::ParseRFC3339(z), basis::Berlin());
  }
  std::string spalte(int64_t stempel, const char* name) {
    return t.V()->EinText(std::string("SELECT ") + name + " FROM stempel WHERE id = ?1", stempel).value();
  }
  // The Fehler text of f, "" when it passes; a failure must leave stamps and the log unchanged.
  std::string fehlerVon(const std::function<void()>& f) {
    // The counts catch inserted or deleted rows, the concatenated text catches a row whose
    // cancellation, reason or status was altered. Both are taken before `f` runs, so everything a
    // test prepares must be done by then.
    const int64_t s = zeilen("stempel"), p = zeilen("protokoll");
    const auto vorher = t.V()->EinText("SELECT group_concat(id || storniert || grund || status) FROM stempel");
    try {
      f();
    } catch (const basis::Fehler& e) {
      EXPECT_EQ(zeilen("stempel"), s);
      EXPECT_EQ(zeilen("protokoll"), p);
      EXPECT_EQ(t.V()->EinText("SELECT group_concat(id || storniert || grund || status) FROM stempel"), vorher);
      return e.what();
    }
    // A call that unexpectedly passes gives "", which then fails the comparison with the expected
    // message.
    return "";
  }
};

}  // namespace

// Both limits apply after trimming and count characters: "  ab  " has only two left and is
// refused, while 300 times "ß" is 600 bytes and still passes. One more "ß" is too long.
TEST_F(KorrekturTest, GrundWirdGetrimmtUndInZeichenGezaehlt) {
  EXPECT_EQ(t.dienst.stempel.pruefeGrund("  abc \n"), "abc");
  EXPECT_EQ(t.dienst.stempel.pruefeGrund(" äöü "), "äöü");  // three characters, six bytes
  std::string grenze;
  for (int i = 0; i < 300; ++i) grenze += "ß";
  EXPECT_EQ(t.dienst.stempel.pruefeGrund(grenze), grenze);
  const std::pair<std::string, const char*> falsch[] = {
      {"", "Bitte einen Grund angeben"},
      {"  ab  ", "Bitte einen Grund angeben"},
      {grenze + "ß", "Der Grund ist zu lang (höchstens 300 Zeichen)"},
  };
  // The init capture turns the structured binding into an ordinary variable, since capturing
  // bindings directly is only allowed from C++20 on.
  for (const auto& [grund, text] : falsch) EXPECT_EQ(fehlerVon([&, grund = grund] { t.dienst.stempel.pruefeGrund(grund); }), text) << grund;
}

// The last argument of `zeitpunkt` is the id of a stamp to ignore when looking for the day's
// arrival; 0 ignores none.
TEST_F(KorrekturTest, ZeitpunktEinesNachtragsUndSeineFehler) {
  t.Stempel(ma, "2025-03-01 22:00", "kommen");
  auto v = t.V();
  const auto um = [&](const char* tag, const char* zeit, const char* art) {
    return cctz::format("%Y-%m-%d %H:%M", t.dienst.stempel.zeitpunkt(*v, ma, tag, zeit, regeln::StempelArtAus(art).value(), 0), basis::Berlin());
  };
  // The end of the night shift: 02:00 is read on the next morning.
  EXPECT_EQ(um("2025-03-01", "02:00", "gehen"), "2025-03-02 02:00");
  // 23:30 already lies after the arrival at 22:00, so there is no reason to move it.
  EXPECT_EQ(um("2025-03-01", "23:30", "pause_start"), "2025-03-01 23:30");
  // 15:00 the next day would be 17 hours after the arrival: not moved.
  EXPECT_EQ(um("2025-03-01", "15:00", "gehen"), "2025-03-01 15:00");
  // An arrival is never moved, and nothing moves on a day without one.
  EXPECT_EQ(um("2025-03-01", "02:00", "kommen"), "2025-03-01 02:00");
  EXPECT_EQ(um("2025-02-27", "02:00", "gehen"), "2025-02-27 02:00");
  // Excluding the arrival itself leaves nothing to move against.
  const int64_t kommen = id("2025-03-01 22:00");
  EXPECT_EQ(cctz::format("%d %H:%M", t.dienst.stempel.zeitpunkt(*v, ma, "2025-03-01", "02:00", regeln::StempelArt::Gehen, kommen), basis::Berlin()),
            "01 02:00");

  // Only two digits, a colon and two digits within the range of a clock pass; 24:00 is not
  // accepted as the end of a day.
  for (const char* zeit : {"24:00", "9:00", "12:5", "12:60", "", "12-00", "1200", "ab:cd"}) {
    EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.zeitpunkt(*v, ma, "2025-03-01", zeit, regeln::StempelArt::Gehen, 0); }), "Ungültige Uhrzeit")
        << zeit;
  }
  // A date that does not exist gets the same message as a bad time.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.zeitpunkt(*v, ma, "2025-02-30", "08:00", regeln::StempelArt::Kommen, 0); }), "Ungültige Uhrzeit");
  // now is 10:00 on 2025-03-03
  EXPECT_EQ(um("2025-03-03", "10:00", "kommen"), "2025-03-03 10:00");
  // The limit is exact: the current minute was accepted just above, one minute later is refused.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.zeitpunkt(*v, ma, "2025-03-03", "10:01", regeln::StempelArt::Kommen, 0); }),
            "Zeitpunkte in der Zukunft können nicht nachgetragen werden");
}

TEST_F(KorrekturTest, NachtragNachtschichtEndeUndZuSpaeteEingabe) {
  t.Stempel(ma, "2025-03-01 22:00", "kommen");
  // 15:00 stays on 1 March and so comes before the arrival at 22:00, which leaves a departure with
  // nothing to end.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Nachtrag(ma, "2025-03-01", "15:00", "gehen", chef, "vergessen", ""); }),
            "Stempel „Gehen“ um 15:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  const int64_t neu = t.dienst.stempel.Nachtrag(ma, "2025-03-01", "02:00", "gehen", chef, "vergessen", "10.1.1.1");
  EXPECT_EQ(lokal(neu), "2025-03-02 02:00");
  // Although stored on 2 March, the departure is evaluated with the day its shift began, hence the
  // query for 1 March alone.
  const auto tag = t.dienst.konto.Zeitraum(ma, "2025-03-01", "2025-03-01").Tage.at(0);
  EXPECT_EQ(tag.Gehen, "02:00");
  EXPECT_TRUE(tag.GehenFolgetag);
}

TEST_F(KorrekturTest, NachtragStatusNachRolleUndFreigabe) {
  struct Fall {
    bool admin;
    const char* freigabe;  // nullptr: setting missing
    const char* status;
  };
  // All cases share one database, so a setting stays in force until a later case overwrites it:
  // the third case runs with the "ja" of the second. "nein" comes last so that it affects no other
  // case.
  const Fall faelle[] = {
      {true, nullptr, "ok"}, {true, "ja", "ok"}, {false, nullptr, "beantragt"}, {false, "ja", "beantragt"},
      {false, "nein", "ok"},
  };
  int tag = 10;
  for (const Fall& f : faelle) {
    if (f.freigabe) t.Einstellen("nachtrag_freigabe", f.freigabe);
    // Each case takes a fresh day, 10 to 14 February, because a second "kommen" on the same day
    // would not fit the sequence.
    const std::string datum = "2025-02-" + std::to_string(tag++);
    const int64_t neu = t.dienst.stempel.Nachtrag(ma, datum, "08:00", "kommen", f.admin ? chef : selbst, "  vergessen ", "ip");
    EXPECT_EQ(spalte(neu, "status"), f.status) << datum;
  }
  const int64_t letzter = t.V()->EinInt("SELECT max(id) FROM stempel").value();
  EXPECT_EQ(spalte(letzter, "quelle"), "nachtrag");
  EXPECT_EQ(spalte(letzter, "grund"), "vergessen");
  EXPECT_EQ(spalte(letzter, "erstellt"), "2025-03-03T09:00:00Z");
  // The last case was entered by `selbst`, so author and affected employee are the same here.
  EXPECT_EQ(t.V()->EinInt("SELECT erstellt_von FROM stempel WHERE id = ?1", letzter), ma);
  auto v = t.V();
  // Newest entry first, so the single step below reads the log of the last supplement.
  auto p = v->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll ORDER BY id DESC");
  ASSERT_TRUE(p.Schritt());
  EXPECT_EQ(p.Int(0), ma);
  EXPECT_EQ(p.Text(1), "nachtrag");
  EXPECT_EQ(p.Text(2), "stempel");
  EXPECT_EQ(p.Int(3), letzter);
  EXPECT_EQ(p.Text(4), "");
  // `nlohmann::json` sorts its keys, which makes the logged text comparable as a plain string.
  EXPECT_EQ(p.Text(5),
            R"({"art":"kommen","grund":"vergessen","ma_id":1,"status":"ok","zeit":"2025-02-14T07:00:00Z"})");
  EXPECT_EQ(p.Text(6), "ip");
  // One entry per supplement; creating employees and changing settings through the test helpers
  // adds none.
  EXPECT_EQ(zeilen("protokoll"), 5);
}

TEST_F(KorrekturTest, NachtragPrueftInDerDokumentiertenReihenfolge) {
  // The closed period is set first so that the early rows violate several rules at once. The first
  // row has an unknown kind, no reason, a bad time and a closed day, yet only the kind may be
  // reported.
  t.Einstellen("gesperrt_bis", "2025-01-31");
  // Each case fails at one check only when all checks before it pass.
  const struct {
    const char* tag;
    const char* zeit;
    const char* art;
    const char* grund;
    const char* fehler;
  } faelle[] = {
      {"2025-01-31", "xx", "start", "", "Unbekannte Stempelart"},
      {"2025-01-31", "xx", "kommen", "", "Bitte einen Grund angeben"},
      {"2025-01-31", "xx", "kommen", "vergessen", "Ungültige Uhrzeit"},
      {"2025-01-31", "08:00", "kommen", "vergessen", kSperre},
      {"2025-02-03", "08:00", "gehen", "vergessen",
       "Stempel „Gehen“ um 08:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen."},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Nachtrag(ma, f.tag, f.zeit, f.art, chef, f.grund, ""); }), f.fehler) << f.fehler;
  }
  // 1 February is the first open day, as 31 January itself still belongs to the closed period.
  EXPECT_GT(t.dienst.stempel.Nachtrag(ma, "2025-02-01", "08:00", "kommen", chef, "vergessen", ""), 0);
  EXPECT_THROW(t.dienst.stempel.Nachtrag(999, "2025-02-03", "08:00", "kommen", chef, "vergessen", ""), basis::NichtGefunden);
}

TEST_F(KorrekturTest, OffenerNachtragZaehltImAblaufAberNichtInDerAuswertung) {
  // With no approval setting, an employee's supplement waits for a decision. It must still block a
  // second arrival and allow a departure, otherwise approving it later could produce an impossible
  // sequence.
  const int64_t kommen = t.dienst.stempel.Nachtrag(ma, "2025-02-27", "08:00", "kommen", selbst, "vergessen", "");
  EXPECT_EQ(spalte(kommen, "status"), "beantragt");
  EXPECT_EQ(t.dienst.konto.Zeitraum(ma, "2025-02-27", "2025-02-27").Tage.at(0).Kommen, "");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.Nachtrag(ma, "2025-02-27", "09:00", "kommen", selbst, "vergessen", ""); }),
            "Stempel „Kommen“ um 09:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  const int64_t gehen = t.dienst.stempel.Nachtrag(ma, "2025-02-27", "16:00", "gehen", selbst, "vergessen", "");

  // Changing the pending "gehen" keeps the replacement pending.
  t.dienst.stempel.StempelAendern(gehen, "16:30", " falsche Zeit ", chef, "ip");
  // The old row's reason gets the prefix "geändert: ", the replacement carries the trimmed reason
  // alone.
  EXPECT_EQ(spalte(gehen, "grund"), "geändert: falsche Zeit");
  EXPECT_EQ(spalte(gehen, "storniert"), "2025-03-03T09:00:00Z");
  EXPECT_EQ(t.V()->EinInt("SELECT storniert_von FROM stempel WHERE id = ?1", gehen), chefID);
  const int64_t ersatz = id("2025-02-27 16:30");
  EXPECT_EQ(spalte(ersatz, "status"), "beantragt");
  EXPECT_EQ(spalte(ersatz, "quelle"), "nachtrag");
  EXPECT_EQ(spalte(ersatz, "grund"), "falsche Zeit");
  EXPECT_EQ(t.V()->EinInt("SELECT ersetzt FROM stempel WHERE id = ?1", ersatz), gehen);
  EXPECT_EQ(t.V()->EinInt("SELECT erstellt_von FROM stempel WHERE id = ?1", ersatz), chefID);
  auto v = t.V();
  auto p = v->Frage("SELECT benutzer, aktion, objekt_id, alt, neu FROM protokoll ORDER BY id DESC");
  ASSERT_TRUE(p.Schritt());
  EXPECT_EQ(p.Int(0), chefID);
  EXPECT_EQ(p.Text(1), "aendern");
  EXPECT_EQ(p.Int(2), ersatz);
  // The old side names the cancelled row and its time, 16:00 local as 15:00Z; the new side names
  // the replacement.
  EXPECT_EQ(p.Text(3), nlohmann::json({{"id", gehen}, {"zeit", "2025-02-27T15:00:00Z"}}).dump());
  EXPECT_EQ(p.Text(4),
            nlohmann::json({{"grund", "falsche Zeit"}, {"id", ersatz}, {"zeit", "2025-02-27T15:30:00Z"}}).dump());
  // Two supplements and one change; the refused second arrival logged nothing.
  EXPECT_EQ(zeilen("protokoll"), 3);
}

TEST_F(KorrekturTest, AendernNurGueltigerStempelUndNurMitPassendemAblauf) {
  t.Arbeit(ma, "2025-02-26", "08:00", "16:00");
  const int64_t kommen = id("2025-02-26 08:00");
  const int64_t gehen = id("2025-02-26 16:00");
  // 07:00 is before the arrival at 08:00, and on the next day it would be 23 hours after it, so it
  // is not moved.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelAendern(gehen, "07:00", "Tippfehler", chef, ""); }),
            "Stempel „Gehen“ um 07:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelAendern(gehen, "7 Uhr", "Tippfehler", chef, ""); }), "Ungültige Uhrzeit");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelAendern(gehen, "17:00", "", chef, ""); }), "Bitte einen Grund angeben");
  // Moving the arrival is checked without the old arrival.
  t.dienst.stempel.StempelAendern(kommen, "07:30", "Tippfehler", chef, "");
  EXPECT_EQ(t.dienst.konto.Zeitraum(ma, "2025-02-26", "2025-02-26").Tage.at(0).Kommen, "07:30");
  // `kommen` still holds the id of the row cancelled by the change above; further edits have to
  // use the replacement's id.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelAendern(kommen, "07:45", "nochmal", chef, ""); }),
            "Dieser Stempel ist nicht mehr gültig");
  t.Stempel(ma, "2025-02-25 08:00", "kommen", "abgelehnt");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelAendern(id("2025-02-25 08:00"), "08:30", "nochmal", chef, ""); }),
            "Dieser Stempel ist nicht mehr gültig");
  EXPECT_THROW(t.dienst.stempel.StempelAendern(4711, "08:30", "nochmal", chef, ""), basis::NichtGefunden);

  // Closed only now, because the changes above had to succeed on the same day. `gehen` is still
  // valid, as every attempt on it failed.
  t.Einstellen("gesperrt_bis", "2025-02-26");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelAendern(gehen, "17:00", "Tippfehler", chef, ""); }),
            "Der Zeitraum bis 26.02.2025 ist abgeschlossen und kann nicht mehr geändert werden");
}

TEST_F(KorrekturTest, AendernDesNachtschichtEndesBleibtAmFolgetag) {
  t.Stempel(ma, "2025-02-26 22:00", "kommen");
  t.Stempel(ma, "2025-02-27 05:00", "gehen");
  // Only a clock time is given. Read on 26 February, 04:30 would precede the arrival at 22:00; it
  // has to land on the 27th again.
  t.dienst.stempel.StempelAendern(id("2025-02-27 05:00"), "04:30", "früher gegangen", chef, "");
  EXPECT_GT(id("2025-02-27 04:30"), 0);
}

TEST_F(KorrekturTest, StornierenKommenVorGehenWirdAbgelehnt) {
  t.Arbeit(ma, "2025-02-26", "08:00", "16:00");
  const int64_t kommen = id("2025-02-26 08:00");
  const int64_t gehen = id("2025-02-26 16:00");
  // The sequence is checked as it would be without the arrival, so the message names the departure
  // left behind, not the stamp being cancelled. A full day is therefore cancelled from its end
  // backwards, as below.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelStornieren(kommen, "falsch", chef, ""); }),
            "Stempel „Gehen“ um 16:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  t.dienst.stempel.StempelStornieren(gehen, "falsch", chef, "ip");
  t.dienst.stempel.StempelStornieren(kommen, " falsch ", chef, "ip");
  EXPECT_EQ(spalte(kommen, "grund"), "falsch");
  EXPECT_EQ(spalte(kommen, "storniert"), "2025-03-03T09:00:00Z");
  EXPECT_EQ(t.V()->EinInt("SELECT storniert_von FROM stempel WHERE id = ?1", kommen), chefID);
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelStornieren(kommen, "falsch", chef, ""); }),
            "Dieser Stempel ist bereits storniert");
  auto v = t.V();
  auto p = v->Frage("SELECT benutzer, aktion, objekt_id, alt, neu FROM protokoll ORDER BY id DESC");
  ASSERT_TRUE(p.Schritt());
  EXPECT_EQ(p.Int(0), chefID);
  EXPECT_EQ(p.Text(1), "stornieren");
  EXPECT_EQ(p.Int(2), kommen);
  EXPECT_EQ(p.Text(3), R"({"art":"kommen","zeit":"2025-02-26T07:00:00Z"})");
  EXPECT_EQ(p.Text(4), R"({"grund":"falsch"})");
  // Only the two successful cancellations are logged.
  EXPECT_EQ(zeilen("protokoll"), 2);
  EXPECT_THROW(t.dienst.stempel.StempelStornieren(4711, "falsch", chef, ""), basis::NichtGefunden);
}

TEST_F(KorrekturTest, WerWasStornierenDarf) {
  const int64_t kollege = t.Anlegen({.vorname = "Kai", .nachname = "Kollege"});
  t.Stempel(ma, "2025-02-24 08:00", "kommen");  // counted
  t.Stempel(kollege, "2025-02-24 08:00", "kommen", "beantragt");
  // Both stamps share the same moment, so they are looked up by employee instead of through `id`.
  const int64_t eigenerOk = t.V()->EinInt("SELECT id FROM stempel WHERE ma_id = ?1", ma).value();
  const int64_t fremd = t.V()->EinInt("SELECT id FROM stempel WHERE ma_id = ?1", kollege).value();
  const char* nur = "Nur offene eigene Nachträge können zurückgezogen werden";
  // Each refusal breaks one half of the rule: this stamp is the employee's own but already
  // counted, the next is pending but a colleague's.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelStornieren(eigenerOk, "falsch", selbst, ""); }), nur);
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelStornieren(fremd, "falsch", selbst, ""); }), nur);

  // An own pending supplement: withdrawn, without a reason given.
  const int64_t eigen = t.dienst.stempel.Nachtrag(ma, "2025-02-24", "16:00", "gehen", selbst, "vergessen", "");
  // A blank reason is replaced by a fixed text, so the cancelled row still tells what happened.
  t.dienst.stempel.StempelStornieren(eigen, "   ", selbst, "");
  EXPECT_EQ(spalte(eigen, "grund"), "vom Mitarbeiter zurückgezogen");
  // An administrator must give a reason; the rule above is for employees only.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelStornieren(fremd, "", chef, ""); }), "Bitte einen Grund angeben");
  t.dienst.stempel.StempelStornieren(fremd, "doppelt", chef, "");
  EXPECT_NE(spalte(fremd, "storniert"), "");
}

TEST_F(KorrekturTest, StornierenImAbgeschlossenenZeitraum) {
  t.Stempel(ma, "2025-01-31 22:00", "kommen");
  t.Stempel(ma, "2025-02-01 04:00", "gehen");
  // The lock goes by the working day: judged by its own date, 1 February, the departure would be
  // open.
  t.Einstellen("gesperrt_bis", "2025-01-31");
  // The departure lies on 1 February but belongs to the closed day's shift.
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.StempelStornieren(id("2025-02-01 04:00"), "falsch", chef, ""); }), kSperre);
}

TEST_F(KorrekturTest, TagDetailEinerNachtschicht) {
  // The shift of the evening before reaches into the day and must not be listed.
  t.Stempel(ma, "2025-02-26 22:00", "kommen");
  t.Stempel(ma, "2025-02-27 05:00", "gehen");
  t.Stempel(ma, "2025-02-27 12:00", "kommen", "ok", "2025-02-27T12:00:00Z");  // cancelled
  // Matches just the one cancelled stamp so far, giving it a reason and an author for the listing.
  t.V()->Aendern("UPDATE stempel SET grund = 'doppelt', erstellt_von = ?1 WHERE storniert != ''", chefID);
  t.Stempel(ma, "2025-02-27 13:00", "kommen", "abgelehnt");
  t.V()->Aendern("UPDATE stempel SET antwort = 'nein' WHERE status = 'abgelehnt'");
  t.Stempel(ma, "2025-02-27 21:00", "kommen");
  t.Stempel(ma, "2025-02-28 03:00", "gehen", "beantragt");
  t.Stempel(ma, "2025-02-28 05:00", "gehen");  // after the shift ended: beyond the listing
  // 06:05Z must be shown as 07:05 local time, together with its date.
  t.V()->Aendern("UPDATE stempel SET nachgereicht = '2025-02-28T06:05:00Z' WHERE zeit = ?1",
                 basis::RFC3339UTC(TestDienst::Um("2025-02-27 21:00")));

  const dienst::TagDetail d = t.dienst.stempel.TagDetail(ma, "2025-02-27");
  EXPECT_EQ(d.Tag.Datum, "2025-02-27");
  EXPECT_EQ(d.Tag.Kommen, "21:00");
  EXPECT_FALSE(d.Gesperrt);
  // Each stamp is flattened to one string, flags first, then reason, reply, author and upload
  // moment in brackets, so that a failure shows the whole list with its order.
  std::vector<std::string> zeilen;
  for (const auto& s : d.Stempel) {
    zeilen.push_back(s.Uhrzeit + " " + std::string(regeln::Text(s.Art)) + " " + std::string(Text(s.Status)) + (s.Storniert ? " storniert" : "") +
                     (s.Folgetag ? " folgetag" : "") + " [" + s.Grund + "|" + s.Antwort + "|" + s.Von + "|" +
                     s.Nachgereicht + "]");
  }
  EXPECT_EQ(zeilen, (std::vector<std::string>{"12:00 kommen ok storniert [doppelt||Clara Chef|]",
                                              "13:00 kommen abgelehnt [|nein||]",
                                              "21:00 kommen ok [|||28.02. 07:05]",
                                              "03:00 gehen beantragt folgetag [|||]"}));
  const auto j = nlohmann::ordered_json(d);
  // `ordered_json` keeps insertion order, so comparing the dumps fixes the key order too. It also
  // proves that the empty reason, reply and author and the false `folgetag` are left out, while
  // `storniert` is written even when false.
  EXPECT_EQ(j["stempel"][2].dump(),
            nlohmann::ordered_json({{"id", d.Stempel[2].ID}, {"uhrzeit", "21:00"}, {"art", "kommen"}, {"quelle", "web"},
                                    {"status", "ok"}, {"storniert", false}, {"nachgereicht", "28.02. 07:05"}})
                .dump());
  EXPECT_EQ(j["stempel"][3]["folgetag"], true);

  // Closing the period up to the 27th also covers the 20th, a day without stamps, which must still
  // be reported as closed.
  t.Einstellen("gesperrt_bis", "2025-02-27");
  const auto leer = t.dienst.stempel.TagDetail(ma, "2025-02-20");
  EXPECT_TRUE(leer.Gesperrt);
  EXPECT_EQ(nlohmann::ordered_json(leer)["stempel"].dump(), "[]");
  EXPECT_EQ(fehlerVon([&] { t.dienst.stempel.TagDetail(ma, "27.02.2025"); }), "Ungültiges Datum");
  EXPECT_THROW(t.dienst.stempel.TagDetail(4711, "2025-02-27"), basis::NichtGefunden);
}
