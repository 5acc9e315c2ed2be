// The employee import over real TLS: the template as downloaded, filled in by a spreadsheet
// library and saved again by an office suite, checked and then imported; the guards, the body
// limits and the reader's refusals, none of which writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "basis/base64.h"
#include "basis/testprozess.h"
#include "basis/testspeicher.h"
#include "dienst/verwaltung_testhilfe.h"
#include "passwort/passwort.h"
#include "server/api_test_hilfe.h"
#include "server/auth.h"
#include "vorlage/lesen.h"

namespace tavo::server {
namespace {

using nlohmann::json;

constexpr const char* kPW = "Wasserfall-17";

// Fills the template as a user would: dates as real dates and typed as text, numbers as
// numbers, hours as text. With "fehler" a fourth row names a model that does not exist.
constexpr const char* kFuellen = R"PY(
import datetime, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Mitarbeiter"]
zeilen = [
    [1001, "Frau", "Anna", "Schmidt", None, "Administrator", "Büro", "by",
     datetime.date(2025, 3, 1), None, "Vollzeit 40 Std.", 30, "12,5", 2.5, 0],
    ["1002", "Herr", "Jörg", "Müller-Lüdenscheid", None, None, None, None,
     "1.3.2025", None, " teilzeit 20 std. ", 24.5, -3.25, None, 1.5],
    [1003.0, None, "Jörg", "Müller-Lüdenscheid", None, "Mitarbeiter", None, "NW",
     "01.03.25", datetime.datetime(2026, 6, 30), "Vollzeit 40 Std.", 28, "-0:30", -2, None],
]
if len(sys.argv) > 3 and sys.argv[3] == "fehler":
    zeilen.append(["1004", None, "Eva", "Fehl", None, None, None, None,
                   "2025-03-01", None, "Gibtsnicht", 20, 0, None, None])
for r, werte in enumerate(zeilen, start=2):
    for c, w in enumerate(werte, start=1):
        if w is not None:
            ws.cell(row=r, column=c, value=w)
wb.save(sys.argv[2])
)PY";

class ImportApiTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Erika", "Muster", kPW);
    vollzeit = modell("Vollzeit 40 Std.");
    teilzeit = modell("Teilzeit 20 Std.");
    for (int64_t id : {chef, ma}) td.Zuordnen(id, vollzeit, "2024-01-01");
    td.Einstellen("erfassung_ab", "2025-01-01");
    td.SetzeLokal("2025-03-03 18:00");
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("erika.muster", kPW)->status, 200);
  }

  int64_t modell(const std::string& name) {
    const int64_t id = td.Vollzeit();
    td.V()->Aendern("UPDATE arbeitszeitmodell SET name = ?1 WHERE id = ?2", name, id);
    return id;
  }

  std::string datei(const std::string& name) { return (ordner.Pfad() / name).string(); }

  // Runs a program to its end (at most three minutes) and expects success.
  void lauf(const std::string& programm, const std::vector<std::string>& args) {
    basis::Prozess p(programm, args, datei("aus.txt"), datei("err.txt"));
    const auto code = p.Ende(std::chrono::minutes(3));
    ASSERT_EQ(code, 0) << programm << ": " << basis::LiesDatei(datei("err.txt"));
  }

  // The downloaded template filled in by the script; with `buero` saved again by the office suite.
  std::string gefuellt(const std::string& vorlage, bool buero, const std::string& variante = "") {
    std::ofstream(datei("fuellen.py")) << kFuellen;
    std::ofstream(datei("vorlage.xlsx"), std::ios::binary) << vorlage;
    std::vector<std::string> args = {datei("fuellen.py"), datei("vorlage.xlsx"), datei("gefuellt.xlsx")};
    if (!variante.empty()) args.push_back(variante);
    lauf("/usr/bin/python3", args);
    if (!buero) return basis::LiesDatei(datei("gefuellt.xlsx"));
    const std::string aus = datei("buero");
    lauf("/usr/bin/soffice", {"--headless", "--norestore", "-env:UserInstallation=file://" + datei("lo-profil"),
                              "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", aus, datei("gefuellt.xlsx")});
    return basis::LiesDatei(aus + "/gefuellt.xlsx");
  }

  httplib::Result importiere(test::Browser& b, const std::string& mappe, bool ausfuehren) {
    const std::vector<std::uint8_t> bytes(mappe.begin(), mappe.end());
    return b.PostJSON("/api/admin/import", json{{"datei", basis::Base64(bytes)}, {"ausfuehren", ausfuehren}});
  }

  int64_t chef = 0, ma = 0, vollzeit = 0, teilzeit = 0;
  test::Browser c = browser();
  test::Browser e = browser();
};

TEST_F(ImportApiTest, VorlageAlsDownloadNurFuerAdministratoren) {
  const auto r = c.Get("/api/admin/import/vorlage");
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_NE(r->get_header_value("Content-Disposition").find("filename=\"Taktora_Import_Vorlage.xlsx\""),
            std::string::npos);
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  // The company's template, still without employees.
  try {
    vorlage::Lesen(r->body);
    ADD_FAILURE() << "leere Vorlage gelesen";
  } catch (const basis::Fehler& f) {
    EXPECT_STREQ(f.what(), "In der Datei stehen keine Mitarbeiter");
  }
  EXPECT_EQ(e.Get("/api/admin/import/vorlage")->status, 403);
}

