// Employee master data as administrators see and edit it: the detail view with private data,
// model history and PIN state, the employee form, and the shared rules for user names and
// federal-state codes.
//
// Plain values. `to_json` writes the keys the web client relies on; the password hash of the
// underlying `Mitarbeiter` is cleared in every detail view and never written. Reading the form
// from a request body is the web layer's job (its field reader handles key case and types).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/mitarbeiter.h"

namespace tavo::dienst {

// The 16 federal-state codes, in the order forms list them.
inline constexpr std::array<std::string_view, 16> kBundeslaender = {
    "BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV", "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"};
bool IstBundesland(std::string_view code);

// 2 to 40 characters of a-z, 0-9, '.', '_', '-', the first a letter or digit.
bool BenutzerGueltig(std::string_view benutzer);
inline constexpr const char* kBenutzerRegel =
    "Benutzername: 2 bis 40 Zeichen, nur Kleinbuchstaben, Ziffern, Punkt, Minus, Unterstrich";

// Private data (table `mitarbeiter_privat`); none of it is validated.
struct Privat {
  std::string Adresse;
  std::string PLZ;
  std::string Ort;
  std::string Mail;
  std::string Telefon;
  std::string Geburtsdatum;
  std::string SVNummer;
  std::string SteuerID;
  std::string Steuerklasse;
  std::string IBAN;  // stored in upper case without blanks

  bool operator==(const Privat&) const = default;
};

// One assignment of a work-time model as the detail view lists it (the evaluation basis has
// its own `ModellZuordnung` with the model's times).
struct ModellZuordnungInfo {
  std::string GueltigAb;  // first day the model applies
  int64_t ModellID = 0;
  std::string Name;
};

// The administrator's view of one employee. `PasswortHash` of the base is always empty.
struct MitarbeiterDetail : Mitarbeiter {
  int64_t ZeitkontoStart = 0;
  dienst::Privat Privat;
  std::vector<ModellZuordnungInfo> Modelle;  // oldest first
  bool PinGesetzt = false;
  std::string AnonymisierbarAb;  // empty without a leaving date
  bool Anonymisiert = false;
};

// The employee form. `ID` 0 creates; `Passwort` and `ModellID` count only when creating.
struct MitarbeiterEingabe {
  int64_t ID = 0;
  std::string Personalnr;
  std::string Anrede;
  std::string Vorname;
  std::string Nachname;
  std::string Benutzer;
  std::string Rolle;
  std::string Bundesland;
  std::string Abteilung;
  std::string Eintritt;
  std::string Austritt;
  double UrlaubTage = 0;
  int64_t ZeitkontoStart = 0;
  bool Aktiv = true;
  dienst::Privat Privat;
  std::string Passwort;
  int64_t ModellID = 0;
};

// Upper case, every blank removed.
std::string IBANNormal(std::string_view iban);

void to_json(nlohmann::ordered_json& j, const Privat& p);
void to_json(nlohmann::ordered_json& j, const ModellZuordnungInfo& z);
void to_json(nlohmann::ordered_json& j, const MitarbeiterDetail& d);

}  // namespace tavo::dienst
