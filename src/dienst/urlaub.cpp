// The vacation account: entitlement, carry-over with expiry, days taken, planned and requested.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "basis/fehler.h"
#include "dienst/konto.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

// Pending requests of the employee that touch the year: (von, bis, kuerzel).
struct Antrag {
  std::string von, bis, kuerzel;
};

// Finds every request that overlaps the span, including those that reach beyond it: one from
// 2024-12-30 to 2025-01-03 is returned for both years. The dates come back uncut, so the caller
// must clip them.
std::vector<Antrag> offeneAntraege(db::Verbindung& v, int64_t ma, const std::string& von, const std::string& bis) {
  auto q = v.Frage(
      "SELECT von, bis, kuerzel FROM abwesenheit WHERE ma_id = ?1 AND status = 'beantragt' "
      "AND bis >= ?2 AND von <= ?3 ORDER BY von, id",
      ma, von, bis);
  std::vector<Antrag> liste;
  while (q.Schritt()) liste.push_back({q.Text(0), q.Text(1), q.Text(2)});
  return liste;
}

// Reads at most the first four characters; an empty or non-numeric text gives 0.
int jahrAus(const std::string& datum) {
  int jahr = 0;
  std::from_chars(datum.data(), datum.data() + std::min<std::size_t>(4, datum.size()), jahr);
  return jahr;
}

// Both bounds are included; NaN and the infinities fail.
bool plausibel(double tage, double min, double max) { return std::isfinite(tage) && tage >= min && tage <= max; }

}  // namespace

void to_json(nlohmann::ordered_json& j, const Urlaub& u) {
  j = nlohmann::ordered_json::object();
  j["anspruch"] = u.Anspruch;
  j["uebertrag"] = u.Uebertrag;
  j["uebertrag_manuell"] = u.UebertragManuell;
  j["verfallen"] = u.Verfallen;
  // The key is left out, not written empty, when no expiry is ahead.
  if (!u.VerfallAm.empty()) j["verfall_am"] = u.VerfallAm;
  j["verfaellt_noch"] = u.VerfaelltNoch;
  j["vorab_genommen"] = u.VorabGenommen;
  j["genommen"] = u.Genommen;
  j["geplant"] = u.Geplant;
  j["beantragt"] = u.Beantragt;
  j["rest"] = u.Rest;
}

void to_json(nlohmann::ordered_json& j, const UrlaubJahr& u) {
  j = nlohmann::ordered_json::object();
  // Null means that no carry-over was entered and it is computed, which differs from an entered 0.
  j["uebertrag"] = u.Uebertrag ? nlohmann::ordered_json(*u.Uebertrag) : nlohmann::ordered_json(nullptr);
  j["vorab_genommen"] = u.VorabGenommen;
}

Urlaub Kontodienst::Urlaub(int64_t ma, int jahr) const {
  auto v = k.DB.Ausleihen();
  return urlaub(*v, ma, jahr, 0);
}

