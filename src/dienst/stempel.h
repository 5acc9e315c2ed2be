// Clocking and corrections: stamps clocked online and handed in from an offline queue
// (stempeln.cpp), supplements, changes and cancellations with the day detail for their screens
// (korrektur.cpp), and the checks all of them share: the period lock and the stamp-sequence
// check (abschluss.cpp), which absences, decisions and model assignments use as well.
//
// A phone without connection keeps each stamp as a `GeraeteStempel` with its own unique id and
// the device's clock reading and hands the batch in later; every stamp the upload refuses comes
// back as an `Abgelehnt` with the reason. A stamp further back than the company's setting
// `nachreichen_stunden` allows is stored as a request, as an employee's supplement would be, and
// comes back among the waiting ones. `TagDetail` lists, besides the counted stamps, the
// pending, cancelled and rejected ones with their reasons. Records are plain values; `to_json`
// writes the keys the web client reads and leaves out the optional `StempelInfo` keys when they
// are empty or false. Changing operations check inside their writing transaction and write the
// rows with one audit entry each. Naming and errors as in kern.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basis/aufzaehlung.h"
#include "basis/fehler.h"
#include "dienst/benachrichtigung.h"
#include "dienst/kern.h"
#include "dienst/konto.h"

namespace tavo::dienst {

struct GeraeteStempel {
  std::string ID;    // unique per device stamp, 1 to 64 bytes
  std::string Art;   // one of the four stamp kinds
  std::string Zeit;  // RFC 3339 with offset, as the device's clock saw it
};

struct Abgelehnt {
  std::string ID;
  std::string Art;
  std::string Zeit;
  std::string Fehler;  // why it was not booked
};

// What became of an offline batch beyond the stamps booked at once.
struct NachreichErgebnis {
  std::vector<Abgelehnt> Abgelehnte;
  std::vector<GeraeteStempel> Wartende;  // stored as requests waiting for approval
};

// The reason stored with an offline stamp that waits for approval.
inline constexpr std::string_view kGrundVerspaetet = "Offline erfasst, verspätet übertragen";

// A hard error (database) that ended an upload part-way. Its text is the cause's text; the
// stamps booked before it stay booked and `Bisher` holds the refusals gathered until then.
class NachreichenAbgebrochen : public std::runtime_error {
 public:
  NachreichenAbgebrochen(const std::string& text, std::vector<Abgelehnt> bisher)
      : std::runtime_error(text), bisher_(std::move(bisher)) {}
  const std::vector<Abgelehnt>& Bisher() const { return bisher_; }

 private:
  std::vector<Abgelehnt> bisher_;
};

// A stamp's status: counted, waiting for approval, or rejected.
enum class StempelStatus : std::uint8_t { Ok, Beantragt, Abgelehnt };
inline constexpr std::array<std::string_view, 3> kStempelStatus = {"ok", "beantragt", "abgelehnt"};
inline std::string_view Text(StempelStatus s) { return basis::TextVon(kStempelStatus, s); }

// Where a stamp came from.
enum class Quelle : std::uint8_t { Web, Terminal, Nachtrag, Import };
inline constexpr std::array<std::string_view, 4> kQuellen = {"web", "terminal", "nachtrag", "import"};
inline std::string_view Text(Quelle q) { return basis::TextVon(kQuellen, q); }

// The refusal of a stamp kind that does not fit the running day: a conflict with the state the
// client showed, which a reload mends.
inline basis::Fehler FalscherStatus() {
  return basis::Fehler("Diese Buchung passt nicht zum aktuellen Status", basis::Fehlerart::Konflikt);
}

struct StempelInfo {
  int64_t ID = 0;
  std::string Uhrzeit;  // HH:MM local
  regeln::StempelArt Art = regeln::StempelArt::Kommen;
  dienst::Quelle Quelle = dienst::Quelle::Web;
  StempelStatus Status = StempelStatus::Ok;
  std::string Grund;
  std::string Antwort;
  bool Storniert = false;
  std::string Von;           // "Vorname Nachname" of whoever recorded the row
  std::string Nachgereicht;  // upload moment as local "DD.MM. HH:MM"
  bool Folgetag = false;     // the stamp's local date is after the working day
};

struct TagDetail {
  regeln::TagErgebnis Tag;
  std::vector<StempelInfo> Stempel;
  bool Gesperrt = false;  // the day lies in the closed period
};

// One stored stamp as the corrections need it.
struct StempelDaten {
  int64_t MaID = 0;
  basis::Moment Zeit{};
  regeln::StempelArt Art = regeln::StempelArt::Kommen;
  StempelStatus Status = StempelStatus::Ok;
  bool Storniert = false;
};

void to_json(nlohmann::ordered_json& j, const GeraeteStempel& s);
void to_json(nlohmann::ordered_json& j, const Abgelehnt& a);
void to_json(nlohmann::ordered_json& j, const StempelInfo& s);
void to_json(nlohmann::ordered_json& j, const TagDetail& t);

class Stempeldienst {
 public:
  Stempeldienst(const Kern& k, const Kontodienst& konto, const Benachrichtigungsdienst& post)
      : k(k), konto(konto), post(post) {}

