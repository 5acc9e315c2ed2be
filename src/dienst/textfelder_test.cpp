// Every form outside the employee record that stores a text which later reaches a file refuses
// control characters with the field's name and writes nothing; free-text reasons and remarks
// keep a tab. (The employee record's own cases are in stammdaten_test.cpp.)
#include "dienst/textfelder.h"

#include <gtest/gtest.h>

#include <functional>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// The tails of the two messages; a test puts the field name in front, as in "Der Kunde" +
// `kZeile`. The free-text one doesn't mention tabs, because they are allowed there.
const std::string kZeile = " darf keine Steuerzeichen wie Zeilenumbrüche oder Tabulatoren enthalten";
const std::string kFreitext = " darf keine Steuerzeichen wie Zeilenumbrüche enthalten";

struct TextfelderTest : ErikaUndAnnaTest {
  // An ordinary week of 480 minutes from Monday to Friday, so that only the name or description
  // gives a reason to refuse.
  Modell modell(const std::string& name, const std::string& beschreibung) {
    Modell m;
    m.Name = name;
    m.Beschreibung = beschreibung;
    m.Soll = {480, 480, 480, 480, 480, 0, 0};
    return m;
  }
  // Starts from the stored settings and changes only the name, so that no other value can cause
  // the refusal.
  Einstellungen einstellungen(const std::string& betrieb) {
    Einstellungen e = t.dienst.einstellungen.EinstellungenLesen();
    e.BetriebName = betrieb;
    return e;
  }
};

TEST_F(TextfelderTest, JedesFormularLehntSteuerzeichenAbUndSchreibtNichts) {
  t.SetzeLokal("2025-03-03 12:00");
  // The request that the "Antwort" case and the last check decide on. It is entered before the
  // first snapshot and must survive the refused decision unchanged.
  const int64_t antrag = t.dienst.abwesenheit.AbwEintragen(ma, "2025-03-10", "2025-03-10", "UR", erika, "", "ip");
  const auto& d = t.dienst;
  // `tun` is stored rather than run at once, so that the loop can take a snapshot before and after
  // it; `was` names the case in a failure message.
  struct Fall {
    const char* was;
    std::function<void()> tun;
    std::string fehler;
  };
  // The project number is written as two adjacent literals because a hex escape takes in every hex
  // digit that follows: "\x7f1" would be one escape. Besides ASCII control characters, the cases
  // cover U+2028 and U+0085, which also break lines.
  const Fall faelle[] = {
      {"Betrieb mit Zeilenumbruch",
       [&] { d.einstellungen.EinstellungenSpeichern(chef, "ip", einstellungen("Beispiel\nGmbH")); },
       "Der Name des Betriebs" + kZeile},
      {"Betrieb mit Tabulator",
       [&] { d.einstellungen.EinstellungenSpeichern(chef, "ip", einstellungen("Beispiel\tGmbH")); },
       "Der Name des Betriebs" + kZeile},
      {"Modellname", [&] { d.stammdaten.ModellSpeichern(chef, "ip", modell("Voll\x01zeit", "")); },
       "Der Name des Modells" + kZeile},
      {"Modellbeschreibung",
       [&] { d.stammdaten.ModellSpeichern(chef, "ip", modell("Vollzeit neu", "Mo-Fr\r\n8 Std.")); },
       "Die Beschreibung" + kZeile},
      {"Projektnummer", [&] { d.projekte.ProjektSpeichern({0, "P\x7f" "1", "Umbau", "", true}, chef, "ip"); },
       "Die Projektnummer" + kZeile},
      {"Projektname", [&] { d.projekte.ProjektSpeichern({0, "P-1", "Um\nbau", "", true}, chef, "ip"); },
       "Der Projektname" + kZeile},
      {"Kunde", [&] { d.projekte.ProjektSpeichern({0, "P-1", "Umbau", "Kunde\u2028AG", true}, chef, "ip"); },
       "Der Kunde" + kZeile},
      {"Betriebsruhe", [&] { d.betriebsruhe.Anlegen("2025-12-29", "Brücken\ntag", "ganz", chef, "ip"); },
       "Der Name" + kZeile},
      {"Grund eines Nachtrags",
       [&] { d.stempel.Nachtrag(ma, "2025-02-28", "08:00", "kommen", chef, "Vergessen\nzu stempeln", "ip"); },
       "Der Grund" + kFreitext},
      {"Grund einer Buchung",
       [&] { d.buchungen.Buchen(ma, "2025-02-28", -60, "auszahlung", "Auszahlung\u0085Februar", chef, "ip"); },
       "Der Grund" + kFreitext},
      {"Bemerkung",
       [&] { d.abwesenheit.AbwEintragen(ma, "2025-03-17", "2025-03-17", "UR", erika, "Hochzeit\rSchwester", "ip"); },
       "Die Bemerkung" + kFreitext},
      {"Antwort", [&] { d.antraege.Entscheide("abwesenheit", antrag, false, "Bitte\nanders legen", chef, "ip"); },
       "Die Antwort" + kFreitext},
  };
  for (const Fall& f : faelle) {
    // Taken anew for each case, so that a stray write is reported for the case that caused it and
    // not for those after it.
    const std::string vorher = GanzerStand(t);
    EXPECT_EQ(FehlerVon(f.tun), f.fehler) << f.was;
    EXPECT_EQ(GanzerStand(t), vorher) << f.was;
  }

  // A tab pasted into a remark or reason stays; a line break at either end is trimmed where the
  // field is trimmed.
  const int64_t mitTab =
      d.abwesenheit.AbwEintragen(ma, "2025-03-17", "2025-03-17", "UR", erika, "Hochzeit\tSchwester", "ip");
  // This is the day the refused "Bemerkung" case asked for.
  EXPECT_EQ(t.V()->EinText("SELECT bemerkung FROM abwesenheit WHERE id = ?1", mitTab), "Hochzeit\tSchwester");
  EXPECT_EQ(FehlerVon([&] { d.antraege.Entscheide("abwesenheit", antrag, false, "Bitte\tanders\n", chef, "ip"); }), "");
  EXPECT_EQ(t.V()->EinText("SELECT antwort FROM abwesenheit WHERE id = ?1", antrag), "Bitte\tanders");
}

