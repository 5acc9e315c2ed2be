/*
 * Checks the generated template from two sides. Python scripts using openpyxl describe the
 * finished workbooks as JSON, which the fixture loads once and its tests compare with expected
 * values; another script fills in a template, and Lesen has to return the same employees. The last
 * test looks at the temporary folder after success and failure. The expected columns, ranges and
 * texts are written out here separately from the production table, so a change there must be
 * repeated here.
 */
#include "vorlage/erzeugen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "basis/fehler.h"
#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "vorlage/lesen.h"
#include "vorlage/testmappe.h"

namespace tavo::vorlage {
namespace {

using nlohmann::json;

// Sixteen codes, which makes C17 the last cell of the state list.
const std::vector<std::string> kLaender = {"BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV",
                                           "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"};
const std::vector<std::string> kModelle = {"Vollzeit 40 Std.", "Teilzeit 20 Std.", "Minijob"};

// Runs one of the openpyxl scripts beside the tests in `ordner`; its standard output.
std::string python(const basis::TestOrdner& ordner, const std::string& skript, const std::vector<std::string>& args) {
  std::vector<std::string> alle = {std::string(TAVO_VORLAGE_SKRIPTE) + "/" + skript};
  alle.insert(alle.end(), args.begin(), args.end());
  basis::Prozess p("/usr/bin/python3", alle, ordner / "aus.txt", ordner / "err.txt");
  const auto code = p.Ende(std::chrono::seconds(120));
  EXPECT_EQ(code, 0) << basis::LiesDatei(ordner / "err.txt");
  return basis::LiesDatei(ordner / "aus.txt");
}

std::string speichere(const basis::TestOrdner& ordner, const std::string& name, const std::string& inhalt) {
  const std::string pfad = ordner / name;
  // The temporary stream is closed at the end of the statement, so the contents are in the file
  // before the path is passed on.
  std::ofstream(pfad, std::ios::binary) << inhalt;
  return pfad;
}

// Company data going in, and the model range and fifth instruction line expected from it.
struct Fall {
  std::vector<std::string> modelle;
  std::string erfassungAb, modellFormel, zeile5;
};

// Templates for several company data; the first is the usual one.
const std::vector<Fall> kFaelle = {
    {kModelle, "2025-01-01", "Listen!$A$2:$A$4", "2. Startwerte gelten zum Erfassungsbeginn (01.01.2025):"},
    {{}, "", "Listen!$A$2:$A$2", "2. Startwerte gelten zum Erfassungsbeginn:"},
    {{"Nur eins"}, "2025-13-01", "Listen!$A$2:$A$2", "2. Startwerte gelten zum Erfassungsbeginn (2025-13-01):"},
    {{"A", "B"}, "2024-07-15", "Listen!$A$2:$A$3", "2. Startwerte gelten zum Erfassungsbeginn (15.07.2024):"},
};

class Vorlage : public ::testing::Test {
 protected:
  // openpyxl takes a while per start, so it describes all templates once.
  static void SetUpTestSuite() {
    basis::TestOrdner ordner;
    std::vector<std::string> dateien;
    // The files are passed on in the order of kFaelle, so beschreibungen_[i] belongs to case i.
    for (std::size_t i = 0; i < kFaelle.size(); ++i) {
      const Fall& f = kFaelle[i];
      dateien.push_back(speichere(ordner, "v" + std::to_string(i) + ".xlsx", Erzeugen({f.modelle, kLaender, f.erfassungAb})));
    }
    beschreibungen_ = json::parse(python(ordner, "beschreiben.py", dateien));
  }

