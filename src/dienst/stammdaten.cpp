// Employees: listing, the detail view, the form's checks and saving.
#include "dienst/stammdaten.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/benachrichtigung.h"
#include "dienst/kalenderabo.h"
#include "dienst/textfelder.h"
#include "passwort/passwort.h"

namespace tavo::dienst {

namespace {

std::string getrimmt(std::string_view s) { return std::string(basis::Getrimmt(s)); }

// The unsigned char parameter matters: std::tolower is undefined for negative values, which the
// bytes of an umlaut are where char is signed.
std::string klein(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// An employee without a row here gets a Privat with all fields empty, not an error.
Privat privatLesen(db::Verbindung& v, int64_t ma) {
  Privat p;
  auto q = v.Frage(
      "SELECT adresse, plz, ort, mail, telefon, geburtsdatum, sv_nummer, steuer_id, steuerklasse, iban "
      "FROM mitarbeiter_privat WHERE ma_id = ?1",
      ma);
  if (q.Schritt()) {
    // Filled by position, so the column order in the SELECT has to match the order of the fields
    // in Privat.
    p = Privat{q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4),
               q.Text(5), q.Text(6), q.Text(7), q.Text(8), q.Text(9)};
  }
  return p;
}

// The audited main fields; salutation and private data never enter the log.
nlohmann::json hauptfelder(std::string_view personalnr, const std::string& name, std::string_view benutzer,
                           std::string_view rolle, std::string_view land, std::string_view abteilung,
                           std::string_view eintritt, std::string_view austritt, double urlaub, int64_t konto,
                           bool aktiv) {
  // Used for the old and the new state alike, so both sides of a log entry have the same keys and
  // can be compared field by field.
  return nlohmann::json{{"personalnr", personalnr}, {"name", name},         {"benutzer", benutzer},
                        {"rolle", rolle},           {"bundesland", land},   {"abteilung", abteilung},
                        {"eintritt", eintritt},     {"austritt", austritt}, {"urlaub_tage", urlaub},
                        {"zeitkonto_start_min", konto}, {"aktiv", aktiv}};
}

// The private data reach the data-subject access file; the address also every notice's header.
void pruefePrivat(const Privat& p) {
  // Pairs each value with the name used in its error message. The mail address is missing here
  // because it has its own check below.
  const std::pair<const std::string*, const char*> felder[] = {
      {&p.Adresse, "Die Adresse"},           {&p.PLZ, "Die PLZ"},
      {&p.Ort, "Der Ort"},                   {&p.Telefon, "Die Telefonnummer"},
      {&p.Geburtsdatum, "Das Geburtsdatum"}, {&p.SVNummer, "Die SV-Nummer"},
      {&p.SteuerID, "Die Steuer-ID"},        {&p.Steuerklasse, "Die Steuerklasse"},
      {&p.IBAN, "Die IBAN"},
  };
  for (const auto& [wert, feld] : felder) pruefeZeile(*wert, feld);
  // The mail address is optional, so an empty one passes.
  if (!p.Mail.empty() && !MailAdresseGueltig(p.Mail)) {
    throw basis::Fehler("Die E-Mail-Adresse ist ungültig, bitte nur eine Adresse wie name@firma.de angeben");
  }
}

}  // namespace

// Exact comparison: a code in another case or with blanks around it is not found.
bool IstBundesland(std::string_view code) {
  return std::find(kBundeslaender.begin(), kBundeslaender.end(), code) != kBundeslaender.end();
}

// Takes 2 to 40 characters from a-z, 0-9, dot, underscore and hyphen, starting with a letter or
// digit: max.muster passes, .max and Max do not. Callers lower-case the input first. The length
// check has to come before b[0], which an empty name does not have.
bool BenutzerGueltig(std::string_view b) {
  if (b.size() < 2 || b.size() > 40) return false;
  const auto buchstabeOderZiffer = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!buchstabeOderZiffer(b[0])) return false;
  return std::all_of(b.begin() + 1, b.end(),
                     [&](char c) { return buchstabeOderZiffer(c) || c == '.' || c == '_' || c == '-'; });
}

