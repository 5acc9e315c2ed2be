// The demonstration company, written with SQL directly: it must not depend on the service
// operations (their audit entries and checks are not wanted here), and a bulk load needs its
// statements prepared once.
#include "dienst/musterbetrieb.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "basis/text.h"
#include "passwort/passwort.h"
#include "regeln/feiertage.h"

namespace tavo::dienst {

namespace {

using std::chrono::minutes;

// The personnel table of the business's former spreadsheet, as exported; most keys are not used.
constexpr std::string_view kAltbestand = R"JSON({
  "export": "Personal.xlsx",
  "tabPersonal": [
    {"MA-ID": 1, "Anrede": "Frau", "Vorname": "Claudia", "Name": "Lehner", "Adresse": "Kapellenweg 4",
     "PLZ": "83022", "Ort": "Rosenheim", "Eintrittsdatum": 43709, "Jahresurlaub": 28,
     "Telefon": "08031 123456", "Abteilung": "Buchhaltung", "Kostenstelle": 410, "Bemerkung": null},
    {"MA-ID": 2, "Anrede": "Frau", "Vorname": " Petra ", "Name": "Maier", "Adresse": "Am Mühlbach 17",
     "PLZ": 83059, "Ort": "Kolbermoor", "Eintrittsdatum": 44835, "Jahresurlaub": 26,
     "Telefon": "", "Abteilung": "Empfang", "Kostenstelle": 410, "Bemerkung": "Teilzeit"},
    {"MA-ID": "3", "Anrede": "Herr", "Vorname": "Stefan", "Name": "Aigner", "Adresse": "Innstraße 9",
     "PLZ": "83026", "Ort": "Rosenheim", "Eintrittsdatum": 45474, "Jahresurlaub": 20,
     "Telefon": "08031 987654", "Abteilung": "Einkauf", "Kostenstelle": 420, "Bemerkung": true}
  ]
})JSON";

// One work-time model; `soll` is read with the weekday number of the day on which a shift starts,
// so a night shift counts in full for its starting day even though it ends the next morning.
struct Modell {
  const char* name;
  const char* beschreibung;
  std::array<int64_t, 7> soll;  // minutes, Sunday first
  // Minutes per month, 0 for no limit. A value above 0 also makes `Fuellen` ignore `soll` and plan
  // fixed 225-minute shifts instead, because such a model has no daily target to work from.
  int64_t monatMax = 0;
  int ohneZeitkonto = 0;
  // The Minijob's 17 is 1 + 16, so bits 0 and 4: Monday and Friday.
  int arbeitstage = 0;  // bit 0 = Monday
};

// `Person::modelle` refers to these rows by name, and `Fuellen` looks the names up with `at`. A
// name changed here but not there throws and ends the filling without a commit.
const Modell kModelle[] = {
    {"Vollzeit 40 Std.", "Mo-Fr je 8 Std.", {0, 480, 480, 480, 480, 480, 0}, 0, 0, 0},
    {"Vollzeit 35 Std.", "Mo-Fr je 7 Std.", {0, 420, 420, 420, 420, 420, 0}, 0, 0, 0},
    {"Teilzeit 30 Std.", "Mo-Fr je 6 Std.", {0, 360, 360, 360, 360, 360, 0}, 0, 0, 0},
    {"Teilzeit 26,5 Std.", "Mo-Mi je 7,5 Std., Do 4 Std.", {0, 450, 450, 450, 240, 0, 0}, 0, 0, 0},
    {"Teilzeit 18 Std.", "Mo-Do je 4,5 Std.", {0, 270, 270, 270, 270, 0, 0}, 0, 0, 0},
    {"Teilzeit 24 Std. Mo-Do", "Mo-Do je 6 Std.", {0, 360, 360, 360, 360, 0, 0}, 0, 0, 0},
    {"6-Tage-Woche 40 Std.", "Mo-Fr je 7 Std., Sa 5 Std.", {0, 420, 420, 420, 420, 420, 300}, 0, 0, 0},
    {"Gleitzeit 39 Std.", "Mo-Do je 8 Std., Fr 7 Std., Gleitzeit", {0, 480, 480, 480, 480, 420, 0}, 0, 0, 0},
    {"Nachtschicht 40 Std.", "So-Do je 8 Std. ab 22 Uhr bis zum Folgetag", {480, 480, 480, 480, 480, 0, 0}, 0, 0, 0},
    {"Minijob", "Stundenlohn ohne festes Soll, höchstens 43 Std. im Monat", {0, 0, 0, 0, 0, 0, 0}, 2580, 1, 17},
};