  // Records one stamp of the present second if its kind (as the client sent it) fits the
  // running day (otherwise `FalscherStatus`, also for a text that names no kind) and returns
  // the running day after it. A device id already stored books
  // nothing and returns the running day as it is; the state check and the insert run in one
  // writing transaction, so two simultaneous requests of one employee cannot both pass.
  regeln::TagErgebnis Stempeln(int64_t ma, std::string_view art, Quelle quelle, std::string_view geraetID,
                               int64_t autor, std::string_view ip) const;
  // Whether any stamp row carries the device id; false for an empty id.
  bool schonDa(db::Verbindung& v, std::string_view geraetID) const;
  // Books an offline batch in the order of the moments its times denote, each stamp in its own
  // transaction, and returns the refused stamps and those that wait for approval (each [] when
  // none). A stamp sent again is neither booked nor requested twice; while its request is open it
  // is listed as waiting again. A hard error throws NachreichenAbgebrochen.
  NachreichErgebnis Nachreichen(int64_t ma, const std::vector<GeraeteStempel>& liste, std::string_view ip) const;

  // The reason trimmed; Fehler when it has fewer than 3 or more than 300 characters or a
  // control character other than the tab.
  std::string pruefeGrund(std::string_view grund) const;
  // The moment of a time HH:MM entered for a working day; a time before the day's arrival is
  // taken on the next calendar day while that stays within the shift (the end of a night
  // shift). Fehler for an unreadable or future moment.
  basis::Moment zeitpunkt(db::Verbindung& v, int64_t ma, std::string_view tag, std::string_view uhrzeit,
                          regeln::StempelArt art, int64_t ohne) const;
  // One working day with all its stamps, also pending, cancelled and rejected ones.
  dienst::TagDetail TagDetail(int64_t ma, std::string_view tag) const;
  // Adds a late stamp; pending when an employee enters it and approval is switched on. The
  // kind is checked first, as the client sent it ("Unbekannte Stempelart"). Returns the new
  // stamp id.
  int64_t Nachtrag(int64_t ma, std::string_view tag, std::string_view uhrzeit, std::string_view art,
                   const dienst::Mitarbeiter& autor, std::string_view grund, std::string_view ip) const;
  // Throws basis::NichtGefunden for an unknown id.
  StempelDaten stempelLaden(db::Verbindung& v, int64_t id) const;
  // Cancels the stamp and inserts a replacement at the new time that points to it and keeps
  // its status.
  void StempelAendern(int64_t id, std::string_view uhrzeit, std::string_view grund, const dienst::Mitarbeiter& autor,
                      std::string_view ip) const;
  // Administrators cancel any valid stamp; others only withdraw their own pending supplements.
  void StempelStornieren(int64_t id, std::string_view grund, const dienst::Mitarbeiter& akteur,
                         std::string_view ip) const;

  // The period lock and the sequence check. They only read; callers inside a writing
  // transaction pass its connection.
  //
  // The setting `gesperrt_bis` as stored: empty, or the last closed day.
  std::string GesperrtBis() const;
  // The last closed day; none while nothing is closed. A stored value that is no day throws an
  // internal error rather than opening the closed period.
  std::optional<basis::Tag> gesperrtBis(db::Verbindung& v) const;
  // Whether the day lies within the closed period (`gesperrt_bis` inclusive).
  bool abgeschlossen(db::Verbindung& v, std::string_view tag) const;
  // Fehler "Der Zeitraum bis DD.MM.YYYY ist abgeschlossen …" when it does.
  void pruefeAbschluss(db::Verbindung& v, std::string_view tag) const;
  // Local midnight of the day and of the next one, as UTC RFC 3339 text.
  std::pair<std::string, std::string> tagesgrenzen(std::string_view tag) const;
  // The employee's counted stamps from two days before the day to 16 hours after its end,
  // without the stamp `ohne` (0 = none), pending ones too when `mitBeantragt`, plus the extra
  // stamps, assigned to working days.
  std::map<std::string, std::vector<regeln::Stempel>> schichten(db::Verbindung& v, int64_t ma, std::string_view tag,
                                                                int64_t ohne, bool mitBeantragt,
                                                                const std::vector<regeln::Stempel>& zusaetzlich) const;
  // The working day a stamp of that kind at that moment would fall into.
  std::string tagDes(db::Verbindung& v, int64_t ma, int64_t ohne, basis::Moment zeit, regeln::StempelArt art) const;
  // Throws Fehler "<notice>. Bitte die Reihenfolge der Stempel prüfen." when the day, or a day
  // that receives one of the new stamps, no longer forms a valid sequence.
  void pruefeAblauf(db::Verbindung& v, int64_t ma, std::string_view tag, int64_t ohne, bool mitBeantragt,
                    std::vector<regeln::Stempel> neu) const;

 private:
  // What became of one uploaded stamp: Ok when booked now or before, Beantragt when it waits
  // for approval, Abgelehnt with the refusal's text.
  struct Eingang {
    StempelStatus Status = StempelStatus::Ok;
    std::string Fehler;
  };
  // For a device id already stored: Beantragt while it is this employee's open request, else Ok.
  std::optional<StempelStatus> vorhanden(db::Verbindung& v, int64_t ma, std::string_view geraetID) const;
  // One uploaded stamp, checked and stored in its own transaction.
  Eingang nachreichen(int64_t ma, std::string_view geraetID, std::string_view art, std::string_view geraetZeit,
                      std::string_view ip) const;

  const Kern& k;
  const Kontodienst& konto;
  const Benachrichtigungsdienst& post;
};

}  // namespace tavo::dienst
