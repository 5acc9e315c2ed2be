/*
 * Fills a database with an invented company whose days contain the slips a time clock really sees:
 * double presses, forgotten breaks, missing clock-outs, corrections. One transaction spans the
 * whole run; inside it the settings, absence kinds and working-time models are written first,
 * because employees refer to the models by position. Each employee then gets a row, model changes
 * and absences, and after that one pass over the days, where approved absences suppress stamps. A
 * single seeded random engine drives all choices, so the order of the draws is part of the result.
 * Nothing is stamped after the plan's `jetzt`, which leaves shifts of the current day half
 * finished.
 */
#include "bench/generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <random>

#include "regeln/feiertage.h"
#include "regeln/zeittext.h"

namespace tavo::bench {

namespace {

using basis::Moment;
using basis::Tag;
using std::chrono::minutes;
using std::chrono::seconds;

// One prepared statement for many rows; the usual wrapper prepares anew on every call, which
// would dominate a bulk load.
class Einfuegen {
 public:
  Einfuegen(db::Verbindung& v, const char* sql) : db_(v.Roh()) {
    // The persistent flag tells SQLite that the statement will be kept and reused for long. If
    // preparing fails, the constructor throws and the destructor does not run, but SQLite has then
    // left `st_` null, so nothing leaks.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK) fehler();
  }
  // The destructor finalizes `st_`; a copy would finalize the same statement twice.
  Einfuegen(const Einfuegen&) = delete;
  Einfuegen& operator=(const Einfuegen&) = delete;
  ~Einfuegen() { sqlite3_finalize(st_); }

  // Binds the arguments to ?1, ?2 and so on in call order, so their order must match the SQL text.
  // Returns the rowid of the new row.
  template <typename... A>
  int64_t operator()(const A&... werte) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing
    // afterwards turns parameters left unbound into NULL instead of keeping the previous row's
    // values.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    int i = 0;
    (binde(++i, werte), ...);
    if (sqlite3_step(st_) != SQLITE_DONE) fehler();
    return sqlite3_last_insert_rowid(db_);
  }

