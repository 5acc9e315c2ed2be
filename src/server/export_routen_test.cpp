// The document downloads over real TLS: what each route hands out (read back with openpyxl,
// pdftotext and as exact bytes), their names and headers, the audit entries, the guards, and
// that every refusal is a JSON error that writes nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "export/test_hilfe.h"
#include "server/api.h"
#include "server/api_test_hilfe.h"
#include "server/auth.h"

namespace tavo::server {
namespace {

using nlohmann::json;
using test::Browser;

// JSON answers end with a line break.
std::string ohneNL(std::string s) {
  // Removes one line break at most. The empty check comes first because back() on an empty string
  // is undefined.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

constexpr const char* kPW = "Wasserfall-17";
constexpr const char* kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Runs the downloads as two people: browser `c` is logged in as the administrator `chef`, browser
// `e` as the plain employee `ma`. One day of work in March 2025 is the data behind the documents.
class ExportApiTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    ma = nutzer("Jörg", "Müller-Lüdenscheidt", kPW);
    const int64_t voll = td.Vollzeit();
    for (int64_t id : {chef, ma}) td.Zuordnen(id, voll, "2024-01-01");
    // The payroll export refuses personnel numbers that are not numeric, so both get one. The
    // leading zeros of "0042" show where the number is treated as text (the file name keeps them)
    // and where as a number (the payroll file writes 42).
    td.V()->Aendern("UPDATE mitarbeiter SET personalnr = '7' WHERE id = ?1", chef);
    td.V()->Aendern("UPDATE mitarbeiter SET personalnr = '0042' WHERE id = ?1", ma);
    td.Einstellen("betrieb_name", "Huber GmbH");
    // 08:00 to 16:30 is 8.5 hours; less the half-hour break that makes 8.00, the figure the
    // payroll test looks for.
    td.Arbeit(ma, "2025-03-04", "08:00", "16:30", "12:00", "12:30");
    // Fixes the present month as April 2025, to which the month downloads fall back. Set before
    // the logins, so the sessions start from this clock too.
    td.SetzeLokal("2025-04-02 10:00");
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
    ASSERT_EQ(e.Anmelden("jörg.müller-lüdenscheidt", kPW)->status, 200);
  }
  // Ages the administrator's last confirmation to 31 minutes while the session itself stays valid,
  // so a 403 afterwards comes from the missing fresh confirmation and not from a lost login.
  void bestaetigungAbgelaufen() {
    td.V()->Aendern("UPDATE sitzung SET bestaetigt = ?1 WHERE token_hash = ?2",
                    basis::RFC3339UTC(td.jetzt - std::chrono::minutes(31)), tokenHash(c.Cookie("tavo_sitzung")));
  }
  // The newest audit entry as "benutzer aktion objekt objekt_id neu".
  std::string letzterEintrag() {
    // In SQL one NULL part makes the whole concatenation NULL, which would come back here as "".
    // The data-access entry has no new value, yet the test expects its text with a trailing blank,
    // so `neu` must hold an empty text there and not NULL.
    return td.V()
        ->EinText("SELECT benutzer || ' ' || aktion || ' ' || objekt || ' ' || objekt_id || ' ' || neu "
                  "FROM protokoll WHERE aktion IN ('export', 'auskunft') ORDER BY id DESC")
        .value_or("");
  }
  // A failed count gives -1, which no real count can equal.
  int64_t eintraege() { return td.V()->EinInt("SELECT count(*) FROM protokoll").value_or(-1); }
  json mappe(const std::string& inhalt) {
    const auto pfad = ordner.Pfad() / "mappe.xlsx";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before LiesMappe opens it. A later call overwrites the same file.
    std::ofstream(pfad, std::ios::binary) << inhalt;
    return bericht::test::LiesMappe(pfad);
  }
  static std::vector<std::string> blaetter(const json& m) {
    std::vector<std::string> namen;
    for (const auto& b : m["blaetter"]) namen.push_back(b["name"]);
    return namen;
  }

