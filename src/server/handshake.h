// The log of failed TLS handshakes (a device that does not trust the CA yet, a scanner), kept
// short whatever a peer sends: per peer address the first failure logs one line with its
// reason and opens a minute; further failures of that address within the minute are only
// counted and told in one line when the minute has ended (`Faellige`, which the server calls
// regularly, or the address's next failure) or at shutdown (`Abschliessen`).
//
// Every method is safe from any thread. The clock is injected; `Faellige` reads it only while
// a count is pending.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basis/zeit.h"

namespace tavo::server {

class Handshakefehler {
 public:
  explicit Handshakefehler(basis::Uhr jetzt);
  Handshakefehler(const Handshakefehler&) = delete;
  Handshakefehler& operator=(const Handshakefehler&) = delete;

  // One failed handshake of `adresse`; `grund` says what failed and who said so.
  void Melde(const std::string& adresse, std::string_view grund);
  // Tells the counts of the minutes that have ended.
  void Faellige();
  // Tells every count still pending.
  void Abschliessen();

 private:
  struct Minute {
    basis::Moment beginn;
    std::int64_t weitere = 0;
  };
  // The closing line of an address's minute; "" when nothing was left untold.
  static std::string schluss(const std::string& adresse, const Minute& m);
  void beende(bool alle);

  basis::Uhr jetzt_;
  std::mutex mu_;
  std::map<std::string, Minute> minuten_;
};

}  // namespace tavo::server