// A person to be written, whether built in or taken from the old export. The entries in `modelle`
// must ascend by day, since `Fuellen` lets the last one that has started win.
struct Person {
  std::string nr, anrede, vorname, nachname, rolle, abteilung, eintritt;
  double urlaub = 0;
  int64_t kontoStart = 0;
  std::vector<std::pair<std::string, std::string>> modelle;  // from (empty = entry day), model name
  int beginn = 0;                                             // usual start, minutes after midnight
  int extra = 0;                                              // minutes beyond the target per day
  std::string adresse, plz, ort;
};

// The order of this list decides the ids the rows receive, and the ids seed the generator, so
// moving a person changes the generated stamps. Personnel numbers 4, 5, 6 and 8 are also named
// directly in `Fuellen`, and 4 must exist because the approved absences are recorded under that
// id.
std::vector<Person> eingebaut() {
  return {
      {"4", "Herr", "Jörg", "Grünfuß", "admin", "Geschäftsleitung", "2015-03-01", 30, 0,
       {{"", "Vollzeit 40 Std."}}, 465, 30, "Schreinerweg 1", "83022", "Rosenheim"},
      {"5", "Frau", "Sabine", "Keller", "mitarbeiter", "Verwaltung", "2021-09-01", 24, 0,
       {{"", "Teilzeit 24 Std. Mo-Do"}}, 480, 0, "Ahornstraße 12", "83064", "Raubling"},
      {"6", "Herr", "Tobias", "Brandl", "mitarbeiter", "Verkauf", "2019-04-01", 36, 0,
       {{"", "6-Tage-Woche 40 Std."}}, 540, 5, "Bergblick 3", "83101", "Rohrdorf"},
      {"7", "Frau", "Leonie", "Huber", "mitarbeiter", "Verkauf", "2026-02-01", 8, 0, {{"", "Minijob"}}, 840, 0,
       "Lindenplatz 7", "83022", "Rosenheim"},
      {"8", "Herr", "Markus", "Steiner", "mitarbeiter", "Werkstatt", "2022-01-10", 30, 720,
       {{"", "Gleitzeit 39 Std."}}, 420, 20, "Hofmarkstraße 21", "83071", "Stephanskirchen"},
      {"9", "Herr", "Felix", "Bauer", "mitarbeiter", "Verwaltung (Azubi)", "2025-09-01", 30, 0,
       {{"", "Vollzeit 40 Std."}}, 450, 0, "Sonnenstraße 5", "83024", "Rosenheim"},
      {"12", "Herr", "Andreas", "Wimmer", "mitarbeiter", "Lager (Nachtschicht)", "2024-05-01", 30, 0,
       {{"", "Nachtschicht 40 Std."}}, 1320, 0, "Wiesenweg 30", "83043", "Bad Aibling"},
  };
}

// A JSON value as text: numbers as their integer, texts trimmed, everything else empty.
std::string str(const nlohmann::json& w) {
  // The export mixes both forms, such as "PLZ": "83022" and "PLZ": 83059; both end up as text of
  // the same shape. A fraction would be cut off.
  if (w.is_number()) return std::to_string(w.get<int64_t>());
  if (w.is_string()) return std::string(basis::Getrimmt(w.get<std::string>()));
  return "";
}

