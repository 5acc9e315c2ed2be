// The employee import: row checks, user-name suggestions, start passwords and the creation of
// all rows in one transaction.
#include "dienst/import.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "basis/zufall.h"
#include "passwort/passwort.h"

namespace tavo::dienst {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, and the
// bytes of UTF-8 umlauts are negative where char is signed. In the "C" locale such bytes stay as
// they are, so "Ä" and "ä" remain different.
std::string kleinASCII(std::string_view s) {
  std::string aus(s);
  for (char& c : aus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aus;
}

// Both bounds belong to the range. NaN fails both comparisons and so counts as implausible.
bool plausibel(double wert, double von, double bis) { return wert >= von && wert <= bis; }

}  // namespace

void to_json(nlohmann::ordered_json& j, const ImportZeile& z) {
  j = nlohmann::ordered_json{{"zeile", z.Zeile},
                             {"modell", z.Modell},
                             {"urlaub_vorjahr", z.UrlaubVorjahr ? nlohmann::ordered_json(*z.UrlaubVorjahr) : nullptr},
                             {"urlaub_vorab", z.UrlaubVorab},
                             {"fehler", z.Fehler},
                             {"name", z.Name},
                             {"personalnr", z.Personalnr},
                             {"benutzer", z.Benutzer},
                             {"eintritt", z.Eintritt},
                             {"zeitkonto_min", z.Zeitkonto}};
  if (!z.Passwort.empty()) j["passwort"] = z.Passwort;
}

std::string startpasswort() {
  constexpr std::size_t kLaenge = 10;
  // 220 = 4 × 55: bytes from 220 up are thrown away, so every character is equally likely.
  constexpr unsigned kGrenze = 4 * kStartpasswortZeichen.size();
  std::string pw;
  // Each round draws 16 bytes and loses about 14 % of them (36 of 256 values), so one round is
  // usually enough and the loop draws again when it is not. Byte 219 gives index 54, the last
  // character; byte 220 would give index 0 a fifth time.
  while (pw.size() < kLaenge) {
    for (const std::uint8_t b : basis::ZufallsBytes(16)) {
      if (b < kGrenze && pw.size() < kLaenge) pw += kStartpasswortZeichen[b % kStartpasswortZeichen.size()];
    }
  }
  return pw;
}

// Both names are joined with the dot first and then filtered character by character, so the dot
// passes through the same rules as the letters.
std::string benutzerVorschlag(std::string_view vorname, std::string_view nachname) {
  const std::string ganz = std::string(vorname) + "." + std::string(nachname);
  std::string aus;
  for (std::size_t i = 0; i < ganz.size();) {
    char32_t cp = 0;
    const std::size_t n = basis::Utf8Zeichen(ganz, i, cp);
    if (n == 0) {  // an invalid byte is dropped like any other character
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x80) {
      const char c = static_cast<char>(std::tolower(static_cast<int>(cp)));
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') aus += c;
      continue;
    }
    switch (cp) {
      case U'ä': case U'Ä': aus += "ae"; break;
      case U'ö': case U'Ö': aus += "oe"; break;
      case U'ü': case U'Ü': aus += "ue"; break;
      case U'ß': case U'ẞ': aus += "ss"; break;
      default: break;  // other letters, accented ones included, are dropped
    }
  }
  // An empty or fully dropped name part leaves its dot at the edge: "Émilie" without a last name
  // becomes "milie." and then "milie". If nothing but dots remains, the result is empty.
  const auto anfang = aus.find_first_not_of('.');
  if (anfang == std::string::npos) return "";
  return aus.substr(anfang, aus.find_last_not_of('.') - anfang + 1);
}

// The query has no filter on the active flag, so names of inactive employees stay taken. SQLite's
// NOCASE folds ASCII letters only.
bool Importdienst::benutzerVergeben(db::Verbindung& v, std::string_view benutzer) const {
  return v.EinInt("SELECT 1 FROM mitarbeiter WHERE benutzer = ?1 COLLATE NOCASE LIMIT 1", std::string(benutzer))
      .has_value();
}

// Works on a copy of the rows and goes through them in order, because each row is compared with
// the ones before it. MitarbeiterImport calls it twice with the same input rows; as the input
// stays untouched, the problems of the first pass do not show up again in the second.
ImportErgebnis Importdienst::pruefe(db::Verbindung& v, const std::vector<ImportZeile>& zeilen) const {
  std::map<std::string, int64_t> modelle;  // lower-case name → id
  {
    auto q = v.Frage("SELECT id, name FROM arbeitszeitmodell");
    while (q.Schritt()) modelle[kleinASCII(basis::Getrimmt(q.Text(1)))] = q.Int(0);
  }
  const std::string land = k.Einstellung(v, "bundesland", "BY");

  ImportErgebnis erg;
  erg.Zeilen = zeilen;
  std::map<std::string, int64_t> personalnummern, benutzernamen;  // → latest row that has it
  for (ImportZeile& z : erg.Zeilen) {
    MitarbeiterEingabe& e = z.Eingabe;
    e.ID = 0;
    if (e.Bundesland.empty()) e.Bundesland = land;
    if (e.Rolle.empty()) e.Rolle = "mitarbeiter";
    if (basis::Getrimmt(e.Benutzer).empty()) {
      const std::string vorschlag = benutzerVorschlag(basis::Getrimmt(e.Vorname), basis::Getrimmt(e.Nachname));
      std::string name = vorschlag;
      // The plain suggestion is tried first, then the numbers from 2 on: if an earlier row holds
      // "anna.schmidt", this one gets "anna.schmidt2". Names of later rows are not known yet; a
      // later row that types the same name gets the problem itself.
      for (int n = 2; benutzernamen.count(name) > 0 || benutzerVergeben(v, name); ++n) {
        name = vorschlag + std::to_string(n);
      }
      e.Benutzer = name;
    }
    // Trimmed and lower-cased exactly like the keys of the map; the two must stay alike or no
    // model is found.
    const std::string modell = kleinASCII(basis::Getrimmt(z.Modell));
    const auto gefunden = modelle.find(modell);
    e.ModellID = gefunden == modelle.end() ? 0 : gefunden->second;
    e.Aktiv = true;

    if (modell.empty()) {
      z.Fehler.emplace_back("Arbeitszeitmodell fehlt");
    } else if (e.ModellID == 0) {
      z.Fehler.push_back("Arbeitszeitmodell „" + z.Modell + "“ gibt es nicht");
    }
    try {
      // The check reports by exception, so a row gets at most one message from it, and the checks
      // below still run. Exceptions of other types are not row problems and leave the import.
      stammdaten.pruefeMitarbeiter(v, e);
    } catch (const basis::Fehler& f) {
      z.Fehler.emplace_back(f.what());
    }
    // The lookup comes before the row is entered in the map below, otherwise each row would find
    // itself. Empty numbers are never compared.
    if (const auto it = personalnummern.find(e.Personalnr); !e.Personalnr.empty() && it != personalnummern.end()) {
      z.Fehler.push_back("Personalnummer wie in Zeile " + std::to_string(it->second));
    }
    if (const auto it = benutzernamen.find(e.Benutzer); it != benutzernamen.end()) {
      z.Fehler.push_back("Benutzername wie in Zeile " + std::to_string(it->second));
    }
    // A carry-over that is not given passes; a given one may be negative down to -60. The days
    // taken in advance have no "not given" state and start at 0.
    if ((z.UrlaubVorjahr && !plausibel(*z.UrlaubVorjahr, -60, 120)) || !plausibel(z.UrlaubVorab, 0, 120)) {
      z.Fehler.emplace_back("Resturlaub bzw. genommener Urlaub ist unplausibel");
    }

    // Rows with problems are entered too, and a repeat replaces the older entry: with the same
    // number in rows 2, 5 and 9, row 5 points to row 2 and row 9 to row 5.
    if (!e.Personalnr.empty()) personalnummern[e.Personalnr] = z.Zeile;
    benutzernamen[e.Benutzer] = z.Zeile;
    z.Name = e.Vorname + " " + e.Nachname;
    z.Personalnr = e.Personalnr;
    z.Benutzer = e.Benutzer;
    z.Eintritt = e.Eintritt;
    z.Zeitkonto = e.ZeitkontoStart;
    // Also catches problems the reader had already put into the row.
    if (!z.Fehler.empty()) erg.Ok = false;
  }
  return erg;
}

ImportErgebnis Importdienst::MitarbeiterImport(std::vector<ImportZeile> zeilen, bool ausfuehren,
                                               const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  ImportErgebnis vorab;
  {
    // The borrowed connection is given up at the end of this block, before the slow hashing
    // starts.
    auto v = k.DB.Ausleihen();
    vorab = pruefe(*v, zeilen);
  }
  if (!ausfuehren || !vorab.Ok) return vorab;

  // Drawn and hashed outside the transaction: an Argon2id hash per row would otherwise hold the
  // write lock for seconds.
  std::vector<std::string> klar;
  klar.reserve(zeilen.size());
  for (std::size_t i = 0; i < zeilen.size(); ++i) klar.push_back(startpasswort());
  // Passwords, hashes and checked rows belong together by index alone, so pruefe must keep the
  // number and order of the rows.
  const std::vector<std::string> hashes = passwort::HashAlle(klar);

  db::Transaktion tx(k.DB);
  // Again under the write lock: what another import or a save created meanwhile now counts.
  ImportErgebnis erg = pruefe(tx.V(), zeilen);
  if (!erg.Ok) return erg;  // rolled back, nothing written

  const std::string erfassungAb = k.Einstellung(tx.V(), "erfassung_ab", "");
  for (std::size_t i = 0; i < erg.Zeilen.size(); ++i) {
    ImportZeile& z = erg.Zeilen[i];
    MitarbeiterEingabe& e = z.Eingabe;
    e.Passwort = klar[i];
    try {
      // Has to come first: it sets e.ID, which the vacation row and the audit entry below refer
      // to.
      stammdaten.anlegen(tx.V(), e, hashes[i]);
      if (z.UrlaubVorjahr || z.UrlaubVorab != 0) {
        // ISO dates sort as text in date order, so max gives the later day, and an empty setting
        // loses against any date. Entry 2025-03-01 with recording from 2025-04-01 gives 2025;
        // entry 2026-02-01 gives 2026.
        const std::string& ab = std::max(e.Eintritt, erfassungAb);
        const int jahr = std::stoi(ab.substr(0, 4));
        // A carry-over that is not given is stored as NULL, which differs from 0. An existing row
        // for the same employee and year has both values replaced.
        tx->Aendern(
            "INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag, vorab_genommen) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (ma_id, jahr) DO UPDATE SET uebertrag = excluded.uebertrag, "
            "vorab_genommen = excluded.vorab_genommen",
            e.ID, jahr, z.UrlaubVorjahr, z.UrlaubVorab);
      }
      // The model name is read back by its id, so the entry holds the stored spelling and not the
      // one typed in the sheet.
      const nlohmann::json neu{
          {"personalnr", e.Personalnr},
          {"name", z.Name},
          {"benutzer", e.Benutzer},
          {"rolle", e.Rolle},
          {"eintritt", e.Eintritt},
          {"modell", tx->EinText("SELECT name FROM arbeitszeitmodell WHERE id = ?1", e.ModellID).value_or("")},
          {"urlaub_tage", e.UrlaubTage},
          {"zeitkonto_start_min", e.ZeitkontoStart},
          {"urlaub_vorjahr", z.UrlaubVorjahr ? nlohmann::json(*z.UrlaubVorjahr) : nlohmann::json(nullptr)},
          {"urlaub_vorab", z.UrlaubVorab}};
      k.Protokolliere(tx.V(), akteur.ID, "import", "mitarbeiter", e.ID, std::nullopt, neu, ip);
    } catch (const basis::Fehler& f) {
      // Adds the sheet row and keeps the kind of the error. Both handlers leave the function
      // before Commit, so the rows created so far are rolled back as well.
      throw basis::Fehler("Zeile " + std::to_string(z.Zeile) + ": " + f.what(), f.Art());
    } catch (const std::exception& f) {
      throw basis::Umhuellt("Zeile " + std::to_string(z.Zeile) + ": ", f);
    }
    z.Passwort = e.Passwort;
  }
  tx.Commit();
  // Set after Commit, so a commit that throws cannot return a result marked as created.
  erg.Angelegt = true;
  return erg;
}

}  // namespace tavo::dienst
