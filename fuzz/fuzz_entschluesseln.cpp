// Arbitrary bytes as an encrypted backup file, decrypted with the password of the seed files.
//
// Checked beyond "no crash": the only error is the `Fehler` "Kennwort falsch oder Datei
// beschädigt", and then the target file keeps its previous content; no temporary file is left
// behind; a file of this target's own encryption decrypts into exactly its plaintext, and
// anything that decrypts gives one of the plaintexts encrypted (the seeds were made from them
// with the same password; any changed byte must fail the tag).
//
// Every call derives the key with Argon2id (64 MiB, 3 passes), so this target runs slowly; the
// seeds (fuzz/korpus/entschluesseln) are the files `Pruefstand` makes, written there by
// running the target with TAVO_FUZZ_SAAT=<folder>.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "basis/fehler.h"
#include "sicherung/verschluesseln.h"

namespace {

namespace fs = std::filesystem;
using tavo::sicherung::kKennwortFalsch;

constexpr const char* kKennwort = "Sicherungs-Kennwort 1";

std::string lies(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void schreibe(const fs::path& p, const std::string& inhalt) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << inhalt;
}

class Pruefstand {
 public:
  Pruefstand() {
    std::string muster = (fs::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) + "/tavo-fuzz-XXXXXX";
    if (::mkdtemp(muster.data()) == nullptr) std::abort();
    ordner_ = muster;
    // An empty file, a short one and one over a chunk of 1 MiB.
    const std::string schluessel = tavo::sicherung::NeuerSchluessel(kKennwort);
    std::string gross(1 << 20, '\0');
    for (std::size_t i = 0; i < gross.size(); ++i) gross[i] = static_cast<char>(i * 7 + i / 251);
    gross += "Ende";
    int n = 0;
    for (const std::string& klar : {std::string(), std::string("SQLite format 3\0kurz", 20), gross}) {
      const fs::path q = ordner_ / ("klar" + std::to_string(n));
      const fs::path z = ordner_ / ("sicher" + std::to_string(n++));
      schreibe(q, klar);
      tavo::sicherung::Verschluesseln(q, z, schluessel);
      paare_.emplace_back(lies(z), klar);
    }
    if (const char* saat = std::getenv("TAVO_FUZZ_SAAT")) {
      // The large file stays out of the seeds: its megabyte would slow every mutation.
      for (std::size_t i = 0; i + 1 < paare_.size(); ++i) {
        schreibe(fs::path(saat) / ("sicherung" + std::to_string(i) + ".tavo"), paare_[i].first);
      }
    }
  }
  ~Pruefstand() {
    std::error_code ec;
    fs::remove_all(ordner_, ec);
  }

  void Pruefe(const uint8_t* daten, std::size_t groesse) {
    const std::string datei(reinterpret_cast<const char*>(daten), groesse);
    const fs::path quelle = ordner_ / "eingabe";
    const fs::path ziel = ordner_ / "ziel";
    schreibe(quelle, datei);
    schreibe(ziel, "vorher");
    const std::string* eigene = nullptr;
    for (const auto& [sicher, klar] : paare_) {
      if (sicher == datei) eigene = &klar;
    }
    bool ok = true;
    try {
      tavo::sicherung::Entschluesseln(quelle, ziel, kKennwort);
    } catch (const tavo::basis::Fehler& f) {
      if (std::string(f.what()) != kKennwortFalsch) fund(std::string("anderer Fehler: ") + f.what());
      if (eigene != nullptr) fund("echte Datei abgewiesen");
      if (lies(ziel) != "vorher") fund("Ziel trotz Fehler verändert");
      ok = false;
    } catch (const std::exception& e) {
      fund(std::string("Ausnahme: ") + e.what());
    }
    for (const auto& e : fs::directory_iterator(ordner_)) {
      const std::string name = e.path().filename().string();
      if (name != "eingabe" && name != "ziel" && name.rfind("klar", 0) != 0 && name.rfind("sicher", 0) != 0) {
        fund("übrig gebliebene Datei " + name);
      }
    }
    if (!ok) return;
    const std::string klar = lies(ziel);
    if (eigene != nullptr && klar != *eigene) fund("falscher Klartext");
    bool bekannt = false;
    for (const auto& paar : paare_) bekannt = bekannt || paar.second == klar;
    if (!bekannt) fund("unbekannter Klartext aus veränderter Datei");
  }

 private:
  [[noreturn]] static void fund(const std::string& was) {
    std::fprintf(stderr, "FUND: %s\n", was.c_str());
    std::abort();
  }

  fs::path ordner_;
  std::vector<std::pair<std::string, std::string>> paare_;  // encrypted file, plaintext
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  static Pruefstand* p = new Pruefstand();  // lives until the process ends
  p->Pruefe(daten, groesse);
  return 0;
}