// The persons of the former personnel table, in its order.
std::vector<Person> ausAltbestand() {
  // Parsing throws on malformed JSON. `Fuellen` calls this before it opens its transaction, so
  // nothing has been written by then.
  const auto doc = nlohmann::json::parse(kAltbestand);
  // This array and the two below supply what the export lacks. They are matched by row position,
  // not by personnel number, so reordering the export gives its people other hours and models.
  const int beginn[] = {450, 480, 510};
  const std::vector<std::pair<std::string, std::string>> modelle[] = {
      {{"", "Vollzeit 35 Std."}, {"2026-09-01", "Teilzeit 30 Std."}},
      {{"", "Teilzeit 26,5 Std."}},
      {{"", "Teilzeit 18 Std."}, {"2026-10-01", "Teilzeit 24 Std. Mo-Do"}},
  };
  const int64_t kontoStart[] = {330, 0, 0};
  std::vector<Person> ps;
  const auto& tab = doc.at("tabPersonal");
  // The bound of 3 is the length of the three arrays; a fourth row in the export is left out
  // rather than read past their end.
  for (std::size_t i = 0; i < tab.size() && i < 3; ++i) {
    const auto& z = tab[i];
    // A missing key gives an empty text. The check with `contains` has to come first, because `[]`
    // on a const JSON object is undefined for a key that is not there.
    auto feld = [&z](const char* k) { return z.contains(k) ? str(z[k]) : std::string(); };
    Person p;
    p.nr = feld("MA-ID");
    p.anrede = feld("Anrede");
    p.vorname = feld("Vorname");
    p.nachname = feld("Name");
    p.adresse = feld("Adresse");
    p.plz = feld("PLZ");
    p.ort = feld("Ort");
    // Spreadsheet dates are day numbers: 43709 becomes 2019-09-01. A missing or non-numeric date
    // falls back to the fixed day.
    p.eintritt = z.contains("Eintrittsdatum") && z["Eintrittsdatum"].is_number()
                     ? excelDatum(z["Eintrittsdatum"].get<int64_t>())
                     : "2020-01-01";
    // `feld` returns text, so 28 travels as "28" and becomes 28.0; an empty text gives 0.
    p.urlaub = std::strtod(feld("Jahresurlaub").c_str(), nullptr);
    p.rolle = "mitarbeiter";
    // The same department for all three, whatever the export says. The test finds the imported
    // people by it.
    p.abteilung = "Büro";
    p.kontoStart = kontoStart[i];
    p.modelle = modelle[i];
    p.beginn = beginn[i];
    ps.push_back(std::move(p));
  }
  return ps;
}

// An absence with both days inclusive; `nr` is the personnel number, translated to the database id
// when the row is written.
struct Abwesenheit {
  std::string nr, kuerzel, von, bis;
};

const Abwesenheit kGenehmigt[] = {
    {"1", "UR", "2026-08-17", "2026-08-28"}, {"2", "KR", "2026-09-08", "2026-09-10"},
    {"3", "HU", "2026-09-17", "2026-09-17"}, {"4", "UR", "2026-10-12", "2026-10-16"},
    {"5", "UR", "2026-08-03", "2026-08-14"}, {"8", "FZ", "2026-09-25", "2026-09-25"},
    {"6", "WB", "2026-09-14", "2026-09-15"}, {"9", "UR", "2026-10-26", "2026-10-30"},
};

// An empty `kunde` marks the internal project, which receives the part of the day not booked on a
// customer.
struct Projekt {
  const char* nummer;
  const char* name;
  const char* kunde;
};

// `Fuellen` rotates through the customer projects with an index from 0 to 2, so at least three
// rows need a customer, and one row must have none.
const Projekt kProjekte[] = {
    {"2026-101", "Einbauküche", "Familie Obermeier"},
    {"2026-104", "Ladeneinrichtung", "Bäckerei Sonnleitner"},
    {"2026-108", "Treppe Praxis", "Praxis Dr. Reindl"},
    {"", "Werkstatt allgemein", ""},
};

// One prepared statement for many rows. A failure names the statement by the first 40
// characters of its SQL; the exception ends the filling, so nothing runs after it.
class Anweisung {
 public:
  // `sql` is kept as a view for the error text, so it must outlive the object; the callers pass
  // string literals. If preparing fails, the destructor does not run, but SQLite has then left
  // `st_` null and there is nothing to release.
  Anweisung(db::Verbindung& v, std::string_view sql) : db_(v.Roh()), sql_(sql) {
    if (sqlite3_prepare_v3(db_, sql_.data(), static_cast<int>(sql_.size()), SQLITE_PREPARE_PERSISTENT, &st_,
                           nullptr) != SQLITE_OK) {
      fehler();
    }
  }
  Anweisung(const Anweisung&) = delete;
  Anweisung& operator=(const Anweisung&) = delete;
  ~Anweisung() { sqlite3_finalize(st_); }