 private:
  // Reads the connection's last error, so it has to be called before another SQLite call on `db_`
  // replaces it.
  [[noreturn]] void fehler() { throw db::DBFehler(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }
  void binde(int i, int64_t w) { sqlite3_bind_int64(st_, i, w); }
  // Without this overload an int argument would be ambiguous between the int64_t and the double
  // version.
  void binde(int i, int w) { sqlite3_bind_int64(st_, i, w); }
  void binde(int i, double w) { sqlite3_bind_double(st_, i, w); }
  void binde(int i, std::nullptr_t) { sqlite3_bind_null(st_, i); }
  void binde(int i, const std::optional<int64_t>& w) {
    if (w) {
      binde(i, *w);
    } else {
      binde(i, nullptr);
    }
  }
  void binde(int i, const std::string& w) {
    // SQLITE_TRANSIENT makes SQLite copy the text. The binding stays in place after the call,
    // while the string passed in is often a temporary.
    sqlite3_bind_text(st_, i, w.data(), static_cast<int>(w.size()), SQLITE_TRANSIENT);
  }
  void binde(int i, const char* w) { sqlite3_bind_text(st_, i, w, -1, SQLITE_TRANSIENT); }

  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Employee profiles: what they work and how their models change.
enum Typ { nachtschicht, voll385, teilzeitAufVoll, elternzeit, flexibel, minijob, anzahlTypen };

constexpr std::array<const char*, 16> kVornamen = {"Anna", "Ben",  "Clara", "David", "Eva",   "Felix", "Greta", "Hannes",
                                                   "Ida",  "Jonas", "Kira", "Lukas", "Mia",   "Noah",  "Olga",  "Paul"};
constexpr std::array<const char*, 12> kNachnamen = {"Becker", "Fischer", "Hoffmann", "Klein",   "Koch",   "Meyer",
                                                    "Neumann", "Richter", "Schmidt",  "Schulz", "Wagner", "Weber"};

// Writes one company per object. The random engine, the model tables and the result last for the
// whole run; `belegt_` and `erster_` describe the employee being generated and are set anew for
// each one who has days to fill.
class Erzeuger {
 public:
  Erzeuger(db::Verbindung& v, const BetriebsPlan& plan)
      : v_(v),
        plan_(plan),
        zufall_(plan.saat),
        heute_(basis::LokalerTag(plan.jetzt, basis::Berlin())),
        stempel_(v, "INSERT INTO stempel (ma_id, zeit, art, quelle, status, grund, ersetzt, erstellt, erstellt_von, "
                    "storniert, storniert_von) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
        abwesenheit_(v, "INSERT INTO abwesenheit (ma_id, von, bis, kuerzel, status, erstellt, erstellt_von) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)") {
    std::vector<int> jahre;
    // Holidays are looked up for days from plan.von to today, which this range covers with room to
    // spare: a plan from 2015 with today in 2025 loads 2009 to 2026.
    for (int j = static_cast<int>(plan.von.year()) - 6; j <= static_cast<int>(heute_.year()) + 1; ++j) {
      jahre.push_back(j);
    }
    feiertage_ = regeln::FeiertagsMap(jahre, plan.land, false);
  }

  // Good for one call: the result is moved out at the end, and a second run would insert the
  // master data again.
  Betrieb Lauf() {
    stammdaten();
    for (int i = 0; i < plan_.mitarbeiter; ++i) mitarbeiter(i);
    return std::move(ergebnis_);
  }

 private:
  // Both bounds are included. Every draw advances the shared engine, so adding, dropping or
  // reordering one changes the data that follows. The distribution's algorithm is up to the
  // standard library and the evaluation order of arguments up to the compiler, so equal seeds give
  // equal data only within one toolchain.
  int zahl(int von, int bis) { return std::uniform_int_distribution<int>(von, bis)(zufall_); }
  bool einmalIn(int n) { return zahl(1, n) == 1; }
  bool feiertag(Tag t) const { return feiertage_.count(regeln::DatumText(t)) != 0; }
  // Counts elapsed minutes from local midnight, not clock time: on the day summer time begins,
  // minute 600 is 11:00 by the clock.
  static Moment um(Tag t, int minute) {
    return basis::ZuMoment(basis::Sekunde(t.year(), t.month(), t.day(), 0, 0, 0), basis::Berlin()) + minutes(minute);
  }

  void stammdaten() {
    const std::string von = regeln::DatumText(plan_.von);
    for (auto [k, w] : std::initializer_list<std::pair<const char*, std::string>>{
             {"betrieb_name", "Muster Metallbau GmbH"}, {"bundesland", plan_.land}, {"erfassung_ab", von},
             {"nacht_zeit", "22:00-06:00"}, {"urlaub_verfall", "03-31"}, {"nachtrag_freigabe", "ja"}}) {
      v_.Aendern("INSERT INTO einstellung (schluessel, wert) VALUES (?1, ?2)", k, w);
    }
    // `abwesenheiten` books UR, HU, KR, WB and FZ by these codes, so a code renamed here must be
    // renamed there too.
    v_.Skript(
        "INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) VALUES "
        "('UR', 'Urlaub', 1.0, 1.0, 1, 1, 0), ('HU', 'Halber Urlaubstag', 0.5, 0.5, 1, 1, 1), "
        "('KR', 'Krankheit', 1.0, 0, 0, 0, 2), ('SU', 'Sonderurlaub', 1.0, 0, 1, 0, 3), "
        "('WB', 'Weiterbildung', 1.0, 0, 1, 1, 4), ('SC', 'Berufsschule', 1.0, 0, 0, 1, 5), "
        "('FZ', 'Freizeitausgleich', 0, 0, 1, 0, 6), ('AN', 'Sonstige Abwesenheit', 1.0, 0, 1, 0, 7)");
    // Targets Sunday first, as the service layer indexes them.
    struct M {
      const char* name;
      // Minutes per weekday; 38.5 hours are 4 x 480 + 390 = 2310. The last two models have no
      // daily target, so `tag` chooses the hours of those employees itself.
      std::array<int64_t, 7> soll;
      int64_t maxMon, ohne, maske;
    } modelle[] = {
        {"Vollzeit 40 Std.", {0, 480, 480, 480, 480, 480, 0}, 0, 0, 0},
        {"Vollzeit 38,5 Std.", {0, 480, 480, 480, 480, 390, 0}, 0, 0, 0},
        {"Teilzeit 30 Std.", {0, 360, 360, 360, 360, 360, 0}, 0, 0, 0},
        {"Teilzeit 20 Std.", {0, 240, 240, 240, 240, 240, 0}, 0, 0, 0},
        {"Flexibel Mo-Fr", {}, 0, 0, 31},
        {"Minijob", {}, 2580, 1, 0},
    };
    for (const M& m : modelle) {
      v_.Aendern(
          "INSERT INTO arbeitszeitmodell (name, soll_so, soll_mo, soll_di, soll_mi, soll_do, soll_fr, soll_sa, "
          "monat_max_min, ohne_zeitkonto, arbeitstage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
          m.name, m.soll[0], m.soll[1], m.soll[2], m.soll[3], m.soll[4], m.soll[5], m.soll[6], m.maxMon, m.ohne,
          m.maske);
      // Both vectors grow together, so one position in `modelle` yields the database id and the
      // targets. `mitarbeiter` names models by that position; reordering the table would hand out
      // different models.
      modellIDs_.push_back(v_.LetzteID());
      soll_.push_back(m.soll);
    }
  }

  // One employee with models, absences and stamps.
  void mitarbeiter(int i) {
    // Profiles repeat every six employees, which makes employee 0 a night-shift worker.
    const Typ typ = static_cast<Typ>(i % anzahlTypen);
    Tag eintritt = plan_.von - zahl(0, 2000);
    // Every seventh employee joins after recording began. With plan.von 2024-01-01 and today
    // 2025-01-15, an offset above 380 days puts the entry in the future.
    if (i % 7 == 6) eintritt = plan_.von + zahl(100, 1500);
    std::string austritt;
    if (i % 11 == 10) {
      const Tag ende = heute_ - zahl(30, 900);
      // The exit is kept only if it leaves more than 200 days of employment; otherwise the
      // employee simply stays.
      if (ende > eintritt + 200) austritt = regeln::DatumText(ende);
    }
    const bool aktiv = austritt.empty() || austritt >= regeln::DatumText(heute_);
    // Employee 17 becomes Ben Meyer, number 1017, login ma17. The pairs of names repeat after 144
    // employees, so only the number and the login tell people apart.
    v_.Aendern(
        "INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, rolle, bundesland, "
        "abteilung, eintritt, austritt, urlaub_tage, aktiv) VALUES (?1, ?2, ?3, ?4, 'x', ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        std::to_string(1000 + i), kVornamen[i % kVornamen.size()], kNachnamen[(i / 3) % kNachnamen.size()],
        fmt::format("ma{}", i), i == 0 ? "admin" : "mitarbeiter", plan_.land,
        typ == nachtschicht ? "Produktion" : (typ == minijob ? "Lager" : "Verwaltung"), regeln::DatumText(eintritt),
        austritt, typ == minijob ? 20.0 : 30.0, aktiv ? 1 : 0);
    const int64_t id = v_.LetzteID();
    ergebnis_.ids.push_back(id);

    // Model changes: index into the model table from a day on.
    std::vector<std::pair<Tag, int>> wechsel;
    switch (typ) {
      // This change counts from plan.von, the others from the entry date. For a plan from
      // 2015-01-01 it falls on 2019-12-31; for one from 2024 it lies ahead of 2025 and is filtered
      // out below.
      case nachtschicht: wechsel = {{eintritt, 0}, {plan_.von + 5 * 365, 1}}; break;
      case voll385: wechsel = {{eintritt, 1}}; break;
      case teilzeitAufVoll: wechsel = {{eintritt, 2}, {eintritt + 3 * 365, 0}}; break;
      case elternzeit: wechsel = {{eintritt, 0}, {eintritt + 2 * 365, 3}, {eintritt + 4 * 365, 0}}; break;
      case flexibel: wechsel = {{eintritt, 4}}; break;
      default: wechsel = {{eintritt, 5}}; break;
    }
    std::vector<std::pair<Tag, int>> gueltig;
    for (const auto& w : wechsel) {
      // The `max` keeps the first model even for someone who joins after today, so `gueltig` is
      // not empty and `front()` below is valid.
      if (w.first >= eintritt && w.first <= std::max(heute_, eintritt)) gueltig.push_back(w);
    }
    for (const auto& [ab, m] : gueltig) {
      v_.Aendern("INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES (?1, ?2, ?3)", id, modellIDs_[m],
                 regeln::DatumText(ab));
    }
    if (i % 4 == 1) {
      v_.Aendern("INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag, vorab_genommen) VALUES (?1, ?2, 3.5, ?3)", id,
                 static_cast<int64_t>(std::max(plan_.von, eintritt).year()), i % 8 == 1 ? 2.0 : 0.0);
    }

    const Tag erster = std::max(plan_.von, eintritt);
    Tag letzter = heute_;
    if (!austritt.empty()) letzter = std::min(letzter, *basis::ParseDatum(austritt));
    // Also catches people who left before plan.von: an exit 900 days before January 2025 lies in
    // summer 2022.
    if (letzter < erster) return;  // joins in the future
    // Vacation reaches up to 180 days past `letzter`, so the highest index needed is the span plus
    // 180; 200 leaves a margin.
    belegt_.assign(static_cast<std::size_t>(letzter - erster + 200), 0);
    erster_ = erster;
    // Vacation is planned ahead as long as someone stays.
    abwesenheiten(id, erster, austritt.empty() ? letzter + 180 : letzter);

    // The changes are in date order, so the last one starting on or before `t` wins.
    auto modellAm = [&](Tag t) {
      int m = gueltig.front().second;
      for (const auto& [ab, idx] : gueltig) {
        if (ab <= t) m = idx;
      }
      return m;
    };
    for (Tag t = erster; t <= letzter; ++t) {
      if (belegt(t)) continue;
      tag(id, typ, t, soll_[modellAm(t)][basis::Wochentag(t)]);
    }
  }

  bool belegt(Tag t) const {
    const auto i = t - erster_;
    return i >= 0 && i < static_cast<int64_t>(belegt_.size()) && belegt_[static_cast<std::size_t>(i)];
  }

  // Vacation in blocks, half days, sickness, training and time off in lieu, year by year.
  void abwesenheiten(int64_t id, Tag erster, Tag letzter) {
    // Books a block whole or not at all: one day outside the employment range or already taken
    // drops it. Earlier calls therefore win over later ones. Requests still pending do not mark
    // their days.
    auto eintragen = [&](Tag von, Tag bis, const char* kuerzel) {
      if (von < erster || bis > letzter) return;
      // Sickness is reported when it happens, not ahead.
      if (std::string_view(kuerzel) == "KR" && von > heute_) return;
      for (Tag t = von; t <= bis; ++t) {
        if (belegt(t)) return;
      }
      const char* status = "genehmigt";
      if (von > heute_ && einmalIn(4)) status = "beantragt";
      abwesenheit_(id, regeln::DatumText(von), regeln::DatumText(bis), kuerzel, status,
                   basis::RFC3339UTC(um(von - 30, 600)), id);
      ++ergebnis_.abwesenheiten;
      if (std::string_view(status) == "genehmigt") {
        for (Tag t = von; t <= bis; ++t) {
          const auto i = t - erster_;
          if (i >= 0 && i < static_cast<int64_t>(belegt_.size())) belegt_[static_cast<std::size_t>(i)] = 1;
        }
      }
    };
    auto montagIn = [&](int jahr, int monat) {
      // Day 24 plus at most six steps gives 30, so only a February start can slip into the next
      // month.
      Tag t(jahr, monat, zahl(1, 24));
      while (basis::Wochentag(t) != 1) ++t;
      return t;
    };
    for (int jahr = static_cast<int>(erster.year()); jahr <= static_cast<int>(letzter.year()) + 1; ++jahr) {
      const Tag sommer = montagIn(jahr, zahl(6, 8));
      // Monday to the Friday of the following week, ten weekdays.
      eintragen(sommer, sommer + 11, "UR");
      const Tag fruehling = montagIn(jahr, zahl(3, 5));
      eintragen(fruehling, fruehling + 4, "UR");
      const Tag herbst = montagIn(jahr, 10);
      eintragen(herbst, herbst + 4, "UR");
      if (einmalIn(2)) {
        eintragen(Tag(jahr, 12, 27), Tag(jahr + 1, 1, 2), "UR");  // across New Year
      }
      for (int n = 0; n < 3; ++n) {
        const Tag t = montagIn(jahr, zahl(1, 11)) + zahl(0, 4);
        eintragen(t, t, n == 0 ? "UR" : "HU");
      }
      for (int n = zahl(0, 3); n > 0; --n) {
        const Tag t = montagIn(jahr, zahl(1, 12)) + zahl(0, 3);
        eintragen(t, t + zahl(0, 4), "KR");
      }
      if (einmalIn(2)) {
        const Tag t = montagIn(jahr, zahl(2, 11)) + 1;
        eintragen(t, t + 1, "WB");
      }
      if (einmalIn(3)) {
        const Tag t = montagIn(jahr, zahl(1, 12)) + 4;
        eintragen(t, t, "FZ");
      }
      // A refused request occupies nothing.
      const Tag abgelehnt = montagIn(jahr, zahl(1, 12));
      // Bypasses `eintragen`, so it may overlap approved absences, and its days still receive
      // stamps.
      if (abgelehnt >= erster && abgelehnt <= letzter) {
        abwesenheit_(id, regeln::DatumText(abgelehnt), regeln::DatumText(abgelehnt + 4), "UR", "abgelehnt",
                     basis::RFC3339UTC(um(abgelehnt - 20, 600)), id);
        ++ergebnis_.abwesenheiten;
      }
    }
  }

  // Writes one stamp unless it lies after `jetzt`; returns its id (0 when not written).
  int64_t stempeln(int64_t id, Moment zeit, const char* art, const char* quelle = "web", const char* status = "ok",
                   const char* grund = "", int64_t ersetzt = 0, const std::string& storniert = "") {
    // The caller's random draws are made either way. With `jetzt` at 10:00, someone who came at
    // 08:00 has a clock-in today and no clock-out, which gives a presence board people to show.
    if (zeit > plan_.jetzt) return 0;
    ++ergebnis_.stempel;
    const std::string text = basis::RFC3339UTC(zeit);
    // Stamps that replace another or are cancelled get a creation time 20 hours after their own
    // time; the rest are created at the moment they show.
    const bool korrektur = ersetzt != 0 || !storniert.empty();
    const auto keine = std::optional<int64_t>();
    return stempel_(id, text, art, quelle, status, grund, ersetzt != 0 ? std::optional(ersetzt) : keine,
                    korrektur ? basis::RFC3339UTC(zeit + std::chrono::hours(20)) : text, id, storniert,
                    storniert.empty() ? keine : std::optional(id));
  }

  // A shift from `kommen` with `netto` minutes of work and the day's breaks and slips.
  void schicht(int64_t id, Moment kommen, int netto, const char* quelle) {
    stempeln(id, kommen, "kommen", quelle);
    if (einmalIn(70)) stempeln(id, kommen + minutes(zahl(1, 3)), "kommen", quelle);  // pressed twice
    Moment m = kommen;
    if (netto > 360 && !einmalIn(12)) {  // now and then the break is forgotten
      // For 480 minutes the first stretch is 180 to 270 long. In the two-break case the work is
      // `erst` + 90 + (`netto` - `erst` - 90), again `netto`; as `netto` exceeds 360 here, the
      // last stretch is at least 61 minutes.
      const int erst = netto / 2 + zahl(-60, 30);
      m += minutes(erst);
      if (einmalIn(10)) {
        // Two short breaks, the second one too short to count as a rest break.
        stempeln(id, m, "pause_start", quelle);
        m += minutes(zahl(15, 25));
        stempeln(id, m, "pause_ende", quelle);
        m += minutes(90);
        stempeln(id, m, "pause_start", quelle);
        m += minutes(zahl(5, 14));
        stempeln(id, m, "pause_ende", quelle);
        m += minutes(netto - erst - 90);
      } else {
        stempeln(id, m, "pause_start", quelle);
        m += minutes(zahl(25, 50));
        stempeln(id, m, "pause_ende", quelle);
        m += minutes(netto - erst);
      }
    } else {
      m += minutes(netto);
    }
    m += seconds(zahl(0, 59));
    if (einmalIn(90)) return;  // forgot to clock out
    if (einmalIn(250)) {
      stempeln(id, m, "gehen", "nachtrag", "beantragt", "Gehen vergessen");  // a pending late entry
      return;
    }
    if (einmalIn(120)) {
      // Clocked out too early by mistake; the administrator corrected it.
      const Moment falsch = m - minutes(zahl(30, 120));
      // The wrong stamp goes in first because the correction stores its id. If it was not written,
      // `m` lies later still and the correction is not written either.
      const int64_t alt = stempeln(id, falsch, "gehen", quelle, "ok", "", 0,
                                   basis::RFC3339UTC(m + std::chrono::hours(20)));
      stempeln(id, m, "gehen", "nachtrag", "ok", "Falsch gestempelt", alt);
      return;
    }
    stempeln(id, m, "gehen", quelle);
  }

  void tag(int64_t id, Typ typ, Tag t, int64_t soll) {
    const int wt = basis::Wochentag(t);
    const bool werktag = wt >= 1 && wt <= 5;
    const char* quelle = (typ == voll385 || typ == elternzeit) ? "terminal" : "web";
    // On holidays only the night-shift profile works, on about one weekday holiday in four, for a
    // short morning shift.
    if (feiertag(t)) {
      if (typ == nachtschicht && werktag && einmalIn(4)) schicht(id, um(t, 6 * 60 + zahl(0, 60)), 240, quelle);
      return;
    }
    switch (typ) {
      case nachtschicht:
        // Seven consecutive dates hold exactly five weekdays, so this gives five nights a month. A
        // start at 22:00 with 470 minutes of work and a 30-minute break ends at 06:20 the next
        // day. Other days fall through to the model's target.
        if (werktag && t.day() >= 8 && t.day() <= 14) {
          schicht(id, um(t, 21 * 60 + zahl(30, 75)), 450 + zahl(0, 40), quelle);  // a week of nights a month
          return;
        }
        break;
      case flexibel:
        if (werktag && !einmalIn(5)) schicht(id, um(t, 7 * 60 + zahl(0, 180)), zahl(240, 420), quelle);
        return;
      case minijob:
        // At most 300 minutes, below the 360 from which `schicht` inserts a break.
        if ((wt == 1 || wt == 3 || wt == 5) && !einmalIn(3)) {
          schicht(id, um(t, 8 * 60 + zahl(0, 240)), zahl(180, 300), quelle);
        }
        return;
      default: break;
    }
    if (soll > 0) {
      // A 390-minute Friday becomes 345 to 450 minutes, so a break appears on some of them and not
      // on others.
      schicht(id, um(t, 6 * 60 + 30 + zahl(0, 150)), static_cast<int>(soll) + zahl(-45, 60), quelle);
    } else if (wt == 6 && einmalIn(typ == nachtschicht ? 12 : 25)) {
      schicht(id, um(t, 7 * 60 + zahl(0, 60)), zahl(180, 300), quelle);  // Saturday work
    }
  }

  db::Verbindung& v_;
  // A reference, so the plan has to outlive this object.
  const BetriebsPlan& plan_;
  std::mt19937 zufall_;
  Tag heute_;
  Einfuegen stempel_;
  Einfuegen abwesenheit_;
  std::map<std::string, std::string> feiertage_;
  std::vector<int64_t> modellIDs_;
  std::vector<std::array<int64_t, 7>> soll_;
  std::vector<char> belegt_;  // days of approved absences of the current employee
  // The day that index 0 of `belegt_` stands for; the two must be set together.
  Tag erster_;
  Betrieb ergebnis_;
};

}  // namespace

Betrieb ErzeugeBetrieb(db::Datenbank& db, const BetriebsPlan& plan) {
  db::Transaktion tx(db);
  // The temporary generator ends with this statement, so its prepared statements are finalized
  // before the commit. An exception skips the commit.
  Betrieb b = Erzeuger(tx.V(), plan).Lauf();
  tx.Commit();
  return b;
}

}  // namespace tavo::bench
