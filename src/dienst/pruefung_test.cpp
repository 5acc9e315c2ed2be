/*
 * Runs the compliance review and the key figures on stamps, absences and settings placed in a test
 * database. The tests cover the review period, the two views and their order, the hiding of errors
 * under a pending supplement, the balances, and the long-range checks with their switches. Lists
 * are mostly compared whole, as short texts, so an extra or misplaced notice fails as surely as a
 * missing one. Dates are fixed relative to the test clock, which the long-range tests move to
 * autumn 2025.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "dienst/langfrist_testhilfe.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct PruefenTest : ::testing::Test {
  TestDienst t;  // today is Monday 2025-03-03

  // "stufe datum code name" per point, compact enough to compare whole lists.
  static std::vector<std::string> kurz(const std::vector<PruefPunkt>& liste) {
    std::vector<std::string> z;
    for (const auto& p : liste) z.push_back(std::string(regeln::Text(p.Stufe)) + " " + p.Datum + " " + p.Code + " " + p.Name);
    return z;
  }
};

}  // namespace

TEST_F(PruefenTest, ZeitraumUmfasst62TageUndEndetAmAbschluss) {
  // 62 days before 2025-03-03 is 2024-12-31. A closing date before that changes nothing, one on
  // that very day moves the start to the next day, and closing today puts the start at 2025-03-04,
  // after the end.
  const struct {
    const char* gesperrt;
    const char* start;
  } faelle[] = {
      {"", "2024-12-31"},           {"2024-12-30", "2024-12-31"}, {"2024-12-31", "2025-01-01"},
      {"2025-02-24", "2025-02-25"}, {"2025-03-03", "2025-03-04"},
  };
  for (const auto& f : faelle) {
    t.Einstellen("gesperrt_bis", f.gesperrt);
    EXPECT_EQ(t.dienst.pruefung.pruefZeitraum(*t.V(), t.jetzt), std::make_pair(std::string(f.start), std::string("2025-03-03"))) << f.gesperrt;
  }
  // A damaged value is an internal error, not "nothing closed".
  t.Einstellen("gesperrt_bis", "kaputt");
  try {
    t.dienst.pruefung.pruefZeitraum(*t.V(), t.jetzt);
    ADD_FAILURE();
  } catch (...) {
    // The catch-all accepts whatever type is thrown; what counts is that it is classified as
    // internal.
    EXPECT_EQ(basis::Einordnen(std::current_exception()).art, basis::Fehlerart::Intern);
  }
}

TEST_F(PruefenTest, Grenze62Und63TageUndAbschlussSchneidet) {
  const int64_t ma = t.Anlegen({});
  // Each lone "kommen" gives its day a `gehen_fehlt` error, so the list shows exactly which days
  // the review reaches.
  t.Stempel(ma, "2024-12-30 08:00", "kommen");  // 63 days ago
  t.Stempel(ma, "2024-12-31 08:00", "kommen");  // 62 days ago
  t.Stempel(ma, "2025-02-24 08:00", "kommen");
  t.Stempel(ma, "2025-02-25 08:00", "kommen");
  EXPECT_EQ(kurz(t.dienst.pruefung.EigeneHinweise(ma)),
            (std::vector<std::string>{"fehler 2024-12-31 gehen_fehlt Erika Muster",
                                      "fehler 2025-02-24 gehen_fehlt Erika Muster",
                                      "fehler 2025-02-25 gehen_fehlt Erika Muster"}));
  // Closing the 24th cuts off that day as well as everything before it, which leaves the 25th.
  t.Einstellen("gesperrt_bis", "2025-02-24");
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), (std::vector<std::string>{"fehler 2025-02-25 gehen_fehlt Erika Muster"}));
  t.Einstellen("gesperrt_bis", "2025-03-03");
  EXPECT_EQ(nlohmann::ordered_json(t.dienst.pruefung.EigeneHinweise(ma)).dump(), "[]");
  // The period is empty at this point, so `pruefen` would return early with nothing. The exception
  // comes from looking up the employee, which happens first.
  EXPECT_THROW(t.dienst.pruefung.EigeneHinweise(4711), basis::NichtGefunden);
}

TEST_F(PruefenTest, ReihenfolgeNachStufeNameUndDatum) {
  // Listed by last name Alt before Zeh, but the review orders by "Vorname Nachname".
  const int64_t bernd = t.Anlegen({.vorname = "Bernd", .nachname = "Alt"});
  const int64_t anna = t.Anlegen({.vorname = "Anna", .nachname = "Zeh"});
  // Inactive, so the open stamp below must not show up in the administrator's list.
  const int64_t carl = t.Anlegen({.vorname = "Carl", .nachname = "Aus", .aktiv = false});
  t.Stempel(anna, "2025-02-10 08:00", "kommen");
  // 11:30 hours of presence less 45 minutes of break make 10:45 hours of work.
  t.Arbeit(anna, "2025-02-12", "07:00", "18:30", "12:00", "12:45");  // over ten hours
  t.Stempel(bernd, "2025-02-05 08:00", "kommen");
  // The resulting notice is only an info; the administrator's view keeps it because of its code,
  // `pause_ergaenzt`.
  t.Arbeit(bernd, "2025-02-11", "08:00", "15:00");  // no break: supplemented
  t.Stempel(bernd, "2025-02-20 08:00", "kommen");
  t.Arbeit(bernd, "2025-02-23", "08:00", "12:00");  // Sunday: an info that is not reviewed
  t.Stempel(carl, "2025-02-10 08:00", "kommen");

  // The level decides first, which is why Anna's warning comes after Bernd's errors. Within the
  // errors "Anna Zeh" sorts before "Bernd Alt", and Bernd's two follow by day although they were
  // stamped around other events.
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), (std::vector<std::string>{
                                            "fehler 2025-02-10 gehen_fehlt Anna Zeh",
                                            "fehler 2025-02-05 gehen_fehlt Bernd Alt",
                                            "fehler 2025-02-20 gehen_fehlt Bernd Alt",
                                            "warnung 2025-02-12 hoechstzeit Anna Zeh",
                                            "info 2025-02-11 pause_ergaenzt Bernd Alt",
                                        }));
  // The own view shows errors only.
  EXPECT_EQ(kurz(t.dienst.pruefung.EigeneHinweise(anna)), (std::vector<std::string>{"fehler 2025-02-10 gehen_fehlt Anna Zeh"}));
  const auto punkt = t.dienst.pruefung.EigeneHinweise(anna).at(0);
  // The text is taken from the point itself, so this pins the keys and their order but not the
  // wording; the check below only asks that there is one.
  EXPECT_EQ(nlohmann::ordered_json(punkt).dump(),
            nlohmann::ordered_json({{"ma_id", anna}, {"name", "Anna Zeh"}, {"datum", "2025-02-10"},
                                    {"wochentag", "Mo"}, {"stufe", "fehler"}, {"code", "gehen_fehlt"},
                                    {"text", punkt.Text}})
                .dump());
  EXPECT_FALSE(punkt.Text.empty());
}

TEST_F(PruefenTest, FehlerEinesTagesMitOffenemNachtragBleibenVerborgen) {
  const int64_t ma = t.Anlegen({});
  t.Stempel(ma, "2025-02-20 08:00", "kommen");
  t.Arbeit(ma, "2025-02-21", "07:00", "18:30", "12:00", "12:45");  // a warning on another day
  const auto alles = t.dienst.pruefung.ZuPruefen();
  ASSERT_EQ(kurz(alles), (std::vector<std::string>{"fehler 2025-02-20 gehen_fehlt Erika Muster",
                                                   "warnung 2025-02-21 hoechstzeit Erika Muster"}));

  // The pending "gehen" puts the 20th among the days with an open supplement, and there errors are
  // skipped.
  t.Stempel(ma, "2025-02-20 16:00", "gehen", "beantragt");
  t.Stempel(ma, "2025-02-21 19:00", "pause_start", "beantragt");  // warnings stay listed
  // Nothing is left here: the error of the 20th is hidden, and the warning of the 21st does not
  // belong in the own view.
  EXPECT_TRUE(t.dienst.pruefung.EigeneHinweise(ma).empty());
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), (std::vector<std::string>{"warnung 2025-02-21 hoechstzeit Erika Muster"}));

  // Once the request is rejected the error is back.
  t.V()->Aendern("UPDATE stempel SET status = 'abgelehnt' WHERE zeit = ?1",
                 basis::RFC3339UTC(TestDienst::Um("2025-02-20 16:00")));
  // Only stamps with status "beantragt" count as open, so the rejection takes the 20th out of the
  // set and its error is no longer skipped.
  EXPECT_EQ(kurz(t.dienst.pruefung.EigeneHinweise(ma)), (std::vector<std::string>{"fehler 2025-02-20 gehen_fehlt Erika Muster"}));
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), kurz(alles));
}

TEST_F(PruefenTest, TageMitNachtragFolgenDerSchicht) {
  const int64_t ma = t.Anlegen({});
  const int64_t andere = t.Anlegen({.vorname = "Otto", .nachname = "Zweit"});
  t.Stempel(ma, "2025-02-14 22:00", "kommen");
  // The calendar day is the 15th, but the supplement has to count for the day the shift began,
  // since that is where a missing "gehen" is reported.
  t.Stempel(ma, "2025-02-15 04:00", "gehen", "beantragt");  // ends the night shift of the 14th
  t.Stempel(ma, "2025-02-17 08:00", "kommen", "beantragt");
  t.Stempel(ma, "2025-02-18 08:00", "kommen", "beantragt", "2025-02-19T10:00:00Z");  // withdrawn
  t.Stempel(ma, "2025-02-19 08:00", "kommen", "abgelehnt");
  t.Stempel(andere, "2025-02-20 08:00", "kommen", "beantragt");
  auto v = t.V();
  // The 14th comes from the night shift and the 17th from its own stamp. The withdrawn, the
  // rejected and the other employee's stamps add no day.
  EXPECT_EQ(t.dienst.pruefung.tageMitNachtrag(*v, ma), (std::set<std::string>{"2025-02-14", "2025-02-17"}));
}

TEST_F(PruefenTest, KennzahlenBisGesternUndResturlaubDesJahres) {
  t.Arten();
  // Without a start of recording, the many unworked days since the assignment in 2024 could weigh
  // on the balance; the expected sum begins on the 24th.
  t.Einstellen("erfassung_ab", "2025-02-24");
  const int64_t ma = t.Anlegen({.kontoStart = 100});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  // Nine hours less a 30-minute break are 510 minutes, 30 above the daily target of 480.
  t.Arbeit(ma, "2025-02-24", "08:00", "17:00", "12:00", "12:30");  // +30
  t.Abwesenheit(ma, "2025-02-26", "2025-02-27", "UR");               // credited, two vacation days
  t.V()->Aendern("INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag) VALUES (?1, 2025, 0)", ma);
  const int64_t weg = t.Anlegen({.vorname = "Carl", .nachname = "Aus", .aktiv = false});

  const auto k = t.dienst.pruefung.Kennzahlen();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k.count(weg), 0u);
  // 100 + 30 − 480 (25th) − 480 (28th); today's missing hours do not count yet.
  EXPECT_EQ(k.at(ma).ZeitkontoMin, -830);
  // The key figure has to agree with the account service asked directly for yesterday, a Sunday.
  EXPECT_EQ(k.at(ma).ZeitkontoMin, t.dienst.konto.Zeitkonto(ma, "2025-03-02"));
  // With nothing carried over, the two days taken leave 28.
  EXPECT_DOUBLE_EQ(k.at(ma).Resturlaub, 28);
  // The dump has no "langfrist" key, because the list of findings is empty.
  EXPECT_EQ(nlohmann::ordered_json(k).dump(), R"({"1":{"zeitkonto_min":-830,"resturlaub":28.0}})");
}

namespace {

// Unlike `kurz`, this shows the wording and leaves out level and name.
std::vector<std::string> texte(const std::vector<PruefPunkt>& liste) {
  std::vector<std::string> z;
  for (const auto& p : liste) z.push_back(p.Datum + " " + p.Code + " " + p.Text);
  return z;
}

}  // namespace

TEST_F(PruefenTest, LangfristBefundeInPruefungHinweisenUndKennzahlen) {
  t.SetzeLokal(LangfristFaelle::kHeute);
  // With `false` the helper sets up cases that break the limits; the next test passes `true` for
  // cases that just keep them.
  const LangfristFaelle f = LangfristAnlegen(t, false);
  // All four are warnings, so the name decides the order before the date does: Anna's finding from
  // October precedes Carl's from June.
  const std::vector<std::string> alle = {
      "warnung 2025-10-05 schnitt_24_wochen Anna Schnitt",
      "warnung 2025-09-14 ersatzruhetag Bernd Sonntag",
      "warnung 2025-06-19 ersatzruhetag Carl Feiertag",
      "warnung 2025-09-28 sonntage Dora Sonntage",
  };
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), alle);
  // The employees see theirs among their hints, although these are warnings.
  EXPECT_EQ(texte(t.dienst.pruefung.EigeneHinweise(f.anna)),
            std::vector<std::string>{"2025-10-05 schnitt_24_wochen Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)"});
  EXPECT_EQ(texte(t.dienst.pruefung.EigeneHinweise(f.dora)),
            std::vector<std::string>{"2025-09-28 sonntage Arbeit am 38. Sonntag im Jahr 2025 (höchstens 37, § 11 ArbZG)"});
  EXPECT_EQ(t.dienst.pruefung.EigeneHinweise(f.bernd).at(0).Wochentag, "So");

  const auto k = t.dienst.pruefung.Kennzahlen();
  EXPECT_EQ(texte(k.at(f.carl).Langfrist),
            std::vector<std::string>{"2025-06-19 ersatzruhetag Kein Ersatzruhetag binnen acht Wochen für die Arbeit am Feiertag (§ 11 ArbZG)"});
  EXPECT_EQ(nlohmann::ordered_json(k.at(f.bernd))["langfrist"].dump(),
            R"x([{"datum":"2025-09-14","wochentag":"So","stufe":"warnung","code":"ersatzruhetag",)x"
            R"x("text":"Kein Ersatzruhetag binnen zwei Wochen für die Arbeit am Sonntag (§ 11 ArbZG)"}])x");

  // Each switch takes away its own findings and nothing else.
  const struct {
    const char* schluessel;
    // Position in `alle` of the finding that the switch removes.
    std::size_t weg;
  } schalter[] = {{"arbzg_schnitt_24_wochen", 0}, {"arbzg_ersatzruhetag", 1}, {"arbzg_sonntage", 3}};
  for (const auto& s : schalter) {
    t.Einstellen(s.schluessel, "nein");
    std::vector<std::string> rest = alle;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(s.weg));
    // After the first erase Carl's finding has moved up from position 2 to 1, so the same position
    // is erased again.
    if (s.weg == 1) rest.erase(rest.begin() + 1);  // both replacement rest days
    EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), rest) << s.schluessel;
    // Anna's only finding is the 24-week average, so her list empties with the first switch and
    // stays filled with the other two.
    EXPECT_EQ(t.dienst.pruefung.Kennzahlen().at(f.anna).Langfrist.empty(), s.weg == 0) << s.schluessel;
    // Switched on again, so that each round tests one switch alone.
    t.Einstellen(s.schluessel, "ja");
  }
  // A closed period ends nothing that became final after it.
  t.Einstellen("gesperrt_bis", "2025-09-29");
  // The review now starts no earlier than 2025-09-30, which leaves only the finding of 2025-10-05.
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), (std::vector<std::string>{alle[0]}));
}

TEST_F(PruefenTest, LangfristKnappInnerhalbJederGrenze) {
  t.SetzeLokal(LangfristFaelle::kHeute);
  LangfristAnlegen(t, true);
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), std::vector<std::string>{});
  // The key is written only for a non-empty list, so its absence from the whole dump means that no
  // employee has a finding.
  EXPECT_EQ(nlohmann::ordered_json(t.dienst.pruefung.Kennzahlen()).dump().find("langfrist"), std::string::npos);
}

TEST_F(PruefenTest, NachtschichtenZaehlenFuerDenKalendertag) {
  t.SetzeLokal("2025-11-17 18:00");
  // Sunday 26 October, the night the clocks go back, is worked only by the Saturday's night shift.
  const int64_t samstag = t.Anlegen({.vorname = "Sara", .nachname = "Nacht"});
  // Work from Monday to Saturday leaves no weekday free as a replacement. The 25th is left out
  // because the night shift below takes its place.
  LangArbeitstage(t, samstag, "2025-10-13", "2025-11-08", {1, 2, 3, 4, 5, 6}, 480, {"2025-10-25"});
  // From 22:00 summer time to 06:00 winter time is 20:00 to 05:00 UTC, nine hours instead of
  // eight; less the 45-minute break, 8:15 hours remain.
  t.Stempel(samstag, "2025-10-25 22:00", "kommen");
  t.Stempel(samstag, "2025-10-26 03:30", "pause_start");
  t.Stempel(samstag, "2025-10-26 04:15", "pause_ende");
  t.Stempel(samstag, "2025-10-26 06:00", "gehen");
  // Monday 3 November is free but for the end of the Sunday's night shift.
  const int64_t sonntag = t.Anlegen({.vorname = "Sven", .nachname = "Nacht"});
  // The 3rd is the one weekday without a day shift, so whether it counts as a rest day depends on
  // the night shift alone.
  LangArbeitstage(t, sonntag, "2025-10-20", "2025-11-15", {1, 2, 3, 4, 5, 6}, 480, {"2025-11-03"});
  t.Stempel(sonntag, "2025-11-02 22:00", "kommen");
  t.Stempel(sonntag, "2025-11-03 04:00", "gehen");

  std::vector<std::string> ruhetage;
  for (const auto& p : t.dienst.pruefung.ZuPruefen()) {
    // These stamps may raise other notices as well; only the missing replacement rest days matter
    // here.
    if (p.Code == "ersatzruhetag") ruhetage.push_back(p.Datum + " " + p.Name);
  }
  // Sara's Sunday counts as worked although her shift began on Saturday, and Sven's Monday does
  // not count as free although his began on Sunday.
  EXPECT_EQ(ruhetage, (std::vector<std::string>{"2025-10-26 Sara Nacht", "2025-11-02 Sven Nacht"}));

  // Ended before midnight, the Sunday's shift leaves the Monday free.
  t.V()->Aendern("UPDATE stempel SET zeit = ?1 WHERE zeit = ?2", basis::RFC3339UTC(TestDienst::Um("2025-11-02 23:59")),
                 basis::RFC3339UTC(TestDienst::Um("2025-11-03 04:00")));
  ruhetage.clear();
  for (const auto& p : t.dienst.pruefung.ZuPruefen()) {
    if (p.Code == "ersatzruhetag") ruhetage.push_back(p.Datum + " " + p.Name);
  }
  // Sven now has the 3rd as his replacement day, while Sara's finding is untouched by the change.
  EXPECT_EQ(ruhetage, (std::vector<std::string>{"2025-10-26 Sara Nacht"}));
}

TEST_F(PruefenTest, LangfristSchalterLesenUndSpeichern) {
  const int64_t chef = t.Anlegen({.vorname = "Chef", .nachname = "Haus"});
  const dienst::Mitarbeiter akteur = t.dienst.stammdaten.Mitarbeiter(chef);
  // Nothing has been saved yet, so this shows the defaults: every check is on.
  EXPECT_EQ(nlohmann::ordered_json(t.dienst.pruefung.LangfristLesen()).dump(),
            R"({"schnitt_24_wochen":true,"ersatzruhetag":true,"sonntage":true})");
  // The values follow the order of the fields, so the middle one turns off `Ersatzruhetag`.
  t.dienst.pruefung.LangfristSpeichern(akteur, "10.0.0.1", Langfristpruefung{true, false, true});
  EXPECT_EQ(nlohmann::ordered_json(t.dienst.pruefung.LangfristLesen()).dump(),
            R"({"schnitt_24_wochen":true,"ersatzruhetag":false,"sonntage":true})");
  EXPECT_EQ(t.V()->EinText("SELECT wert FROM einstellung WHERE schluessel = 'arbzg_ersatzruhetag'"), "nein");
  // The entry records all three switches before and after, not just the changed one. Its keys are
  // in ascending order, unlike those of the ordered output above.
  EXPECT_EQ(t.V()->EinText("SELECT aktion || ' ' || objekt || ' ' || alt || ' ' || neu FROM protokoll"),
            R"(aendern arbzg {"ersatzruhetag":true,"schnitt_24_wochen":true,"sonntage":true} )"
            R"({"ersatzruhetag":false,"schnitt_24_wochen":true,"sonntage":true})");
}
