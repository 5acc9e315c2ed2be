/*
 * Turns parsed request bodies into the master-data records. Each reader wraps the object in
 * `Felder` and chains one call per key, with the record's field as the target, so the key names
 * stand next to the fields they fill. The employee form contains the private data as a nested
 * object with a reader of its own. The two week lists of a model go through `leseWoche`, which
 * checks their shape first. Limits on the values themselves are not checked here.
 */
#include "server/stammdaten_json.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "server/anfrage.h"

namespace tavo::dienst {

namespace {

using server::Felder;

// Exactly seven entries, Monday first; a list of another length is refused rather than
// padded, since a shifted week would put targets on the wrong days. Read through a copy, so a
// refused list leaves the field as it was.
template <typename T>
void leseWoche(const Felder& f, std::string_view schluessel, std::array<T, 7>& ziel) {
  nlohmann::json liste;
  f(schluessel, liste);
  // Still null when the key is missing or was sent as null: the model keeps the week it had.
  if (liste.is_null()) return;
  if (!liste.is_array() || liste.size() != ziel.size()) throw server::UngueltigeEingabe("sieben Werte erwartet");
  std::array<T, 7> neu{};
  for (std::size_t i = 0; i < neu.size(); ++i) {
    // Declared anew for each entry, so one that leaves it untouched counts as zero or false and
    // not as the day before.
    T wert{};
    server::leseWert(liste[i], wert);
    neu[i] = wert;
  }
  ziel = neu;
}

}  // namespace

void from_json(const nlohmann::json& j, Privat& p) {
  Felder{j}("adresse", p.Adresse)("plz", p.PLZ)("ort", p.Ort)("mail", p.Mail)("telefon", p.Telefon)(
      "geburtsdatum", p.Geburtsdatum)("sv_nummer", p.SVNummer)("steuer_id", p.SteuerID)("steuerklasse",
                                                                                        p.Steuerklasse)("iban", p.IBAN);
}

void from_json(const nlohmann::json& j, MitarbeiterEingabe& e) {
  Felder{j}("id", e.ID)("personalnr", e.Personalnr)("anrede", e.Anrede)("vorname", e.Vorname)("nachname", e.Nachname)(
      "benutzer", e.Benutzer)("rolle", e.Rolle)("bundesland", e.Bundesland)("abteilung", e.Abteilung)(
      "eintritt", e.Eintritt)("austritt", e.Austritt)("urlaub_tage", e.UrlaubTage)("zeitkonto_start_min",
                                                                                   e.ZeitkontoStart)(
      "aktiv", e.Aktiv)("privat", e.Privat)("passwort", e.Passwort)("modell_id", e.ModellID);
}

void from_json(const nlohmann::json& j, Modell& m) {
  // Kept as a named object because the two week lists are looked up in it after the chain.
  const Felder f{j};
  f("id", m.ID)("name", m.Name)("beschreibung", m.Beschreibung)("monat_max_min", m.MonatMaxMin)(
      "ohne_zeitkonto", m.OhneZeitkonto)("verwendet", m.Verwendet);
  leseWoche(f, "soll", m.Soll);
  leseWoche(f, "arbeitstage", m.Arbeitstage);
}

void from_json(const nlohmann::json& j, Einstellungen& e) {
  Felder{j}("betrieb_name", e.BetriebName)("bundesland", e.Bundesland)("regionale_feiertage", e.RegionaleFeiertage)(
      "nachtrag_freigabe", e.NachtragFreigabe)("gesperrt_bis", e.GesperrtBis)("urlaub_verfall", e.UrlaubVerfall)(
      "projekte", e.Projekte)("aufbewahrung_jahre", e.AufbewahrungJahre)("heiligabend", e.Heiligabend)(
      "silvester", e.Silvester)("nachreichen_stunden", e.NachreichenStunden);
}

}  // namespace tavo::dienst
