// The employee's main screen. Its routes answer errors in the plain-text form (antwort.h): a
// clock-in that does not fit the day is 409, an unknown employee on the month sheet 404
// "Mitarbeiter nicht gefunden", everything else 500 with the error's own text.
#include <exception>
#include <string>
#include <vector>

#include "dienst/dienst.h"
#include "regeln/zeittext.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

constexpr std::size_t kStempelGrenze = 1024;
// Also sets the value limit below: 8 * 200 + 8 = 1608.
constexpr std::size_t kNachreichenMax = 200;
// A stamp is an object of three texts; room for a few more fields each, not for the tens of
// thousands of values 64 KiB could hold.
constexpr JSONGrenzen kNachreichenGrenzen{.Bytes = 65536, .Werte = 8 * kNachreichenMax + 8};

struct StempelEingabe {
  std::string art;
  std::string id;
};
void from_json(const nlohmann::json& j, StempelEingabe& e) { Felder{j}("art", e.art)("id", e.id); }

struct GeraeteEingabe {
  std::string id;
  std::string art;
  std::string zeit;
};
void from_json(const nlohmann::json& j, GeraeteEingabe& e) { Felder{j}("id", e.id)("art", e.art)("zeit", e.zeit); }

struct NachreichenEingabe {
  std::vector<GeraeteEingabe> stempel;
};
void from_json(const nlohmann::json& j, NachreichenEingabe& e) { Felder{j}("stempel", e.stempel); }

// The answer about today, built around the running day `tag`.
nlohmann::ordered_json heuteDaten(const Server& s, const dienst::Mitarbeiter& m, const regeln::TagErgebnis& tag) {
  const basis::Moment jetzt = s.d.Jetzt();
  const auto datum = basis::ParseDatum(tag.Datum);
  if (!datum) throw std::runtime_error("Tag ohne Datum: " + tag.Datum);
  // The day before is taken from the date of `tag` and not from the clock, so both parts of the
  // balance fit together even if midnight passes after `tag` was computed. For a `tag` of
  // 2025-03-11 this asks for the balance up to 2025-03-10.
  const int64_t gestern = s.d.konto.Zeitkonto(m.ID, regeln::DatumText(*datum - 1));
  const dienst::Urlaub urlaub = s.d.konto.Urlaub(m.ID, static_cast<int>(basis::LokalerTag(jetzt, s.d.Zone()).year()));
  // The ordered type sends the keys in the order written here. The balance is yesterday's plus
  // today's so far: 120 and -30 give 90.
  return nlohmann::ordered_json{
      {"tag", tag},
      {"naechste", naechsteArten(tag.Status)},
      {"zeitkonto_min", gestern + tag.SaldoMin},
      {"zeitkonto_gestern_min", gestern},
      {"urlaub", urlaub},
      {"serverzeit", basis::RFC3339(jetzt, s.d.Zone())},
  };
}

void heute(const Server& s, httplib::Response& res, const dienst::Mitarbeiter& m) {
  schreibeJSON(res, 200, heuteDaten(s, m, s.d.konto.Heute(m.ID)));
}

void stempeln(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  StempelEingabe e;
  if (!lies(res, req, e, kStempelGrenze)) return;
  // The first `m.ID` says whose stamp it is, the second who created it; here both are the same
  // person.
  const regeln::TagErgebnis tag = s.d.stempel.Stempeln(m.ID, e.art, dienst::Quelle::Web, e.id, m.ID, clientIP(req));
  schreibeJSON(res, 200, heuteDaten(s, m, tag));
}

void nachreichen(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  NachreichenEingabe e;
  if (!lies(res, req, e, kNachreichenGrenzen)) return;
  // The byte and value limits alone would let more than 200 short stamps through, so the count is
  // checked separately, before anything is handed on.
  if (e.stempel.size() > kNachreichenMax) return fehler(res, 400, kUngueltigeAnfrage);
  std::vector<dienst::GeraeteStempel> liste;
  liste.reserve(e.stempel.size());
  // Moves the texts out, so `e.stempel` holds nothing usable after this loop.
  for (auto& g : e.stempel) liste.push_back({std::move(g.id), std::move(g.art), std::move(g.zeit)});
  // Has to run before `Heute` is read below, so that the day in the answer includes the stamps
  // just accepted.
  const dienst::NachreichErgebnis ergebnis = s.d.stempel.Nachreichen(m.ID, liste, clientIP(req));
  schreibeJSON(res, 200,
               nlohmann::ordered_json{{"heute", heuteDaten(s, m, s.d.konto.Heute(m.ID))},
                                      {"abgelehnt", ergebnis.Abgelehnte},
                                      {"wartend", ergebnis.Wartende}});
}