  int64_t chef = 0, ma = 0;
  // Created with the fixture, before SetUp starts the server. They keep their cookies, so a login
  // in SetUp holds for the whole test.
  Browser c = browser(), e = browser();
};

TEST_F(ExportApiTest, MonatsmappeEinerOderAlle) {
  // An employee asking for everybody gets the own workbook only, without a surname in the name.
  auto r = e.Get("/api/export/monat?jahr=2025&monat=3&alle=1&ma=" + std::to_string(chef));
  // exportAuswahl() honours `alle=1` for administrators only, and fuerMA() puts the employee's own
  // id in place of the requested one. The request is narrowed, not refused.
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), kXlsx);
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Zeiterfassung_2025-03.xlsx\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  json m = mappe(r->body);
  // Two fixed sheets come first, then one per employee; this is why the administrator's workbook
  // for two people below has four.
  EXPECT_EQ(blaetter(m), (std::vector<std::string>{"Übersicht", "Daten", "Müller-Lüdenscheidt, Jörg"}));
  EXPECT_EQ(m["blaetter"][0]["zellen"]["A1"]["wert"], "Monatsübersicht März 2025");
  // nlohmann::json sorts its keys, so "anzahl" comes first although monatsEintrag() names the year
  // first.
  EXPECT_EQ(letzterEintrag(), std::to_string(ma) + " export monat 0 {\"anzahl\":1,\"jahr\":2025,\"monat\":3}");

  // The administrator: all active employees; an impossible month falls back to the present one.
  r = c.Get("/api/export/monat?jahr=1999&monat=3&alle=1");
  // The year 1999 is below the accepted 2000 to 2100. Year and month are then replaced together,
  // so the valid month 3 is dropped too and the name says 2025-04, not 2025-03.
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Zeiterfassung_2025-04.xlsx\"");
  EXPECT_EQ(blaetter(mappe(r->body)).size(), 4u);
  EXPECT_EQ(letzterEintrag(), std::to_string(chef) + " export monat 0 {\"anzahl\":2,\"jahr\":2025,\"monat\":4}");
}

TEST_F(ExportApiTest, NachweisPdfMitNachnameImDateinamen) {
  auto r = c.Get("/api/export/nachweis?jahr=2025&monat=3&ma=" + std::to_string(ma));
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
  // The surname is added because exactly one employee was selected; dateiname() spells the umlauts
  // out, so "Müller" becomes "Mueller".
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"Arbeitszeitnachweis_2025-03_Mueller-Luedenscheidt.pdf\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  const auto pdf = ordner.Pfad() / "n.pdf";
  std::ofstream(pdf, std::ios::binary) << r->body;
  // The final "-" makes pdftotext write to standard output, where the test picks the text up.
  const auto text = bericht::test::Starte("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.aus.find("Arbeitszeitnachweis März 2025"), std::string::npos) << text.aus;
  EXPECT_NE(text.aus.find("Jörg Müller-Lüdenscheidt"), std::string::npos);
  EXPECT_NE(text.aus.find("Huber GmbH"), std::string::npos);
  EXPECT_EQ(letzterEintrag(), std::to_string(chef) + " export nachweis 0 {\"anzahl\":1,\"jahr\":2025,\"monat\":3}");

  // All: no surname in the name.
  r = c.Get("/api/export/nachweis?jahr=2025&monat=3&alle=1");
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Arbeitszeitnachweis_2025-03.pdf\"");
}

TEST_F(ExportApiTest, UnbekannterMitarbeiterIstJSONFehlerOhneEintrag) {
  // Taken before the refused requests; an unchanged count afterwards proves that none of them left
  // an audit entry.
  const int64_t vorher = eintraege();
  for (const char* pfad : {"/api/export/nachweis?jahr=2025&monat=3&ma=999", "/api/export/monat?ma=999",
                           "/api/admin/mitarbeiter/999/auskunft", "/api/admin/mitarbeiter/abc/auskunft"}) {
    // 999 belongs to nobody and "abc" is no number; both give the same 404. The lookup fails
    // before the audit entry and before download() sets a file name.
    const auto r = c.Get(pfad);
    EXPECT_EQ(r->status, 404) << pfad;
    EXPECT_EQ(ohneNL(r->body), "{\"fehler\":\"Nicht gefunden\"}") << pfad;
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "") << pfad;
  }
  EXPECT_EQ(eintraege(), vorher);
  // An employee naming someone else gets the own month.
  const auto r = e.Get("/api/export/nachweis?jahr=2025&monat=3&ma=999");
  EXPECT_EQ(r->status, 200);
}

