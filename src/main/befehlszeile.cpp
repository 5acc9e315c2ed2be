/*
 * Turns the argument words into a command to run or into an immediate end with exit code and text.
 * One index moves through the words in a fixed order: a leading command, then options, then a
 * command if none came first, then the remaining words. Number and boolean values go through
 * strict readers that return nothing on bad input, which ends the reading with an error and the
 * help text.
 */
#include "main/befehlszeile.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "basis/text.h"

namespace tavo::programm {

namespace {

constexpr const char* kNachHilfe = " (tavo.exe hilfe zeigt alle Befehle)";

struct Befehl {
  const char* wort;
  const char* text;
};
// Feeds the help text alone; the parser does not compare command words with this table.
constexpr Befehl kBefehle[] = {
    {"(keiner)", "Server im Fenster starten"},
    {"installieren", "als Windows-Dienst einrichten (als Administrator ausführen)"},
    {"aktualisieren", "installierten Dienst durch diese Version ersetzen"},
    {"deinstallieren", "Dienst entfernen (die Daten bleiben erhalten)"},
    {"wiederherstellen", "Datenbank aus einer Sicherung zurückholen: tavo.exe wiederherstellen <datei>"},
    {"passwort", "Notfall-Startpasswort, z. B. für den Administrator: tavo.exe passwort <benutzer>"},
    {"sicherungsordner", "zweiten Sicherungsordner festlegen und dem Dienst freigeben: tavo.exe sicherungsordner <ordner>"},
    {"fingerabdruck", "Prüfwert (SHA-256) des Zertifikats zeigen, zum Vergleich auf den Geräten"},
    {"version", "Version anzeigen"},
};

// Whole numbers as the usual option readers take them: optional sign, then decimal, or 0x/0o/0b
// prefixes, a leading 0 for octal, and '_' between digits only after a prefix.
std::optional<int> zahl(const std::string& s) {
  // Works through sign, prefix, digits and range in that order. For example "0x1F" gives base 16
  // and digits "1F", so 1 * 16 + 15 = 31, while "010" is octal and gives 8.
  std::string t = s;
  bool negativ = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negativ = t[0] == '-';
    t.erase(0, 1);
  }
  int basis = 10;
  // A lone "0" stays decimal; stripping it as an octal prefix would leave no digits.
  if (t.size() > 1 && t[0] == '0') {
    // Setting bit 0x20 folds ASCII letters to lower case, so "0X" works like "0x".
    const char p = static_cast<char>(t[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      basis = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
      t.erase(0, 2);
    } else {
      basis = 8;
      t.erase(0, 1);
    }
    std::string ohne;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '_') {
        if (i == 0 || i + 1 == t.size() || t[i + 1] == '_') return std::nullopt;
        continue;
      }
      ohne += t[i];
    }
    t = ohne;
  }
  // Catches an empty value, a lone sign and a prefix without digits.
  if (t.empty()) return std::nullopt;
  long long wert = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Letters count as digits up to 15 at first, so this test is what rejects "9" in octal or "a"
    // in decimal.
    if (d >= basis) return std::nullopt;
    wert = wert * basis + d;
    // Stops before the long long can overflow. One more than INT_MAX passes here because
    // "-2147483648" needs it; the unsigned form is refused after the sign is applied.
    if (wert > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negativ) wert = -wert;
  if (wert > INT_MAX || wert < INT_MIN) return std::nullopt;
  return static_cast<int>(wert);
}

std::optional<bool> wahrheit(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return std::nullopt;
}

// Exit code 2 with the complaint on the first line and the full help below it.
Gelesen fehler(const std::string& zeile) { return Gelesen{std::nullopt, 2, zeile + "\n" + Hilfetext()}; }

}  // namespace

std::string Hilfetext() {
  std::string h = fmt::format("Taktora {}\n\nAufruf: tavo.exe [Befehl] [Optionen]\n\nBefehle:\n", kVersion);
  for (const auto& b : kBefehle) h += fmt::format("  {:<19}{}\n", b.wort, b.text);
  h += "\nOptionen:\n";
  h += "  -daten string\n    \tVerzeichnis für Datenbank, Zertifikate und Sicherungen\n";
  h += "  -http int\n    \tPort der Einrichtungsseite (HTTP) (default 8080)\n";
  h += "  -https int\n    \tPort der App (HTTPS) (default 8443)\n";
  h += "  -musterbetrieb\n    \tleere Datenbank mit dem Musterbetrieb füllen (Test, Vorführung)\n";
  return h;
}

Gelesen LiesBefehlszeile(const std::vector<std::string>& args) {
  Befehlszeile z;
  std::size_t i = 0;
  bool befehlGefunden = false;
  // An empty first argument also takes the command's place, so a later word is then not read as
  // the command.
  if (!args.empty() && (args[0].empty() || args[0][0] != '-')) {
    z.befehl = args[0];
    befehlGefunden = true;
    i = 1;
  }

  while (i < args.size()) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // "-" alone is a word, not an option
    if (a == "--") {
      ++i;
      break;
    }
    // One or two leading dashes are dropped; a third one is refused on the next line.
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fehler("Ungültige Option: " + a);
    // From here on, i points at the word after the option, which may be its value.
    ++i;
    std::optional<std::string> wert;
    if (auto gleich = name.find('='); gleich != std::string::npos) {
      wert = name.substr(gleich + 1);
      name.erase(gleich);
    }
    if (name == "musterbetrieb") {
      // The switch never takes the following word as its value; only the "=" form can turn it off.
      if (!wert) {
        z.optionen.musterbetrieb = true;
      } else if (auto b = wahrheit(*wert)) {
        z.optionen.musterbetrieb = *b;
      } else {
        return fehler(fmt::format("Ungültiger Wert {} für die Option -{}", basis::Zitiert(*wert), name));
      }
      continue;
    }
    if (name != "daten" && name != "http" && name != "https") {
      if (name == "h" || name == "help") return Gelesen{std::nullopt, 0, Hilfetext()};
      return fehler("Unbekannte Option: -" + name);
    }
    if (!wert) {
      if (i >= args.size()) return fehler("Die Option -" + name + " braucht einen Wert");
      // The next word is taken unchecked, so "-daten -x" sets the folder to "-x".
      wert = args[i++];
    }
    if (name == "daten") {
      z.optionen.daten = *wert;
    } else if (auto n = zahl(*wert)) {
      (name == "http" ? z.optionen.http : z.optionen.https) = *n;
    } else {
      return fehler(fmt::format("Ungültiger Wert {} für die Option -{}", basis::Zitiert(*wert), name));
    }
  }

  if (!befehlGefunden && i < args.size()) z.befehl = args[i++];
  // Whatever stands here is no longer parsed: "passwort chef -daten D" yields the rest "chef
  // -daten D" and leaves the folder unset.
  if (i < args.size()) {
    std::string worte = args[i++];
    for (; i < args.size(); ++i) worte += " " + args[i];
    // Only these three commands take an operand. Other commands end with the short hint instead of
    // the whole help.
    if (z.befehl != "wiederherstellen" && z.befehl != "passwort" && z.befehl != "sicherungsordner") {
      return Gelesen{std::nullopt, 2, "Unbekannte Angabe: " + worte + kNachHilfe + "\n"};
    }
    z.rest = worte;
  }
  return Gelesen{z, 0, ""};
}

}  // namespace tavo::programm
