/*
 * Runs the absence service against the fixture's database and checks both what calls return and
 * what they leave in the tables. Tests put their starting rows in with t.Abwesenheit, which can
 * store any status or past day and writes no audit row. They then call the service and read
 * `abwesenheit` and `protokoll` directly. FehlerVon turns a refusal into its message, so most
 * cases are tables of input and expected text. Further tests cover number formatting, the JSON
 * output and simultaneous requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Both texts are compared word for word with what the service throws, so a changed message in
// abwesenheit.cpp must be changed here too.
constexpr const char* kUeberschneidung = "In diesem Zeitraum gibt es bereits eine Abwesenheit";
constexpr const char* kNichtZurueck = "Nur offene Anträge und künftige Abwesenheiten können zurückgezogen werden";

// The Fehler text of the call, or "" when it succeeds.

struct Protokollzeile {
  // The fields follow the column order of the SELECT in letztesProtokoll. `alt` and `neu` hold
  // JSON text; `alt` is "" when there was no earlier state.
  int64_t benutzer;
  std::string aktion, objekt;
  int64_t objektID;
  std::string alt, neu, ip;
};

// Erika (employee, 30 days a year) and Anna (administrator), both Monday to Friday, in
// Bavaria; the clock stands at Monday 2025-03-03, 10:00.
struct AbwTest : ErikaUndAnnaTest {
  // Calls AbwEintragen with a fixed address, which the audit test expects to find again in the
  // `ip` column.
  int64_t eintragen(int64_t fuer, const std::string& von, const std::string& bis, const std::string& kuerzel,
                    const dienst::Mitarbeiter& akteur, const std::string& bemerkung = "") {
    return t.dienst.abwesenheit.AbwEintragen(fuer, von, bis, kuerzel, akteur, bemerkung, "10.0.0.7");
  }
  // The table name is pasted into the SQL, since a name cannot be a bound parameter; the tests
  // pass literals.
  int64_t anzahl(const std::string& tabelle) { return t.V()->EinInt("SELECT count(*) FROM " + tabelle).value(); }
  // value() throws when there is no such row, so a wrong id ends the test instead of comparing
  // with an empty text.
  std::string status(int64_t id) { return t.V()->EinText("SELECT status FROM abwesenheit WHERE id = ?1", id).value(); }
  int64_t letzteID() { return t.V()->EinInt("SELECT max(id) FROM abwesenheit").value(); }
  // The newest row is the first one in descending order of id, so a single step is enough. The
  // columns are read by position.
  Protokollzeile letztesProtokoll() {
    auto v = t.V();
    auto q = v->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll ORDER BY id DESC");
    EXPECT_TRUE(q.Schritt());
    return {q.Int(0), q.Text(1), q.Text(2), q.Int(3), q.Text(4), q.Text(5), q.Text(6)};
  }
};

}  // namespace

// 0.1 has no exact binary form, so it shows that the shortest text is chosen rather than the full
// expansion. -0.0 must lose its sign, and 1e20 must be written out without an exponent.
TEST(TrimZahl, KuerzesteDezimalform) {
  const std::pair<double, const char*> faelle[] = {
      {1.5, "1,5"}, {2, "2"},     {0.5, "0,5"},     {0.25, "0,25"}, {10, "10"},
      {0.1, "0,1"}, {-0.0, "0"},  {120.5, "120,5"}, {1e20, "100000000000000000000"},
  };
  for (const auto& [zahl, text] : faelle) EXPECT_EQ(trimZahl(zahl), text) << zahl;
}

// One approved entry and a closed January are the background for all cases. Afterwards that entry
// must still be the only row and the audit table must be empty, which shows that a refused call
// leaves nothing behind.
TEST_F(AbwTest, FalscheEingabenMeldenUndAendernNichts) {
  t.Einstellen("gesperrt_bis", "2025-01-31");
  t.Abwesenheit(ma, "2025-03-10", "2025-03-14", "UR");
  // One character over the limit. Since "é" takes two bytes in UTF-8, the accepted counterpart in
  // StatusNachRolleUndArtMitProtokoll shows that characters are counted, not bytes.
  const std::string lang = Zeichen("é", 301);
  struct Fall {
    const dienst::Mitarbeiter* akteur;
    int64_t fuer;
    std::string von, bis, kuerzel, bemerkung, meldung;
  };
  // Some inputs break several rules at once and so fix the order of the checks: the message
  // expected is that of the first check that fails. Reordering the checks in AbwEintragen breaks
  // these cases.
  const Fall faelle[] = {
      {&erika, chefID, "2025-03-17", "2025-03-17", "UR", "", "Abwesenheiten anderer Mitarbeiter darf nur der Admin eintragen"},
      {&erika, ma, "2025-02-30", "2025-03-03", "UR", "", "Bitte gültige Daten angeben"},
      {&erika, ma, "2025-03-17", "17.03.2025", "UR", "", "Bitte gültige Daten angeben"},
      {&erika, ma, "", "2025-03-17", "UR", "", "Bitte gültige Daten angeben"},
      {&erika, ma, "2025-03-18", "2025-03-17", "UR", "", "Das Ende liegt vor dem Beginn"},
      {&chef, ma, "2025-03-03", "2026-03-05", "KR", "", "Höchstens ein Jahr am Stück"},
      {&erika, ma, "2025-03-17", "2025-03-17", "XX", "", "Unbekannte Abwesenheitsart"},
      {&erika, ma, "2025-03-08", "2025-03-09", "UR", "", "Im gewählten Zeitraum liegen keine Arbeitstage"},
      // Good Friday, the Easter weekend and Easter Monday.
      {&erika, ma, "2025-04-18", "2025-04-21", "UR", "", "Im gewählten Zeitraum liegen keine Arbeitstage"},
      // A weekend inside the closed period: the missing working days are reported first.
      {&erika, ma, "2025-01-25", "2025-01-26", "UR", "", "Im gewählten Zeitraum liegen keine Arbeitstage"},
      {&chef, ma, "2025-01-27", "2025-01-31", "UR", "",
       "Der Zeitraum bis 31.01.2025 ist abgeschlossen und kann nicht mehr geändert werden"},
      {&erika, ma, "2025-03-14", "2025-03-18", "KR", "", kUeberschneidung},
      // The overlap is checked before the remark.
      {&erika, ma, "2025-03-13", "2025-03-13", "KR", lang, kUeberschneidung},
      {&erika, ma, "2025-03-17", "2025-03-17", "KR", lang, "Die Bemerkung ist zu lang (höchstens 300 Zeichen)"},
  };
  // The cases share one database; because each one is refused, none can influence the next.
  for (const Fall& f : faelle) {
    EXPECT_EQ(FehlerVon([&] { eintragen(f.fuer, f.von, f.bis, f.kuerzel, *f.akteur, f.bemerkung); }), f.meldung)
        << f.von << " " << f.bis << " " << f.kuerzel;
  }
  // Tried as administrator, because an employee would already be refused for entering somebody
  // else's absence.
  EXPECT_THROW(eintragen(999, "2025-03-17", "2025-03-17", "UR", chef), basis::NichtGefunden);
  EXPECT_EQ(anzahl("abwesenheit"), 1);
  EXPECT_EQ(anzahl("protokoll"), 0);
}

TEST_F(AbwTest, HoechstensEinJahrAmStueck) {
  // 366 days after the first day is the last one accepted: 367 calendar days.
  EXPECT_EQ(FehlerVon([&] { eintragen(ma, "2025-01-01", "2026-01-03", "KR", chef); }), "Höchstens ein Jahr am Stück");
  // The same first day is accepted here only because the refused call above stored nothing;
  // otherwise the overlap check would refuse it.
  const int64_t id = eintragen(ma, "2025-01-01", "2026-01-02", "KR", chef);
  EXPECT_EQ(t.V()->EinText("SELECT bis FROM abwesenheit WHERE id = ?1", id), "2026-01-02");
}

// The expected rests build on one another: rows added in the middle lower every later preview, so
// the order of the steps matters.
TEST_F(AbwTest, VorschauZaehltArbeitstageUndOffeneAntraege) {
  // Monday to Friday around 1 May 2024, a Wednesday holiday.
  Vorschau v = t.dienst.abwesenheit.AbwVorschau(ma, "2024-04-29", "2024-05-03", "UR");
  // Five weekdays less the holiday make 4 days, and 30 - 4 leaves 26.
  EXPECT_EQ(v.Tage, 4);
  EXPECT_EQ(v.UrlaubTage, 4);
  EXPECT_EQ(v.RestDanach, 26);
  EXPECT_TRUE(v.Freigabe);
  nlohmann::ordered_json j = v;
  // Vacation figures are doubles and are written with a decimal place, "4.0", while the working
  // days are an integer, "4".
  EXPECT_EQ(j.dump(), R"({"tage":4,"urlaub_tage":4.0,"rest_danach":26.0,"freigabe":true})");

  // The same four working days cost half a vacation day each with this type: 4 × 0.5 = 2.
  v = t.dienst.abwesenheit.AbwVorschau(ma, "2024-04-29", "2024-05-03", "HU");
  EXPECT_EQ(v.Tage, 4);
  EXPECT_EQ(v.UrlaubTage, 2);
  v = t.dienst.abwesenheit.AbwVorschau(ma, "2024-04-29", "2024-05-03", "KR");
  EXPECT_EQ(v.UrlaubTage, 0);
  EXPECT_FALSE(v.Freigabe);

  // Approved vacation lowers the rest, pending requests are counted against it as well.
  t.Abwesenheit(ma, "2024-06-03", "2024-06-05", "UR");
  t.Abwesenheit(ma, "2024-07-01", "2024-07-05", "UR", "beantragt");
  // A rejected request must not appear in the sum below.
  t.Abwesenheit(ma, "2024-08-01", "2024-08-01", "UR", "abgelehnt");
  // 3 approved and 5 requested days come off the 30, then the 4 of this preview: 18 remain.
  EXPECT_EQ(t.dienst.abwesenheit.AbwVorschau(ma, "2024-04-29", "2024-05-03", "UR").RestDanach, 30 - 3 - 5 - 4);
  // Over New Year everything counts against the year of the first day.
  v = t.dienst.abwesenheit.AbwVorschau(ma, "2024-12-30", "2025-01-03", "UR");
  // Monday to Friday without New Year's Day. The rest is again 18, because the two days in January
  // are charged to 2024 as well.
  EXPECT_EQ(v.Tage, 4);
  EXPECT_EQ(v.RestDanach, 30 - 3 - 5 - 4);
  // 2025 starts with its own 30 days plus the 27 left from 2024 after the 3 approved ones. The 5
  // days still requested in 2024 do not reduce what is carried over; this preview takes 1 day,
  // which leaves 56.
  EXPECT_EQ(t.dienst.abwesenheit.AbwVorschau(ma, "2025-01-07", "2025-01-07", "UR").RestDanach, 30 + 30 - 3 - 1);
}

// An employee with 1.5 days shows that the vacation limit stops the person but not the
// administrator.
TEST_F(AbwTest, ResturlaubBindetNurMitarbeiter) {
  NeuerMA n;
  n.vorname = "Knapp";
  n.urlaub = 1.5;
  n.eintritt = "2025-01-01";
  const int64_t knappID = t.Anlegen(n);
  t.Zuordnen(knappID, t.Vollzeit(), "2025-01-01");
  const dienst::Mitarbeiter knapp = t.dienst.stammdaten.Mitarbeiter(knappID);

  // Three working days against 1.5 leave -1.5, reported as a positive number with a decimal comma.
  EXPECT_EQ(FehlerVon([&] { eintragen(knappID, "2025-03-10", "2025-03-12", "UR", knapp); }),
            "Nicht genug Resturlaub: es fehlen 1,5 Tage");
  EXPECT_EQ(anzahl("abwesenheit"), 0);
  // A report that uses no vacation is not limited by it.
  EXPECT_NO_THROW(eintragen(knappID, "2025-03-17", "2025-03-17", "KR", knapp));

  // The span refused above is accepted from the administrator and drives the account to -1.5.
  const int64_t id = eintragen(knappID, "2025-03-10", "2025-03-12", "UR", chef);
  EXPECT_EQ(status(id), "genehmigt");
  EXPECT_EQ(t.dienst.konto.Urlaub(knappID, 2025).Rest, -1.5);
  // A half day on top of -1.5 gives -2, and a whole number is printed without decimals.
  EXPECT_EQ(FehlerVon([&] { eintragen(knappID, "2025-03-19", "2025-03-19", "HU", knapp); }),
            "Nicht genug Resturlaub: es fehlen 2 Tage");
}

// Each case reads the stored row and its audit entry back in full, so a mixed-up column or
// parameter shows up.
TEST_F(AbwTest, StatusNachRolleUndArtMitProtokoll) {
  const std::string bemerkung = " " + Zeichen("ü", 297) + "ß ";  // 300 code points, kept as given
  struct Fall {
    const dienst::Mitarbeiter* akteur;
    int64_t fuer;
    std::string von, bis, kuerzel, status;
  };
  // An employee's vacation waits for approval while the sick report does not need any. The
  // administrator's entries are approved at once, for others and for herself.
  const Fall faelle[] = {
      {&erika, ma, "2025-03-10", "2025-03-14", "UR", "beantragt"},
      {&erika, ma, "2025-03-17", "2025-03-18", "KR", "genehmigt"},
      {&chef, ma, "2025-03-24", "2025-03-28", "UR", "genehmigt"},
      {&chef, chefID, "2025-03-24", "2025-03-24", "FZ", "genehmigt"},
  };
  for (const Fall& f : faelle) {
    // Gives `erstellt` a known value: 10:15 local time in early March is one hour ahead of UTC, so
    // 09:15 is stored.
    t.SetzeLokal("2025-03-03 10:15");
    const int64_t id = eintragen(f.fuer, f.von, f.bis, f.kuerzel, *f.akteur, bemerkung);
    auto v = t.V();
    auto q = v->Frage("SELECT ma_id, von, bis, kuerzel, status, bemerkung, erstellt, erstellt_von FROM abwesenheit "
                      "WHERE id = ?1",
                      id);
    ASSERT_TRUE(q.Schritt());
    EXPECT_EQ(q.Int(0), f.fuer);
    EXPECT_EQ(q.Text(1), f.von);
    EXPECT_EQ(q.Text(2), f.bis);
    EXPECT_EQ(q.Text(3), f.kuerzel);
    EXPECT_EQ(q.Text(4), f.status) << f.kuerzel << " by " << f.akteur->Vorname;
    EXPECT_EQ(q.Text(5), bemerkung);
    EXPECT_EQ(q.Text(6), "2025-03-03T09:15:00Z");
    EXPECT_EQ(q.Int(7), f.akteur->ID);

    const Protokollzeile p = letztesProtokoll();
    EXPECT_EQ(p.benutzer, f.akteur->ID);
    EXPECT_EQ(p.aktion, "anlegen");
    EXPECT_EQ(p.objekt, "abwesenheit");
    EXPECT_EQ(p.objektID, id);
    // AbwEintragen passes no earlier state for a new entry, which is read back as an empty text.
    EXPECT_EQ(p.alt, "");
    // nlohmann::json sorts its keys, so the order written here need not match the order in
    // AbwEintragen.
    EXPECT_EQ(p.neu, nlohmann::json({{"ma_id", f.fuer}, {"von", f.von}, {"bis", f.bis}, {"kuerzel", f.kuerzel},
                                     {"status", f.status}})
                         .dump());
    EXPECT_EQ(p.ip, "10.0.0.7");
  }
  // Exactly one audit row for each of the four entries.
  EXPECT_EQ(anzahl("protokoll"), 4);
}

// The setup has one entry per status, each in its own week, and a colleague's entry, so every case
// below meets a single kind of neighbour.
TEST_F(AbwTest, UeberschneidungZaehltNurAktiveEintraege) {
  t.Abwesenheit(ma, "2025-03-10", "2025-03-14", "UR");
  t.Abwesenheit(ma, "2025-03-17", "2025-03-21", "UR", "abgelehnt");
  t.Abwesenheit(ma, "2025-03-24", "2025-03-28", "UR", "zurueckgezogen");
  t.Abwesenheit(ma, "2025-04-07", "2025-04-11", "UR", "beantragt");
  t.Abwesenheit(ma, "2025-05-05", "2025-05-09", "UR", "storniert");
  t.Abwesenheit(chefID, "2025-03-31", "2025-04-04", "UR");
  // Sharing a single day with an approved or a pending entry is enough to refuse.
  for (const auto& [von, bis] : {std::pair{"2025-03-03", "2025-03-10"}, std::pair{"2025-03-14", "2025-03-14"},
                                 std::pair{"2025-04-11", "2025-04-14"}}) {
    EXPECT_EQ(FehlerVon([&, von = von, bis = bis] { eintragen(ma, von, bis, "UR", erika); }), kUeberschneidung) << von;
  }
  // This one span covers both the rejected and the withdrawn week.
  EXPECT_NO_THROW(eintragen(ma, "2025-03-17", "2025-03-28", "UR", erika));
  EXPECT_NO_THROW(eintragen(ma, "2025-03-31", "2025-04-04", "KR", erika));  // only a colleague's days
  EXPECT_NO_THROW(eintragen(ma, "2025-05-05", "2025-05-05", "KR", erika));
  // Six rows from the setup and the three accepted above; the refused ones added none.
  EXPECT_EQ(anzahl("abwesenheit"), 9);
}

// The rows receive the ids 1 to 8 in the order they are stored, and the cases refer to them by
// these numbers. A new row therefore belongs at the end.
TEST_F(AbwTest, ZurueckziehenUndStornieren) {
  t.Abwesenheit(ma, "2025-03-04", "2025-03-05", "UR");               // 1: begins tomorrow
  t.Abwesenheit(ma, "2025-03-03", "2025-03-07", "KR");               // 2: began today
  t.Abwesenheit(ma, "2025-02-24", "2025-02-25", "UR", "beantragt");  // 3: pending, in the past
  t.Abwesenheit(chefID, "2025-03-10", "2025-03-11", "UR");           // 4: a colleague's
  t.Abwesenheit(ma, "2025-03-17", "2025-03-18", "UR", "abgelehnt");  // 5
  t.Abwesenheit(ma, "2025-02-10", "2025-02-11", "KR");               // 6: past
  t.Abwesenheit(ma, "2025-04-07", "2025-04-08", "UR", "beantragt");  // 7
  t.Abwesenheit(ma, "2025-04-14", "2025-04-14", "UR", "beantragt");  // 8: a colleague's request
  struct Fall {
    int64_t id;
    const dienst::Mitarbeiter* akteur;
    std::string ergebnis;  // the new status, or the message
  };
  // The cases run in order and build on each other: entry 1 is withdrawn first, and its later
  // appearances test that a final status cannot be changed again by either role.
  const Fall faelle[] = {
      {1, &erika, "zurueckgezogen"},
      {2, &erika, kNichtZurueck},
      {3, &erika, "zurueckgezogen"},
      {4, &erika, kNichtZurueck},
      {5, &erika, kNichtZurueck},
      {1, &erika, kNichtZurueck},  // already withdrawn
      {6, &chef, "storniert"},
      {7, &chef, "storniert"},
      {1, &chef, "Dieser Eintrag ist nicht mehr aktiv"},
      {5, &chef, "Dieser Eintrag ist nicht mehr aktiv"},
      {4, &chef, "storniert"},  // the administrator's own entry
  };
  // Anna as an employee may not withdraw Erika's request either.
  dienst::Mitarbeiter kollegin = chef;
  // Changes the role in a copy, so that `chef` remains an administrator for the cases below. Entry
  // 8 is pending, so ownership is the sole reason for the refusal.
  kollegin.Rolle = Rolle::Mitarbeiter;
  EXPECT_EQ(FehlerVon([&] { t.dienst.abwesenheit.AbwZurueckziehen(8, kollegin, "ip"); }), kNichtZurueck);

  int64_t erfolge = 0;
  for (const Fall& f : faelle) {
    // Read before the call, because it is needed twice: as the old state in the audit row and as
    // the status a refusal must leave unchanged.
    const std::string vorher = status(f.id);
    const std::string meldung = FehlerVon([&] { t.dienst.abwesenheit.AbwZurueckziehen(f.id, *f.akteur, "10.0.0.8"); });
    // An empty message means success; then `ergebnis` is a status, otherwise it is the expected
    // message.
    if (meldung.empty()) {
      ++erfolge;
      EXPECT_EQ(status(f.id), f.ergebnis) << f.id;
      const Protokollzeile p = letztesProtokoll();
      EXPECT_EQ(p.aktion, f.ergebnis);
      EXPECT_EQ(p.objekt, "abwesenheit");
      EXPECT_EQ(p.objektID, f.id);
      EXPECT_EQ(p.benutzer, f.akteur->ID);
      EXPECT_EQ(p.alt, R"({"status":")" + vorher + R"("})");
      EXPECT_EQ(p.neu, R"({"status":")" + f.ergebnis + R"("})");
    } else {
      EXPECT_EQ(meldung, f.ergebnis) << f.id;
      EXPECT_EQ(status(f.id), vorher);
    }
  }
  // Refused calls must write no audit row, so the table holds as many rows as there were
  // successes.
  EXPECT_EQ(anzahl("protokoll"), erfolge);
  EXPECT_THROW(t.dienst.abwesenheit.AbwZurueckziehen(99, chef, "ip"), basis::NichtGefunden);
}

// The entry begins on 27 February, inside the closed period, and ends after it: the first day
// decides. Both roles could otherwise end a pending request, so the refusal comes from the closed
// period alone.
TEST_F(AbwTest, ZurueckziehenImAbgeschlossenenZeitraum) {
  t.Abwesenheit(ma, "2025-02-27", "2025-03-04", "UR", "beantragt");
  t.Einstellen("gesperrt_bis", "2025-02-28");
  for (const dienst::Mitarbeiter* akteur : {&erika, &chef}) {
    EXPECT_EQ(FehlerVon([&] { t.dienst.abwesenheit.AbwZurueckziehen(1, *akteur, "ip"); }),
              "Der Zeitraum bis 28.02.2025 ist abgeschlossen und kann nicht mehr geändert werden");
  }
  EXPECT_EQ(status(1), "beantragt");
  EXPECT_EQ(anzahl("protokoll"), 0);
}

// Of the seven rows, ids 1 to 3 belong in the list. The others are cancelled, lie in another year
// or belong to a colleague.
TEST_F(AbwTest, JahreslisteMitTagen) {
  t.Abwesenheit(ma, "2024-12-30", "2025-01-03", "UR");                   // New Year's Day inside
  t.Abwesenheit(ma, "2025-03-10", "2025-03-14", "UR", "zurueckgezogen");
  t.Abwesenheit(ma, "2025-04-09", "2025-04-09", "HU", "abgelehnt");
  t.Abwesenheit(ma, "2025-05-05", "2025-05-09", "UR", "storniert");
  t.Abwesenheit(ma, "2026-01-05", "2026-01-09", "UR");
  t.Abwesenheit(ma, "2024-06-03", "2024-06-07", "UR");
  t.Abwesenheit(chefID, "2025-03-10", "2025-03-10", "UR");
  // Id 3 is the third row stored, the rejected half day in April, which comes first in the list.
  t.V()->Aendern("UPDATE abwesenheit SET antwort = 'Zu viele im Urlaub', bemerkung = 'Arzt' WHERE id = 3");

  const auto liste = t.dienst.abwesenheit.Abwesenheiten(ma, 2025);
  ASSERT_EQ(liste.size(), 3u);
  // Latest first day first, although the rows were stored in a different order.
  EXPECT_EQ(liste[0].Von, "2025-04-09");
  EXPECT_EQ(liste[1].Von, "2025-03-10");
  EXPECT_EQ(liste[2].Von, "2024-12-30");
  EXPECT_EQ(liste[2].Tage, 4);  // the whole span, holiday left out
  EXPECT_EQ(liste[2].UrlaubTage, 4);
  EXPECT_EQ(liste[1].Status, AbwStatus::Zurueckgezogen);

  // The text comparison fixes names, order and number format of the keys. One working day of this
  // type uses 0.5 vacation days.
  nlohmann::ordered_json j = liste[0];
  EXPECT_EQ(j.dump(),
            R"({"id":3,"ma_id":1,"name":"Erika Muster","von":"2025-04-09","bis":"2025-04-09","kuerzel":"HU",)"
            R"("art":"Halber Urlaubstag","status":"abgelehnt","bemerkung":"Arzt","antwort":"Zu viele im Urlaub",)"
            R"("erstellt":"2020-01-01T00:00:00Z","tage":1,"urlaub_tage":0.5})");
  // Entry 2 has neither remark nor answer, so both keys must be missing rather than empty.
  j = liste[1];
  EXPECT_FALSE(j.contains("bemerkung"));
  EXPECT_FALSE(j.contains("antwort"));
  EXPECT_EQ(j["tage"], 5);
}

// Overlapping entries for the same person submitted at the same moment: only one is stored.
TEST_F(AbwTest, GleichzeitigeUeberschneidungSpeichertNurEinen) {
  // Several rounds raise the chance that the threads really meet; a single round could pass by
  // luck of timing.
  constexpr int kRunden = 12, kThreads = 4;
  for (int runde = 0; runde < kRunden; ++runde) {
    // Every thread's span covers the Wednesday of the round's week.
    const basis::Tag montag = basis::Tag(2025, 4, 28) + 7 * runde;
    std::latch start(kThreads);
    std::vector<std::string> meldung(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // `i` is copied because the loop changes it while threads start. The rest is captured by
      // reference and outlives the threads, which are joined within the round.
      threads.emplace_back([&, i] {
        // The offsets 0, 1, 2, 0 give Monday to Wednesday, Tuesday to Thursday, Wednesday to
        // Friday and once more Monday to Wednesday.
        const std::string von = basis::FormatDatum(montag + i % 3), bis = basis::FormatDatum(montag + 2 + i % 3);
        // Holds each thread until all four have arrived, so the calls start as close together as
        // possible.
        start.arrive_and_wait();
        // Each thread writes its own element, so no lock is needed. The type used takes no
        // vacation, which keeps the vacation limit out of the result.
        meldung[i] = FehlerVon([&] { eintragen(ma, von, bis, "KR", erika); });
      });
    }
    // The messages may be read only after every thread has finished.
    for (auto& th : threads) th.join();
    // One success and three overlap messages: any other error, such as one from the database,
    // would make the second count fall short.
    EXPECT_EQ(std::count(meldung.begin(), meldung.end(), ""), 1) << "round " << runde;
    EXPECT_EQ(std::count(meldung.begin(), meldung.end(), kUeberschneidung), kThreads - 1) << "round " << runde;
  }
  // One entry and one audit row per round confirm that the refused calls left nothing in either
  // table.
  EXPECT_EQ(anzahl("abwesenheit"), kRunden);
  EXPECT_EQ(anzahl("protokoll"), kRunden);
}