  template <typename... A>
  int64_t operator()(const A&... werte) {
    // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing the
    // bindings sets the parameters back to NULL, so no value of the previous row can survive. The
    // fold below binds from left to right, so the first argument becomes ?1.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    int i = 0;
    (binde(++i, werte), ...);
    // The statements used here return no rows, so anything but SQLITE_DONE is a failure. The rowid
    // returned below is how `Fuellen` gets the ids of new employees, models and projects.
    if (sqlite3_step(st_) != SQLITE_DONE) fehler();
    return sqlite3_last_insert_rowid(db_);
  }

 private:
  [[noreturn]] void fehler() {
    throw db::DBFehler(sqlite3_extended_errcode(db_), std::string(sql_.substr(0, 40)) + ": " + sqlite3_errmsg(db_));
  }
  void binde(int i, int64_t w) { sqlite3_bind_int64(st_, i, w); }
  // Without this overload an `int` argument would be ambiguous between the `int64_t` and the
  // `double` version.
  void binde(int i, int w) { sqlite3_bind_int64(st_, i, w); }
  void binde(int i, double w) { sqlite3_bind_double(st_, i, w); }
  void binde(int i, std::nullptr_t) { sqlite3_bind_null(st_, i); }
  void binde(int i, std::string_view w) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the lifetime
    // of the argument, which is often a temporary. An empty literal is stored as '' and not as
    // NULL, as its pointer is not null.
    sqlite3_bind_text(st_, i, w.data(), static_cast<int>(w.size()), SQLITE_TRANSIENT);
  }
  void binde(int i, const std::string& w) { binde(i, std::string_view(w)); }
  void binde(int i, const char* w) { binde(i, std::string_view(w)); }

  sqlite3* db_;
  std::string_view sql_;
  sqlite3_stmt* st_ = nullptr;
};

// The working day of one person as generated.
struct Tagwerk {
  // May be late in the evening: the night shift's usual 1320 minutes become 1310 to 1335.
  int beginn;  // minutes after midnight
  int arbeit;  // worked minutes without break
  int pause;   // 0 = none
  // Worked minutes before the break starts; set when `pause` is above 0.
  int pauseNach = 0;
  bool offen = false;  // clock-in only
};

}  // namespace

// Advances the state first and then scrambles the new state into the result. Equal seeds therefore
// give an equal sequence, and the number of earlier calls decides what the next call returns.
uint64_t PCG::Zahl() {
  // state = state * mul + inc over 128 bits, then the DXSM output permutation
  using u128 = unsigned __int128;
  constexpr u128 kMul = (u128{2549297995355413924ULL} << 64) | 4865540595714422341ULL;
  constexpr u128 kInc = (u128{6364136223846793005ULL} << 64) | 1442695040888963407ULL;
  // Unsigned 128-bit arithmetic wraps modulo 2^128, which is part of the generator.
  const u128 s = ((u128{hi_} << 64) | lo_) * kMul + kInc;
  hi_ = static_cast<uint64_t>(s >> 64);
  lo_ = static_cast<uint64_t>(s);
  uint64_t h = hi_;
  h ^= h >> 32;
  h *= 0xda942042e4dd58b5ULL;
  h ^= h >> 48;
  // The `| 1` makes the factor odd, so the multiplication maps different values of `h` to
  // different results and loses nothing.
  h *= (lo_ | 1);
  return h;
}

// The upper 64 bits of the product of a 64-bit draw and n lie in [0, n). Rejection can cost
// further draws, so one call does not always consume exactly one number.
int64_t PCG::Unter(int64_t n) {
  // multiply-and-shift with rejection of the few biased products
  using u128 = unsigned __int128;
  const auto grenze = static_cast<uint64_t>(n);
  u128 m = static_cast<u128>(Zahl()) * grenze;
  if (static_cast<uint64_t>(m) < grenze) {
    // This is 2^64 mod n, for n = 41 the value 16: products whose low half is below 16 are drawn
    // again. The threshold is smaller than n, so the check above skips the costly division
    // whenever the low half is at least n.
    const uint64_t schwelle = (0 - grenze) % grenze;
    while (static_cast<uint64_t>(m) < schwelle) m = static_cast<u128>(Zahl()) * grenze;
  }
  return static_cast<int64_t>(m >> 64);
}