void monat(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  int64_t jahr = queryZahl(req, "jahr"), mon = queryZahl(req, "monat");
  // Year and month fall back together: 1999 with month 2 gives the current month, not February of
  // the current year. A missing or unreadable number arrives as 0 and fails its range too.
  if (jahr < 2000 || jahr > 2100 || mon < 1 || mon > 12) std::tie(jahr, mon) = jetztJahrMonat(s);
  // Unlike elsewhere, an administrator's `ma` is taken as given, so 0 or a word finds nobody.
  int64_t id = m.ID;
  // Whether `ma` was given is decided on its text, since `queryZahl` yields 0 both for a missing
  // value and for "0". A missing one keeps the administrator's own ID.
  if (m.IstAdmin() && !req.get_param_value("ma").empty()) id = queryZahl(req, "ma");
  schreibeJSON(res, 200, s.d.konto.Monat(id, static_cast<int>(jahr), static_cast<int>(mon)));
}

void hinweise(const Server& s, httplib::Response& res, const dienst::Mitarbeiter& m) {
  schreibeJSON(res, 200, s.d.pruefung.EigeneHinweise(m.ID));
}

}  // namespace

std::vector<std::string> naechsteArten(regeln::Zustand status) {
  std::vector<std::string> texte;
  for (const regeln::StempelArt art : regeln::NaechsteArten(status)) texte.emplace_back(regeln::Text(art));
  return texte;
}

// Picks the employee a request acts for: `ma` counts only when it is at least 1 and the caller is
// an administrator; otherwise the caller's own ID is used, without an error.
std::int64_t fuerMA(const dienst::Mitarbeiter& akteur, std::int64_t ma) {
  return ma >= 1 && akteur.IstAdmin() ? ma : akteur.ID;
}

// Callers for whom 0 has a meaning of its own must look at the parameter's text as well.
std::int64_t queryZahl(const httplib::Request& req, const char* name) {
  return zahl(req.get_param_value(name)).value_or(0);
}

std::pair<int, int> jetztJahrMonat(const Server& s) {
  // Uses the local day, because around midnight UTC can name another month: 00:30 on 1 March at
  // +01:00 is still 28 February in UTC.
  const basis::Tag t = basis::LokalerTag(s.d.Jetzt(), s.d.Zone());
  return {static_cast<int>(t.year()), t.month()};
}

// The handlers hold `s` by reference, so it must outlive the routes registered here.
void heuteRouten(Server& s) {
  s.Registriere(
      "GET", "/api/heute", Waechter::Angemeldet, [&s](auto&, auto& res, auto& t) { heute(s, res, akteur(t)); },
      kKlartext);
  s.Registriere(
      "POST", "/api/stempeln", Waechter::Angemeldet,
      [&s](auto& req, auto& res, auto& t) { stempeln(s, req, res, akteur(t)); }, kKlartext);
  s.Registriere(
      "POST", "/api/stempel/nachreichen", Waechter::Angemeldet,
      [&s](auto& req, auto& res, auto& t) { nachreichen(s, req, res, akteur(t)); }, kKlartext);
  // Has its own not-found text because this route, unlike the others here, can be asked for
  // another employee by number.
  s.Registriere(
      "GET", "/api/monat", Waechter::Angemeldet,
      [&s](auto& req, auto& res, auto& t) { monat(s, req, res, akteur(t)); },
      Fehlerform{.klartext = true, .nichtGefunden = "Mitarbeiter nicht gefunden"});
  s.Registriere(
      "GET", "/api/hinweise", Waechter::Angemeldet, [&s](auto&, auto& res, auto& t) { hinweise(s, res, akteur(t)); },
      kKlartext);
}

}  // namespace tavo::server
