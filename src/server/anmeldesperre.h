// The lockout table: failed password and PIN entries counted per key ("chef|192.168.1.20",
// "bestaetigen|7", "terminal|3"), in memory only. A key is locked while 5 or more failures
// lie within the last 60 seconds; a success clears nothing, failures simply age out.
//
// Concurrent attempts on one key are counted like sequential ones: `Versuche` hands out a
// `Versuch` only while failures plus attempts still under way stay below the limit, so a burst
// of parallel guesses gets no more checks than the same guesses one after the other. Every
// method is safe from any thread; the table has its own mutex and holds it only for the
// bookkeeping, never while a password is being checked. The clock is injected.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basis/zeit.h"

namespace tavo::server {

class Anmeldesperre {
 public:
  static constexpr int kGrenze = 5;
  static constexpr int kFensterSekunden = 60;

  explicit Anmeldesperre(basis::Uhr jetzt);
  Anmeldesperre(const Anmeldesperre&) = delete;
  Anmeldesperre& operator=(const Anmeldesperre&) = delete;

  // One granted attempt on a key. It holds a place among the key's attempts until it ends;
  // `Fehlgeschlagen` turns that place into a failure at the present time.
  class Versuch {
   public:
    Versuch(Versuch&& o) noexcept;
    Versuch& operator=(Versuch&&) = delete;
    ~Versuch();
    void Fehlgeschlagen();

   private:
    friend class Anmeldesperre;
    Versuch(Anmeldesperre* s, std::string schluessel) : s_(s), schluessel_(std::move(schluessel)) {}
    Anmeldesperre* s_;
    std::string schluessel_;
  };

  // A place for one attempt, or nothing while the key is locked.
  std::optional<Versuch> Versuche(const std::string& schluessel);

  // Whether the key is locked now: failures within the window plus attempts under way reach
  // the limit.
  bool gesperrt(const std::string& schluessel);
  // Records one failure at the present time.
  void fehler(const std::string& schluessel);

  // Keys held in memory; for tests of the clean-up.
  std::size_t Schluessel();

 private:
  struct Eintrag {
    std::vector<basis::Moment> fehler;
    int laufend = 0;
  };
  // Under mu_: drops aged failures of the key; the key itself when nothing is left.
  int zaehle(std::map<std::string, Eintrag>::iterator it, basis::Moment jetzt);
  void aufraeumen(basis::Moment jetzt);
  void beende(const std::string& schluessel, bool fehlgeschlagen);

  basis::Uhr jetzt_;
  std::mutex mu_;
  std::map<std::string, Eintrag> versuche_;
  std::size_t naechsteRunde_ = 1024;
};

}  // namespace tavo::server