// Drops whitespace anywhere in the text, not just at the ends, and upper-cases the rest: "de00 12"
// becomes "DE0012". Different spellings of the same number therefore compare as equal when a save
// looks for changed private data.
std::string IBANNormal(std::string_view iban) {
  std::string s;
  for (unsigned char c : iban) {
    if (std::isspace(c)) continue;
    s += static_cast<char>(std::toupper(c));
  }
  return s;
}

// ordered_json keeps the keys in the order written here; plain json would sort them by name.
void to_json(nlohmann::ordered_json& j, const Privat& p) {
  j = nlohmann::ordered_json{{"adresse", p.Adresse},
                             {"plz", p.PLZ},
                             {"ort", p.Ort},
                             {"mail", p.Mail},
                             {"telefon", p.Telefon},
                             {"geburtsdatum", p.Geburtsdatum},
                             {"sv_nummer", p.SVNummer},
                             {"steuer_id", p.SteuerID},
                             {"steuerklasse", p.Steuerklasse},
                             {"iban", p.IBAN}};
}

void to_json(nlohmann::ordered_json& j, const ModellZuordnungInfo& z) {
  j = nlohmann::ordered_json{{"gueltig_ab", z.GueltigAb}, {"modell_id", z.ModellID}, {"name", z.Name}};
}

// The employee's base fields must be written first, because the lines after it add their keys to
// the object that call leaves in j.
void to_json(nlohmann::ordered_json& j, const MitarbeiterDetail& d) {
  to_json(j, static_cast<const Mitarbeiter&>(d));
  j["zeitkonto_start_min"] = d.ZeitkontoStart;
  j["privat"] = d.Privat;
  // Set up as an array beforehand, so an employee without any model gets [] rather than a missing
  // key.
  j["modelle"] = nlohmann::ordered_json::array();
  for (const auto& z : d.Modelle) j["modelle"].push_back(z);
  j["pin_gesetzt"] = d.PinGesetzt;
  j["kalender_abo_seit"] = d.KalenderAboSeit;
  j["anonymisierbar_ab"] = d.AnonymisierbarAb;
  j["anonymisiert"] = d.Anonymisiert;
}

dienst::Mitarbeiter Stammdatendienst::Mitarbeiter(int64_t id) const {
  auto v = k.DB.Ausleihen();
  return k.Mitarbeiter(*v, id);
}

std::vector<dienst::Mitarbeiter> Stammdatendienst::Mitarbeiterliste(bool mitInaktiven) const {
  auto v = k.DB.Ausleihen();
  return k.mitarbeiterListe(*v, mitInaktiven);
}

// Borrows a connection for callers outside a transaction; the overload below does the work.
dienst::MitarbeiterDetail Stammdatendienst::MitarbeiterDetail(int64_t id) const {
  auto v = k.DB.Ausleihen();
  return MitarbeiterDetail(*v, id);
}

// Takes the caller's connection so that MitarbeiterSpeichern can read the old state inside its own
// transaction. The base fields are filled first because AnonymisierbarAb and Anonymisiert are
// given the partly filled d.
dienst::MitarbeiterDetail Stammdatendienst::MitarbeiterDetail(db::Verbindung& v, int64_t id) const {
  dienst::MitarbeiterDetail d;
  // Assigns only the base class part of d; the fields added by the detail type are set one by one
  // below.
  static_cast<dienst::Mitarbeiter&>(d) = k.Mitarbeiter(v, id);
  // The detail view does not need the password hash, so it is removed before the object is handed
  // on.
  d.PasswortHash.clear();
  d.ZeitkontoStart = d.ZeitkontoStartMin;
  d.PinGesetzt = terminal.PinGesetzt(v, id);
  d.KalenderAboSeit = aboErstellt(v, id);
  d.AnonymisierbarAb = datenschutz.AnonymisierbarAb(v, d);
  d.Anonymisiert = Anonymisiert(d);
  d.Privat = privatLesen(v, id);
  // Oldest assignment first. The join supplies the model's name, which ma_modell does not hold.
  auto q = v.Frage(
      "SELECT z.gueltig_ab, z.modell_id, m.name FROM ma_modell z JOIN arbeitszeitmodell m ON m.id = z.modell_id "
      "WHERE z.ma_id = ?1 ORDER BY z.gueltig_ab",
      id);
  while (q.Schritt()) d.Modelle.push_back(ModellZuordnungInfo{q.Text(0), q.Int(1), q.Text(2)});
  return d;
}

