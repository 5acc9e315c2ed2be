// A database written by the release before company days off and time-account bookings is
// updated to the current schema and, with none of the new settings used, gives the same month
// answers, workbook, time-sheet PDF and payroll file byte for byte as that release did.
#include <gtest/gtest.h>

#include <filesystem>

#include "basis/testordner.h"
#include "db/oeffnen.h"
#include "db/schema.h"
#include "export/test_hilfe.h"
#include "export/testdaten/bestand.h"

namespace tavo::bericht {
namespace {

const std::filesystem::path kOrdner = TAVO_BESTAND;

// Every part of a workbook with its checksum, without the document properties, which hold
// the wall-clock time the library writes the file at.
std::string mappenTeile(const std::filesystem::path& datei) {
  static constexpr const char* kSkript =
      "import hashlib, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for n in sorted(z.namelist()):\n"
      "    if n != 'docProps/core.xml': print(n, hashlib.sha256(z.read(n)).hexdigest())\n";
  const test::Lauf l = test::Starte("/usr/bin/python3", {"-c", kSkript, datei.string()});
  EXPECT_EQ(l.code, 0) << l.err;
  return l.aus;
}

TEST(Bestand, BerichteBleibenNachDemUpdateByteGleich) {
  basis::TestOrdner o;
  {
    // The schema of version 7, filled as that release stored its data.
    db::Datenbank alt(o / "tavo.db");
    auto v = alt.Ausleihen();
    v->Skript(db::SchemaSQL());
    v->Skript(
        "DROP INDEX benachrichtigung_faellig; DROP TABLE kalender_abo; DROP TABLE benachrichtigung; "
        "DROP INDEX zeitkonto_buchung_storno; DROP INDEX zeitkonto_buchung_ma; DROP TABLE zeitkonto_buchung; "
        "DROP TABLE betriebsruhe; PRAGMA user_version = 7");
    v->Skript(basis::LiesDatei(kOrdner / "bestand.sql"));
  }
  auto db = db::Open(o.Pfad().string());
  ASSERT_EQ(db->Ausleihen()->EinInt("PRAGMA user_version"), db::kSchemaVersion);
  const basis::Moment jetzt = *basis::ParseRFC3339(test::kBestandJetzt);
  const dienst::Dienst d(*db, basis::Berlin(), [jetzt] { return jetzt; });

  const auto dateien = test::BestandsBerichte(d, o.Pfad());
  std::size_t verglichen = 0;
  for (const auto& eintrag : std::filesystem::directory_iterator(kOrdner / "bestand")) {
    const std::string name = eintrag.path().filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(dateien.count(name));
    ++verglichen;
    if (eintrag.path().extension() == ".xlsx") {
      const auto neu = o / ("neu_" + name);
      test::Schreibe(neu, dateien.at(name));
      const std::string teile = mappenTeile(eintrag.path());
      EXPECT_NE(teile.find("xl/worksheets/sheet2.xml"), std::string::npos);
      EXPECT_EQ(mappenTeile(neu), teile);
    } else if (eintrag.path().extension() == ".pdf") {
      EXPECT_TRUE(dateien.at(name) == basis::LiesDatei(eintrag.path()));
    } else {
      EXPECT_EQ(dateien.at(name), basis::LiesDatei(eintrag.path()));
    }
  }
  EXPECT_EQ(verglichen, dateien.size());
}

}  // namespace
}  // namespace tavo::bericht
