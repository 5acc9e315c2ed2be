#include "db/kopie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "basis/testordner.h"

using namespace tavo::db;
using tavo::basis::TestOrdner;
namespace fs = std::filesystem;

TEST(Kopie, InsLeereZielAuchMitSonderzeichenImOrdner) {
  TestOrdner o;
  Datenbank db(o / "live.db");
  db.Ausleihen()->Skript("CREATE TABLE mitarbeiter (x); INSERT INTO mitarbeiter VALUES (1)");
  // Folder names that a URI would read as parameters or escapes.
  const fs::path ordner = o.Pfad() / "file:a?b#c%d";
  fs::create_directories(ordner);
  const fs::path ziel = ordner / "kopie.db";
  std::ofstream{ziel};  // an empty file is accepted, and keeps its mode
  KopieAnlegen(db, ziel.string());
  EXPECT_NO_THROW(PruefeKopie(ziel.string()));
  EXPECT_EQ(fs::directory_iterator(ordner)->path(), ziel);  // nothing else created beside it

  // A file with content is refused and left alone.
  std::ofstream(o / "voll.db") << "inhalt";
  EXPECT_THROW(KopieAnlegen(db, o / "voll.db"), DBFehler);
  EXPECT_EQ(fs::file_size(o / "voll.db"), 6u);
  EXPECT_THROW(PruefeKopie(o / "voll.db"), DBFehler);
}
