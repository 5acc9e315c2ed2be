// The audit log: the entries every change writes (through `Kern::Protokolliere`, inside the
// change's transaction), events that change nothing else (login, exports) written on their own,
// and the paged list administrators read. The table is append-only (its triggers refuse
// changes). Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dienst/kern.h"

namespace tavo::dienst {

// One listed entry of the audit log.
struct ProtokollEintrag {
  int64_t ID = 0;
  std::string Zeit;      // local DD.MM.YYYY HH:MM, or the stored text if it does not parse
  std::string Benutzer;  // "Vorname Nachname" of the actor; empty when there is none
  std::string Aktion;
  std::string Objekt;
  int64_t ObjektID = 0;
  std::string Alt;
  std::string Neu;
};
void to_json(nlohmann::ordered_json& j, const ProtokollEintrag& e);

class Protokolldienst {
 public:
  explicit Protokolldienst(const Kern& k) : k(k) {}

  // For events that change nothing else (login, exports): written on a connection of its own.
  void Protokolliere(int64_t benutzer, std::string_view aktion, std::string_view objekt, int64_t objektID,
                     const std::optional<nlohmann::json>& alt, const std::optional<nlohmann::json>& neu,
                     std::string_view ip) const;
  // Entries with id < vor (vor ≤ 0: from the newest), newest first, at most `anzahl`.
  std::vector<ProtokollEintrag> Protokoll(int64_t vor, int anzahl) const;

 private:
  const Kern& k;
};

}  // namespace tavo::dienst
