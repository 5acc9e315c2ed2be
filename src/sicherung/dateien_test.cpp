#include "sicherung/dateien.h"

#include <gtest/gtest.h>

#include "basis/testordner.h"
#include "sicherung/test_hilfe.h"

using namespace tavo;
using namespace tavo::sicherung;
using namespace tavo::sicherung::test;
namespace fs = std::filesystem;

TEST(Schreibe, ZielIstAltOderVollstaendigNieHalb) {
  basis::TestOrdner o;
  const fs::path ziel = o.Pfad() / "ziel.db";
  SchreibeDatei(ziel, "alt");
  const std::uint8_t teil[] = {'n', 'e', 'u'};
  // A failure half-way (disk full, a read error of the source) leaves the old content and no
  // temporary file.
  EXPECT_THROW(schreibe(ziel,
                        [&](TempDatei& t) {
                          t.Schreibe(teil, sizeof teil);
                          throw std::runtime_error("Platte voll");
                        }),
               std::runtime_error);
  EXPECT_EQ(LiesDatei(ziel), "alt");
  EXPECT_EQ(Namen(o.Pfad()), std::set<std::string>{"ziel.db"});

  schreibe(ziel, [&](TempDatei& t) { t.Schreibe(teil, sizeof teil); });
  EXPECT_EQ(LiesDatei(ziel), "neu");
  EXPECT_EQ(Modus(ziel), 0600u);
  EXPECT_EQ(Namen(o.Pfad()), std::set<std::string>{"ziel.db"});
}

TEST(Kopiere, LegtOrdnerUndDateiNurFuerDenEigentuemerAn) {
  basis::TestOrdner o;
  SchreibeDatei(o.Pfad() / "quelle", std::string(3 << 20, 'x') + "ende");
  ::umask(022);
  const fs::path ziel = o.Pfad() / "a" / "b" / "kopie.db";
  kopiere(o.Pfad() / "quelle", ziel);
  EXPECT_EQ(LiesDatei(ziel), LiesDatei(o.Pfad() / "quelle"));
  EXPECT_EQ(Modus(ziel), 0600u);
  EXPECT_EQ(Modus(o.Pfad() / "a"), 0700u);
  EXPECT_EQ(Modus(o.Pfad() / "a" / "b"), 0700u);

  // A folder that cannot exist (a file in the way) fails with the path; nothing is left.
  SchreibeDatei(o.Pfad() / "datei", "x");
  try {
    kopiere(o.Pfad() / "quelle", o.Pfad() / "datei" / "unter" / "kopie.db");
    ADD_FAILURE() << "kein Fehler";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), (o.Pfad() / "datei").string() + ": Not a directory");
  }
  // A missing source creates no target.
  EXPECT_THROW(kopiere(o.Pfad() / "fehlt", o.Pfad() / "a" / "neu.db"), std::runtime_error);
  EXPECT_EQ(Namen(o.Pfad() / "a" / "b"), std::set<std::string>{"kopie.db"});
  EXPECT_EQ(Namen(o.Pfad() / "a"), std::set<std::string>{"b"});
}