// Normalises the input in place and then checks it, so the caller goes on to log and store exactly
// the values that were checked. The first violation throws. It has to run inside the saving
// transaction, or another save could take the user name or personnel number between the check and
// the write.
void Stammdatendienst::pruefeMitarbeiter(db::Verbindung& v, MitarbeiterEingabe& e) const {
  e.Personalnr = getrimmt(e.Personalnr);
  e.Anrede = getrimmt(e.Anrede);
  e.Vorname = getrimmt(e.Vorname);
  e.Nachname = getrimmt(e.Nachname);
  // Lower-cased before BenutzerGueltig, which refuses capitals: " Max.Muster " is accepted and
  // stored as max.muster.
  e.Benutzer = klein(getrimmt(e.Benutzer));
  e.Abteilung = getrimmt(e.Abteilung);
  e.Eintritt = getrimmt(e.Eintritt);
  e.Austritt = getrimmt(e.Austritt);

  e.Privat.Mail = getrimmt(e.Privat.Mail);
  e.Privat.IBAN = IBANNormal(e.Privat.IBAN);

  if (e.Vorname.empty() || e.Nachname.empty()) throw basis::Fehler("Vor- und Nachname sind Pflicht");
  pruefeName(e.Vorname, "Der Vorname");
  pruefeName(e.Nachname, "Der Nachname");
  pruefeZeile(e.Anrede, "Die Anrede");
  if (e.Personalnr.empty()) throw basis::Fehler("Bitte eine Personalnummer angeben");
  pruefeZeile(e.Personalnr, "Die Personalnummer");
  pruefeZeile(e.Abteilung, "Die Abteilung");
  if (!BenutzerGueltig(e.Benutzer)) throw basis::Fehler(kBenutzerRegel);
  if (!RolleAus(e.Rolle)) throw basis::Fehler("Unbekannte Rolle");
  if (!IstBundesland(e.Bundesland)) throw basis::Fehler("Bitte ein Bundesland wählen");
  if (!basis::ParseDatum(e.Eintritt)) throw basis::Fehler("Bitte ein gültiges Eintrittsdatum angeben");
  // An empty leaving date means none is set. The comparison is on text, which follows the calendar
  // for dates written year first; leaving on the day of entry is allowed.
  if (!e.Austritt.empty() && (!basis::ParseDatum(e.Austritt) || e.Austritt < e.Eintritt)) {
    throw basis::Fehler("Das Austrittsdatum ist ungültig");
  }
  // Written as "not inside" so that NaN is refused too.
  if (!(e.UrlaubTage >= 0 && e.UrlaubTage <= 60)) throw basis::Fehler("Urlaubsanspruch zwischen 0 und 60 Tagen");
  // Both bounds are allowed values: -6000 and 30000 pass, -6001 and 30001 do not.
  if (e.ZeitkontoStart < -6000 || e.ZeitkontoStart > 30000) {
    throw basis::Fehler("Der Zeitkonto-Übertrag ist unplausibel");
  }
  pruefePrivat(e.Privat);
  // Excluding the employee's own id lets an edit keep its user name and number; a new employee has
  // id 0 here. The selected column tells which of the two collided, and if one row matches both,
  // the user name is reported.
  auto q = v.Frage(
      "SELECT benutzer = ?1 COLLATE NOCASE FROM mitarbeiter WHERE id != ?3 AND (benutzer = ?1 OR personalnr = ?2) "
      "LIMIT 1",
      e.Benutzer, e.Personalnr, e.ID);
  if (q.Schritt()) {
    throw basis::Fehler(std::string(q.Int(0) != 0 ? "Benutzername" : "Personalnummer") + " ist bereits vergeben");
  }
}