// Computes one year's account by walking its absence days. The carry-over may call for the year
// before, so the connection is passed down and the whole chain runs on it.
Urlaub Kontodienst::urlaub(db::Verbindung& v, int64_t ma, int jahr, int tiefe) const {
  const std::string von = fmt::format("{:04d}-01-01", jahr);
  const std::string bis = fmt::format("{:04d}-12-31", jahr);
  // Only models, absences and employment matter here, not the stamps.
  const Grundlagen g = k.lade(v, ma, basis::Tag(jahr, 1, 1), basis::Tag(jahr, 12, 31), false);
  dienst::Urlaub u;
  u.Anspruch = g.ma.UrlaubTage;
  const UrlaubJahr eingetragen = urlaubJahr(v, ma, jahr);
  u.VorabGenommen = eingetragen.VorabGenommen;
  if (eingetragen.Uebertrag) {
    u.Uebertrag = *eingetragen.Uebertrag;
    u.UebertragManuell = true;
  } else if (jahrAus(g.start) < jahr && tiefe < 50) {
    // Goes back year by year until one has an entered carry-over or is the starting year, with a
    // limit of 50 steps. An overdrawn year hands on its negative rest.
    u.Uebertrag = urlaub(v, ma, jahr - 1, tiefe + 1).Rest;
  }

  std::optional<std::string> verfall;
  const std::string verfallTag = k.Einstellung(v, "urlaub_verfall", "");
  // A setting of "03-31" gives "2025-03-31" for 2025. Only a positive carry-over can expire.
  if (!verfallTag.empty() && u.Uebertrag > 0) verfall = fmt::format("{:04d}-{}", jahr, verfallTag);

  const std::string heute = regeln::DatumText(basis::LokalerTag(k.Jetzt(), k.Loc));
  double verbraucht = u.VorabGenommen;  // what uses up the carry-over before it expires
  // ISO dates sort as text in calendar order, so the map can be walked from the first to the last
  // day of the year.
  for (auto it = g.abw.lower_bound(von); it != g.abw.end() && it->first <= bis; ++it) {
    const auto& [datum, a] = *it;
    if (a.urlaub == 0) continue;
    const auto tag = basis::ParseDatum(datum);
    // Vacation that falls on a day off or a public holiday costs nothing.
    if (!g.arbeitstag(datum, basis::Wochentag(*tag)) || !k.feiertag(v, g, *tag).empty()) continue;
    // A company day off uses no vacation for the share it frees.
    const double frei = g.betriebsfrei(datum).anteil;
    if (frei >= 1) continue;
    // With half the day free for the company, a full vacation day costs (1 - 0.5) * 1 = 0.5.
    const double tage = frei == 0 ? a.urlaub : (1 - frei) * a.urlaub;
    (datum < heute ? u.Genommen : u.Geplant) += tage;
    // The expiry day itself still counts, and so do approved days yet to come before it.
    if (verfall && datum <= *verfall) verbraucht += tage;
  }
  // Added only now; `verbraucht` already started with this amount.
  u.Genommen += u.VorabGenommen;

  if (verfall) {
    // With 5 days carried over and 3 used by the expiry date, 2 are open: they are due to expire
    // up to and including that date and lost from the day after. Using more than was carried over
    // leaves 0.
    const double offen = std::max(0.0, u.Uebertrag - verbraucht);
    if (heute > *verfall) {
      u.Verfallen = offen;
    } else if (offen > 0) {
      u.VerfallAm = *verfall;
      u.VerfaelltNoch = offen;
    }
  }
  // Days still due to expire remain in the rest until they do: 5 + 30 - 0 - 10 - 4 = 21 before the
  // date, and 19 once 2 have expired.
  u.Rest = u.Uebertrag + u.Anspruch - u.Verfallen - u.Genommen - u.Geplant;

  for (const auto& a : offeneAntraege(v, ma, von, bis)) {
    // Clipped to the year, so a request from 2024-12-30 to 2025-01-03 counts for 2025 only from 1
    // January.
    u.Beantragt += k.arbeitstage(v, g, std::max(a.von, von), std::min(a.bis, bis), a.kuerzel).Urlaub;
  }
  return u;
}

UrlaubJahr Kontodienst::UrlaubJahrLesen(int64_t ma, int jahr) const {
  auto v = k.DB.Ausleihen();
  return urlaubJahr(*v, ma, jahr);
}

UrlaubJahr Kontodienst::urlaubJahr(db::Verbindung& v, int64_t ma, int jahr) const {
  auto q = v.Frage("SELECT uebertrag, vorab_genommen FROM urlaub_jahr WHERE ma_id = ?1 AND jahr = ?2", ma, jahr);
  // Without a row the carry-over is computed and nothing was taken in advance.
  if (!q.Schritt()) return {};
  UrlaubJahr u;
  if (!q.Null(0)) u.Uebertrag = q.Real(0);
  u.VorabGenommen = q.Real(1);
  return u;
}

void Kontodienst::UrlaubJahrSpeichern(int64_t ma, int jahr, std::optional<double> uebertrag, double vorabGenommen,
                                 const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  if (jahr < 2000 || jahr > 2100) throw basis::Fehler("Ungültiges Jahr");
  // The carry-over may be negative, as an overdrawn year leaves one; days taken in advance may
  // not.
  if ((uebertrag && !plausibel(*uebertrag, -60, 120)) || !plausibel(vorabGenommen, 0, 120)) {
    throw basis::Fehler("Die Urlaubstage sind unplausibel");
  }
  db::Transaktion tx(k.DB);
  k.Mitarbeiter(tx.V(), ma);  // throws when there is no such employee
  // Replaces both values of an existing row. Passing no carry-over clears an entered one, so the
  // year is computed again. The audit entry below belongs to the same transaction.
  tx->Aendern(
      "INSERT INTO urlaub_jahr (ma_id, jahr, uebertrag, vorab_genommen) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (ma_id, jahr) DO UPDATE SET uebertrag = excluded.uebertrag, "
      "vorab_genommen = excluded.vorab_genommen",
      ma, jahr, uebertrag, vorabGenommen);
  const nlohmann::json werte{{"uebertrag", uebertrag ? nlohmann::json(*uebertrag) : nlohmann::json(nullptr)},
                             {"vorab_genommen", vorabGenommen}};
  k.Protokolliere(tx.V(), akteur.ID, "urlaub_jahr", "mitarbeiter", ma, std::nullopt,
                nlohmann::json{{"jahr", jahr}, {"werte", werte}}, ip);
  tx.Commit();
}

}  // namespace tavo::dienst
