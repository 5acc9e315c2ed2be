// The employee import: a whole staff created at once from the rows of a filled-in import
// template, with generated user names and start passwords.
//
// `MitarbeiterImport` checks every row (the employee form's own checks, the model, numbers and
// user names repeated within the file, plausible vacation values) and reports the problems per
// row. A dry run stops there and writes nothing. A real run goes ahead only when no row has a
// problem: all employees are created in one writing transaction, and the checks are repeated
// inside it, so an import running at the same moment (or an employee saved meanwhile) turns
// into row problems of the later one instead of duplicates. The start passwords' hashes are made
// before the transaction, so the write lock is held only for the inserts. Start passwords exist
// in clear only in the answer of the real run; no log and no audit entry carries them.
//
// The template reader lives in a folder below this one; the web layer converts its rows into
// `ImportZeile`. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"
#include "dienst/stammdaten.h"

namespace tavo::dienst {

// One row of the import. The reader fills `Zeile`, `Eingabe`, `Modell`, the two vacation values
// and its own problems in `Fehler`; the import completes the rest.
struct ImportZeile {
  int64_t Zeile = 0;                    // sheet row
  MitarbeiterEingabe Eingabe;           // not written to JSON
  std::string Modell;                   // model name as written
  std::optional<double> UrlaubVorjahr;  // carry-over from the previous year; none = not given
  double UrlaubVorab = 0;               // vacation days taken before recording began
  std::vector<std::string> Fehler;      // the reader's problems, then the import's
  // Filled by the import from the normalised form.
  std::string Name;
  std::string Personalnr;
  std::string Benutzer;
  std::string Eintritt;
  int64_t Zeitkonto = 0;
  std::string Passwort;  // the start password, only after a real run
};

void to_json(nlohmann::ordered_json& j, const ImportZeile& z);

struct ImportErgebnis {
  std::vector<ImportZeile> Zeilen;
  bool Ok = true;         // no row has a problem
  bool Angelegt = false;  // the employees were created
};

// The 55 characters of start passwords: no i, l, o, I, O, 0, 1.
inline constexpr std::string_view kStartpasswortZeichen = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Ten characters drawn uniformly and independently from kStartpasswortZeichen with the system's
// secure random source.
std::string startpasswort();

// "Jörg", "Müller-Lüdenscheid" → "joerg.mueller-luedenscheid": lower case, umlauts spelled out,
// blanks removed, only a-z 0-9 . - _ kept, no dots at either end. Not checked against the
// user-name rule; the import's row check reports a suggestion that breaks it.
std::string benutzerVorschlag(std::string_view vorname, std::string_view nachname);

class Importdienst {
 public:
  Importdienst(const Kern& k, const Stammdatendienst& stammdaten) : k(k), stammdaten(stammdaten) {}

  // Whether an employee, active or not, has this user name in any letter case.
  bool benutzerVergeben(db::Verbindung& v, std::string_view benutzer) const;

  // Checks the rows; with `ausfuehren` and no problem anywhere creates them all (see above).
  // A failure while creating rolls everything back and throws "Zeile N: <cause>".
  ImportErgebnis MitarbeiterImport(std::vector<ImportZeile> zeilen, bool ausfuehren,
                                   const dienst::Mitarbeiter& akteur, std::string_view ip) const;

 private:
  // Completes copies of the rows on `v`: defaults, user names, models, problems, display fields.
  ImportErgebnis pruefe(db::Verbindung& v, const std::vector<ImportZeile>& zeilen) const;

  const Kern& k;
  const Stammdatendienst& stammdaten;
};

}  // namespace tavo::dienst