// The round trip once per program that wrote the workbook last, each on a fresh database.
class ImportRundreise : public ImportApiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ImportRundreise, ProbeLaufDannEchterImport) {
  const bool buero = GetParam();
  const std::string mappe = gefuellt(c.Get("/api/admin/import/vorlage")->body, buero);
  const std::string vorher = dienst::GanzerStand(td);

  const auto probe = importiere(c, mappe, false);
  ASSERT_EQ(probe->status, 200) << probe->body;
  const json p = json::parse(probe->body);
  EXPECT_EQ(p["ok"], true) << probe->body;
  EXPECT_EQ(p["angelegt"], false);
  EXPECT_EQ(p["zeilen"].size(), 3u);
  EXPECT_EQ(probe->body.find("\"passwort\""), std::string::npos);
  EXPECT_EQ(dienst::GanzerStand(td), vorher);

  const auto echt = importiere(c, mappe, true);
  ASSERT_EQ(echt->status, 200) << echt->body;
  EXPECT_EQ(echt->get_header_value("Cache-Control"), "no-store");
  const json j = json::parse(echt->body);
  ASSERT_EQ(j["ok"], true) << echt->body;
  ASSERT_EQ(j["angelegt"], true);
  const json& z = j["zeilen"];
  ASSERT_EQ(z.size(), 3u);
  // Row, personnel number, user name, entry, time account as answered.
  const std::vector<std::tuple<int, std::string, std::string, std::string, int>> erwartet = {
      {2, "1001", "anna.schmidt", "2025-03-01", 750},
      {3, "1002", "joerg.mueller-luedenscheid", "2025-03-01", -195},
      {4, "1003", "joerg.mueller-luedenscheid2", "2025-03-01", -30},
  };
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    const auto& [zeile, nr, benutzer, eintritt, konto] = erwartet[i];
    EXPECT_EQ(z[i]["zeile"], zeile);
    EXPECT_EQ(z[i]["personalnr"], nr);
    EXPECT_EQ(z[i]["benutzer"], benutzer);
    EXPECT_EQ(z[i]["eintritt"], eintritt);
    EXPECT_EQ(z[i]["zeitkonto_min"], konto);
    EXPECT_EQ(z[i]["fehler"], json::array());
    EXPECT_EQ(z[i]["passwort"].get<std::string>().size(), 10u);
  }

  // Exactly these three employees, with models, vacation years and the must-change flag.
  EXPECT_EQ(dienst::Anzahl(td, "SELECT count(*) FROM mitarbeiter"), 5);
  const auto werte = [&](const std::string& benutzer) {
    auto v = td.V();
    auto q = v->Frage(
        "SELECT m.rolle, m.bundesland, m.austritt, m.urlaub_tage, m.passwort_aendern, mm.modell_id, mm.gueltig_ab, "
        "coalesce((SELECT jahr || ' ' || coalesce(uebertrag, 'NULL') || ' ' || vorab_genommen FROM urlaub_jahr "
        "WHERE ma_id = m.id), '-') FROM mitarbeiter m JOIN ma_modell mm ON mm.ma_id = m.id WHERE m.benutzer = ?1",
        benutzer);
    std::string s;
    while (q.Schritt()) {
      for (int i = 0; i < 8; ++i) s += q.Text(i) + "|";
    }
    return s;
  };
  const std::string vz = std::to_string(vollzeit), tz = std::to_string(teilzeit);
  EXPECT_EQ(werte("anna.schmidt"), "admin|BY||30.0|1|" + vz + "|2025-03-01|2025 2.5 0.0|");
  EXPECT_EQ(werte("joerg.mueller-luedenscheid"), "mitarbeiter|BY||24.5|1|" + tz + "|2025-03-01|2025 NULL 1.5|");
  EXPECT_EQ(werte("joerg.mueller-luedenscheid2"), "mitarbeiter|NW|2026-06-30|28.0|1|" + vz + "|2025-03-01|2025 -2.0 0.0|");

  // The start password logs in, and the account must choose its own before anything else.
  test::Browser anna = browser();
  ASSERT_EQ(anna.Anmelden("anna.schmidt", z[0]["passwort"].get<std::string>())->status, 200);
  const auto heute = anna.Get("/api/heute");
  EXPECT_EQ(heute->status, 403);
  EXPECT_NE(heute->body.find("Bitte zuerst ein eigenes Passwort festlegen"), std::string::npos);

  // The same file again: every row is now taken, nothing more is created.
  const std::string danach = dienst::GanzerStand(td);
  const json nochmal = json::parse(importiere(c, mappe, true)->body);
  EXPECT_EQ(nochmal["ok"], false);
  EXPECT_EQ(nochmal["angelegt"], false);
  EXPECT_EQ(nochmal["zeilen"][0]["benutzer"], "anna.schmidt2");
  EXPECT_EQ(nochmal["zeilen"][0]["fehler"], json::array({"Personalnummer ist bereits vergeben"}));
  EXPECT_EQ(nochmal["zeilen"][1]["benutzer"], "joerg.mueller-luedenscheid3");
  EXPECT_EQ(nochmal["zeilen"][1]["fehler"], json::array({"Personalnummer ist bereits vergeben"}));
  EXPECT_EQ(dienst::GanzerStand(td), danach);
}

