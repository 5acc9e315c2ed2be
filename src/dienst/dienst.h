// The service object: every business operation of the system is a method of `Dienst`, and the
// web server holds exactly one.
//
// `Dienst` owns no data of its own beyond small caches; all state lives in the database. It is
// safe to call from many threads at once: the database pool serialises writers, and the only
// lock guards the holiday cache. Operations throw `basis::Fehler` for a user-facing failure,
// `basis::NichtGefunden` for a missing record and anything else as an internal error.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "basis/zeit.h"
#include "db/datenbank.h"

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

class Dienst {
 public:
  Dienst(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt);
  Dienst(const Dienst&) = delete;
  Dienst& operator=(const Dienst&) = delete;

  db::Datenbank& DB;
  const basis::Zone Loc;
  const basis::Uhr Jetzt;

  // The value of a setting, or `standard` when it is missing or cannot be read.
  std::string Einstellung(std::string_view schluessel, std::string_view standard) const;

  // Appends one audit entry. Pass the open transaction's connection so that the entry commits
  // or rolls back with the change; `alt`/`neu` are stored as compact JSON, none as ''.
  void Protokolliere(db::Verbindung& v, int64_t benutzer, std::string_view aktion, std::string_view objekt,
                     int64_t objektID, const std::optional<nlohmann::json>& alt,
                     const std::optional<nlohmann::json>& neu, std::string_view ip) const;
  // For events that change nothing else (login, exports): written directly on the database.
  void Protokolliere(int64_t benutzer, std::string_view aktion, std::string_view objekt, int64_t objektID,
                     const std::optional<nlohmann::json>& alt, const std::optional<nlohmann::json>& neu,
                     std::string_view ip) const;

  // Entries with id < vor (vor ≤ 0: from the newest), newest first, at most `anzahl`.
  std::vector<ProtokollEintrag> Protokoll(int64_t vor, int anzahl) const;

 private:
  // Guards the holiday cache only.
  mutable std::mutex mu;
};

}  // namespace tavo::dienst
