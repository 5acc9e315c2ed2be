/*
 * Pins the DATEV movement file, the format template and the two number formatters byte for byte.
 * Small builders make settings, day results and model assignments; Quelle hands them to DatevLuG
 * as its evaluation function and logs the calls, so a test can check both the returned bytes and
 * who was evaluated for which period. A data line reads personnel number; day; absence code; wage
 * type; hours; days, and the expected lines fill either the absence code or the wage type, not
 * both.
 */
#include "export/datev.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "export/test_hilfe.h"

namespace tavo::bericht {
namespace {

using test::MA;

// UR and HU share the code U, while SU has no code and holiday work no wage type, so both shared
// and unmapped entries can be tested.
dienst::Datev einstellungen() {
  dienst::Datev d;
  d.Berater = "12345";
  d.Mandant = "678";
  d.Lohnart = "100";
  d.StundenFuer = dienst::kStundenStundenlohn;
  d.Ausfall = {{"UR", "U"}, {"HU", "U"}, {"KR", "K"}};
  d.Zuschlag = {{"nacht", "1101"}, {"sonntag", "1102"}};
  return d;
}

// The month is fixed, so `tag` must be a day of March 2025.
regeln::TagErgebnis gearbeitet(int tag, int64_t netto) {
  regeln::TagErgebnis t;
  t.Datum = fmt::format("2025-03-{:02d}", tag);
  t.NettoMin = t.IstMin = netto;
  return t;
}

// The credit goes into IstMin while NettoMin is not set, so an absence alone yields no worked
// hours. `kuerzel` is the key looked up in the Ausfall settings.
regeln::TagErgebnis abwesend(int tag, const std::string& kuerzel, double faktor, int64_t gutschrift) {
  regeln::TagErgebnis t;
  t.Datum = fmt::format("2025-03-{:02d}", tag);
  t.AbwArt = regeln::AbwesenheitTag{kuerzel, kuerzel, faktor};
  t.Abwesenheit = kuerzel;
  t.GutschriftMin = t.IstMin = gutschrift;
  return t;
}

// `ohneZeitkonto` is the flag by which the export recognises hourly pay; `ab` is the first day the
// model applies.
dienst::ModellZuordnung modell(const std::string& ab, bool stundenlohn) {
  dienst::ModellZuordnung m;
  m.ab = ab;
  m.ohneZeitkonto = stundenlohn;
  return m;
}

// Per employee id: the days handed out, and the model list of the basis.
struct Quelle {
  // An id without an entry yields a default result without days, because operator[] inserts one.
  std::map<int64_t, dienst::ZeitraumErgebnis> ergebnisse;
  std::vector<std::string> aufrufe;  // "id von bis"

