/*
 * Runs argument lists through LiesBefehlszeile and compares the outcome with tables, one for
 * accepted lines and one for lines that end the program. A further test pins the layout of the
 * help text. Each table row is independent, so a new rule usually needs just a new row.
 */
#include "main/befehlszeile.h"

#include <gtest/gtest.h>

using namespace tavo::programm;

namespace {

// One accepted command line and the complete result expected from it, defaults included.
struct Fall {
  std::vector<std::string> args;
  std::string befehl;
  std::string daten;
  // The order is https before http, so a row without port options reads 8443, 8080.
  int https, http;
  bool muster;
  std::string rest;
};

}  // namespace

TEST(Befehlszeile, BefehleOptionenUndWorte) {
  // Covers options on both sides of the command, all the dash and "=" forms, a hexadecimal port
  // and words left over after the options. The "passwort chef -daten D" row shows that option
  // reading does not resume after a plain word.
  const Fall faelle[] = {
      {{}, "", "", 8443, 8080, false, ""},
      {{"-https", "9443"}, "", "", 9443, 8080, false, ""},
      {{"installieren", "-daten", "D:\\Zeit"}, "installieren", "D:\\Zeit", 8443, 8080, false, ""},
      {{"-daten", "D:\\Zeit", "installieren"}, "installieren", "D:\\Zeit", 8443, 8080, false, ""},
      {{"--daten=D", "-http=81", "--https", "82", "-musterbetrieb"}, "", "D", 82, 81, true, ""},
      {{"-musterbetrieb=false", "-http", "0x1F"}, "", "", 8443, 31, false, ""},
      {{"passwort", "chef", "-daten", "D"}, "passwort", "", 8443, 8080, false, "chef -daten D"},
      {{"-daten", "D", "passwort", "chef"}, "passwort", "D", 8443, 8080, false, "chef"},
      {{"passwort"}, "passwort", "", 8443, 8080, false, ""},
      {{"wiederherstellen", "C:\\Sicherungen\\tavo", "2025.db"}, "wiederherstellen", "", 8443, 8080, false,
       "C:\\Sicherungen\\tavo 2025.db"},
      {{"-daten", "-x"}, "", "-x", 8443, 8080, false, ""},  // a value may begin with a dash
      {{"--", "version"}, "version", "", 8443, 8080, false, ""},
  };
  for (const auto& f : faelle) {
    const auto g = LiesBefehlszeile(f.args);
    // The joined arguments label a failure, since all rows share the same assertions.
    std::string kette;
    for (const auto& a : f.args) kette += a + " ";
    // Must be an ASSERT: the checks below dereference zeile, which is empty for a refused line.
    ASSERT_TRUE(g.zeile.has_value()) << kette << g.fehlerText;
    EXPECT_EQ(g.zeile->befehl, f.befehl) << kette;
    EXPECT_EQ(g.zeile->optionen.daten, f.daten) << kette;
    EXPECT_EQ(g.zeile->optionen.https, f.https) << kette;
    EXPECT_EQ(g.zeile->optionen.http, f.http) << kette;
    EXPECT_EQ(g.zeile->optionen.musterbetrieb, f.muster) << kette;
    EXPECT_EQ(g.zeile->rest, f.rest) << kette;
  }
}

TEST(Befehlszeile, FalscheAngabenEndenSofort) {
  // A line that must not yield a command. Just the first line of the message is compared in full.
  struct Ende {
    std::vector<std::string> args;
    int code;
    std::string ersteZeile;  // first line on standard error
    // Whether the general help follows; surplus words get a one-line hint instead.
    bool mitHilfe;
  };
  // Asking for help ends with code 0 even after a command, as in "version -help"; the mistakes end
  // with 2.
  const Ende faelle[] = {
      {{"version", "extra"}, 2, "Unbekannte Angabe: extra (tavo.exe hilfe zeigt alle Befehle)", false},
      {{"-daten", "D", "installieren", "a", "b"}, 2, "Unbekannte Angabe: a b (tavo.exe hilfe zeigt alle Befehle)", false},
      {{"-https", "abc"}, 2, "Ungültiger Wert \"abc\" für die Option -https", true},
      {{"-http", "99999999999"}, 2, "Ungültiger Wert \"99999999999\" für die Option -http", true},
      {{"-musterbetrieb=vielleicht"}, 2, "Ungültiger Wert \"vielleicht\" für die Option -musterbetrieb", true},
      {{"-port", "1"}, 2, "Unbekannte Option: -port", true},
      {{"-https"}, 2, "Die Option -https braucht einen Wert", true},
      {{"---x"}, 2, "Ungültige Option: ---x", true},
      {{"-h"}, 0, "Taktora 4.0.0", true},
      {{"version", "-help"}, 0, "Taktora 4.0.0", true},
  };
  for (const auto& f : faelle) {
    const auto g = LiesBefehlszeile(f.args);
    EXPECT_FALSE(g.zeile.has_value());
    EXPECT_EQ(g.code, f.code) << f.ersteZeile;
    EXPECT_EQ(g.fehlerText.substr(0, g.fehlerText.find('\n')), f.ersteZeile);
    // The usage line occurs only in the help text, so finding it shows whether the help was
    // appended.
    EXPECT_EQ(g.fehlerText.find("Aufruf: tavo.exe [Befehl] [Optionen]") != std::string::npos, f.mitHilfe)
        << f.ersteZeile;
  }
}

TEST(Befehlszeile, Hilfetext) {
  const std::string h = Hilfetext();
  // The 9 is the length of "Befehle:\n", so the comparison includes that heading and its line
  // break.
  EXPECT_EQ(h.substr(0, h.find("Befehle:\n") + 9), "Taktora 4.0.0\n\nAufruf: tavo.exe [Befehl] [Optionen]\n\nBefehle:\n");
  // command words in a field of 19 characters after two blanks
  EXPECT_NE(h.find("\n  (keiner)           Server im Fenster starten\n"), std::string::npos);
  EXPECT_NE(h.find("\n  fingerabdruck      Prüfwert (SHA-256) des Zertifikats zeigen, zum Vergleich auf den Geräten\n"),
            std::string::npos);
  EXPECT_NE(h.find("\n  wiederherstellen   Datenbank aus einer Sicherung zurückholen: tavo.exe wiederherstellen <datei>\n"),
            std::string::npos);
  const std::string optionen =
      "\nOptionen:\n"
      "  -daten string\n    \tVerzeichnis für Datenbank, Zertifikate und Sicherungen\n"
      "  -http int\n    \tPort der Einrichtungsseite (HTTP) (default 8080)\n"
      "  -https int\n    \tPort der App (HTTPS) (default 8443)\n"
      "  -musterbetrieb\n    \tleere Datenbank mit dem Musterbetrieb füllen (Test, Vorführung)\n";
  // Guards the subtraction below, which would wrap around for a shorter text because sizes are
  // unsigned.
  ASSERT_GE(h.size(), optionen.size());
  // Comparing the tail also proves that nothing follows the options.
  EXPECT_EQ(h.substr(h.size() - optionen.size()), optionen);
}
