// Shared stamping terminals and the four-digit PINs that identify people on them.
//
// A PIN is stored only as HMAC-SHA-256 under a company key kept in the settings, and a
// terminal only by the hash of its secret token; neither PIN nor token can be read back.
// `Terminal` is a plain value; `to_json` writes the keys the web client relies on. Changing
// operations write their row with one audit entry; no PIN, key or token reaches an entry.
// Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"

namespace tavo::dienst {

struct Terminal {
  int64_t ID = 0;
  std::string Name;
  std::string Erstellt;  // RFC 3339, UTC
  std::string Zuletzt;   // last successful stamp, RFC 3339 UTC, or empty
};

// The 24 PINs that are never handed out: four equal digits and runs up or down by one.
bool PinTrivial(std::string_view pin);

void to_json(nlohmann::ordered_json& j, const Terminal& t);

class Terminaldienst {
 public:
  explicit Terminaldienst(const Kern& k) : k(k) {}

  // The PIN key, created once; concurrent first uses agree on the key stored first.
  std::vector<std::uint8_t> pinSchluessel(db::Verbindung& v) const;
  // HMAC-SHA-256 of the PIN under the PIN key, lower-case hex.
  std::string pinHash(db::Verbindung& v, std::string_view pin) const;
  // Draws a new, unique, non-trivial PIN and returns it in clear, the only time it is shown.
  std::string PinVergeben(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  void PinLoeschen(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  bool PinGesetzt(int64_t ma) const;
  bool PinGesetzt(db::Verbindung& v, int64_t ma) const;
  // The active, not yet departed employee with this PIN; none for anyone else and for a PIN
  // that is not four digits.
  std::optional<dienst::Mitarbeiter> MitarbeiterPerPin(std::string_view pin) const;

  // Returns the new terminal's id; the caller keeps the token and passes only its hash.
  int64_t TerminalAnlegen(std::string_view name, std::string_view tokenHash, const dienst::Mitarbeiter& akteur,
                          std::string_view ip) const;
  // The terminal with this token hash; none when there is none (never set up, or removed).
  std::optional<Terminal> TerminalPerToken(std::string_view tokenHash) const;
  // Records now as the last use. A failure is logged and otherwise ignored: the value is only
  // shown, and the stamp it follows has been booked.
  void TerminalBenutzt(int64_t id) const noexcept;
  // All terminals by name.
  std::vector<Terminal> Terminals() const;
  void TerminalEntfernen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const;

 private:
  const Kern& k;
};

}  // namespace tavo::dienst