TEST_F(ExportApiTest, DatenauskunftNameSicherImKopf) {
  // The employee asks for the own record and is still refused, as the route is open to
  // administrators only.
  EXPECT_EQ(e.Get("/api/admin/mitarbeiter/" + std::to_string(ma) + "/auskunft")->status, 403);
  auto r = c.Get("/api/admin/mitarbeiter/" + std::to_string(ma) + "/auskunft");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), kXlsx);
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Datenauskunft_0042.xlsx\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_FALSE(mappe(r->body)["blaetter"].empty());
  EXPECT_EQ(letzterEintrag(), std::to_string(chef) + " auskunft mitarbeiter " + std::to_string(ma) + " ");

  // A personnel number cannot break or add a header; non-ASCII also gets filename*. (The
  // client hands header values over percent-decoded.)
  td.V()->Aendern("UPDATE mitarbeiter SET personalnr = ?1 WHERE id = ?2", std::string("Ä\"1\\2;x=y"), ma);
  r = c.Get("/api/admin/mitarbeiter/" + std::to_string(ma) + "/auskunft");
  ASSERT_EQ(r->status, 200);
  // The quote and the backslash each become "_". In the plain name the two UTF-8 bytes of "Ä" also
  // become one "_" each, which gives "___1_2;x=y". The filename* form keeps the "Ä" and so starts
  // with "Ä_1_2".
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"Datenauskunft___1_2;x=y.xlsx\"; filename*=UTF-8''Datenauskunft_Ä_1_2;x=y.xlsx");

  bestaetigungAbgelaufen();
  EXPECT_EQ(c.Get("/api/admin/mitarbeiter/" + std::to_string(ma) + "/auskunft")->status, 403);
}