// Inserts the employee and the first model assignment, and relies on the caller for the
// transaction and for having run pruefeMitarbeiter. The new id goes back through e.ID.
void Stammdatendienst::anlegen(db::Verbindung& v, MitarbeiterEingabe& e, std::string_view passwortHash) const {
  // Must match the condition under which MitarbeiterSpeichern computes the hash. For a shorter
  // password the hash passed in is empty, and this check keeps it from being stored.
  if (basis::Zeichenzahl(e.Passwort) < 8) throw basis::Fehler("Das Startpasswort braucht mindestens 8 Zeichen");
  if (e.ModellID == 0) throw basis::Fehler("Bitte ein Arbeitszeitmodell wählen");
  if (!v.EinInt("SELECT 1 FROM arbeitszeitmodell WHERE id = ?1", e.ModellID)) {
    throw basis::Fehler("Arbeitszeitmodell nicht gefunden");
  }
  e.Aktiv = true;
  // passwort_aendern is set to 1 along with the start password.
  v.Aendern(
      "INSERT INTO mitarbeiter (personalnr, anrede, vorname, nachname, benutzer, passwort_hash, passwort_aendern, "
      "rolle, bundesland, abteilung, eintritt, austritt, urlaub_tage, zeitkonto_start_min, aktiv) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1)",
      e.Personalnr, e.Anrede, e.Vorname, e.Nachname, e.Benutzer, std::string(passwortHash), e.Rolle, e.Bundesland,
      e.Abteilung, e.Eintritt, e.Austritt, e.UrlaubTage, e.ZeitkontoStart);
  // Read before the next INSERT, which could replace the last id with that of the assignment row.
  e.ID = v.LetzteID();
  // The assignment starts on the day of entry, so the employee has a model from the first day.
  v.Aendern("INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES (?1, ?2, ?3)", e.ID, e.ModellID,
            e.Eintritt);
}

// Counts the active administrators apart from the given employee, which answers who would be left
// if that one lost the role or was deactivated.
int64_t Stammdatendienst::anzahlAdmins(db::Verbindung& v, int64_t ohne) const {
  return v.EinInt("SELECT count(*) FROM mitarbeiter WHERE rolle = 'admin' AND aktiv = 1 AND id != ?1", ohne)
      .value_or(0);
}

