// Records of clocking and of the offline upload.
//
// A phone without connection keeps each stamp as a `GeraeteStempel` with its own unique id and
// the device's clock reading, and hands the batch in later; every stamp the upload refuses
// comes back as an `Abgelehnt` with the reason. Plain values; `to_json` writes the keys the web
// client reads (use `nlohmann::ordered_json`).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basis/fehler.h"

namespace tavo::dienst {

// The refusal of a stamp kind that does not fit the running day: a conflict with the state the
// client showed, which a reload mends.
inline basis::Fehler FalscherStatus() {
  return basis::Fehler("Diese Buchung passt nicht zum aktuellen Status", basis::Fehlerart::Konflikt);
}

struct GeraeteStempel {
  std::string ID;    // unique per device stamp, 1 to 64 bytes
  std::string Art;   // one of the four stamp kinds
  std::string Zeit;  // RFC 3339 with offset, as the device's clock saw it
};

struct Abgelehnt {
  std::string ID;
  std::string Art;
  std::string Zeit;
  std::string Fehler;  // why it was not booked
};

// A hard error (database) that ended an upload part-way. Its text is the cause's text; the
// stamps booked before it stay booked and `Bisher` holds the refusals gathered until then.
class NachreichenAbgebrochen : public std::runtime_error {
 public:
  NachreichenAbgebrochen(const std::string& text, std::vector<Abgelehnt> bisher)
      : std::runtime_error(text), bisher_(std::move(bisher)) {}
  const std::vector<Abgelehnt>& Bisher() const { return bisher_; }

 private:
  std::vector<Abgelehnt> bisher_;
};

void to_json(nlohmann::ordered_json& j, const GeraeteStempel& s);
void to_json(nlohmann::ordered_json& j, const Abgelehnt& a);

}  // namespace tavo::dienst