TEST(Textfelder, EinrichtungPrueftBetriebUndNamen) {
  TestDienst t;
  // Returns the message of the refusal, or "" when the setup went through; only the three values
  // under test vary.
  const auto einrichten = [&](const char* betrieb, const char* vorname, const char* nachname) {
    return FehlerVon([&] {
      t.dienst.zugang.Einrichten("ip", {betrieb, "BY", "2025-01-01", vorname, nachname, "clara", "Einrichtung-1"});
    });
  };
  const std::string leer = GanzerStand(t);
  EXPECT_EQ(einrichten("Beispiel\nGmbH", "Clara", "Chef"), "Der Name des Betriebs" + kZeile);
  EXPECT_EQ(einrichten("Beispiel GmbH", "Cla\x1bra", "Chef"), "Der Vorname" + kZeile);
  EXPECT_EQ(einrichten("Beispiel GmbH", "Clara", "Chef/Chefin"),
            "Der Nachname darf keines der Zeichen : \\ / ? * [ ] enthalten");
  // One comparison covers all three refusals: none of them may leave part of the setup behind.
  EXPECT_EQ(GanzerStand(t), leer);
  // Succeeds after the refusals, so they did not use up the setup. The outer blank and line break
  // are trimmed before the check, and apostrophe, hyphen and umlaut are allowed in a name.
  EXPECT_EQ(einrichten(" Beispiel GmbH\n", "Clara", "O'Chef-Müller"), "");
  EXPECT_EQ(t.V()->EinText("SELECT wert FROM einstellung WHERE schluessel = 'betrieb_name'"), "Beispiel GmbH");
}

// The boundaries of the name rule: what a sheet name cannot hold, and what it can.
TEST(Textfelder, NamenOhneZeichenDieKeinBlattnameHaelt) {
  // "A]" stands alone because "[A]" is already refused for its opening bracket. The last two fail
  // in the one-line check, not on the list of characters.
  for (const char* schlecht : {"A:B", "A\\B", "A/B", "A?", "A*", "[A]", "A]", "A\nB", "A\tB"}) {
    EXPECT_THROW(pruefeName(schlecht, "Der Nachname"), basis::Fehler) << schlecht;
  }
  // In UTF-8 "Ł" is the bytes C5 81. The second, taken alone, has the value of a control
  // character, so a check going byte by byte would wrongly refuse "Łukasz".
  for (const char* gut : {"O'Brien", "Müller-Lüdenscheidt", "Anna (Ann)", "von der Heide", "Łukasz", "Meier & Co"}) {
    EXPECT_NO_THROW(pruefeName(gut, "Der Nachname")) << gut;
  }
}

}  // namespace
