// Time accounting: evaluated periods, the running day, the time account, the month sheet, the
// vacation account and the presence board (konto.cpp, urlaub.cpp, anwesenheit.cpp).
//
// Records are plain values; `to_json` writes the keys and their order the web client and the
// exports rely on (use `nlohmann::ordered_json`). Nothing here writes except
// `UrlaubJahrSpeichern`. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"

namespace tavo::dienst {

struct ZeitraumErgebnis {
  std::vector<regeln::TagErgebnis> Tage;  // every day of the period in order
  Grundlagen Basis;                       // callers read the model list from it
  // Time-account bookings of the period by day; only the overload taking days as text reads
  // them (the payroll export), since the running day never needs them.
  std::vector<Zeitkontobuchung> Buchungen;
};

struct Monat {
  int Jahr = 0;
  int Monat = 0;  // 1 … 12
  std::vector<regeln::TagErgebnis> Tage;
  int64_t SollMin = 0;  // targets up to today; a running day only as far as it has been worked
  int64_t IstMin = 0;
  int64_t SaldoMin = 0;
  int64_t ZeitkontoVorher = 0;  // balance at the end of the previous month
  int64_t ZeitkontoEnde = 0;  // includes the month's bookings
  std::vector<Zeitkontobuchung> Buchungen;  // time-account bookings of the month, by day
  std::vector<regeln::Hinweis> Hinweise;
  std::map<std::string, double> Abwesenheiten;  // absence type name → calendar days
  int64_t NachtMin = 0, SonntagMin = 0, FeiertagMin = 0;
};

// The vacation account of one employee and calendar year. Values are days; half days occur.
struct Urlaub {
  double Anspruch = 0;  // the full annual entitlement
  double Uebertrag = 0;  // carry-over from the previous year; negative when it was overdrawn
  bool UebertragManuell = false;
  double Verfallen = 0;  // carry-over that has expired
  std::string VerfallAm;  // coming expiry date while carry-over is still due to expire
  double VerfaelltNoch = 0;
  double VorabGenommen = 0;  // taken before recording started
  double Genommen = 0;  // before today, including VorabGenommen
  double Geplant = 0;  // approved, from today on
  double Beantragt = 0;  // pending requests; not deducted from Rest
  double Rest = 0;
};

// The values entered for one year.
struct UrlaubJahr {
  std::optional<double> Uebertrag;  // none: computed from the previous year
  double VorabGenommen = 0;
};

// One line of the presence board; `to_json` leaves out `seit` and `abwesenheit` when empty.
struct Anwesenheit {
  int64_t ID = 0;  // employee id
  std::string Name;
  std::string Abteilung;
  regeln::Zustand Status = regeln::Zustand::Draussen;
  std::string Seit;    // HH:MM at which the current phase began
  std::string Abwesenheit;  // name of the day's approved absence type
  int64_t HeuteMin = 0;  // net minutes of the running day so far
  int64_t SollMin = 0;
};

void to_json(nlohmann::ordered_json& j, const Monat& m);
void to_json(nlohmann::ordered_json& j, const Urlaub& u);
void to_json(nlohmann::ordered_json& j, const UrlaubJahr& u);
void to_json(nlohmann::ordered_json& j, const Anwesenheit& a);

class Kontodienst {
 public:
  explicit Kontodienst(const Kern& k) : k(k) {}

  // Every day von…bis evaluated, with the basis. A day that does not read throws Fehler
  // "Ungültiges Datum".
  ZeitraumErgebnis Zeitraum(int64_t ma, std::string_view von, std::string_view bis) const;
  // `betrieb` as for `Kern::lade`.
  ZeitraumErgebnis Zeitraum(db::Verbindung& v, int64_t ma, basis::Tag von, basis::Tag bis, basis::Moment jetzt,
                            const Grundlagen* betrieb = nullptr) const;
  // The running day: yesterday while a shift begun yesterday is still open, else today.
  regeln::TagErgebnis Heute(int64_t ma) const;
  regeln::TagErgebnis Heute(db::Verbindung& v, int64_t ma, basis::Moment jetzt,
                            const Grundlagen* betrieb = nullptr) const;
  // The time-account balance at the end of `bis`, a running day included as it stands, with
  // every booking dated up to `bis`.
  int64_t Zeitkonto(int64_t ma, std::string_view bis) const;
  int64_t Zeitkonto(db::Verbindung& v, int64_t ma, basis::Tag bis, basis::Moment jetzt) const;
  // The same, handing every day evaluated on the way to `jeTag`, in order and without gaps.
  int64_t Zeitkonto(db::Verbindung& v, int64_t ma, basis::Tag bis, basis::Moment jetzt,
                    const std::function<void(basis::Tag, const regeln::TagErgebnis&)>& jeTag) const;
  // The month sheet; `monat` must be 1 to 12.
  dienst::Monat Monat(int64_t ma, int jahr, int monat) const;

  // The vacation account of a year; the carry-over chain reaches back at most 50 years.
  dienst::Urlaub Urlaub(int64_t ma, int jahr) const;
  dienst::Urlaub urlaub(db::Verbindung& v, int64_t ma, int jahr, int tiefe) const;
  // The values entered for a year; none entered gives automatic carry-over, 0.
  dienst::UrlaubJahr UrlaubJahrLesen(int64_t ma, int jahr) const;
  dienst::UrlaubJahr urlaubJahr(db::Verbindung& v, int64_t ma, int jahr) const;
  // Stores the entered values (no carry-over: computed again) with its audit entry.
  void UrlaubJahrSpeichern(int64_t ma, int jahr, std::optional<double> uebertrag, double vorabGenommen,
                           const dienst::Mitarbeiter& akteur, std::string_view ip) const;

  // The presence board: every active employee's running day, present first, then on a break,
  // then out; by name within each.
  std::vector<Anwesenheit> Anwesenheiten() const;

 private:
  const Kern& k;
};

}  // namespace tavo::dienst
