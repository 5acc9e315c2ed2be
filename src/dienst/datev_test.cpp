/*
 * Exercises two checks on the payroll settings: `Bereit`, which throws while a required number is
 * missing or malformed, and `DatevGeprueft`, which returns a cleaned copy of form input or throws
 * at the first bad field. The table tests start each row from a valid value, let the row change it
 * and compare the message of the thrown Fehler, an empty message meaning success. The two checks
 * differ on a missing Lohnart: `DatevGeprueft` lets it pass, `Bereit` refuses it unless no hours
 * are wanted.
 */
#include "dienst/datev.h"

#include <gtest/gtest.h>

#include <functional>

#include "basis/fehler.h"

namespace tavo::dienst {
namespace {

const char* const kNummern = "Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen";
const char* const kLohnart = "Bitte unter Einstellungen › DATEV die Lohnart für die Arbeitsstunden eintragen";

// The text of the Fehler thrown, or "" when none is.
std::string fehlerText(const std::function<void()>& f) {
  // Only basis::Fehler counts as an answer; an exception of another type passes through and fails
  // the test.
  try {
    f();
  } catch (const basis::Fehler& e) {
    return e.what();
  }
  return "";
}

// Berater and Mandant have the greatest length allowed, 7 and 5 digits, so one more digit in a row
// below crosses the limit. StundenFuer keeps its default, under which an empty Lohnart is refused.
Datev bereit() {
  Datev d;
  d.Berater = "1234567";
  d.Mandant = "12345";
  d.Lohnart = "100";
  return d;
}

// The row that empties both Berater and Lohnart pins the order: the numbers are reported first.
TEST(DatevBereit, NummernDannLohnart) {
  struct Fall {
    const char* name;
    std::function<void(Datev&)> aendern;
    const char* fehler;
  } faelle[] = {
      {"vollständig", [](Datev&) {}, ""},
      {"Berater 8 Ziffern", [](Datev& d) { d.Berater = "12345678"; }, kNummern},
      {"Berater leer", [](Datev& d) { d.Berater = ""; }, kNummern},
      {"Mandant mit Buchstabe", [](Datev& d) { d.Mandant = "12a"; }, kNummern},
      {"Mandant 6 Ziffern", [](Datev& d) { d.Mandant = "123456"; }, kNummern},
      // Full-width digits are not the ASCII digits DATEV reads.
      {"Mandant Unicode-Ziffer", [](Datev& d) { d.Mandant = "１"; }, kNummern},
      {"Nummern vor Lohnart", [](Datev& d) { d.Berater = ""; d.Lohnart = ""; }, kNummern},
      {"Lohnart leer", [](Datev& d) { d.Lohnart = ""; }, kLohnart},
      {"Lohnart 5 Ziffern", [](Datev& d) { d.Lohnart = "12345"; }, kLohnart},
      {"Lohnart leer bei alle", [](Datev& d) { d.Lohnart = ""; d.StundenFuer = kStundenAlle; }, kLohnart},
      {"Lohnart leer ohne Stunden", [](Datev& d) { d.Lohnart = ""; d.StundenFuer = kStundenKeine; }, ""},
  };
  for (const auto& f : faelle) {
    // A fresh value for each row, so that no change carries over into the next.
    Datev d = bereit();
    f.aendern(d);
    EXPECT_EQ(fehlerText([&] { d.Bereit(); }), f.fehler) << f.name;
  }
}

// " u " is trimmed and upper-cased to "U", and "22:00 - 6:00" loses its spaces and gains the
// leading zero.
TEST(DatevGeprueft, FormularWirdBereinigt) {
  Datev e;
  e.Berater = " 1234567 ";
  e.Mandant = "42";
  e.Lohnart = "";
  e.StundenFuer = kStundenAlle;
  e.Ausfall = {{"UR", " u "}, {"KR", ""}, {"SO", "s1"}};
  e.Zuschlag = {{"nacht", " 1101 "}, {"sonntag", ""}, {"bonus", "9"}};
  e.Nachtzeit = "22:00 - 6:00";
  const Datev d = DatevGeprueft(e);
  EXPECT_EQ(d.Berater, "1234567");
  EXPECT_EQ(d.Mandant, "42");
  EXPECT_EQ(d.Lohnart, "");
  EXPECT_EQ(d.StundenFuer, "alle");
  // Whole maps are compared: KR had an empty value and must be gone, not kept as an empty entry.
  EXPECT_EQ(d.Ausfall, (std::map<std::string, std::string>{{"SO", "S1"}, {"UR", "U"}}));
  // "sonntag" drops out because it is empty, "bonus" although 9 would be a valid number: an
  // unknown surcharge name is discarded without an error.
  EXPECT_EQ(d.Zuschlag, (std::map<std::string, std::string>{{"nacht", "1101"}}));
  EXPECT_EQ(d.Nachtzeit, "22:00-06:00");
}

// Some rows aim at particular slips. "Ü" is one character but two bytes in UTF-8, so counting
// bytes alone would accept it. 4294967316 is 2^32 + 20 and would pass as hour 20 if cut to 32
// bits. 24:00 is allowed as an end.
TEST(DatevGeprueft, ErsterFehlerGewinnt) {
  struct Fall {
    const char* name;
    std::function<void(Datev&)> aendern;
    const char* fehler;
  } faelle[] = {
      {"Berater 8 Ziffern", [](Datev& d) { d.Berater = "12345678"; }, "Die Beraternummer hat bis zu 7 Ziffern"},
      {"Berater vor Mandant", [](Datev& d) { d.Berater = "x"; d.Mandant = "x"; },
       "Die Beraternummer hat bis zu 7 Ziffern"},
      {"Mandant mit Buchstabe", [](Datev& d) { d.Mandant = "1a"; }, "Die Mandantennummer hat bis zu 5 Ziffern"},
      {"Lohnart 5 Ziffern", [](Datev& d) { d.Lohnart = "12345"; }, "Die Lohnart hat bis zu 4 Ziffern"},
      {"Auswahl in Großbuchstaben", [](Datev& d) { d.StundenFuer = "Alle"; },
       "Ungültige Auswahl für die Arbeitsstunden"},
      {"Ausfall drei Zeichen", [](Datev& d) { d.Ausfall["UR"] = "UUU"; },
       "Ausfallschlüssel haben ein oder zwei Zeichen, z. B. U oder K"},
      {"Ausfall Sonderzeichen", [](Datev& d) { d.Ausfall["UR"] = "Ü"; },
       "Ausfallschlüssel haben ein oder zwei Zeichen, z. B. U oder K"},
      {"Zuschlag 5 Ziffern", [](Datev& d) { d.Zuschlag["feiertag"] = "12345"; },
       "Die Lohnarten für Zuschläge haben bis zu 4 Ziffern"},
      {"Nachtzeit Stunde 25", [](Datev& d) { d.Nachtzeit = "25:00-06:00"; },
       "Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00"},
      {"Nachtzeit unvollständig", [](Datev& d) { d.Nachtzeit = "20:00-06"; },
       "Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00"},
      {"Nachtzeit Minute 60", [](Datev& d) { d.Nachtzeit = "20:60-06:00"; },
       "Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00"},
      {"Nachtzeit riesige Zahl", [](Datev& d) { d.Nachtzeit = "4294967316:00-06:00"; },
       "Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00"},
      {"Ende 24:00", [](Datev& d) { d.Nachtzeit = "20:00-24:00"; }, ""},
      {"Lohnart Auszahlung mit Buchstabe", [](Datev& d) { d.LohnartAuszahlung = "25a"; },
       "Die Lohnart für ausgezahlte Überstunden hat bis zu 4 Ziffern"},
      {"Lohnart Auszahlung getrimmt", [](Datev& d) { d.LohnartAuszahlung = " 2500 "; }, ""},
  };
  for (const auto& f : faelle) {
    Datev d;
    d.Nachtzeit = "20:00-06:00";
    f.aendern(d);
    // The returned copy is dropped, so the row with " 2500 " shows only that the spaces are
    // accepted.
    EXPECT_EQ(fehlerText([&] { DatevGeprueft(d); }), f.fehler) << f.name;
  }
}

}  // namespace
}  // namespace tavo::dienst
