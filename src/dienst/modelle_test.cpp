/*
 * Tests saving work-time models and assigning them to employees, through the service and against a
 * test database. Rejected calls are mostly checked twice: for the exact message, and for a
 * database state that is the same before and after. Accepted calls are read back through the
 * service's own listings, and in places through the evaluation basis, the raw column or the audit.
 * The second fixture builds on the first and adds an employee who already has a model.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Repeated from the service, so a change of the wording there has to be made here as well.
constexpr const char* kImEinsatz =
    "Das Modell ist bereits zugeordnet. Bitte ein neues Modell anlegen und ab einem Stichtag zuordnen, damit die "
    "Vergangenheit stimmt.";

// `t` must stay declared before `chef`, whose initializer creates the admin in it.
struct ModelleTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});

  // The default is five days of eight hours with a free weekend. The ID stays 0, so saving the
  // result creates a model.
  static Modell neu(std::string name, std::array<int64_t, 7> soll = {480, 480, 480, 480, 480, 0, 0}) {
    Modell m;
    m.Name = std::move(name);
    m.Soll = soll;
    return m;
  }
  int64_t speichern(const Modell& m) { return t.dienst.stammdaten.ModellSpeichern(chef, "ip", m); }
  // Reads back through the public listing. A missing model throws, so a test cannot go on with a
  // default-constructed one.
  Modell lies(int64_t id) {
    for (const auto& m : t.dienst.stammdaten.Modelle()) {
      if (m.ID == id) return m;
    }
    throw std::runtime_error("kein Modell");
  }
};

// Tries the limits from both sides: 720 and 18000 pass, 721, 18001 and -1 do not.
TEST_F(ModelleTest, GrenzenDerTageUndDerMonatsgrenze) {
  struct Fall {
    std::function<void(Modell&)> aendern;
    const char* fehler;
  };
  // An empty message stands for success. The last case breaks two rules at once and expects the
  // message about the name, which fixes the order of the checks.
  const std::vector<Fall> faelle = {
      {[](auto& m) { m.Soll[2] = 720; m.MonatMaxMin = 18000; }, ""},
      {[](auto& m) { m.Soll[6] = 721; }, "Tagessoll zwischen 0 und 12 Stunden"},
      {[](auto& m) { m.Soll[0] = -1; }, "Tagessoll zwischen 0 und 12 Stunden"},
      {[](auto& m) { m.MonatMaxMin = 18001; }, "Monatsgrenze ist unplausibel"},
      {[](auto& m) { m.MonatMaxMin = -1; }, "Monatsgrenze ist unplausibel"},
      {[](auto& m) { m.Name = " \t"; m.Soll[0] = -1; }, "Bitte einen Namen angeben"},
  };
  int n = 0;
  for (const auto& f : faelle) {
    // A fresh name per case keeps the rule against duplicate names out of the way.
    Modell m = neu("Modell " + std::to_string(n++));
    f.aendern(m);
    const std::string vorher = Stand(t);
    EXPECT_EQ(FehlerVon([&] { speichern(m); }), f.fehler);
    // The accepted case does write a model, so the state is compared for the rejected ones alone.
    if (*f.fehler != '\0') EXPECT_EQ(Stand(t), vorher);
  }
}

TEST_F(ModelleTest, ArbeitstageNurOhneFestesSoll) {
  Modell m = neu(" Aushilfe ", {0, 0, 0, 0, 0, 0, 0});
  // Monday, Wednesday and Saturday set the bits 0, 2 and 5, which is the 0b0100101 expected in the
  // column below.
  m.Arbeitstage = {true, false, true, false, false, true, false};
  const int64_t id = speichern(m);
  Modell gelesen = lies(id);
  EXPECT_EQ(gelesen.Name, "Aushilfe");
  EXPECT_EQ(gelesen.Arbeitstage, m.Arbeitstage);
  EXPECT_EQ(Anzahl(t, "SELECT arbeitstage FROM arbeitszeitmodell WHERE id = " + std::to_string(id)), 0b0100101);

  gelesen.Soll[4] = 60;  // one positive target clears the flags
  speichern(gelesen);
  EXPECT_EQ(lies(id).Arbeitstage, (std::array<bool, 7>{}));

  // The evaluation basis reads the stored bits Sunday-first.
  Modell aushilfe = neu("Aushilfe 2", {0, 0, 0, 0, 0, 0, 0});
  // Sunday is the last index here but weekday 0 in the evaluation. With one day set, a mix-up of
  // the two orders shows: Sunday 2025-03-09 must be a working day and Monday 2025-03-03 must not.
  aushilfe.Arbeitstage = {false, false, false, false, false, false, true};  // Sunday only
  const int64_t a = speichern(aushilfe);
  const int64_t ma = t.Anlegen({.eintritt = "2025-01-01"});
  t.Zuordnen(ma, a, "2025-01-01");
  auto v = t.V();
  const Grundlagen g = t.kern.lade(*v, ma, basis::Tag(2025, 3, 1), basis::Tag(2025, 3, 9), false);
  EXPECT_TRUE(g.arbeitstag("2025-03-09", 0));
  EXPECT_FALSE(g.arbeitstag("2025-03-03", 1));
}

// Runs the same changes against an assigned and an unassigned model, so a refusal can be traced to
// the assignment and not to the values.
TEST_F(ModelleTest, ZugeordnetesModellLaesstSichUmbenennenAberNichtAendern) {
  const int64_t id = speichern(neu("Vollzeit"));
  const int64_t frei = speichern(neu("Frei"));
  t.Zuordnen(t.Anlegen({}), id, "2024-01-01");
  EXPECT_EQ(lies(id).Verwendet, 1);
  EXPECT_EQ(lies(frei).Verwendet, 0);

  // Each entry touches another part of the comparison. The last one sets all targets to 0 first,
  // since the day flag would otherwise be dropped.
  const std::vector<std::function<void(Modell&)>> aenderungen = {
      [](auto& m) { m.Soll[0] = 470; },
      [](auto& m) { m.MonatMaxMin = 100; },
      [](auto& m) { m.OhneZeitkonto = true; },
      [](auto& m) { m.Soll = {}; m.Arbeitstage[0] = true; },
  };
  for (const auto& aendern : aenderungen) {
    Modell m = lies(id);
    aendern(m);
    const std::string vorher = Stand(t);
    EXPECT_EQ(FehlerVon([&] { speichern(m); }), kImEinsatz);
    EXPECT_EQ(Stand(t), vorher);
    // Loaded anew in each round, so the changes add up on the free model; each must still be
    // accepted.
    Modell f = lies(frei);
    aendern(f);
    EXPECT_EQ(FehlerVon([&] { speichern(f); }), "");
  }
  // Working-day flags sent with targets are dropped before the comparison, so they change nothing.
  Modell m = lies(id);
  m.Name = "Vollzeit (alt)";
  m.Beschreibung = "bis 2025";
  m.Arbeitstage[3] = true;
  EXPECT_EQ(speichern(m), id);
  EXPECT_EQ(lies(id).Name, "Vollzeit (alt)");
  EXPECT_EQ(lies(id).Beschreibung, "bis 2025");

  auto v = t.V();
  const auto neuText = v->EinText("SELECT neu FROM protokoll WHERE aktion = 'speichern' ORDER BY id DESC");
  const auto j = nlohmann::json::parse(*neuText);
  EXPECT_EQ(j["id"], id);
  EXPECT_EQ(j["name"], "Vollzeit (alt)");
  // The count comes from the model that `lies` loaded and that was passed back in.
  EXPECT_EQ(j["verwendet"], 1);
  EXPECT_EQ(j["arbeitstage"][3], false);
}

TEST_F(ModelleTest, NamenUndUnbekannteModelle) {
  speichern(neu("Teilzeit"));
  EXPECT_EQ(FehlerVon([&] { speichern(neu("teilzeit")); }), "");  // differs in capitals only
  // Taken after both spellings are saved, so the two refused calls below must leave exactly this
  // state.
  const std::string vorher = Stand(t);
  // The spaces are trimmed before the comparison, so this is the same name as the first model's.
  EXPECT_EQ(FehlerVon([&] { speichern(neu(" Teilzeit ")); }), "Ein Modell mit diesem Namen gibt es schon");
  Modell unbekannt = neu("Neu");
  // The name is unused, so the call gets past the duplicate check and fails on the unknown ID.
  unbekannt.ID = 999;
  EXPECT_THROW(speichern(unbekannt), basis::NichtGefunden);
  EXPECT_EQ(Stand(t), vorher);
}

// The members are set up in this order after the base fixture, so both models and the employee
// exist when the constructor assigns full time from the entry date.
struct ZuordnungTest : ModelleTest {
  int64_t voll = speichern(neu("Vollzeit"));
  int64_t teil = speichern(neu("Teilzeit", {240, 240, 240, 240, 240, 0, 0}));
  int64_t ma = t.Anlegen({.eintritt = "2024-03-01"});
  ZuordnungTest() { t.Zuordnen(ma, voll, "2024-03-01"); }
  std::string zuordnen(const std::string& ab, int64_t modell) {
    return FehlerVon([&] { t.dienst.stammdaten.ModellZuordnen(ma, modell, ab, chef, "ip"); });
  }
  // Pairs of start day and model ID as the employee's detail view lists them.
  std::vector<std::pair<std::string, int64_t>> zuordnungen() {
    std::vector<std::pair<std::string, int64_t>> z;
    for (const auto& m : t.dienst.stammdaten.MitarbeiterDetail(ma).Modelle) z.emplace_back(m.GueltigAb, m.ModellID);
    return z;
  }
};

TEST_F(ZuordnungTest, PruefungenVorDemZuordnen) {
  t.Einstellen("gesperrt_bis", "2024-12-31");
  const std::string vorher = Stand(t);
  EXPECT_EQ(zuordnen("2025-1-01", teil), "Bitte ein gültiges Datum angeben");
  // This day lies before the entry and also in the closed period; the message shows that the entry
  // date is checked first.
  EXPECT_EQ(zuordnen("2024-02-29", teil), "Der Stichtag liegt vor dem Eintritt");
  // The last closed day is still locked. The next case uses the day after, gets past the lock and
  // fails on the unknown model instead.
  EXPECT_EQ(zuordnen("2024-12-31", teil),
            "Der Zeitraum bis 31.12.2024 ist abgeschlossen und kann nicht mehr geändert werden");
  EXPECT_EQ(zuordnen("2025-01-01", 999), "Arbeitszeitmodell nicht gefunden");
  EXPECT_THROW(t.dienst.stammdaten.ModellZuordnen(4711, teil, "2025-01-01", chef, "ip"), basis::NichtGefunden);
  EXPECT_EQ(Stand(t), vorher);

  // The entry date lies in the closed period, so the lock has to go before the first model can be
  // replaced.
  t.Einstellen("gesperrt_bis", "");
  EXPECT_EQ(zuordnen("2024-03-01", teil), "");  // on the entry date: replaces the first model
  EXPECT_EQ(zuordnungen(), (std::vector<std::pair<std::string, int64_t>>{{"2024-03-01", teil}}));
}

// Assigns three times for one day and expects a single row with the last model beside the first
// assignment.
TEST_F(ZuordnungTest, ZweiteZuordnungAmSelbenTagErsetztUndAendertDieBewertung) {
  EXPECT_EQ(zuordnen("2025-01-01", teil), "");
  EXPECT_EQ(zuordnen("2025-01-01", voll), "");
  EXPECT_EQ(zuordnen("2025-01-01", teil), "");
  EXPECT_EQ(zuordnungen(), (std::vector<std::pair<std::string, int64_t>>{{"2024-03-01", voll}, {"2025-01-01", teil}}));
  auto v = t.V();
  const Grundlagen g = t.kern.lade(*v, ma, basis::Tag(2024, 12, 30), basis::Tag(2025, 1, 2), false);
  // Tuesday before the change still has the full 480 minutes; Thursday after it has the 240 of the
  // part-time model. The second argument is the weekday counted from Sunday as 0.
  EXPECT_EQ(g.soll("2024-12-31", 2), 480);
  EXPECT_EQ(g.soll("2025-01-02", 4), 240);
  // The keys come out in alphabetical order because the service builds this entry with
  // nlohmann::json, which sorts them.
  EXPECT_EQ(*v->EinText("SELECT neu FROM protokoll WHERE aktion = 'modell_zuordnen' ORDER BY id DESC"),
            R"({"gueltig_ab":"2025-01-01","modell_id":)" + std::to_string(teil) + "}");
}

TEST_F(ZuordnungTest, EntfernenNurSpaetererZuordnungen) {
  ASSERT_EQ(zuordnen("2025-01-01", teil), "");
  const auto entfernen = [&](const std::string& ab) {
    return FehlerVon([&] { t.dienst.stammdaten.ModellZuordnungLoeschen(ma, ab, chef, "ip"); });
  };
  std::string vorher = Stand(t);
  EXPECT_EQ(entfernen("2024-03-01"), "Die erste Zuordnung kann nicht entfernt werden, nur ersetzt");
  // NichtGefunden passes through FehlerVon uncaught, so it is expected as an exception and not as
  // a message.
  EXPECT_THROW(entfernen("2025-02-01"), basis::NichtGefunden);
  // Moves the lock past the start of the assignment, so the same removal that succeeds further
  // down is refused here.
  t.Einstellen("gesperrt_bis", "2025-01-31");
  vorher = Stand(t);
  EXPECT_EQ(entfernen("2025-01-01"),
            "Der Zeitraum bis 31.01.2025 ist abgeschlossen und kann nicht mehr geändert werden");
  EXPECT_EQ(Stand(t), vorher);
  // The lock now ends the day before the assignment starts, which is enough to allow the removal.
  t.Einstellen("gesperrt_bis", "2024-12-31");
  EXPECT_EQ(entfernen("2025-01-01"), "");
  EXPECT_EQ(zuordnungen(), (std::vector<std::pair<std::string, int64_t>>{{"2024-03-01", voll}}));
  auto v = t.V();
  // In SQL, joining with NULL gives NULL, so the result also shows that the new state of a removal
  // is stored as empty text.
  EXPECT_EQ(*v->EinText("SELECT alt || '|' || neu FROM protokoll WHERE aktion = 'modell_entfernen'"),
            R"({"gueltig_ab":"2025-01-01"}|)");
}

}  // namespace
