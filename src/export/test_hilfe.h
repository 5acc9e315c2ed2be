// Helpers for the report tests: a small month fixture built from plain records, running the
// outside checkers (openpyxl, LibreOffice, qpdf, poppler) as processes, and reading a workbook
// as JSON. Header-only, for tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "basis/zeit.h"
#include "dienst/konto.h"
#include "dienst/mitarbeiter.h"
#include "regeln/tag.h"
#include "regeln/zeittext.h"

namespace tavo::bericht::test {

struct Lauf {
  int code = -1;
  std::string aus, err;
};

// Runs a program (absolute path) and waits up to `sekunden`.
inline Lauf Starte(const std::string& programm, const std::vector<std::string>& args, int sekunden = 60) {
  basis::TestOrdner o;
  Lauf l;
  {
    basis::Prozess p(programm, args, o.Pfad() / "aus", o.Pfad() / "err");
    l.code = p.Ende(std::chrono::seconds(sekunden)).value_or(-1);
  }
  l.aus = basis::LiesDatei(o.Pfad() / "aus");
  l.err = basis::LiesDatei(o.Pfad() / "err");
  return l;
}

inline void Schreibe(const std::filesystem::path& p, const std::string& inhalt) {
  std::ofstream(p, std::ios::binary) << inhalt;
}

// The workbook as xlsx_lesen.py sees it; `werte`: cached formula results instead of formulas.
inline nlohmann::json LiesMappe(const std::filesystem::path& datei, bool werte = false) {
  std::vector<std::string> args = {TAVO_XLSX_LESEN, datei.string()};
  if (werte) args.push_back("--werte");
  const Lauf l = Starte("/usr/bin/python3", args);
  EXPECT_EQ(l.code, 0) << l.err;
  return l.code == 0 ? nlohmann::json::parse(l.aus) : nlohmann::json::object();
}

// LibreOffice opens each workbook, recalculates every formula and saves it as xlsx into
// `ziel` under the same name. A fresh profile makes it recalculate on load whatever the
// machine's settings say.
inline Lauf LibreOfficeNeuBerechnet(const std::vector<std::filesystem::path>& dateien,
                                    const std::filesystem::path& ziel) {
  const std::filesystem::path profil = ziel / "profil";
  std::filesystem::create_directories(profil / "user");
  Schreibe(profil / "user" / "registrymodifications.xcu",
           R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
  std::vector<std::string> args = {"-env:UserInstallation=file://" + profil.string(), "--headless", "--norestore",
                                   "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir",
                                   (ziel / "aus").string()};
  for (const auto& d : dateien) args.push_back(d.string());
  return Starte("/usr/bin/soffice", args, 300);
}

// One day of a fixture month. Weekdays default to a plain 8-hour day, weekends to nothing.
inline regeln::TagErgebnis Tag(basis::Tag t) {
  static const char* const kTage[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  regeln::TagErgebnis e;
  e.Datum = regeln::DatumText(t);
  e.Wochentag = kTage[basis::Wochentag(t)];
  if (e.Wochentag != "Sa" && e.Wochentag != "So") {
    e.Kommen = "08:00";
    e.Gehen = "16:30";
    e.SpanneMin = 510;
    e.PauseMin = 30;
    e.NettoMin = 480;
    e.IstMin = 480;
    e.SollMin = 480;
  }
  return e;
}

// A month of default days with the given days replaced, totals summed up like the service.
inline dienst::Monat Monat(int jahr, int monat, const std::map<int, regeln::TagErgebnis>& besondere,
                           int64_t kontoVorher = 0) {
  dienst::Monat m;
  m.Jahr = jahr;
  m.Monat = monat;
  for (int d = 1; d <= basis::TageImMonat(jahr, monat); ++d) {
    const auto it = besondere.find(d);
    regeln::TagErgebnis t = it != besondere.end() ? it->second : Tag(basis::Tag(jahr, monat, d));
    t.SaldoMin = t.IstMin - t.SollMin;
    m.SollMin += t.SollMin;
    m.IstMin += t.IstMin;
    m.SaldoMin += t.SaldoMin;
    m.NachtMin += t.NachtMin;
    m.SonntagMin += t.SonntagMin;
    m.FeiertagMin += t.FeiertagMin;
    m.Tage.push_back(t);
  }
  m.ZeitkontoVorher = kontoVorher;
  m.ZeitkontoEnde = kontoVorher + m.SaldoMin;
  return m;
}

inline dienst::Mitarbeiter MA(int64_t id, std::string personalnr, std::string vorname, std::string nachname,
                              std::string abteilung = "") {
  dienst::Mitarbeiter m;
  m.ID = id;
  m.Personalnr = std::move(personalnr);
  m.Vorname = std::move(vorname);
  m.Nachname = std::move(nachname);
  m.Abteilung = std::move(abteilung);
  return m;
}

inline regeln::Hinweis H(regeln::Stufe stufe, std::string code, std::string text) {
  return {stufe, std::move(code), std::move(text)};
}

}  // namespace tavo::bericht::test

namespace tavo::bericht::test {

// March 2025 for four employees: two named Anna Meier, a double surname with a slash, and a
// name of 43 characters with a letter outside Windows-1252. Anna Meier (id 1) has the special
// days: Sunday work, a night shift with a break supplement, vacation of three kinds, sickness,
// special leave, an info-only notice, rest time, a missing departure, a long training name,
// ten and a half hours with a short break.
struct Maerz {
  std::vector<dienst::Mitarbeiter> mitarbeiter;
  std::map<int64_t, dienst::Monat> monate;
};

inline regeln::TagErgebnis Abwesend(basis::Tag t, std::string name, std::string kuerzel, double faktor,
                                    int64_t gutschrift) {
  regeln::TagErgebnis e = Tag(t);
  e.Kommen = e.Gehen = "";
  e.SpanneMin = e.PauseMin = e.NettoMin = 0;
  e.Abwesenheit = name;
  e.AbwArt = regeln::AbwesenheitTag{std::move(kuerzel), std::move(name), faktor};
  e.GutschriftMin = gutschrift;
  e.IstMin = gutschrift;
  return e;
}

inline Maerz MaerzBeispiel() {
  const auto tag = [](int d) { return Tag(basis::Tag(2025, 3, d)); };
  std::map<int, regeln::TagErgebnis> anna;
  {
    auto t = tag(2);
    t.Kommen = "10:00", t.Gehen = "12:00", t.SpanneMin = t.NettoMin = t.IstMin = t.SonntagMin = 120;
    anna[2] = t;
  }
  {
    auto t = tag(5);
    t.Kommen = "22:00", t.Gehen = "06:00", t.GehenFolgetag = true;
    t.SpanneMin = 480, t.PauseMin = 0, t.PauseErgaenzt = 30, t.NettoMin = t.IstMin = t.NachtMin = 450;
    t.Hinweise = {H(regeln::Stufe::Warnung, "pause_ergaenzt", "Pause um 30 Min. auf die gesetzliche Mindestpause ergänzt")};
    anna[5] = t;
  }
  anna[10] = Abwesend(basis::Tag(2025, 3, 10), "Urlaub", "UR", 1, 480);
  anna[11] = Abwesend(basis::Tag(2025, 3, 11), "Urlaub Vorjahr", "UV", 1, 480);
  {
    auto t = Abwesend(basis::Tag(2025, 3, 12), "Halber Urlaubstag", "HU", 0.5, 240);
    t.Kommen = "08:00", t.Gehen = "12:00", t.SpanneMin = t.NettoMin = 240, t.IstMin = 480;
    anna[12] = t;
  }
  anna[13] = Abwesend(basis::Tag(2025, 3, 13), "Krankheit", "KR", 1, 480);
  anna[14] = Abwesend(basis::Tag(2025, 3, 14), "Sonderurlaub", "SU", 1, 480);
  {
    auto t = tag(17);
    t.Gehen = "15:30", t.SpanneMin = 450, t.NettoMin = t.IstMin = 420;
    t.Hinweise = {H(regeln::Stufe::Info, "schnitt", "Gutschrift nach dem 13-Wochen-Schnitt")};
    anna[17] = t;
  }
  {
    auto t = tag(18);
    t.Hinweise = {H(regeln::Stufe::Info, "schnitt", "Nur zur Info"),
                  H(regeln::Stufe::Warnung, "ruhezeit", "Ruhezeit nur 9:30 Std. statt 11 Std. (§ 5 ArbZG)")};
    anna[18] = t;
  }
  {
    auto t = tag(19);
    t.Gehen = "", t.SpanneMin = t.PauseMin = t.NettoMin = t.IstMin = 0;
    t.Hinweise = {H(regeln::Stufe::Fehler, "gehen_fehlt", "Gehen fehlt")};
    anna[19] = t;
  }
  anna[20] = Abwesend(basis::Tag(2025, 3, 20), "Fortbildung Arbeitssicherheit und Brandschutz Teil 2", "FB", 1, 480);
  {
    auto t = tag(21);
    t.Kommen = "06:00", t.Gehen = "17:15", t.SpanneMin = 675, t.PauseMin = 45, t.NettoMin = t.IstMin = 630;
    t.Hinweise = {H(regeln::Stufe::Fehler, "pause_kurz", "Pause zu kurz (§ 4 ArbZG)"),
                  H(regeln::Stufe::Warnung, "hoechstzeit", "Mehr als 10 Stunden gearbeitet (§ 3 ArbZG)")};
    anna[21] = t;
  }
  std::map<int, regeln::TagErgebnis> anna2;
  {
    auto t = tag(3);
    t.Hinweise = {H(regeln::Stufe::Warnung, "pause_kurz", "Pause zu kurz (§ 4 ArbZG)")};
    anna2[3] = t;
  }

  Maerz m;
  m.mitarbeiter = {MA(1, "17", "Anna", "Meier", "Lager"), MA(2, "18", "Anna", "Meier"),
                   MA(3, "007", "Eva", "Müller/Schmidt", "Büro"),
                   MA(4, "4711", "Łukasz-Maximilian", "Hohenzollern-Sigmaringen", "Ωmega")};
  m.monate[1] = Monat(2025, 3, anna, 600);
  m.monate[2] = Monat(2025, 3, anna2, -90);
  m.monate[3] = Monat(2025, 3, {});
  m.monate[4] = Monat(2025, 3, {});
  return m;
}

// 15 April 2025, 09:30 in Berlin.
inline basis::Moment Erstellt() { return basis::ZuMoment(basis::Sekunde(2025, 4, 15, 9, 30, 0), basis::Berlin()); }

}  // namespace tavo::bericht::test
