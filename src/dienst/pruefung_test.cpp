#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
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
    EXPECT_EQ(basis::Einordnen(std::current_exception()).art, basis::Fehlerart::Intern);
  }
}

TEST_F(PruefenTest, Grenze62Und63TageUndAbschlussSchneidet) {
  const int64_t ma = t.Anlegen({});
  t.Stempel(ma, "2024-12-30 08:00", "kommen");  // 63 days ago
  t.Stempel(ma, "2024-12-31 08:00", "kommen");  // 62 days ago
  t.Stempel(ma, "2025-02-24 08:00", "kommen");
  t.Stempel(ma, "2025-02-25 08:00", "kommen");
  EXPECT_EQ(kurz(t.dienst.pruefung.EigeneHinweise(ma)),
            (std::vector<std::string>{"fehler 2024-12-31 gehen_fehlt Erika Muster",
                                      "fehler 2025-02-24 gehen_fehlt Erika Muster",
                                      "fehler 2025-02-25 gehen_fehlt Erika Muster"}));
  t.Einstellen("gesperrt_bis", "2025-02-24");
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), (std::vector<std::string>{"fehler 2025-02-25 gehen_fehlt Erika Muster"}));
  t.Einstellen("gesperrt_bis", "2025-03-03");
  EXPECT_EQ(nlohmann::ordered_json(t.dienst.pruefung.EigeneHinweise(ma)).dump(), "[]");
  EXPECT_THROW(t.dienst.pruefung.EigeneHinweise(4711), basis::NichtGefunden);
}

TEST_F(PruefenTest, ReihenfolgeNachStufeNameUndDatum) {
  // Listed by last name Alt before Zeh, but the review orders by "Vorname Nachname".
  const int64_t bernd = t.Anlegen({.vorname = "Bernd", .nachname = "Alt"});
  const int64_t anna = t.Anlegen({.vorname = "Anna", .nachname = "Zeh"});
  const int64_t carl = t.Anlegen({.vorname = "Carl", .nachname = "Aus", .aktiv = false});
  t.Stempel(anna, "2025-02-10 08:00", "kommen");
  t.Arbeit(anna, "2025-02-12", "07:00", "18:30", "12:00", "12:45");  // over ten hours
  t.Stempel(bernd, "2025-02-05 08:00", "kommen");
  t.Arbeit(bernd, "2025-02-11", "08:00", "15:00");  // no break: supplemented
  t.Stempel(bernd, "2025-02-20 08:00", "kommen");
  t.Arbeit(bernd, "2025-02-23", "08:00", "12:00");  // Sunday: an info that is not reviewed
  t.Stempel(carl, "2025-02-10 08:00", "kommen");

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

  t.Stempel(ma, "2025-02-20 16:00", "gehen", "beantragt");
  t.Stempel(ma, "2025-02-21 19:00", "pause_start", "beantragt");  // warnings stay listed
  EXPECT_TRUE(t.dienst.pruefung.EigeneHinweise(ma).empty());
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), (std::vector<std::string>{"warnung 2025-02-21 hoechstzeit Erika Muster"}));

  // Once the request is rejected the error is back.
  t.V()->Aendern("UPDATE stempel SET status = 'abgelehnt' WHERE zeit = ?1",
                 basis::RFC3339UTC(TestDienst::Um("2025-02-20 16:00")));
  EXPECT_EQ(kurz(t.dienst.pruefung.EigeneHinweise(ma)), (std::vector<std::string>{"fehler 2025-02-20 gehen_fehlt Erika Muster"}));
  EXPECT_EQ(kurz(t.dienst.pruefung.ZuPruefen()), kurz(alles));
}

TEST_F(PruefenTest, TageMitNachtragFolgenDerSchicht) {
  const int64_t ma = t.Anlegen({});
  const int64_t andere = t.Anlegen({.vorname = "Otto", .nachname = "Zweit"});
  t.Stempel(ma, "2025-02-14 22:00", "kommen");
  t.Stempel(ma, "2025-02-15 04:00", "gehen", "beantragt");  // ends the night shift of the 14th
  t.Stempel(ma, "2025-02-17 08:00", "kommen", "beantragt");
  t.Stempel(ma, "2025-02-18 08:00", "kommen", "beantragt", "2025-02-19T10:00:00Z");  // withdrawn
  t.Stempel(ma, "2025-02-19 08:00", "kommen", "abgelehnt");
  t.Stempel(andere, "2025-02-20 08:00", "kommen", "beantragt");
  auto v = t.V();
  EXPECT_EQ(t.dienst.pruefung.tageMitNachtrag(*v, ma), (std::set<std::string>{"2025-02-14", "2025-02-17"}));
}

TEST_F(PruefenTest, KennzahlenBisGesternUndResturlaubDesJahres) {
  t.Arten();
  t.Einstellen("erfassung_ab", "2025-02-24");
  const int64_t ma = t.Anlegen({.kontoStart = 100});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  t.Arbeit(ma, "2025-02-24", "08:00", "17:00", "12:00", "12:30");  // +30
  t.Abwesenheit(ma, "2025-02-26", "2025-02-27", "UR");               // credited, two vacation days
  t.V()->Aendern("INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag) VALUES (?1, 2025, 0)", ma);
  const int64_t weg = t.Anlegen({.vorname = "Carl", .nachname = "Aus", .aktiv = false});

  const auto k = t.dienst.pruefung.Kennzahlen();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k.count(weg), 0u);
  // 100 + 30 − 480 (25th) − 480 (28th); today's missing hours do not count yet.
  EXPECT_EQ(k.at(ma).ZeitkontoMin, -830);
  EXPECT_EQ(k.at(ma).ZeitkontoMin, t.dienst.konto.Zeitkonto(ma, "2025-03-02"));
  EXPECT_DOUBLE_EQ(k.at(ma).Resturlaub, 28);
  EXPECT_EQ(nlohmann::ordered_json(k).dump(), R"({"1":{"zeitkonto_min":-830,"resturlaub":28.0}})");
}