// Spreadsheets count a 29 February 1900 that never existed. The base day 1899-12-30 evens this out
// from number 61 (1900-03-01) on; smaller numbers come out one day earlier than a spreadsheet
// shows them.
std::string excelDatum(int64_t serienTag) { return basis::FormatDatum(basis::Tag(1899, 12, 30) + serienTag); }

// Works on UTF-8 bytes: at each position it first tries the replacements, which are several bytes
// long, and otherwise takes a single byte. "Jörg" and "Grünfuß" give "joerg.gruenfuss". Letters
// outside the table, such as é, pass through unchanged.
std::string benutzername(std::string_view vorname, std::string_view nachname) {
  static const std::pair<std::string_view, std::string_view> kErsatz[] = {
      {"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"ß", "ss"}, {"Ä", "ae"}, {"Ö", "oe"}, {"Ü", "ue"}};
  const std::string roh = std::string(vorname) + "." + std::string(nachname);
  std::string aus;
  for (std::size_t i = 0; i < roh.size();) {
    bool ersetzt = false;
    for (const auto& [von, nach] : kErsatz) {
      if (roh.compare(i, von.size(), von) == 0) {
        aus += nach;
        i += von.size();
        ersetzt = true;
        break;
      }
    }
    if (ersetzt) continue;
    const auto c = static_cast<unsigned char>(roh[i++]);
    if (c == ' ') continue;
    aus += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  }
  return aus;
}

// Gathers the people and absences in memory, then writes in the order the ids demand: models
// before employees, employees before absences and stamps, projects before booked hours. A
// personnel number or model name that cannot be resolved throws before the commit.
MusterErgebnis Fuellen(db::Datenbank& db, const basis::Zone& loc, const basis::Uhr& jetztUhr) {
  MusterErgebnis erg;
  {
    auto v = db.Ausleihen();
    if (v->EinInt("SELECT count(*) FROM mitarbeiter").value_or(0) > 0) return erg;
  }

  std::vector<Person> personen = eingebaut();
  // `personen` must not grow after this, because `laeufe` keeps pointers to its elements.
  for (auto& p : ausAltbestand()) personen.push_back(std::move(p));

  std::vector<Abwesenheit> abwesenheiten(std::begin(kGenehmigt), std::end(kGenehmigt));
  // 2026-09-01 is a Tuesday, so steps of seven days give the 18 Tuesdays up to 2026-12-29 as
  // school days.
  for (basis::Tag t(2026, 9, 1); t.year() == 2026; t += 7) {
    const std::string d = basis::FormatDatum(t);
    abwesenheiten.push_back({"9", "SC", d, d});
  }

  // One hash for all: the accounts share a password anyway, and each hash costs an Argon2id run.
  const std::string hash = passwort::Hash(kVorfuehrPasswort);

  db::Transaktion tx(db);
  auto& v = tx.V();
  // The clock is read once, so the creation times and the cut-off for stamps refer to the same
  // moment.
  const basis::Moment jetzt = jetztUhr();
  const std::string erstellt = basis::RFC3339UTC(jetzt);

  Anweisung einstellung(v,
                        "INSERT INTO einstellung (schluessel, wert) VALUES (?1, ?2) "
                        "ON CONFLICT (schluessel) DO UPDATE SET wert = excluded.wert");
  for (const auto& [k, w] : std::initializer_list<std::pair<const char*, const char*>>{
           {"erfassung_ab", "2026-08-01"},
           {"betrieb_name", "Musterbetrieb Schreinerei Alpenholz GmbH"},
           {"bundesland", "BY"},
           {"musterbetrieb", "ja"}}) {
    einstellung(k, w);
  }

  Anweisung art(v,
                "INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  struct Art {
    const char* kuerzel;
    const char* name;
    double faktor, urlaub;
    int freigabe, oeffentlich;
  };
  const Art arten[] = {
      {"UR", "Urlaub", 1.0, 1.0, 1, 1},        {"HU", "Halber Urlaubstag", 0.5, 0.5, 1, 1},
      {"KR", "Krankheit", 1.0, 0, 0, 0},       {"SU", "Sonderurlaub", 1.0, 0, 1, 0},
      {"WB", "Weiterbildung", 1.0, 0, 1, 1},   {"SC", "Berufsschule", 1.0, 0, 0, 1},
      {"FZ", "Freizeitausgleich", 0, 0, 1, 0}, {"AN", "Sonstige Abwesenheit", 1.0, 0, 1, 0},
  };
  int sortierung = 0;
  for (const auto& a : arten) art(a.kuerzel, a.name, a.faktor, a.urlaub, a.freigabe, a.oeffentlich, sortierung++);

  Anweisung modell(v,
                   "INSERT INTO arbeitszeitmodell (name, beschreibung, soll_so, soll_mo, soll_di, soll_mi, soll_do, "
                   "soll_fr, soll_sa, monat_max_min, ohne_zeitkonto, arbeitstage) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  // Model name to row id and definition. The pointers lead into the static table and stay valid.
  std::map<std::string, std::pair<int64_t, const Modell*>> modelle;
  for (const auto& m : kModelle) {
    const int64_t id = modell(m.name, m.beschreibung, m.soll[0], m.soll[1], m.soll[2], m.soll[3], m.soll[4],
                              m.soll[5], m.soll[6], m.monatMax, m.ohneZeitkonto, m.arbeitstage);
    modelle[m.name] = {id, &m};
  }

  // `passwort_aendern` is 0, so the new rows do not carry the mark for a password change.
  Anweisung ma(v,
               "INSERT INTO mitarbeiter (personalnr, anrede, vorname, nachname, benutzer, passwort_hash, rolle, "
               "bundesland, abteilung, eintritt, urlaub_tage, zeitkonto_start_min, passwort_aendern, aktiv) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'BY', ?8, ?9, ?10, ?11, 0, 1)");
  Anweisung privat(v, "INSERT INTO mitarbeiter_privat (ma_id, adresse, plz, ort) VALUES (?1, ?2, ?3, ?4)");
  Anweisung zuordnung(v, "INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES (?1, ?2, ?3)");
  std::map<std::string, int64_t> idVon;  // personnel number → id
  struct Lauf {
    const Person* p;
    int64_t id;
    std::vector<std::pair<std::string, const Modell*>> modelle;  // ascending by start day
  };
  std::vector<Lauf> laeufe;
  for (const auto& p : personen) {
    const int64_t id = ma(p.nr, p.anrede, p.vorname, p.nachname, benutzername(p.vorname, p.nachname), hash, p.rolle,
                          p.abteilung, p.eintritt, p.urlaub, p.kontoStart);
    privat(id, p.adresse, p.plz, p.ort);
    Lauf l{&p, id, {}};
    for (const auto& [ab, name] : p.modelle) {
      const auto& [mid, m] = modelle.at(name);
      // An empty start day means the day of entry, so the first model covers the whole employment.
      const std::string tag = ab.empty() ? p.eintritt : ab;
      zuordnung(id, mid, tag);
      l.modelle.emplace_back(tag, m);
    }
    idVon[p.nr] = id;
    laeufe.push_back(std::move(l));
  }
  erg.Mitarbeiter = static_cast<int64_t>(personen.size());
  const int64_t chef = idVon.at("4");

  Anweisung abwesenheit(v,
                        "INSERT INTO abwesenheit (ma_id, von, bis, kuerzel, status, bemerkung, erstellt, "
                        "erstellt_von) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  std::map<int64_t, std::map<std::string, std::string>> fehltag;  // id → day → type
  for (const auto& a : abwesenheiten) {
    const int64_t id = idVon.at(a.nr);
    abwesenheit(id, a.von, a.bis, a.kuerzel, "genehmigt", "", erstellt, chef);
    // Later entries overwrite earlier ones for the same day: on 2026-10-27 person 9 has both leave
    // and school, and SC remains. Either one keeps the day free of stamps.
    for (auto t = *basis::ParseDatum(a.von); t <= *basis::ParseDatum(a.bis); ++t) {
      fehltag[id][basis::FormatDatum(t)] = a.kuerzel;
    }
  }

  Anweisung projekt(v, "INSERT INTO projekt (nummer, name, kunde, aktiv, erstellt) VALUES (?1, ?2, ?3, 1, ?4)");
  std::vector<int64_t> kundenprojekte;
  int64_t intern = 0;
  for (const auto& p : kProjekte) {
    const int64_t id = projekt(p.nummer, p.name, p.kunde, erstellt);
    if (*p.kunde != '\0') {
      kundenprojekte.push_back(id);
    } else {
      intern = id;
    }
  }

  const auto feiertage = regeln::FeiertagsMap({2026, 2027}, "BY", false);

  Anweisung stempel(v,
                    "INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, erstellt_von) "
                    "VALUES (?1, ?2, ?3, 'import', ?4, ?1)");
  Anweisung projektzeit(v, "INSERT INTO projektzeit (ma_id, datum, projekt_id, minuten) VALUES (?1, ?2, ?3, ?4)");
  // The same day as the setting `erfassung_ab` above; change both together.
  const basis::Tag erster(2026, 8, 1);
  // Yesterday in local time. With the clock on 2026-08-01 this is 2026-07-31, so the day loop does
  // not run at all.
  const basis::Tag letzter = basis::LokalerTag(jetzt, loc) - 1;
  erg.Von = basis::FormatDatum(erster);
  erg.Bis = basis::FormatDatum(letzter);
  for (const auto& l : laeufe) {
    const Person& p = *l.p;
    // Each person has a generator of their own, so a change to one person leaves the others'
    // stamps alone. Skipped days draw nothing, so adding an absence shifts the random values of
    // that person's later days.
    PCG zufall(static_cast<uint64_t>(l.id), 2026);
    const auto& fehlt = fehltag[l.id];
    for (basis::Tag t = erster; t <= letzter; ++t) {
      const std::string datum = basis::FormatDatum(t);
      const Modell* m = nullptr;
      for (const auto& [ab, mod] : l.modelle) {
        // ISO dates compare as text in calendar order. As the list ascends, the last hit is the
        // model in force: person 1 has 35 hours until 2026-08-31 and 30 hours from 2026-09-01.
        if (ab <= datum) m = mod;
      }
      if (m == nullptr) continue;  // not yet employed
      const int wt = basis::Wochentag(t);
      int soll = static_cast<int>(m->soll[static_cast<std::size_t>(wt)]);
      if (feiertage.count(datum) != 0) continue;
      const auto f = fehlt.find(datum);
      // A half day of leave (HU) is still worked; its target is halved further down, for example
      // from 270 to 135 minutes.
      if (f != fehlt.end() && f->second != "HU") continue;
      if (m->monatMax > 0) {
        // Mondays, Fridays and Saturdays with an even date. August 2026 has 5 + 4 + 2 = 11 such
        // days, 2475 minutes before variation, against a limit of 2580.
        soll = (wt == 1 || wt == 5 || (wt == 6 && t.day() % 2 == 0)) ? 225 : 0;
      }
      if (soll == 0) continue;
      if (f != fehlt.end()) soll /= 2;

      Tagwerk w{};
      // Varies the work by -15 to +25 minutes and, below, the start by -10 to +15. For person 4 a
      // target of 480 with 30 extra gives 495 to 535 minutes. The order of the draws is part of
      // the result; swapping them changes the stamps.
      w.arbeit = soll + p.extra - 15 + static_cast<int>(zufall.Unter(41));
      w.beginn = p.beginn - 10 + static_cast<int>(zufall.Unter(26));
      w.pause = w.arbeit > 360 ? 30 + static_cast<int>(zufall.Unter(11)) : 0;

      // The scripted irregularities the review is meant to show.
      if (p.nr == "8" && datum == "2026-09-24") w.offen = true;
      if (p.nr == "8" && datum == "2026-09-16") w.arbeit = 640;
      if (p.nr == "5" && datum == "2026-09-09") {
        w.arbeit = 400;
        w.pause = 0;
      }
      // Work from 12:00 for 570 + 45 minutes ends at 22:15. With the 07:30 start set below for the
      // next day, only 9 hours 15 minutes of rest remain.
      if (p.nr == "6" && datum == "2026-09-11") {
        w.beginn = 12 * 60;
        w.arbeit = 570;
        w.pause = 45;
      }
      if (p.nr == "6" && datum == "2026-09-12") w.beginn = 7 * 60 + 30;
      // The break starts after 240 to 299 worked minutes, or at half of the work if that is
      // earlier: 500 minutes of work give 250 at the latest.
      if (w.pause > 0) w.pauseNach = std::min(w.arbeit / 2, 240 + static_cast<int>(zufall.Unter(60)));

      // Wall-clock start, so that a start at 22:00 stays 22:00 on the days the clocks change.
      const basis::Moment beginn = basis::ZuMoment(basis::Sekunde(t.year(), t.month(), t.day(), 0, 0, 0), loc) +
                                   minutes(std::max(w.beginn, 0));
      auto stempeln = [&](basis::Moment zeit, const char* was) {
        // Keeps stamps out of the future. Yesterday's night shift ends this morning, so with a
        // clock at 03:00 its clock-out is not written and not counted.
        if (zeit > jetzt) return;
        stempel(l.id, basis::RFC3339UTC(zeit), was, erstellt);
        ++erg.Stempel;
      };
      stempeln(beginn, "kommen");
      if (w.offen) continue;
      if (w.pause > 0) {
        stempeln(beginn + minutes(w.pauseNach), "pause_start");
        stempeln(beginn + minutes(w.pauseNach + w.pause), "pause_ende");
      }
      stempeln(beginn + minutes(w.arbeit + w.pause), "gehen");

      if ((p.nr == "8" || p.nr == "6") && datum >= "2026-09-01") {
        // Minutes missing from the required break are taken off before booking: 640 worked minutes
        // with a break of 35 lack 10, so 630 are shared out.
        const int gesetzlich = w.arbeit > 540 ? 45 : (w.arbeit > 360 ? 30 : 0);
        const int netto = w.arbeit - std::max(0, gesetzlich - w.pause);
        // 50 to 80 percent go to the customer. The internal project gets the difference, so both
        // rows add up to `netto` despite the integer division.
        const int anteil = netto * (50 + static_cast<int>(zufall.Unter(31))) / 100;
        const auto d = static_cast<std::size_t>(t.day());
        // Equals (d / 5) % 3: days 1 to 4 give 0, 5 to 9 give 1, 10 to 14 give 2, then it repeats.
        // Day 31 gives 6 - 6 = 0, so the index stays within 0 to 2.
        const int64_t kunde = kundenprojekte[d / 5 - 3 * (d / 15)];
        if (anteil > 0) {
          projektzeit(l.id, datum, kunde, anteil);
          ++erg.Projektzeiten;
        }
        if (netto - anteil > 0) {
          projektzeit(l.id, datum, intern, netto - anteil);
          ++erg.Projektzeiten;
        }
      }
    }
  }

  // Open requests are entered by the persons themselves. They are not in `fehltag`, so they do not
  // suppress stamps on their days.
  abwesenheit(idVon.at("1"), "2026-11-02", "2026-11-06", "UR", "beantragt", "Herbstferien mit den Kindern", erstellt,
              idVon.at("1"));
  abwesenheit(idVon.at("2"), "2026-10-22", "2026-10-22", "SU", "beantragt", "Umzug", erstellt, idVon.at("2"));
  Anweisung nachtrag(v,
                     "INSERT INTO stempel (ma_id, zeit, art, quelle, status, grund, erstellt, erstellt_von) "
                     "VALUES (?1, ?2, 'gehen', 'nachtrag', 'beantragt', ?3, ?4, ?1)");
  // The request for the clock-out left open on 2026-09-24. It is written whatever the clock says
  // and is not counted in `erg.Stempel`.
  nachtrag(idVon.at("8"), basis::RFC3339UTC(basis::ZuMoment(basis::Sekunde(2026, 9, 24, 16, 5, 0), loc)),
           "Gehen vergessen, war auf der Baustelle", erstellt);

  tx.Commit();
  // Set after the commit, so true means that the data is stored.
  erg.Gefuellt = true;
  return erg;
}

}  // namespace tavo::dienst