INSTANTIATE_TEST_SUITE_P(Programme, ImportRundreise, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bueroprogramm" : "Openpyxl"; });

TEST_F(ImportApiTest, ZeilenfehlerVerhindertDenEchtenImport) {
  const std::string mappe = gefuellt(c.Get("/api/admin/import/vorlage")->body, false, "fehler");
  const std::string vorher = dienst::GanzerStand(td);
  const auto r = importiere(c, mappe, true);
  ASSERT_EQ(r->status, 200) << r->body;
  const json j = json::parse(r->body);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["angelegt"], false);
  EXPECT_EQ(j["zeilen"][3]["fehler"], json::array({"Arbeitszeitmodell „Gibtsnicht“ gibt es nicht"}));
  EXPECT_EQ(r->body.find("\"passwort\""), std::string::npos);
  EXPECT_EQ(dienst::GanzerStand(td), vorher);
}

TEST_F(ImportApiTest, WaechterUndUnlesbareUploadsAendernNichts) {
  const std::string vorher = dienst::GanzerStand(td);
  const std::string keinZip = basis::Base64(std::vector<std::uint8_t>{'k', 'e', 'i', 'n', ' ', 'z', 'i', 'p'});
  const struct {
    const char* name;
    test::Browser* wer;
    std::string koerper;
    int status;
    std::string fehler;
  } faelle[] = {
      {"Mitarbeiter", &e, json{{"datei", keinZip}, {"ausfuehren", true}}.dump(), 403, ""},
      {"kein JSON", &c, "datei=abc", 400, "Die Datei ist zu groß oder ungültig"},
      {"falscher Typ", &c, json{{"datei", 17}}.dump(), 400, "Die Datei ist zu groß oder ungültig"},
      {"über 15 MiB", &c, json{{"datei", std::string(15 * 1024 * 1024, 'A')}}.dump(), 400,
       "Die Datei ist zu groß oder ungültig"},
      {"kein Base64", &c, json{{"datei", "a*b="}, {"ausfuehren", true}}.dump(), 400, "Ungültige Datei"},
      {"keine Mappe", &c, json{{"datei", keinZip}, {"ausfuehren", true}}.dump(), 422,
       "Die Datei lässt sich nicht als Excel-Datei (.xlsx) öffnen"},
  };
  for (const auto& f : faelle) {
    const auto r = f.wer->Post("/api/admin/import", f.koerper);
    ASSERT_TRUE(r) << f.name;
    EXPECT_EQ(r->status, f.status) << f.name << ": " << r->body;
    if (!f.fehler.empty()) {
      EXPECT_EQ(json::parse(r->body)["fehler"], f.fehler) << f.name;
    }
  }
  EXPECT_EQ(dienst::GanzerStand(td), vorher);
  // Without a recent password confirmation the administrator is asked for one first.
  td.V()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2",
                  basis::RFC3339UTC(td.jetzt - std::chrono::minutes(31)), tokenHash(c.Cookie("tavo_sitzung")));
  const std::string abgelaufen = dienst::GanzerStand(td);
  const auto r = c.Post("/api/admin/import", json{{"datei", keinZip}}.dump());
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(json::parse(r->body)["bestaetigen"], true);
  EXPECT_EQ(dienst::GanzerStand(td), abgelaufen);
}

TEST_F(ImportApiTest, VerschachtelteListenImKoerperKostenKeinenSpeicher) {
  // 15 MiB of nested arrays, the most the route takes: over half a gigabyte as a tree.
  const std::string koerper = std::string(15 * 512 * 1024, '[') + std::string(15 * 512 * 1024, ']');
  int status = 0;
  std::string antwort;
  const auto mb = basis::SpitzenZuwachsMB([&] {
    const auto r = c.Post("/api/admin/import", koerper);
    ASSERT_TRUE(r);
    status = r->status;
    antwort = r->body;
  });
  EXPECT_EQ(status, 400);
  EXPECT_EQ(json::parse(antwort)["fehler"], "Die Datei ist zu groß oder ungültig");
  // The same bounds leave a real upload alone: two fields, and one more the route ignores.
  const auto echt = c.Post("/api/admin/import", json{{"datei", "a*b="}, {"ausfuehren", false}, {"x", {1, 2}}}.dump());
  EXPECT_EQ(json::parse(echt->body)["fehler"], "Ungültige Datei");
  if (!basis::SpeicherMessbar()) GTEST_SKIP() << "peak memory is not measurable here";
  ASSERT_TRUE(mb.has_value());
  // Client and server each hold the 15 MiB body, the server's buffer growing to twice that.
  EXPECT_LT(*mb, 128.0);
}

}  // namespace
}  // namespace tavo::server