// Creates an employee when e.ID is 0 and otherwise updates that one; either way the id is
// returned. e is taken by value because the checks rewrite it and creating fills in the id.
// Employee, private data, log entry and ended sessions are committed together.
int64_t Stammdatendienst::MitarbeiterSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip,
                                     MitarbeiterEingabe e) const {
  // Everything, the checks included, runs under the write lock: two simultaneous saves that
  // would each remove one of the last two administrators are serialised, and the second sees
  // the first one's result.
  // The start password's hash costs a tenth of a second, more on a busy machine; made before the
  // write lock is taken, so that stamps are not held up behind it (and, with several employees
  // created at once, do not run into the lock's time limit). Its checks stay in `anlegen`.
  const std::string hash =
      e.ID == 0 && basis::Zeichenzahl(e.Passwort) >= 8 ? passwort::Hash(e.Passwort) : std::string();
  db::Transaktion tx(k.DB);
  pruefeMitarbeiter(tx.V(), e);
  // Applies only when an existing employee will not be an active administrator after the save.
  // Example: if the sole administrator is given another role, the count of the others is 0 and the
  // save is refused. New employees are exempt, since adding one takes no administrator away.
  if (e.ID != 0 && !(RolleAus(e.Rolle) == Rolle::Admin && e.Aktiv) && anzahlAdmins(tx.V(), e.ID) == 0) {
    throw basis::Fehler("Es muss mindestens ein aktiver Administrator bleiben");
  }
  // Applies even if other administrators remain, so it is not covered by the check above.
  if (e.ID == akteur.ID && !e.Aktiv) throw basis::Fehler("Du kannst dich nicht selbst deaktivieren");

  if (e.ID == 0) e.Aktiv = true;  // a new employee is always stored active; the log says so
  // Built after pruefeMitarbeiter, so the log shows the trimmed and lower-cased values that are
  // stored.
  nlohmann::json neu = hauptfelder(e.Personalnr, e.Vorname + " " + e.Nachname, e.Benutzer, e.Rolle, e.Bundesland,
                                   e.Abteilung, e.Eintritt, e.Austritt, e.UrlaubTage, e.ZeitkontoStart, e.Aktiv);
  if (e.ID != 0) {
    // Has to be read before the UPDATE; afterwards the log would show the new values on both
    // sides.
    const dienst::MitarbeiterDetail alt = MitarbeiterDetail(tx.V(), e.ID);
    // Neither the password nor the model assignment is touched here: Passwort and ModellID in the
    // input count only when an employee is created.
    tx->Aendern(
        "UPDATE mitarbeiter SET personalnr = ?1, anrede = ?2, vorname = ?3, nachname = ?4, benutzer = ?5, "
        "rolle = ?6, bundesland = ?7, abteilung = ?8, eintritt = ?9, austritt = ?10, urlaub_tage = ?11, "
        "zeitkonto_start_min = ?12, aktiv = ?13 WHERE id = ?14",
        e.Personalnr, e.Anrede, e.Vorname, e.Nachname, e.Benutzer, e.Rolle, e.Bundesland, e.Abteilung, e.Eintritt,
        e.Austritt, e.UrlaubTage, e.ZeitkontoStart, e.Aktiv, e.ID);
    const nlohmann::json altWert =
        hauptfelder(alt.Personalnr, alt.Name(), alt.Benutzer, Text(alt.Rolle), alt.Bundesland, alt.Abteilung, alt.Eintritt,
                    alt.Austritt, alt.UrlaubTage, alt.ZeitkontoStart, alt.Aktiv);
    // Records only that private data changed, not which field or what it contained.
    if (!(e.Privat == alt.Privat)) neu["privatdaten"] = "geändert";
    k.Protokolliere(tx.V(), akteur.ID, "aendern", "mitarbeiter", e.ID, altWert, neu, ip);
    // A failure here fails the save: inside a transaction a failed statement may have rolled
    // everything back already, and what followed would be written on its own.
    if (!e.Aktiv) tx->Aendern("DELETE FROM sitzung WHERE ma_id = ?1", e.ID);
  } else {
    // Sets e.ID, which the log entry and the private data below need.
    anlegen(tx.V(), e, hash);
    k.Protokolliere(tx.V(), akteur.ID, "anlegen", "mitarbeiter", e.ID, std::nullopt, neu, ip);
  }
  const Privat& p = e.Privat;
  // One statement serves both cases: a new employee gets a row, an existing one has it
  // overwritten, and an existing employee without a private row gets one now. All ten fields are
  // replaced, so a field left empty in the input clears the stored value.
  tx->Aendern(
      "INSERT INTO mitarbeiter_privat (ma_id, adresse, plz, ort, mail, telefon, geburtsdatum, sv_nummer, steuer_id, "
      "steuerklasse, iban) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) ON CONFLICT (ma_id) DO UPDATE SET "
      "adresse = excluded.adresse, plz = excluded.plz, ort = excluded.ort, mail = excluded.mail, "
      "telefon = excluded.telefon, geburtsdatum = excluded.geburtsdatum, sv_nummer = excluded.sv_nummer, "
      "steuer_id = excluded.steuer_id, steuerklasse = excluded.steuerklasse, iban = excluded.iban",
      e.ID, p.Adresse, p.PLZ, p.Ort, p.Mail, p.Telefon, p.Geburtsdatum, p.SVNummer, p.SteuerID, p.Steuerklasse,
      p.IBAN);
  tx.Commit();
  return e.ID;
}

}  // namespace tavo::dienst
