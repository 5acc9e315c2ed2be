/*
 * Exercises the retention date, anonymising and the data-access report against a test service with
 * a clock that the tests set themselves. The fixture builds one former employee with data in
 * nearly every table the code touches, plus an administrator who acts and serves as the
 * contrasting case. Refused calls are checked by comparing a snapshot of the data before and
 * after. Report tests address sections and cells by position, so a new section or column in the
 * queries means changing the indexes here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Shared starting point of all tests here. Max left on 2024-12-31, so with the default of six
// years he is due from 2031-01-01; Clara has no leaving date and can never become due.
struct DatenschutzTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster", .eintritt = "2024-01-01", .austritt = "2024-12-31"});

  DatenschutzTest() {
    t.Arten();
    t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
    // The hashes are recognisable words, because the report test searches every cell for them.
    t.V()->Aendern(
        "UPDATE mitarbeiter SET anrede = 'Herr', passwort_hash = '$argon2id$geheim', pin_hash = 'pinhashwert' "
        "WHERE id = ?1",
        ma);
    t.V()->Aendern(
        "INSERT INTO mitarbeiter_privat (ma_id, adresse, iban) VALUES (?1, 'Hauptstr. 1', 'DE02120300000000202051')",
        ma);
    Sitzung(t, ma, "sitzungstoken");
    // One working day with a break gives four stamps, the number the later tests count.
    t.Arbeit(ma, "2024-03-04", "08:00", "16:30", "12:00", "12:30");
    t.V()->Aendern("UPDATE stempel SET grund = 'Arzttermin' WHERE ma_id = ?1", ma);
    t.Abwesenheit(ma, "2024-05-06", "2024-05-08", "UR");
    t.V()->Aendern("UPDATE abwesenheit SET bemerkung = 'Hochzeit', antwort = 'Alles Gute' WHERE ma_id = ?1", ma);
    // The fractional carry-over shows that a non-integer number reaches the report as the text
    // "2.5".
    t.V()->Aendern("INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag, vorab_genommen) VALUES (?1, 2024, 2.5, 0)", ma);
  }
  // Gives the message of a refused call, or an empty text when it succeeds. A not-found exception
  // is not turned into text, as the EXPECT_THROW on an unknown id depends on.
  std::string anonymisieren(int64_t id) {
    return FehlerVon([&] { t.dienst.datenschutz.Anonymisieren(id, chef, "ip"); });
  }
};

TEST_F(DatenschutzTest, AufbewahrungBisEndeDesAustrittsjahresPlusFrist) {
  // 2024 + 6 + 1 = 2031 with the default; with the setting at 10 it is 2024 + 10 + 1 = 2035.
  EXPECT_EQ(t.dienst.datenschutz.AnonymisierbarAb(t.dienst.stammdaten.Mitarbeiter(ma)), "2031-01-01");
  t.Einstellen("aufbewahrung_jahre", "10");
  EXPECT_EQ(t.dienst.datenschutz.AnonymisierbarAb(t.dienst.stammdaten.Mitarbeiter(ma)), "2035-01-01");
  EXPECT_EQ(t.dienst.datenschutz.AnonymisierbarAb(chef), "");
  Mitarbeiter kaputt = chef;
  // Four characters long, so it passes the length check and is rejected by the digit check.
  kaputt.Austritt = "-999";
  EXPECT_EQ(t.dienst.datenschutz.AnonymisierbarAb(kaputt), "");
}

TEST_F(DatenschutzTest, AnonymisierenErstNachAblaufDerFrist) {
  // One minute before the retention ends, which is the last moment a refusal is expected.
  t.SetzeLokal("2030-12-31 23:59");
  std::string vorher = Stand(t);
  EXPECT_EQ(anonymisieren(ma), "Die Aufbewahrungsfrist läuft noch: anonymisieren ab 01.01.2031");
  EXPECT_EQ(anonymisieren(chef.ID),
            "Anonymisieren geht nur bei ausgeschiedenen Mitarbeitern (Austrittsdatum eintragen)");
  EXPECT_THROW(anonymisieren(4711), basis::NichtGefunden);
  // One comparison covers all three refusals above: too early, no leaving date, unknown id.
  EXPECT_EQ(Stand(t), vorher);

  // The monthly view is taken with the clock at a fixed time, and the clock is put back to the
  // same time before the second reading. A difference can then come only from anonymising.
  t.SetzeLokal("2024-12-20 12:00");
  const auto monatVorher = nlohmann::ordered_json(t.dienst.konto.Monat(ma, 2024, 3)).dump();
  t.SetzeLokal("2031-01-01 00:01");
  // Adds a subscription just before, so that the later count of 0 proves a deletion.
  t.dienst.kalenderabo.Anlegen("abohash", t.dienst.stammdaten.Mitarbeiter(ma), "ip");
  const int64_t kontoVorher = t.dienst.konto.Zeitkonto(ma, "2024-12-31");
  EXPECT_EQ(anonymisieren(ma), "");

  const MitarbeiterDetail d = t.dienst.stammdaten.MitarbeiterDetail(ma);
  const std::string kennung = "anonym-" + std::to_string(ma);
  EXPECT_TRUE(d.Anonymisiert);
  EXPECT_EQ(d.Personalnr, kennung);
  EXPECT_EQ(d.Nachname, kennung);
  EXPECT_EQ(d.Benutzer, kennung);
  EXPECT_EQ(d.Vorname, "Ehemalige Person");
  EXPECT_EQ(d.Anrede, "");
  EXPECT_FALSE(d.Aktiv);
  EXPECT_FALSE(d.PinGesetzt);
  EXPECT_EQ(d.Privat, Privat{});
  // The dates and the assigned model are not part of the identity and must survive, since the
  // evaluations need them.
  EXPECT_EQ(d.Eintritt, "2024-01-01");
  EXPECT_EQ(d.Austritt, "2024-12-31");
  EXPECT_EQ(d.Modelle.size(), 1u);
  EXPECT_EQ(t.dienst.stammdaten.Mitarbeiter(ma).PasswortHash, "");
  // The placeholder is stored as user name, yet looking it up for a login must find nobody.
  EXPECT_EQ(t.dienst.zugang.MitarbeiterPerBenutzer(kennung), std::nullopt);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM mitarbeiter_privat WHERE ma_id = " + std::to_string(ma)), 0);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung"), 0);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM kalender_abo"), 0);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM stempel WHERE grund != ''"), 0);
  // Counts of remaining rows stand next to the counts of cleared texts: the free text has to go
  // while all four stamps stay.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM stempel"), 4);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM abwesenheit WHERE bemerkung != '' OR antwort != ''"), 0);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM abwesenheit WHERE status = 'genehmigt'"), 1);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM urlaub_jahr"), 1);
  EXPECT_EQ(t.dienst.konto.Zeitkonto(ma, "2024-12-31"), kontoVorher);
  t.SetzeLokal("2024-12-20 12:00");
  EXPECT_EQ(nlohmann::ordered_json(t.dienst.konto.Monat(ma, 2024, 3)).dump(), monatVorher);
  // The whole JSON text is compared, so any additional field, such as the former name, would fail
  // the test.
  EXPECT_EQ(*t.V()->EinText("SELECT neu FROM protokoll WHERE aktion = 'anonymisieren'"),
            R"({"kennung":")" + kennung + R"("})");

  t.SetzeLokal("2031-01-02 12:00");
  // A fresh snapshot, because the successful run has changed the data since the first one.
  vorher = Stand(t);
  EXPECT_EQ(anonymisieren(ma), "Die Daten sind bereits anonymisiert");
  EXPECT_EQ(Stand(t), vorher);
}

TEST_F(DatenschutzTest, FaelligSindNurAktiveNochNichtAnonymisierte) {
  // Ina's period is long over (2020 + 6 + 1 = 2027), so only her inactive state keeps her off the
  // list. Lea left in 2025 and is due from 2032, a year after the date set here.
  const int64_t inaktiv = t.Anlegen({.vorname = "Ina", .nachname = "Aktiv", .austritt = "2020-06-30", .aktiv = false});
  const int64_t spaeter = t.Anlegen({.vorname = "Lea", .nachname = "Later", .austritt = "2025-01-31"});
  t.SetzeLokal("2031-01-01 08:00");
  std::vector<int64_t> ids;
  for (const auto& m : t.dienst.datenschutz.FaelligeAnonymisierungen()) ids.push_back(m.ID);
  EXPECT_EQ(ids, std::vector<int64_t>{ma});
  // A deactivated former employee is not listed but can be anonymised directly.
  EXPECT_EQ(anonymisieren(inaktiv), "");
  EXPECT_EQ(anonymisieren(spaeter), "Die Aufbewahrungsfrist läuft noch: anonymisieren ab 01.01.2032");
  // Max has not been anonymised in this test, so the empty list on the day before is due to the
  // date alone.
  t.SetzeLokal("2030-12-31 08:00");
  EXPECT_TRUE(t.dienst.datenschutz.FaelligeAnonymisierungen().empty());
}

TEST_F(DatenschutzTest, AuskunftMitNeunAbschnittenOhneGeheimnisse) {
  // Three entries separate the two halves of the log query: one made by Max, one made by Clara
  // about Max, and one by Clara about herself that must not appear. The addresses tell them apart
  // below.
  t.dienst.protokoll.Protokolliere(ma, "anmelden", "sitzung", ma, std::nullopt, nlohmann::json{{"geraet", "Handy"}}, "1.2.3.4");
  t.dienst.protokoll.Protokolliere(chef.ID, "pin_vergeben", "mitarbeiter", ma, std::nullopt, std::nullopt, "5.6.7.8");
  t.dienst.protokoll.Protokolliere(chef.ID, "pin_vergeben", "mitarbeiter", chef.ID, std::nullopt, std::nullopt, "9.9.9.9");
  const auto teile = t.dienst.datenschutz.Auskunft(ma);
  std::vector<std::string> titel;
  for (const auto& teil : teile) titel.push_back(teil.Titel);
  EXPECT_EQ(titel, (std::vector<std::string>{"Stammdaten", "Personaldaten", "Arbeitszeitmodelle", "Stempel",
                                             "Abwesenheiten", "Urlaub je Jahr", "Projektzeiten", "Anmeldungen",
                                             "Protokoll"}));
  const AuskunftTeil& stamm = teile[0];
  ASSERT_EQ(stamm.Zeilen.size(), 1u);
  ASSERT_EQ(stamm.Spalten.size(), 14u);
  // Column 12 answers only yes or no. The fixture has stored a PIN hash, so "ja" is expected
  // without the hash itself.
  EXPECT_EQ(stamm.Spalten[12], "Terminal-PIN vergeben");
  EXPECT_EQ(stamm.Zeilen[0][12], "ja");
  EXPECT_EQ(stamm.Zeilen[0][13], "ja");
  EXPECT_EQ(stamm.Zeilen[0][3], "Muster");
  EXPECT_EQ(teile[1].Zeilen.at(0).at(9), "DE02120300000000202051");
  EXPECT_EQ(teile[3].Spalten.at(4), "Begründung");
  EXPECT_EQ(teile[3].Zeilen.size(), 4u);
  EXPECT_EQ(teile[4].Zeilen.at(0).at(2), "Urlaub");
  // This section's query has no aliases, so the plain column names are its headings.
  EXPECT_EQ(teile[5].Spalten, (std::vector<std::string>{"ma_id", "jahr", "uebertrag", "vorab_genommen"}));
  EXPECT_EQ(teile[5].Zeilen.at(0).at(2), "2.5");
  // Max has no project times, and the section is still present; only bookings and subscriptions
  // are dropped when empty.
  EXPECT_TRUE(teile[6].Zeilen.empty());
  EXPECT_EQ(teile[7].Spalten, (std::vector<std::string>{"Angemeldet (UTC)", "Gültig bis (UTC)", "Gerät"}));
  EXPECT_EQ(teile[7].Zeilen.at(0).at(2), "Testgerät");
  // The person's own entries and the entries about them, not those about others.
  ASSERT_EQ(teile[8].Zeilen.size(), 2u);
  EXPECT_EQ(teile[8].Zeilen[0][5], "1.2.3.4");
  EXPECT_EQ(teile[8].Zeilen[1][5], "5.6.7.8");

  // Checks every cell of every section, so a column added later that exposes one of the secrets is
  // caught too. Each row must also be as wide as its headings.
  for (const auto& teil : teile) {
    for (const auto& zeile : teil.Zeilen) {
      ASSERT_EQ(zeile.size(), teil.Spalten.size()) << teil.Titel;
      for (const auto& zelle : zeile) {
        EXPECT_EQ(zelle.find("argon2id"), std::string::npos) << teil.Titel;
        EXPECT_EQ(zelle.find("pinhashwert"), std::string::npos) << teil.Titel;
        EXPECT_EQ(zelle.find("sitzungstoken"), std::string::npos) << teil.Titel;
      }
    }
  }
  EXPECT_THROW(t.dienst.datenschutz.Auskunft(4711), basis::NichtGefunden);
}

TEST_F(DatenschutzTest, AuskunftNenntZeitkontobuchungenNurWoEsWelcheGibt) {
  // Cancelling adds a second booking with the opposite sign instead of removing the first. The
  // report therefore shows -600 and 600, the latter pointing to the date of the former.
  const int64_t id = t.dienst.buchungen.Buchen(ma, "2024-06-28", -600, "auszahlung", "Auszahlung Juni", chef, "ip");
  t.dienst.buchungen.Stornieren(id, "Doppelt gebucht", chef, "ip");
  const auto teile = t.dienst.datenschutz.Auskunft(ma);
  ASSERT_EQ(teile.size(), 10u);
  const AuskunftTeil& b = teile[9];
  EXPECT_EQ(b.Titel, "Zeitkontobuchungen");
  EXPECT_EQ(b.Spalten, (std::vector<std::string>{"Datum", "Minuten", "Art", "Grund", "Gebucht (UTC)", "Storno von"}));
  ASSERT_EQ(b.Zeilen.size(), 2u);
  // Column 4, the time of booking, is left out of both comparisons because this test does not set
  // the clock.
  EXPECT_EQ((std::vector<std::string>{b.Zeilen[0][0], b.Zeilen[0][1], b.Zeilen[0][2], b.Zeilen[0][3], b.Zeilen[0][5]}),
            (std::vector<std::string>{"2024-06-28", "-600", "Auszahlung", "Auszahlung Juni", ""}));
  EXPECT_EQ((std::vector<std::string>{b.Zeilen[1][1], b.Zeilen[1][3], b.Zeilen[1][5]}),
            (std::vector<std::string>{"600", "Doppelt gebucht", "2024-06-28"}));
  // Another employee's report is untouched by them.
  EXPECT_EQ(t.dienst.datenschutz.Auskunft(chef.ID).size(), 9u);
}

TEST_F(DatenschutzTest, AuskunftNenntKalenderAbosOhneAdresse) {
  // 09:00 local time in June is 07:00 UTC, as the expected cells show.
  t.SetzeLokal("2024-06-03 09:00");
  const Mitarbeiter m = t.dienst.stammdaten.Mitarbeiter(ma);
  t.dienst.kalenderabo.Anlegen("erster-hash", m, "ip");
  t.SetzeLokal("2024-06-10 09:00");
  // Creating a second subscription revokes the first, so the revocation time of the first row
  // equals the creation time of the second.
  t.dienst.kalenderabo.Anlegen("zweiter-hash", m, "ip");
  t.dienst.buchungen.Buchen(ma, "2024-06-28", 60, "korrektur", "Nachtrag", chef, "ip");
  const auto teile = t.dienst.datenschutz.Auskunft(ma);
  // Nine fixed sections plus both optional ones. The subscriptions stay last although they were
  // created before the booking.
  ASSERT_EQ(teile.size(), 11u);
  EXPECT_EQ(teile[9].Titel, "Zeitkontobuchungen");
  const AuskunftTeil& a = teile[10];
  EXPECT_EQ(a.Titel, "Kalender-Abos");
  EXPECT_EQ(a.Spalten, (std::vector<std::string>{"Angelegt (UTC)", "Widerrufen (UTC)"}));
  EXPECT_EQ(a.Zeilen, (std::vector<std::vector<std::string>>{{"2024-06-03T07:00:00Z", "2024-06-10T07:00:00Z"},
                                                             {"2024-06-10T07:00:00Z", ""}}));
  // Without bookings the subscriptions are the tenth sheet; without either there is none.
  t.dienst.kalenderabo.Anlegen("chef-hash", chef, "ip");
  const auto chefTeile = t.dienst.datenschutz.Auskunft(chef.ID);
  ASSERT_EQ(chefTeile.size(), 10u);
  EXPECT_EQ(chefTeile[9].Titel, "Kalender-Abos");
  EXPECT_EQ(t.dienst.datenschutz.Auskunft(t.Anlegen({.vorname = "Ohne"})).size(), 9u);
}

TEST_F(DatenschutzTest, AuskunftOhnePrivatdatenZeigtKoepfeOhneZeilen) {
  const auto teile = t.dienst.datenschutz.Auskunft(chef.ID);
  ASSERT_EQ(teile.size(), 9u);
  EXPECT_EQ(teile[1].Titel, "Personaldaten");
  EXPECT_EQ(teile[1].Spalten, (std::vector<std::string>{"Adresse", "PLZ", "Ort", "E-Mail", "Telefon", "Geburtsdatum",
                                                        "SV-Nummer", "Steuer-ID", "Steuerklasse", "IBAN"}));
  EXPECT_TRUE(teile[1].Zeilen.empty());
  // The administrator was created without a PIN, the opposite case to Max.
  EXPECT_EQ(teile[0].Zeilen.at(0).at(12), "nein");
  EXPECT_EQ(teile[0].Zeilen.at(0).at(9), "");  // no leaving date
}

TEST_F(DatenschutzTest, AuskunftGibtDenFehlerEinerAbfrageWeiter) {
  // Renaming the table makes exactly one query fail, and the sections before it still succeed.
  t.V()->Skript("ALTER TABLE projektzeit RENAME TO projektzeit_weg");
  try {
    t.dienst.datenschutz.Auskunft(ma);
    // Reached only if no exception was thrown, which would mean the failure was swallowed.
    FAIL();
  } catch (const std::runtime_error& e) {
    // The message must begin with the section title and still contain SQLite's own text, which
    // names the missing table.
    EXPECT_EQ(std::string(e.what()).rfind("Projektzeiten: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("projektzeit"), std::string::npos) << e.what();
  }
}

}  // namespace