  // The lambda holds `this`, so the Quelle must outlive the returned function.
  ZeitraumQuelle fn() {
    return [this](const dienst::Mitarbeiter& m, const std::string& von, const std::string& bis) {
      aufrufe.push_back(fmt::format("{} {} {}", m.ID, von, bis));
      return ergebnisse[m.ID];
    };
  }
};

TEST(DatevLuG, VorbereiteterMonatByteGenau) {
  Quelle q;
  {
    auto& z = q.ergebnisse[1];  // hourly-paid all month
    z.Basis.modelle = {modell("2020-01-01", true)};
    // 495 / 60 = 8.25 gives "8,25"; the 60 night minutes follow as a line of their own with wage
    // type 1101. The 4th has zero minutes and gives no line.
    auto t5 = gearbeitet(5, 495);
    t5.NachtMin = 60;
    auto t9 = gearbeitet(9, 240);
    t9.SonntagMin = 240;
    auto t10 = gearbeitet(10, 120);
    t10.Feiertag = "Testfeiertag";
    t10.FeiertagMin = 120;  // no wage type for holiday work: no surcharge line
    z.Tage = {gearbeitet(4, 0), t5, t9, t10};
  }
  {
    auto& z = q.ergebnisse[2];  // salaried, hourly-paid from the 17th
    z.Basis.modelle = {modell("2024-01-01", false), modell("2025-03-17", true)};
    // Half worked, half absent: 240 net minutes give the hours line, 240 credited minutes the line
    // with code U and 0,50 days. The hours line comes first.
    auto hu = abwesend(21, "HU", 0.5, 240);
    hu.NettoMin = 240;
    // An absence on a public holiday is not reported, even with 480 credited minutes.
    auto feiertag = abwesend(24, "UR", 1, 480);
    feiertag.Feiertag = "Testfeiertag";
    // The 14th lies before the change to hourly pay and gives no hours. SU on the 25th has no code
    // and KR on the 26th no credit, so both stay out, while KR with 480 minutes on the 27th is
    // written.
    z.Tage = {gearbeitet(14, 480),        gearbeitet(17, 480),       abwesend(20, "UR", 1, 480), hu, feiertag,
              abwesend(25, "SU", 1, 480), abwesend(26, "KR", 1, 0), abwesend(27, "KR", 1, 480)};
  }
  q.ergebnisse[3].Tage = {gearbeitet(3, 480)};  // no model: never hourly-paid

  const std::vector<dienst::Mitarbeiter> alle = {MA(1, "17", "Ida", "Ohm"), MA(2, "007", "Eva", "Müller"),
                                                 MA(3, "00042", "Jan", "Berg")};
  const std::string datei = DatevLuG(2025, 3, alle, einstellungen(), q.fn());
  // Leading zeros are dropped from the personnel number: "007" is written as 7.
  EXPECT_EQ(datei,
            "12345;678;03/2025\r\n"
            "17;5;;100;8,25;\r\n"
            "17;5;;1101;1,00;\r\n"
            "17;9;;100;4,00;\r\n"
            "17;9;;1102;4,00;\r\n"
            "17;10;;100;2,00;\r\n"
            "7;17;;100;8,00;\r\n"
            "7;20;U;;8,00;1,00\r\n"
            "7;21;;100;4,00;\r\n"
            "7;21;U;;4,00;0,50\r\n"
            "7;27;K;;8,00;1,00\r\n");
  // Employee 3 is evaluated too, although no line results.
  EXPECT_EQ(q.aufrufe, (std::vector<std::string>{"1 2025-03-01 2025-03-31", "2 2025-03-01 2025-03-31",
                                                 "3 2025-03-01 2025-03-31"}));
}

TEST(DatevLuG, AuszahlungenNurMitEigenerLohnart) {
  // `minuten` is negative for a payout; `stornoVon` is the id of the booking that a cancellation
  // reverses, 0 for none.
  auto buchung = [](int64_t id, int tag, int64_t minuten, dienst::BuchungsArt art, int64_t stornoVon = 0) {
    dienst::Zeitkontobuchung b;
    b.ID = id;
    b.Datum = fmt::format("2025-03-{:02d}", tag);
    b.Minuten = minuten;
    b.Art = art;
    b.StornoVon = stornoVon;
    return b;
  };
  using dienst::BuchungsArt;
  Quelle q;
  auto& z = q.ergebnisse[1];
  z.Tage = {gearbeitet(10, 0), gearbeitet(14, 0), gearbeitet(31, 0)};
  // Payouts are summed per day and written with the sign turned: 90 minutes = 1,50 on the 10th,
  // 600 - 600 = 0 on the 14th, 600 + 30 = 630 minutes = 10,50 on the 31st. Counting the correction
  // would make that last one 9,75.
  z.Buchungen = {buchung(1, 10, -90, BuchungsArt::Auszahlung), buchung(2, 14, -600, BuchungsArt::Auszahlung),
                       buchung(3, 14, 600, BuchungsArt::Auszahlung, 2), buchung(4, 31, -600, BuchungsArt::Auszahlung),
                       buchung(5, 31, -30, BuchungsArt::Auszahlung), buchung(6, 31, 45, BuchungsArt::Korrektur)};
  dienst::Datev d = einstellungen();
  d.StundenFuer = dienst::kStundenKeine;
  const std::vector<dienst::Mitarbeiter> alle = {MA(1, "17", "Ida", "Ohm")};
  // LohnartAuszahlung is still unset, so the payouts are left out without an error.
  EXPECT_EQ(DatevLuG(2025, 3, alle, d, q.fn()), "12345;678;03/2025\r\n");
  d.LohnartAuszahlung = "250";
  // A payout cancelled on its day leaves nothing; corrections never go to payroll.
  EXPECT_EQ(DatevLuG(2025, 3, alle, d, q.fn()),
            "12345;678;03/2025\r\n"
            "17;10;;250;1,50;\r\n"
            "17;31;;250;10,50;\r\n");
}

TEST(DatevLuG, AbwesenheitAmBetriebsfreienTagNurMitIhremAnteil) {
  Quelle q;
  auto& z = q.ergebnisse[1];
  // The number is the share of the day the company is closed.
  z.Basis.betriebsruhe = {{"2025-03-14", {"Brückentag", 1.0}}, {"2025-03-21", {"Inventur", 0.5}}};
  // The credit covers the closure too. UR on the 21st keeps half of its 480 minutes. HU takes half
  // of the open half, 0.25 day: of its 360 minutes 240 belong to the closure and 120 to the
  // absence, hence 2,00 and 0,25.
  z.Tage = {abwesend(13, "UR", 1, 480), abwesend(14, "UR", 1, 480), abwesend(21, "UR", 1, 480),
            abwesend(21, "HU", 0.5, 360)};
  z.Tage[3].Datum = "2025-03-21";
  dienst::Datev d = einstellungen();
  d.StundenFuer = dienst::kStundenKeine;
  // A whole company day off uses no vacation; on a half one only the other half is vacation.
  EXPECT_EQ(DatevLuG(2025, 3, {MA(1, "17", "Ida", "Ohm")}, d, q.fn()),
            "12345;678;03/2025\r\n"
            "17;13;U;;8,00;1,00\r\n"
            "17;21;U;;4,00;0,50\r\n"
            "17;21;U;;2,00;0,25\r\n");
}

TEST(DatevLuG, OhneStundenNurZuschlaegeUndAbwesenheiten) {
  dienst::Datev d = einstellungen();
  d.StundenFuer = dienst::kStundenKeine;
  // An empty wage type for hours is accepted while hours are switched off; surcharges use their
  // own wage types and are still written.
  d.Lohnart = "";
  Quelle q;
  auto nacht = gearbeitet(6, 480);
  nacht.NachtMin = 60;
  q.ergebnisse[1].Basis.modelle = {modell("2020-01-01", true)};
  q.ergebnisse[1].Tage = {abwesend(5, "UR", 1, 480), nacht};
  EXPECT_EQ(DatevLuG(2025, 3, {MA(1, "17", "Ida", "Ohm")}, d, q.fn()),
            "12345;678;03/2025\r\n"
            "17;5;U;;8,00;1,00\r\n"
            "17;6;;1101;1,00;\r\n");
}

TEST(DatevLuG, WannStundenExportiertWerden) {
  // Each case has 30 worked minutes on 5 March. A model counts from its start date on, so one from
  // the 5th applies and one from the 6th does not; of two that have begun the later decides. An
  // unknown StundenFuer acts like "keine".
  struct Fall {
    const char* stundenFuer;
    std::vector<dienst::ModellZuordnung> modelle;
    bool stunden;
  } faelle[] = {
      {"alle", {modell("2020-01-01", false)}, true},
      {"alle", {}, true},
      {"stundenlohn", {modell("2020-01-01", false)}, false},
      {"stundenlohn", {modell("2020-01-01", true)}, true},
      {"stundenlohn", {modell("2025-03-06", true)}, false},  // assigned only from the next day
      {"stundenlohn", {modell("2025-03-05", true)}, true},
      {"stundenlohn", {modell("2020-01-01", true), modell("2025-03-05", false)}, false},
      {"keine", {modell("2020-01-01", true)}, false},
      {"irgendwas", {modell("2020-01-01", true)}, false},
  };
  for (const auto& f : faelle) {
    dienst::Datev d = einstellungen();
    d.StundenFuer = f.stundenFuer;
    Quelle q;
    q.ergebnisse[1].Basis.modelle = f.modelle;
    q.ergebnisse[1].Tage = {gearbeitet(5, 30)};
    const std::string kopf = "12345;678;03/2025\r\n";
    EXPECT_EQ(DatevLuG(2025, 3, {MA(1, "1", "A", "B")}, d, q.fn()), f.stunden ? kopf + "1;5;;100;0,50;\r\n" : kopf)
        << f.stundenFuer << " " << f.modelle.size();
  }
}

TEST(DatevLuG, PersonalnummernWerdenVorherGeprueft) {
  // Leading zeros and a plus sign are accepted. The twenty-digit number exceeds 64 bits and must
  // be refused, not wrapped into the range.
  const std::vector<dienst::Mitarbeiter> alle = {
      MA(1, "0", "Null", "Nummer"),   MA(2, "00042", "Gut", "Eins"), MA(3, "100000", "Zu", "Groß"),
      MA(4, "12a", "Mit", "Buchstabe"), MA(5, "", "Ohne", "Nummer"), MA(6, "+5", "Gut", "Zwei"),
      MA(7, "-3", "Negativ", "Drei"), MA(8, " 5", "Mit", "Blank"), MA(9, "99999", "Gut", "Drei"),
      MA(10, "1\"2", "An", "Führung"), MA(11, "99999999999999999999", "Sehr", "Lang")};
  Quelle q;
  try {
    DatevLuG(2025, 3, alle, einstellungen(), q.fn());
    // Without this, a call that returns normally would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const basis::Fehler& e) {
    // One message names all eight rejected employees in list order; a quotation mark inside a
    // number appears with a backslash.
    EXPECT_STREQ(e.what(),
                 "DATEV erwartet Personalnummern von 1 bis 99999. Bitte unter Mitarbeiter anpassen: "
                 "Null Nummer (\"0\"), Zu Groß (\"100000\"), Mit Buchstabe (\"12a\"), Ohne Nummer (\"\"), "
                 "Negativ Drei (\"-3\"), Mit Blank (\" 5\"), An Führung (\"1\\\"2\"), "
                 "Sehr Lang (\"99999999999999999999\")");
  }
  EXPECT_TRUE(q.aufrufe.empty()) << "nothing is evaluated before every number passed";

  Quelle gut;
  EXPECT_EQ(DatevLuG(2025, 3, {MA(6, "+5", "A", "B"), MA(9, "99999", "C", "D")}, einstellungen(), gut.fn()),
            "12345;678;03/2025\r\n");
}

TEST(DatevLuG, EinstellungenZuerstUndFehlerDerAuswertungUnveraendert) {
  dienst::Datev d = einstellungen();
  // The personnel number "0" is wrong as well; the settings error must win.
  d.Mandant = "";
  Quelle q;
  try {
    DatevLuG(2025, 3, {MA(1, "0", "A", "B")}, d, q.fn());
    ADD_FAILURE() << "no error";
  } catch (const basis::Fehler& e) {
    EXPECT_STREQ(e.what(), "Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen");
  }
  EXPECT_TRUE(q.aufrufe.empty());

  // The evaluation fails with a plain std::runtime_error, whose text must arrive without a prefix.
  const ZeitraumQuelle kaputt = [](const dienst::Mitarbeiter&, const std::string&, const std::string&)
      -> dienst::ZeitraumErgebnis { throw std::runtime_error("Datenbank: disk I/O error"); };
  try {
    DatevLuG(2025, 3, {MA(1, "1", "A", "B")}, einstellungen(), kaputt);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Datenbank: disk I/O error");
  }
}

TEST(DatevLuG, ZeitraumUndKopfzeile) {
  // The last day follows the Gregorian leap rule: 2000 is divisible by 400 and has 29 February,
  // 2100 is not and ends on the 28th.
  struct Fall {
    int jahr, monat;
    const char* zeitraum;
    const char* kopf;
  } faelle[] = {
      {2024, 2, "1 2024-02-01 2024-02-29", "12345;678;02/2024\r\n"},
      {2100, 2, "1 2100-02-01 2100-02-28", "12345;678;02/2100\r\n"},
      {2000, 2, "1 2000-02-01 2000-02-29", "12345;678;02/2000\r\n"},
      {2025, 4, "1 2025-04-01 2025-04-30", "12345;678;04/2025\r\n"},
      {2025, 12, "1 2025-12-01 2025-12-31", "12345;678;12/2025\r\n"},
  };
  for (const auto& f : faelle) {
    Quelle q;
    EXPECT_EQ(DatevLuG(f.jahr, f.monat, {MA(1, "1", "A", "B")}, einstellungen(), q.fn()), f.kopf);
    EXPECT_EQ(q.aufrufe, std::vector<std::string>{f.zeitraum});
  }
  Quelle q;
  // An empty employee list is no error; the header line remains.
  EXPECT_EQ(DatevLuG(2025, 3, {}, einstellungen(), q.fn()), "12345;678;03/2025\r\n");
}

TEST(DatevFormatvorlage, ByteGenau) {
  const std::string v = DatevFormatvorlage();
  EXPECT_EQ(v,
            "[Allgemein]\r\nFeldanzahl=6\r\nFeldtrennzeichen=Strichpunkt\r\nSatztrennzeichen=Enter/Return\r\n"
            "Zahlenkomma=,\r\n\r\n[Feldinhalt]\r\nFeld1=Personalnummer\r\nFeld2=Kalendertag\r\n"
            "Feld3=Ausfallschl\xFCssel\r\nFeld4=Lohnartennummer\r\nFeld5=Stundenanzahl\r\nFeld6=Tagesanzahl\r\n");
  // In UTF-8 the ü would be the bytes C3 BC, so FC proves the single-byte code page.
  EXPECT_NE(v.find('\xFC'), std::string::npos);
}

TEST(DatevZahlen, StundenUndTage) {
  // Rounds to the nearest hundredth: 1 / 60 = 0.0167 gives "0,02", 599999 / 60 = 9999.983 gives
  // "9999,98" without a thousands separator.
  const std::pair<int64_t, const char*> minuten[] = {{450, "7,50"}, {20, "0,33"}, {1, "0,02"}, {495, "8,25"},
                                                     {0, "0,00"},   {30, "0,50"}, {599999, "9999,98"}};
  for (const auto& [m, text] : minuten) EXPECT_EQ(zahl(m), text) << m;
  EXPECT_EQ(tage(1), "1,00");
  EXPECT_EQ(tage(0.5), "0,50");
}

}  // namespace
}  // namespace tavo::bericht
