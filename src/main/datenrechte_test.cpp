#include "main/datenrechte.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "basis/log.h"
#include "basis/testordner.h"
#include "basis/testprozess.h"

namespace fs = std::filesystem;
using namespace tavo;

namespace {

unsigned modus(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The log lines written while the object lives.
struct LogMitschnitt {
  basis::TestOrdner o;
  int fd = ::open((o.Pfad() / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  LogMitschnitt() { basis::LogStandardSetzen(fd); }
  ~LogMitschnitt() {
    basis::LogStandardSetzen(2);
    ::close(fd);
  }
  std::string Text() const { return basis::LiesDatei(o.Pfad() / "log"); }
};

// A data folder as an installer or a person may have made it, open to every local user, with
// the files of an older version that created them 0644.
fs::path offenerOrdner(const basis::TestOrdner& o) {
  const fs::path daten = o.Pfad() / "daten";
  fs::create_directories(daten / "sicherung");
  for (const char* name : {"tavo.db", "tavo.db-wal", "tavo.log", "mail.schluessel"}) {
    std::ofstream(daten / name) << "x";
    fs::permissions(daten / name, fs::perms(0644));
  }
  fs::permissions(daten, fs::perms(0755));
  fs::permissions(daten / "sicherung", fs::perms(0755));
  return daten;
}

}  // namespace

TEST(Datenrechte, EigenerOffenerOrdnerWirdEingeschraenkt) {
  basis::TestOrdner o;
  const fs::path daten = offenerOrdner(o);
  std::ofstream(o.Pfad() / "draussen") << "x";
  fs::permissions(o.Pfad() / "draussen", fs::perms(0644));
  fs::create_symlink(o.Pfad() / "draussen", daten / "verweis");
  LogMitschnitt log;

  programm::datenordnerSchuetzen(daten.string());
  EXPECT_EQ(modus(daten), 0700u);
  EXPECT_EQ(modus(daten / "sicherung"), 0700u);
  for (const char* name : {"tavo.db", "tavo.db-wal", "tavo.log", "mail.schluessel"}) {
    EXPECT_EQ(modus(daten / name), 0600u) << name;
  }
  EXPECT_EQ(modus(o.Pfad() / "draussen"), 0644u) << "a link's target is not the folder's";
  EXPECT_NE(log.Text().find("Datenordner " + daten.string() +
                            " war für andere Benutzer zugänglich (Rechte 0755); jetzt nur für seinen Besitzer (0700)\n"),
            std::string::npos)
      << log.Text();

  // Nothing more to do the second time, and nothing to say.
  LogMitschnitt still;
  programm::datenordnerSchuetzen(daten.string());
  EXPECT_EQ(still.Text(), "");
}

// A folder of another user that this process may not narrow: a clear warning, and its own files
// stay as they are (they are not this process's either).
TEST(Datenrechte, FremderOffenerOrdnerGibtEineWarnung) {
  basis::TestOrdner o;
  const fs::path daten = offenerOrdner(o);
  const uid_t fremd = ::geteuid() + 1;  // never 0: the test's own user is the owner
  LogMitschnitt log;
  programm::datenordnerSchuetzen(daten.string(), fremd);
  EXPECT_EQ(modus(daten), 0755u);
  EXPECT_EQ(modus(daten / "tavo.db"), 0644u);
  EXPECT_NE(log.Text().find("WARNUNG: Der Datenordner " + daten.string() +
                            " ist für andere Benutzer zugänglich (Rechte 0755) und gehört nicht diesem Programm "
                            "(Besitzer: Benutzer-ID " + std::to_string(::geteuid()) + ")."),
            std::string::npos)
      << log.Text();
}

TEST(Datenrechte, HindernisAufDemWeg) {
  basis::TestOrdner o;
  const fs::path a = o.Pfad() / "a", b = a / "b";
  fs::create_directories(b);
  fs::permissions(o.Pfad(), fs::perms(0755));
  fs::permissions(a, fs::perms(0750));
  fs::permissions(b, fs::perms(0755));
  const uid_t ich = ::geteuid(), anderer = ich + 1000;
  const gid_t gruppe = ::getegid(), andere = gruppe + 1000;
  EXPECT_EQ(programm::hindernis(b.string(), ich, gruppe, true), "");
  EXPECT_EQ(programm::hindernis(b.string(), anderer, gruppe, false), "") << "the group may pass";
  EXPECT_EQ(programm::hindernis(b.string(), anderer, andere, false), a.string());
  fs::permissions(a, fs::perms(0755));
  EXPECT_EQ(programm::hindernis(b.string(), anderer, andere, false), "");
  EXPECT_EQ(programm::hindernis(b.string(), anderer, andere, true), b.string()) << "others may not write in b";
}

// Giving files away needs root; as another user only the walk itself can be checked.
TEST(Datenrechte, BesitzUebertragenFolgtKeinemLink) {
  basis::TestOrdner o;
  const fs::path daten = o.Pfad() / "daten";
  fs::create_directories(daten / "unter" / "tiefer");
  std::ofstream(daten / "unter" / "tiefer" / "datei") << "x";
  std::ofstream(o.Pfad() / "draussen") << "x";
  fs::create_directory(o.Pfad() / "ordner-draussen");
  fs::create_symlink(o.Pfad() / "draussen", daten / "verweis");
  fs::create_directory_symlink(o.Pfad() / "ordner-draussen", daten / "ordnerverweis");
  const bool root = ::geteuid() == 0;
  const uid_t uid = root ? 4242 : ::geteuid();
  const gid_t gid = root ? 4243 : ::getegid();
  programm::besitzUebertragen(daten.string(), uid, gid);
  for (const char* name : {"", "unter", "unter/tiefer", "unter/tiefer/datei", "verweis", "ordnerverweis"}) {
    struct stat st{};
    ASSERT_EQ(::lstat((daten / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, uid) << name;
    EXPECT_EQ(st.st_gid, gid) << name;
  }
  for (const char* name : {"draussen", "ordner-draussen"}) {
    struct stat st{};
    ASSERT_EQ(::lstat((o.Pfad() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << name;
  }
  EXPECT_THROW(programm::besitzUebertragen((o.Pfad() / "fehlt").string(), uid, gid), std::runtime_error);
}
