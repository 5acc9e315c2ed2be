#include "dienst/buchungen.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dienst/testdienst.h"

namespace tavo::dienst {
namespace {

struct BuchungenTest : ErikaUndAnnaTest {
  BuchungenTest() { t.Setze("2025-04-10T09:00:00Z"); }
  int64_t anzahl() { return t.V()->EinInt("SELECT count(*) FROM zeitkonto_buchung").value_or(-1); }
  int64_t konto(const char* bis) { return t.dienst.konto.Zeitkonto(ma, bis); }
};

TEST_F(BuchungenTest, AendertDenSaldoAbIhremTagUndStehtImMonat) {
  const auto& b = t.dienst.buchungen;
  const int64_t vorher14 = konto("2025-03-14"), vorher15 = konto("2025-03-15"), vorherEnde = konto("2025-03-31");
  const int64_t id = b.Buchen(ma, "2025-03-15", -600, "auszahlung", "  Überstunden März  ", chef, "10.0.0.1");
  b.Buchen(ma, "2025-03-20", 90, "korrektur", "Dienstreise nachgetragen", chef, "");

  EXPECT_EQ(konto("2025-03-14"), vorher14);
  EXPECT_EQ(konto("2025-03-15"), vorher15 - 600);
  EXPECT_EQ(konto("2025-03-31"), vorherEnde - 510);

  const Monat maerz = t.dienst.konto.Monat(ma, 2025, 3);
  ASSERT_EQ(maerz.Buchungen.size(), 2u);
  EXPECT_EQ(maerz.ZeitkontoEnde, maerz.ZeitkontoVorher + maerz.SaldoMin - 510);
  EXPECT_EQ(maerz.ZeitkontoEnde, vorherEnde - 510);
  EXPECT_EQ(t.dienst.konto.Monat(ma, 2025, 4).ZeitkontoVorher, maerz.ZeitkontoEnde);
  const auto j = nlohmann::ordered_json(maerz)["buchungen"][0];
  EXPECT_EQ(j.dump(), R"({"id":)" + std::to_string(id) +
                          R"(,"ma_id":)" + std::to_string(ma) +
                          R"(,"datum":"2025-03-15","minuten":-600,"art":"auszahlung","grund":"Überstunden März",)"
                          R"("erstellt":"2025-04-10T09:00:00Z","erstellt_von":"Anna Admin"})");
  // A month without bookings keeps its answer as it was.
  EXPECT_FALSE(nlohmann::ordered_json(t.dienst.konto.Monat(ma, 2025, 2)).contains("buchungen"));

  // The cancellation books back on the same day and leaves both rows.
  const int64_t storno = b.Stornieren(id, "doppelt erfasst", chef, "");
  EXPECT_EQ(konto("2025-03-15"), vorher15);
  const auto liste = b.Liste(ma, "2025-03-01", "2025-03-31");
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(liste[0].ID, id);
  EXPECT_EQ(liste[0].StorniertDurch, storno);
  EXPECT_EQ(liste[1].ID, storno);
  EXPECT_EQ(liste[1].StornoVon, id);
  EXPECT_EQ(liste[1].Minuten, 600);
  EXPECT_EQ(liste[1].Datum, "2025-03-15");
  EXPECT_EQ(liste[1].Art, BuchungsArt::Auszahlung);
  EXPECT_EQ(t.V()->EinText("SELECT aktion || ':' || alt || ':' || neu FROM protokoll "
                           "WHERE objekt = 'zeitkonto_buchung' ORDER BY id DESC LIMIT 1"),
            "stornieren:"
            R"({"art":"auszahlung","datum":"2025-03-15","grund":"Überstunden März","ma_id":1,"minuten":-600}:)"
            R"({"art":"auszahlung","datum":"2025-03-15","grund":"doppelt erfasst","ma_id":1,"minuten":600,"storno_von":)" +
                std::to_string(id) + "}");
  EXPECT_EQ(t.V()->EinInt("SELECT count(*) FROM protokoll WHERE objekt = 'zeitkonto_buchung' AND aktion = 'buchen'"),
            2);
}

TEST_F(BuchungenTest, UngueltigeBuchungAendertNichts) {
  t.Einstellen("gesperrt_bis", "2025-02-28");
  t.V()->Aendern("UPDATE mitarbeiter SET austritt = '2025-12-31' WHERE id = ?1", ma);
  struct Fall {
    std::string datum;
    int64_t minuten;
    std::string art, grund, meldung;
  };
  const std::vector<Fall> faelle = {
      {"15.03.2025", -60, "korrektur", "Grund", "Ungültiges Datum"},
      {"2025-03-15", -60, "Bonus", "Grund", "Bitte „Auszahlung“ oder „Korrektur“ wählen"},
      {"2025-03-15", 0, "korrektur", "Grund", "Bitte eine Dauer angeben"},
      {"2025-03-15", 60001, "korrektur", "Grund", "Eine Buchung umfasst höchstens 1000 Stunden"},
      {"2025-03-15", -60001, "auszahlung", "Grund", "Eine Buchung umfasst höchstens 1000 Stunden"},
      {"2025-03-15", 60, "auszahlung", "Grund",
       "Eine Auszahlung verringert das Zeitkonto, bitte eine negative Dauer angeben"},
      {"2025-03-15", -60, "korrektur", "  ab ", "Bitte einen Grund angeben"},
      {"2025-03-15", -60, "korrektur", Zeichen("x", 301), "Der Grund ist zu lang (höchstens 300 Zeichen)"},
      {"2023-12-31", -60, "korrektur", "Grund", "Das Datum liegt außerhalb der Beschäftigung"},
      {"2026-01-01", -60, "korrektur", "Grund", "Das Datum liegt außerhalb der Beschäftigung"},
      {"2025-02-28", -60, "korrektur", "Grund",
       "Der Zeitraum bis 28.02.2025 ist abgeschlossen und kann nicht mehr geändert werden"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(FehlerVon([&] { t.dienst.buchungen.Buchen(ma, f.datum, f.minuten, f.art, f.grund, chef, ""); }),
              f.meldung)
        << f.datum << " " << f.minuten << " " << f.art;
  }
  EXPECT_THROW(t.dienst.buchungen.Buchen(999, "2025-03-15", -60, "korrektur", "Grund", chef, ""), basis::NichtGefunden);
  // The edges of what is allowed.
  t.dienst.buchungen.Buchen(ma, "2025-03-01", -60000, "auszahlung", "abc", chef, "");
  t.dienst.buchungen.Buchen(ma, "2025-12-31", 60000, "korrektur", Zeichen("x", 300), chef, "");
  EXPECT_EQ(anzahl(), 2);
  EXPECT_EQ(t.V()->EinInt("SELECT count(*) FROM protokoll WHERE objekt = 'zeitkonto_buchung'"), 2);
}

TEST_F(BuchungenTest, StornoNurEinmalUndNichtImAbschluss) {
  const auto& b = t.dienst.buchungen;
  const int64_t frueh = b.Buchen(ma, "2025-02-10", 120, "korrektur", "Grund", chef, "");
  const int64_t spaet = b.Buchen(ma, "2025-03-10", 120, "korrektur", "Grund", chef, "");
  const int64_t storno = b.Stornieren(spaet, "falsch", chef, "");
  t.Einstellen("gesperrt_bis", "2025-02-28");
  EXPECT_EQ(FehlerVon([&] { b.Stornieren(spaet, "nochmal", chef, ""); }), "Die Buchung ist bereits storniert");
  EXPECT_EQ(FehlerVon([&] { b.Stornieren(storno, "zurück", chef, ""); }), "Eine Stornobuchung lässt sich nicht stornieren");
  EXPECT_EQ(FehlerVon([&] { b.Stornieren(frueh, "falsch", chef, ""); }),
            "Der Zeitraum bis 28.02.2025 ist abgeschlossen und kann nicht mehr geändert werden");
  const int64_t neu = b.Buchen(ma, "2025-03-11", 30, "korrektur", "Grund", chef, "");
  EXPECT_EQ(FehlerVon([&] { b.Stornieren(neu, "", chef, ""); }), "Bitte einen Grund angeben");
  EXPECT_THROW(b.Stornieren(999, "Grund", chef, ""), basis::NichtGefunden);
  EXPECT_EQ(anzahl(), 4);
  EXPECT_THROW(b.Liste(999, "2025-01-01", "2025-12-31"), basis::NichtGefunden);
  EXPECT_EQ(FehlerVon([&] { b.Liste(ma, "2025-01-01", "morgen"); }), "Ungültiges Datum");
}

TEST_F(BuchungenTest, AnonymisierenLeertDenGrundUndBehaeltDieMinuten) {
  t.dienst.buchungen.Buchen(ma, "2025-03-15", -120, "auszahlung", "Gespräch mit Frau X", chef, "");
  t.V()->Aendern("UPDATE mitarbeiter SET austritt = '2025-03-31' WHERE id = ?1", ma);
  t.Setze("2032-01-02T09:00:00Z");
  ASSERT_EQ(FehlerVon([&] { t.dienst.datenschutz.Anonymisieren(ma, chef, ""); }), "");
  EXPECT_EQ(t.V()->EinText("SELECT grund || '|' || minuten FROM zeitkonto_buchung"), "|-120");
}

}  // namespace
}  // namespace tavo::dienst
