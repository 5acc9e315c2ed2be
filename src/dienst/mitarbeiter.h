// The employee record as every operation of the service layer sees it.
//
// A `Mitarbeiter` is a plain value read from table `mitarbeiter`; it is at the same time the
// user account, so the password hash travels with it but is never written to JSON, and neither
// is the time-account balance carried over from a previous system. The role is an enum inside;
// its text appears only in JSON and the database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "basis/aufzaehlung.h"

namespace tavo::dienst {

enum class Rolle : std::uint8_t { Mitarbeiter, Admin };
inline constexpr std::array<std::string_view, 2> kRollen = {"mitarbeiter", "admin"};
inline std::string_view Text(Rolle r) { return basis::TextVon(kRollen, r); }
inline std::optional<Rolle> RolleAus(std::string_view text) { return basis::WertVon<Rolle>(kRollen, text); }

struct Mitarbeiter {
  int64_t ID = 0;
  std::string Personalnr;
  std::string Anrede;
  std::string Vorname;
  std::string Nachname;
  std::string Benutzer;  // login name, unique regardless of letter case
  dienst::Rolle Rolle = dienst::Rolle::Mitarbeiter;
  std::string Bundesland;
  std::string Abteilung;
  std::string Eintritt;  // YYYY-MM-DD
  std::string Austritt;  // YYYY-MM-DD, empty while employed
  double UrlaubTage = 0;
  int64_t ZeitkontoStartMin = 0;
  bool Aktiv = true;
  bool PasswortAendern = false;
  std::string PasswortHash;

  // "Vorname Nachname"
  std::string Name() const { return Vorname + " " + Nachname; }
  bool IstAdmin() const { return Rolle == dienst::Rolle::Admin; }
};

void to_json(nlohmann::ordered_json& j, const Mitarbeiter& m);

}  // namespace tavo::dienst
