// The general settings page: company name and state, regional holidays, approval of late
// entries, how far back an offline upload may book without approval, the period lock, vacation
// expiry, project booking and the retention period.
//
// `ErfassungAb` is shown but never written through this page: the first day of recording is
// fixed at set-up, since the time accounts of everyone start from it. The save checks in a fixed
// order, writes every key and one audit entry in one transaction and then empties the holiday
// cache. `Betriebsdaten` is what every screen shows about the company. Naming and errors as in
// kern.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "dienst/datenschutz.h"
#include "dienst/datev.h"
#include "dienst/kern.h"

namespace tavo::dienst {

struct Einstellungen {
  std::string BetriebName;
  std::string Bundesland;
  bool RegionaleFeiertage = false;
  bool NachtragFreigabe = true;
  std::string GesperrtBis;   // YYYY-MM-DD or empty
  std::string ErfassungAb;   // read only
  std::string UrlaubVerfall; // MM-DD or empty
  bool Projekte = false;
  int64_t AufbewahrungJahre = 6;
  // Hours an offline stamp may lie back and still count at once; absent on saving keeps the
  // stored one.
  std::optional<int64_t> NachreichenStunden;
  // 24 and 31 December: "normal", "halber Tag" or "frei"; empty on saving keeps the stored one.
  std::string Heiligabend;
  std::string Silvester;
};

// The company as the header of every screen and the terminal show it.
struct Betriebsdaten {
  std::string Name;         // `betrieb_name`
  std::string GesperrtBis;  // `gesperrt_bis` as stored
  bool Vorfuehrung = false;  // the sample company is loaded (`musterbetrieb`)
  bool Projekte = false;     // project booking is switched on
};

// The bounds of `NachreichenStunden`: an offline queue carries the stamps of hours or a few days
// (a weekend, a trip); a month is the most a company may let through unchecked.
inline constexpr int64_t kNachreichenStundenVorgabe = 72;
inline constexpr int64_t kNachreichenStundenMin = 1;
inline constexpr int64_t kNachreichenStundenMax = 720;

// The setting `nachreichen_stunden`; the default while it is absent. A stored value that is no
// whole number within the bounds throws an internal error rather than letting old stamps through.
int64_t NachreichenStunden(const Kern& k, db::Verbindung& v);

// `heiligabend` and `silvester` are written only when not "normal".
void to_json(nlohmann::ordered_json& j, const Einstellungen& e);

class Einstellungsdienst {
 public:
  Einstellungsdienst(const Kern& k, const Datenschutzdienst& datenschutz) : k(k), datenschutz(datenschutz) {}

  dienst::Einstellungen EinstellungenLesen() const;
  dienst::Einstellungen EinstellungenLesen(db::Verbindung& v) const;
  // Saves everything except `ErfassungAb`, then empties the holiday cache.
  void EinstellungenSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, dienst::Einstellungen e) const;
  dienst::Betriebsdaten BetriebsdatenLesen() const;

  // The two backup settings (sicherungseinstellungen.cpp). The folder is trimmed, at most 400
  // bytes and not checked here; empty switches the second copy off. A password needs at least
  // 10 characters; `ableiten` turns it into the stored key (the backup folder's key format), and
  // only that key is stored; an empty password switches encryption off. Each writes one audit
  // entry that never holds the password or the key.
  void SicherungsZielSetzen(std::string_view ziel, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  void SicherungsKennwortSetzen(std::string_view kennwort,
                                const std::function<std::string(std::string_view)>& ableiten,
                                const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // `sicherung_ziel` and `sicherung_schluessel` as stored, "" when not set.
  std::string SicherungsZiel() const;
  std::string SicherungsSchluessel() const;

  // The payroll settings (datev_einstellungen.cpp): stored absence keys merged over the
  // defaults, unreadable stored JSON ignored. The save checks with `DatevGeprueft`, then writes
  // every key and one audit entry in one transaction.
  dienst::Datev DatevLesen() const;
  dienst::Datev DatevLesen(db::Verbindung& v) const;
  void DatevSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, dienst::Datev d) const;

 private:
  const Kern& k;
  const Datenschutzdienst& datenschutz;
};

}  // namespace tavo::dienst