  static inline json beschreibungen_;
};

struct Spalte {
  const char* kopf;
  const char* format;
  double breite;
  const char* hinweis;  // "" = none
};

// Headings here include the " *" of required columns, whereas the production table keeps that mark
// as a flag.
const std::vector<Spalte> kSpalten = {
    {"Personalnummer *", "@", 14, "Pflicht, eindeutig. Für DATEV nur Ziffern (1 bis 99999)."},
    {"Anrede", "@", 9, "Frau, Herr oder leer"},
    {"Vorname *", "@", 16, "Pflicht"},
    {"Nachname *", "@", 18, "Pflicht"},
    {"Benutzername", "@", 20, "leer = vorname.nachname"},
    {"Rolle", "@", 15, "Mitarbeiter oder Administrator, leer = Mitarbeiter"},
    {"Abteilung", "@", 16, ""},
    {"Bundesland", "@", 12, "Kürzel wie BY, NW; leer = Bundesland des Betriebs (für Feiertage)"},
    {"Eintritt *", "dd.mm.yyyy", 12, "Pflicht, Datum TT.MM.JJJJ"},
    {"Austritt", "dd.mm.yyyy", 12, "Datum, falls bereits bekannt"},
    {"Arbeitszeitmodell *", "@", 26, "Pflicht, Name wie in Taktora (Auswahlliste)"},
    {"Urlaubstage pro Jahr *", "0.0#", 12, "Pflicht, z. B. 30 oder 24,5"},
    {"Zeitkonto zum Start (Std.)", "@", 15, "Stand am Erfassungsbeginn, z. B. 12,5 oder -3:15; leer = 0"},
    {"Resturlaub Vorjahr (Tage)", "0.0#", 13, "Übertrag ins Startjahr; leer = keiner"},
    {"Urlaub vor Start genommen (Tage)", "0.0#", 15, "Im Startjahr vor Erfassungsbeginn genommen; leer = 0"},
};

TEST_F(Vorlage, BlattMitarbeiterWieEinTabellenprogrammEsSieht) {
  const json& v = beschreibungen_[0];
  EXPECT_EQ(v["blaetter"], json({"Mitarbeiter", "Listen", "Anleitung"}));
  EXPECT_EQ(v["aktiv"], "Mitarbeiter");
  EXPECT_EQ(v["kopfhoehe"], 45.0);
  EXPECT_EQ(v["fixiert"], "A2");
  EXPECT_EQ(v["bereich"], "bottomLeft");

  std::vector<json> pruefungen;
  for (std::size_t i = 0; i < kSpalten.size(); ++i) {
    const Spalte& s = kSpalten[i];
    const json& k = v["kopf"][i];
    const bool pflicht = std::string(s.kopf).ends_with(" *");
    EXPECT_EQ(k["wert"], s.kopf);
    // The colour reads back as ARGB: 0x084E51 gains an opaque FF in front.
    EXPECT_EQ(k["fuellung"], pflicht ? "FF084E51" : "FF0B6A6E") << s.kopf;
    EXPECT_EQ(k["muster"], "solid");
    EXPECT_EQ(k["schrift"], "FFFFFFFF");
    EXPECT_TRUE(k["fett"]);
    EXPECT_TRUE(k["umbruch"]);
    EXPECT_EQ(k["vertikal"], "center");
    // Rows 2 and 501 are the ends of the input area; 502 is the first row that must have no
    // special format.
    EXPECT_EQ(v["formate"]["2"][i], s.format) << s.kopf;
    EXPECT_EQ(v["formate"]["501"][i], s.format) << s.kopf;
    EXPECT_EQ(v["formate"]["502"][i], "General") << s.kopf;
    // Stored widths carry the program's cell padding on top of the visible width.
    const double breite = v["breiten"][i];
    EXPECT_TRUE(breite >= s.breite && breite < s.breite + 1) << s.kopf << " " << breite;

    if (std::string(s.hinweis).empty()) continue;
    // The message title is the heading without the two-character mark: "Vorname *" gives
    // "Vorname".
    const std::string name = std::string(s.kopf).substr(0, std::string(s.kopf).size() - (pflicht ? 2 : 0));
    const std::string spalte(1, static_cast<char>('A' + i));
    // A rule without a list has neither type nor formula; the three list columns F, H and K
    // replace both below.
    json p = {{"bereich", spalte + "2:" + spalte + "501"}, {"typ", nullptr},  {"formel", nullptr},
              {"titel", name},  {"text", s.hinweis},   {"leer_erlaubt", true}, {"hinweis_zeigen", true}};
    if (spalte == "F") p["typ"] = "list", p["formel"] = "Listen!$B$2:$B$3";
    if (spalte == "H") p["typ"] = "list", p["formel"] = "Listen!$C$2:$C$17";
    if (spalte == "K") p["typ"] = "list", p["formel"] = "Listen!$A$2:$A$4";
    pruefungen.push_back(p);
  }
  // JSON arrays compare in order, so the description must list the rules by column although the
  // template adds F, H and K last.
  EXPECT_EQ(v["pruefungen"], json(pruefungen));
}

TEST_F(Vorlage, ListenUndAnleitung) {
  const json& v = beschreibungen_[0];
  json listen = json::array();
  listen.push_back({"Arbeitszeitmodelle", "Rollen", "Bundesländer"});
  for (std::size_t r = 0; r < kLaender.size(); ++r) {
    // The three lists differ in length: sheet row 2 is filled in all columns, row 4 has a model
    // and a state but no role, and from row 5 on just the state remains.
    listen.push_back({r < kModelle.size() ? json(kModelle[r]) : json(nullptr),
                      r == 0 ? json("Mitarbeiter") : r == 1 ? json("Administrator") : json(nullptr), kLaender[r]});
  }
  EXPECT_EQ(v["listen"], listen);
  EXPECT_GE(v["listen_breite_a"].get<double>(), 34);
  EXPECT_LT(v["listen_breite_a"].get<double>(), 35);

  const json& a = v["anleitung"];
  // Fourteen lines plus the empty cell after them, which shows that nothing follows; indexes 1 and
  // 12 are the blank lines.
  ASSERT_EQ(a.size(), 15u);
  EXPECT_EQ(a[0], "Import von Mitarbeitern in Taktora");
  EXPECT_TRUE(a[1].is_null());
  EXPECT_EQ(a[4], "2. Startwerte gelten zum Erfassungsbeginn (01.01.2025):");
  EXPECT_TRUE(a[12].is_null());
  EXPECT_EQ(a[13], "Die bisherigen Aufzeichnungen im alten System aufbewahren (in der Regel 2 Jahre).");
  EXPECT_TRUE(a[14].is_null());
  for (int i : {2, 3, 5, 6, 7, 8, 9, 10, 11}) EXPECT_TRUE(a[i].is_string()) << i;
  EXPECT_NE(a[2].get<std::string>().find("„Mitarbeiter“"), std::string::npos);
  EXPECT_NE(a[8].get<std::string>().find("Verwaltung › Mitarbeiter › Import"), std::string::npos);
  EXPECT_TRUE(v["anleitung_titel"]["fett"]);
  EXPECT_EQ(v["anleitung_titel"]["groesse"], 14.0);
  EXPECT_GE(v["anleitung_breite_a"].get<double>(), 120);
  EXPECT_LT(v["anleitung_breite_a"].get<double>(), 121);
}

TEST_F(Vorlage, ModellListeUndErfassungsbeginnFolgenDenDaten) {
  for (std::size_t i = 0; i < kFaelle.size(); ++i) {
    const json& v = beschreibungen_[i];
    // The rule is found by its range; if it is missing, formel stays empty and the comparison
    // fails.
    std::string formel;
    for (const json& p : v["pruefungen"]) {
      if (p["bereich"] == "K2:K501") formel = p["formel"];
    }
    EXPECT_EQ(formel, kFaelle[i].modellFormel) << i;
    EXPECT_EQ(v["anleitung"][4], kFaelle[i].zeile5) << i;
  }
}

GeleseneZeile zeile(int64_t nr, const std::string& personalnr, const std::string& vorname, const std::string& nachname,
                    const std::string& eintritt, const std::string& modell, double urlaub) {
  // Sets what a complete row needs and leaves the optional fields at their defaults for the caller
  // to change.
  GeleseneZeile z;
  z.Zeile = nr;
  z.Personalnr = personalnr;
  z.Vorname = vorname;
  z.Nachname = nachname;
  z.Rolle = "mitarbeiter";
  z.Eintritt = eintritt;
  z.Modell = modell;
  z.UrlaubTage = urlaub;
  return z;
}

// What fuellen.py types into the template, as `Lesen` must give it back.
std::vector<GeleseneZeile> ausgefuellt() {
  GeleseneZeile z2 = zeile(2, "1001", "Anna", "Schmidt", "2025-03-01", "Vollzeit 40 Std.", 30);
  z2.Anrede = "Frau";
  z2.Rolle = "admin";
  z2.Abteilung = "Büro";
  z2.Bundesland = "BY";
  // 12.5 hours are 750 minutes; in the next row -3:15 becomes -(3 × 60 + 15) = -195.
  z2.ZeitkontoStart = 750;
  z2.UrlaubVorjahr = 2.5;
  // The model name comes back in the spelling of the cell; matching it with the existing models is
  // left to the import.
  GeleseneZeile z3 = zeile(3, "1002", "Jörg", "Müller-Lüdenscheid", "2025-03-01", "teilzeit 20 std.", 24.5);
  z3.Anrede = "Herr";
  z3.Benutzer = "jm";
  z3.Austritt = "2026-06-30";
  z3.ZeitkontoStart = -195;
  z3.UrlaubVorab = 1.5;
  // Row 4 is absent from the result, and the numbers stay those of the sheet instead of being
  // counted up.
  GeleseneZeile z5 = zeile(5, "A-17", "Chloé", "Dupont", "2025-03-01", "Minijob", 20.5);
  z5.Bundesland = "NW";
  z5.ZeitkontoStart = -30;
  // A zero in the cell is a value, unlike in row 3, where the field stays absent.
  z5.UrlaubVorjahr = 0.0;
  // A row with faults is still returned: the unreadable date keeps its text, the holidays stay at
  // 0 and the messages follow column order.
  GeleseneZeile z6 = zeile(6, "1004", "Max", "Muster", "März 2025", "Minijob", 0);
  z6.Rolle = "";
  z6.Fehler = {"Rolle „Chef“ unbekannt (Mitarbeiter oder Administrator)", "Eintritt „März 2025“ ist kein Datum",
               "Urlaubstage „viele“ fehlen oder sind keine Zahl",
               "Zeitkonto „3:75“ ist keine Stundenangabe (z. B. 12,5 oder -3:15)",
               "Resturlaub Vorjahr „x“ ist keine Zahl", "Urlaub vor Start „y“ ist keine Zahl"};
  return {z2, z3, z5, z6};
}

TEST(VorlageLesen, RundreiseDurchEinTabellenprogramm) {
  const basis::TestOrdner ordner;
  const std::string vorlage = speichere(ordner, "vorlage.xlsx", Erzeugen({kModelle, kLaender, "2025-01-01"}));
  // The untouched template passes the header check and has no employees yet.
  try {
    // The formatted blank cells of the template must not count as employees.
    Lesen(basis::LiesDatei(vorlage));
    ADD_FAILURE() << "die leere Vorlage wurde gelesen";
  } catch (const basis::Fehler& f) {
    EXPECT_STREQ(f.what(), "In der Datei stehen keine Mitarbeiter");
  }
  // The two date systems store different serial numbers for the same day, yet both files must
  // yield the same rows.
  for (const std::string system : {"1900", "1904"}) {
    const std::string gefuellt = ordner / ("gefuellt" + system + ".xlsx");
    python(ordner, "fuellen.py", {vorlage, gefuellt, system});
    EXPECT_EQ(Lesen(basis::LiesDatei(gefuellt)), ausgefuellt()) << system;
  }
}

TEST(VorlageErzeugen, TemporaereDateiVerschwindetAufJedemWeg) {
  const basis::TestOrdner ordner;
  const auto tmp = ordner.Pfad() / "tmp";
  std::filesystem::create_directory(tmp);
  EXPECT_GT(Erzeugen({kModelle, kLaender, ""}, tmp).size(), 1000u);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // A cell text over the format's 32,767 characters makes the writer fail halfway.
  EXPECT_THROW(Erzeugen({{std::string(40000, 'x')}, kLaender, ""}, tmp), std::runtime_error);
  // The exception comes while the list sheet is being filled, before the workbook is closed, so
  // the destructors alone remove the file.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // No file can be created in a folder that does not exist, so this fails before the workbook is
  // opened.
  EXPECT_THROW(Erzeugen({kModelle, kLaender, ""}, tmp / "fehlt"), std::runtime_error);
}

}  // namespace


}  // namespace tavo::vorlage
