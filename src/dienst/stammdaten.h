// Master data as administrators see and edit it: employees with the detail view (private data,
// model history, PIN state), the employee form and the shared rules for user names and
// federal-state codes (stammdaten.cpp); work-time models and their assignment (modelle.cpp).
//
// Records are plain values. `to_json` writes the keys the web client relies on; the password
// hash of the underlying `Mitarbeiter` is cleared in every detail view and never written. Reading
// the forms from a request body is the web layer's job (its field reader handles key case and
// types). Changing operations take the acting administrator and the client's IP, check in a
// fixed order inside their writing transaction (the first failure wins, nothing is written) and
// write their rows with one audit entry; no secret reaches an entry. Naming and errors as in
// kern.h.
//
// Model arrays run Monday (index 0) to Sunday (6), unlike the Sunday-first arrays of the
// evaluation basis. A model's times can only change while nobody is assigned to it, so that
// evaluated past months never change under a model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/datenschutz.h"
#include "dienst/kern.h"
#include "dienst/stempel.h"
#include "dienst/terminal.h"

namespace tavo::dienst {

// The 16 federal-state codes, in the order forms list them.
inline constexpr std::array<std::string_view, 16> kBundeslaender = {
    "BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV", "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"};
bool IstBundesland(std::string_view code);

// 2 to 40 characters of a-z, 0-9, '.', '_', '-', the first a letter or digit.
bool BenutzerGueltig(std::string_view benutzer);
inline constexpr const char* kBenutzerRegel =
    "Benutzername: 2 bis 40 Zeichen, nur Kleinbuchstaben, Ziffern, Punkt, Minus, Unterstrich";

// Private data (table `mitarbeiter_privat`): one line each, without control characters, and the
// e-mail address, when given, a single plain address; nothing else is validated.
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
  std::string KalenderAboSeit;  // RFC 3339, UTC, of the active calendar subscription; "" without one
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
  std::string Rolle;  // "admin" or "mitarbeiter"; checked like every other field of the form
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

struct Modell {
  int64_t ID = 0;  // 0 in a save = new model
  std::string Name;
  std::string Beschreibung;
  std::array<int64_t, 7> Soll{};  // target minutes, Monday first
  int64_t MonatMaxMin = 0;        // 0 = no cap
  bool OhneZeitkonto = false;
  std::array<bool, 7> Arbeitstage{};  // only kept while every target is 0
  int64_t Verwendet = 0;              // assignment rows naming the model
};

// Upper case, every blank removed.
std::string IBANNormal(std::string_view iban);

// Bit 0 = Monday … bit 6 = Sunday.
int64_t TageMaske(const std::array<bool, 7>& tage);
std::array<bool, 7> TageAusMaskeMoSo(int64_t maske);

void to_json(nlohmann::ordered_json& j, const Privat& p);
void to_json(nlohmann::ordered_json& j, const ModellZuordnungInfo& z);
void to_json(nlohmann::ordered_json& j, const MitarbeiterDetail& d);
void to_json(nlohmann::ordered_json& j, const Modell& m);

class Stammdatendienst {
 public:
  Stammdatendienst(const Kern& k, const Stempeldienst& stempel, const Terminaldienst& terminal,
                   const Datenschutzdienst& datenschutz)
      : k(k), stempel(stempel), terminal(terminal), datenschutz(datenschutz) {}

  // By id, active or not; basis::NichtGefunden when there is none.
  dienst::Mitarbeiter Mitarbeiter(int64_t id) const;
  // Active employees, then (with `mitInaktiven`) the inactive ones; each by last, then first name.
  std::vector<dienst::Mitarbeiter> Mitarbeiterliste(bool mitInaktiven) const;
  dienst::MitarbeiterDetail MitarbeiterDetail(int64_t id) const;
  dienst::MitarbeiterDetail MitarbeiterDetail(db::Verbindung& v, int64_t id) const;
  // Trims and lower-cases the form in place (the IBAN normalised), then checks it; throws the
  // first failing Fehler.
  void pruefeMitarbeiter(db::Verbindung& v, MitarbeiterEingabe& e) const;
  // Inserts a checked new employee (always active, must change the start password) with the
  // first model from the entry date, inside the caller's transaction; sets `e.ID`.
  // The start password's hash is made by the caller before it takes the write lock: hashing
  // costs a tenth of a second, and stamps must not wait behind it.
  void anlegen(db::Verbindung& v, MitarbeiterEingabe& e, std::string_view passwortHash) const;
  // Creates or changes an employee; returns the id. At least one active administrator remains
  // and nobody deactivates themselves, also under simultaneous saves.
  int64_t MitarbeiterSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, MitarbeiterEingabe e) const;
  // Active administrators other than `ohne`.
  int64_t anzahlAdmins(db::Verbindung& v, int64_t ohne) const;

  // All models by name, each with its number of assignments.
  std::vector<Modell> Modelle() const;
  // Returns the model's id; the times of a model in use cannot change, its name can.
  int64_t ModellSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, Modell m) const;
  // Assigns a model from a day on; a second assignment on the same day replaces the model.
  void ModellZuordnen(int64_t ma, int64_t modell, std::string_view ab, const dienst::Mitarbeiter& akteur,
                      std::string_view ip) const;
  // Removes a later assignment; the first one can only be replaced.
  void ModellZuordnungLoeschen(int64_t ma, std::string_view ab, const dienst::Mitarbeiter& akteur,
                               std::string_view ip) const;

 private:
  const Kern& k;
  const Stempeldienst& stempel;
  const Terminaldienst& terminal;
  const Datenschutzdienst& datenschutz;
};

}  // namespace tavo::dienst