TEST_F(ExportApiTest, DatevEinstellungenUndDatei) {
  auto r = c.Get("/api/admin/datev");
  ASSERT_EQ(r->status, 200);
  // The settings of a new installation: three absence codes are preset and the numbers are empty,
  // which the export below refuses.
  EXPECT_EQ(ohneNL(r->body),
            "{\"berater\":\"\",\"mandant\":\"\",\"lohnart\":\"\",\"stunden_fuer\":\"stundenlohn\",\"ausfall\":{\"HU\":"
            "\"U\",\"KR\":\"K\",\"UR\":\"U\"},\"zuschlag\":{},\"nachtzeit\":\"20:00-06:00\"}");
  EXPECT_EQ(e.Get("/api/admin/datev")->status, 403);

  // Not ready: the export refuses with the missing numbers and writes nothing.
  const int64_t vorher = eintraege();
  // February 2025 passes the month check, so the 422 comes from the missing numbers. The months in
  // the loop below fail earlier, with 400.
  r = c.Get("/api/admin/datev/export?jahr=2025&monat=2");
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(ohneNL(r->body), "{\"fehler\":\"Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen\"}");
  // Unlike the month workbook, a missing or impossible month does not fall back to the present one
  // here.
  for (const char* q : {"jahr=1999&monat=2", "jahr=2025&monat=13", "jahr=2025", ""}) {
    r = c.Get(std::string("/api/admin/datev/export?") + q);
    EXPECT_EQ(r->status, 400) << q;
    EXPECT_EQ(ohneNL(r->body), "{\"fehler\":\"Ungültiger Monat\"}") << q;
  }
  EXPECT_EQ(eintraege(), vorher);

  // Untidy on purpose, to show what saving does: blanks are trimmed, " s " becomes "S", the empty
  // KR returns to its preset "K", the unknown surcharge "x" is dropped, and "22:00 - 6:00" becomes
  // "22:00-06:00". HU and UR are not sent and keep their presets.
  const json form = {{"berater", " 12345 "}, {"mandant", "678"}, {"lohnart", "100"}, {"stunden_fuer", "alle"},
                     {"ausfall", {{"KR", ""}, {"SO", " s "}}}, {"zuschlag", {{"nacht", "1101"}, {"x", "9"}}},
                     {"nachtzeit", "22:00 - 6:00"}};
  // Eight digits, one more than allowed.
  EXPECT_EQ(ohneNL(c.PostJSON("/api/admin/datev", {{"berater", "12345678"}})->body),
            "{\"fehler\":\"Die Beraternummer hat bis zu 7 Ziffern\"}");
  // A number where textObjekt() expects a text is a malformed request, hence 400 and not the 422
  // for a value that breaks a rule.
  EXPECT_EQ(c.PostJSON("/api/admin/datev", {{"ausfall", {{"UR", 1}}}})->status, 400);
  ASSERT_EQ(c.PostJSON("/api/admin/datev", form)->status, 204);
  EXPECT_EQ(ohneNL(c.Get("/api/admin/datev")->body),
            "{\"berater\":\"12345\",\"mandant\":\"678\",\"lohnart\":\"100\",\"stunden_fuer\":\"alle\",\"ausfall\":{"
            "\"HU\":\"U\",\"KR\":\"K\",\"SO\":\"S\",\"UR\":\"U\"},\"zuschlag\":{\"nacht\":\"1101\"},\"nachtzeit\":"
            "\"22:00-06:00\"}");
  // The old number before ">" is empty, so the two refused requests above stored nothing.
  EXPECT_EQ(td.V()->EinText("SELECT objekt || ' ' || json_extract(alt, '$.berater') || '>' || "
                            "json_extract(neu, '$.berater') FROM protokoll ORDER BY id DESC"),
            "datev >12345");

  // February: joined on the 28th and left on the 1st are in, left on 31 January is out.
  auto neu = [&](const char* nachname, const char* nr, const char* eintritt, const char* austritt) {
    // The number is written afterwards and must be numeric, since one bad number refuses the whole
    // file.
    const int64_t id = td.Anlegen({.nachname = nachname, .eintritt = eintritt, .austritt = austritt});
    td.V()->Aendern("UPDATE mitarbeiter SET personalnr = ?1 WHERE id = ?2", std::string(nr), id);
  };
  // The dates are compared as texts: "2025-02-28" is not after "2025-02-31", "2025-02-01" is not
  // before "2025-02-01", but "2025-01-31" is, so the third person drops out.
  neu("Spaet", "51", "2025-02-28", "");
  neu("Frueh", "52", "2024-01-01", "2025-02-01");
  neu("Weg", "53", "2024-01-01", "2025-01-31");
  r = c.Get("/api/admin/datev/export?jahr=2025&monat=2");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=windows-1252");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"DATEV_LuG_2025-02.txt\"");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  // rfind with position 0 can match at the very start only, which makes this a test for the first
  // line.
  EXPECT_EQ(r->body.rfind("12345;678;02/2025\r\n", 0), 0u) << r->body;
  // Four people: the two from SetUp plus Spaet and Frueh.
  EXPECT_EQ(letzterEintrag(), std::to_string(chef) + " export datev 0 {\"anzahl\":4,\"jahr\":2025,\"monat\":2}");

  // March: the worked day of 0042 with its hours, exactly.
  r = c.Get("/api/admin/datev/export?jahr=2025&monat=3");
  ASSERT_EQ(r->status, 200) << r->body;
  // Personnel number 42, day 4, wage type 100 and 8,00 hours with a decimal comma. The line breaks
  // on both sides make the whole line match, not a part of a longer one.
  EXPECT_NE(r->body.find("\r\n42;4;;100;8,00;\r\n"), std::string::npos) << r->body;

  // A personnel number that is no number refuses the whole file.
  td.V()->Aendern("UPDATE mitarbeiter SET personalnr = '' WHERE id = ?1", chef);
  // The administrator now has an empty number. The file is refused as a whole, and the message
  // names the surname so that the record can be found.
  r = c.Get("/api/admin/datev/export?jahr=2025&monat=3");
  EXPECT_EQ(r->status, 422);
  EXPECT_NE(r->body.find("Haus"), std::string::npos) << r->body;

  bestaetigungAbgelaufen();
  EXPECT_EQ(c.Get("/api/admin/datev/export?jahr=2025&monat=3")->status, 403);
  EXPECT_EQ(c.PostJSON("/api/admin/datev", form)->status, 403);
  // The template needs no fresh confirmation and is not marked no-store.
  r = c.Get("/api/admin/datev/formatvorlage");
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=windows-1252");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Taktora_Formatvorlage_LuG.ini\"");
  EXPECT_FALSE(r->has_header("Cache-Control"));
  // 0xFC is "ü" in Windows-1252 and never occurs in valid UTF-8, so finding it proves that the
  // text was converted as the header declares.
  EXPECT_NE(r->body.find('\xFC'), std::string::npos);
}

}  // namespace
}  // namespace tavo::server
