// The first-run set-up.
#include <algorithm>
#include <cctype>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/stammdaten.h"
#include "dienst/textfelder.h"
#include "dienst/zugang.h"
#include "passwort/passwort.h"

namespace tavo::dienst {

namespace {

struct StandardArt {
  const char* kuerzel;
  const char* name;
  double faktor;
  double urlaub;
  int freigabe;
  int oeffentlich;
};

// The order matters: a row's position becomes its `sortierung`, from 0 for UR to 7 for AN.
constexpr StandardArt kArten[] = {
    {"UR", "Urlaub", 1.0, 1.0, 1, 1},          {"HU", "Halber Urlaubstag", 0.5, 0.5, 1, 1},
    {"KR", "Krankheit", 1.0, 0, 0, 0},         {"SU", "Sonderurlaub", 1.0, 0, 1, 0},
    {"WB", "Weiterbildung", 1.0, 0, 1, 1},     {"SC", "Berufsschule", 1.0, 0, 0, 1},
    {"FZ", "Freizeitausgleich", 0, 0, 1, 0},   {"AN", "Sonstige Abwesenheit", 1.0, 0, 1, 0},
};

// Times are in minutes: a `soll` of 480 is 8 hours, a `monatMax` of 2580 is 43 hours.
struct StandardModell {
  const char* name;
  const char* beschreibung;
  std::array<int64_t, 7> soll;  // Monday first
  int64_t monatMax;
  int ohneZeitkonto;
};

// The weekly sums match the names, for example 4 x 480 + 390 = 2310 minutes = 38.5 hours. The
// full-time row must carry kErstesModell as its name, because set-up looks it up by that name
// afterwards.
const StandardModell kModelle[] = {
    {kErstesModell, "Mo-Fr je 8 Std.", {480, 480, 480, 480, 480, 0, 0}, 0, 0},
    {"Vollzeit 38,5 Std.", "Mo-Do 8 Std., Fr 6,5 Std.", {480, 480, 480, 480, 390, 0, 0}, 0, 0},
    {"Teilzeit 30 Std.", "Mo-Fr je 6 Std.", {360, 360, 360, 360, 360, 0, 0}, 0, 0},
    {"Teilzeit 20 Std.", "Mo-Fr je 4 Std.", {240, 240, 240, 240, 240, 0, 0}, 0, 0},
    {"Minijob",
     "Stundenlohn ohne festes Soll, Monatsgrenze 43 Std. (vor der ersten Zuordnung Grenze und übliche "
     "Arbeitstage anpassen)",
     {0, 0, 0, 0, 0, 0, 0}, 2580, 1},
};

// An empty employee table is the only sign that set-up is still due; the stored key "eingerichtet"
// is not consulted.
bool noetig(db::Verbindung& v) { return v.EinInt("SELECT count(*) FROM mitarbeiter").value_or(0) == 0; }

}  // namespace

// The answer can be out of date as soon as it is returned, so `Einrichten` does not rely on it
// alone.
bool Zugangsdienst::EinrichtungNoetig() const {
  auto v = k.DB.Ausleihen();
  return noetig(*v);
}

// Checks and hashing come first and need no write lock; then settings, defaults, administrator and
// audit entry are written together. Returns the administrator's id.
int64_t Zugangsdienst::Einrichten(std::string_view ip, const EinrichtungEingabe& ein) const {
  // Asked before the form is looked at, so an installed system gives this answer whatever was
  // typed and spends no time on hashing.
  if (!EinrichtungNoetig()) throw basis::Fehler("Taktora ist bereits eingerichtet");
  const std::string betrieb(basis::Getrimmt(ein.BetriebName));
  const std::string vorname(basis::Getrimmt(ein.Vorname));
  const std::string nachname(basis::Getrimmt(ein.Nachname));
  std::string benutzer(basis::Getrimmt(ein.Benutzer));
  // Lower-cased before the rule is checked and the name stored: "  Anna.Huber " becomes
  // "anna.huber". The parameter is unsigned char because std::tolower is undefined for negative
  // values, which the bytes of an umlaut can be.
  std::transform(benutzer.begin(), benutzer.end(), benutzer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  // The order of the checks decides which message a form with several mistakes gets.
  if (betrieb.empty()) throw basis::Fehler("Bitte den Namen des Betriebs angeben");
  pruefeZeile(betrieb, "Der Name des Betriebs");
  // State and date are taken as sent, without trimming, so " BY" is refused.
  if (!IstBundesland(ein.Bundesland)) throw basis::Fehler("Bitte ein Bundesland wählen");
  if (!basis::ParseDatum(ein.ErfassungAb)) throw basis::Fehler("Bitte angeben, ab wann erfasst wird");
  if (vorname.empty() || nachname.empty()) throw basis::Fehler("Bitte Vor- und Nachname angeben");
  pruefeName(vorname, "Der Vorname");
  pruefeName(nachname, "Der Nachname");
  if (!BenutzerGueltig(benutzer)) throw basis::Fehler(kBenutzerRegel);
  passwort::pruefePasswort(ein.Passwort);
  // Hashed before the transaction opens, so that the write lock is not held during the
  // computation.
  const std::string hash = passwort::Hash(ein.Passwort);

  db::Transaktion tx(k.DB);
  // Asked again under the write lock: of two simultaneous set-ups the later one gets the
  // clear message instead of a unique-constraint failure.
  if (!noetig(tx.V())) throw basis::Fehler("Taktora ist bereits eingerichtet");
  k.Einstellen(tx.V(), "betrieb_name", betrieb);
  k.Einstellen(tx.V(), "bundesland", ein.Bundesland);
  k.Einstellen(tx.V(), "erfassung_ab", ein.ErfassungAb);
  k.Einstellen(tx.V(), "nachtrag_freigabe", "ja");
  k.Einstellen(tx.V(), "eingerichtet", basis::RFC3339UTC(k.Jetzt()));

  // Counts table rows, not inserts: if KR exists already, its number 2 is skipped and SU still
  // gets 3.
  int sortierung = 0;
  for (const auto& a : kArten) {
    tx->Aendern(
        "INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (kuerzel) DO NOTHING",
        a.kuerzel, a.name, a.faktor, a.urlaub, a.freigabe, a.oeffentlich, sortierung++);
  }
  // A model whose name is taken stays as it is, including its hours.
  for (const auto& m : kModelle) {
    tx->Aendern(
        "INSERT INTO arbeitszeitmodell (name, beschreibung, soll_mo, soll_di, soll_mi, soll_do, soll_fr, soll_sa, "
        "soll_so, monat_max_min, ohne_zeitkonto, arbeitstage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0) "
        "ON CONFLICT (name) DO NOTHING",
        m.name, m.beschreibung, m.soll[0], m.soll[1], m.soll[2], m.soll[3], m.soll[4], m.soll[5], m.soll[6],
        m.monatMax, m.ohneZeitkonto);
  }
  // By name, not "the first one inserted": when the defaults existed already nothing was
  // inserted, and the administrator must still get the full-time model.
  const auto modell = tx->EinInt("SELECT id FROM arbeitszeitmodell WHERE name = ?1", kErstesModell);
  // Not a Fehler, since nothing the user enters could cure a missing default model.
  if (!modell) throw std::runtime_error("Einrichten: Standardmodell fehlt");

  // The fixed number '1' cannot clash, because the table was found empty under the write lock. The
  // first day of recording also serves as the date of joining.
  tx->Aendern(
      "INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, rolle, bundesland, eintritt, "
      "urlaub_tage) VALUES ('1', ?1, ?2, ?3, ?4, 'admin', ?5, ?6, 30)",
      vorname, nachname, benutzer, hash, ein.Bundesland, ein.ErfassungAb);
  // Read before the next insert, which could replace the last id.
  const int64_t id = tx->LetzteID();
  tx->Aendern("INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES (?1, ?2, ?3)", id, *modell,
              ein.ErfassungAb);
  tx->Aendern("INSERT INTO mitarbeiter_privat (ma_id) VALUES (?1)", id);
  // The new administrator is logged as the one who acted, since no other employee exists. Only the
  // company's name goes into the entry, neither login name nor password.
  k.Protokolliere(tx.V(), id, "einrichten", "einstellungen", 0, std::nullopt, nlohmann::json{{"betrieb", betrieb}}, ip);
  tx.Commit();
  return id;
}

}  // namespace tavo::dienst
