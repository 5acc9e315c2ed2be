#include "sicherung/dateien.h"

#include <gtest/gtest.h>

#include "basis/fehler.h"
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

// The second backup folder is checked when it is set: created like a backup would, and a file
// that cannot be written there refused with what to do about it.
TEST(SchreibbarPruefen, LegtAnOderSagtWarumNicht) {
  basis::TestOrdner o;
  const fs::path nas = o.Pfad() / "nas" / "taktora";
  schreibbarPruefen(nas);
  EXPECT_TRUE(fs::is_directory(nas));
  EXPECT_TRUE(fs::is_empty(nas)) << "the probe is gone";

  SchreibeDatei(o.Pfad() / "datei", "x");
  const fs::path darunter = o.Pfad() / "datei" / "ordner";
  try {
    schreibbarPruefen(darunter);
    ADD_FAILURE() << "a folder below a file";
  } catch (const basis::Fehler& e) {
    EXPECT_EQ(std::string(e.what()),
              "Taktora kann nicht in \"" + darunter.string() + "\" schreiben (" + (o.Pfad() / "datei").string() +
                  ": Not a directory). Der Ordner muss dem Benutzer gehören, unter dem Taktora läuft. Beim Dienst "
                  "unter Linux legt ihn der Befehl \"tavo sicherungsordner " + darunter.string() +
                  "\" (als root am Server) an und gibt ihn frei");
  }
}
