// Personal calendar subscriptions and the content of a feed.
#include "dienst/kalenderabo.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "basis/zeit.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

void to_json(nlohmann::ordered_json& j, const KalenderAbo& a) {
  j = nlohmann::ordered_json{{"aktiv", a.Aktiv}};
  if (a.Aktiv) j["erstellt"] = a.Erstellt;
}

void to_json(nlohmann::ordered_json& j, const FeedTermin& t) {
  j = nlohmann::ordered_json{{"schluessel", t.Schluessel}, {"von", t.Von},           {"bis", t.Bis},
                             {"titel", t.Titel},           {"vorlaeufig", t.Vorlaeufig}, {"belegt", t.Belegt}};
}

// An empty `widerrufen` marks the active subscription. Should there be several, the one with the
// highest id wins.
std::string aboErstellt(db::Verbindung& v, int64_t ma) {
  return v.EinText("SELECT erstellt FROM kalender_abo WHERE ma_id = ?1 AND widerrufen = '' ORDER BY id DESC", ma)
      .value_or("");
}

KalenderAbo KalenderAbodienst::Abo(int64_t ma) const {
  auto v = k.DB.Ausleihen();
  std::string erstellt = aboErstellt(*v, ma);
  if (erstellt.empty()) return {};
  return KalenderAbo{true, std::move(erstellt)};
}

// Revoking, inserting and the audit entry share one transaction, so a failure in between leaves
// the old subscription in force. The order matters: `aboWiddrufen` run after the insert would
// revoke the new row as well. One time stamp serves both, so the old subscription ends exactly
// when the new one begins.
void KalenderAbodienst::Anlegen(std::string_view tokenHash, const dienst::Mitarbeiter& akteur,
                                std::string_view ip) const {
  const std::string jetzt = basis::RFC3339UTC(k.Jetzt());
  db::Transaktion tx(k.DB);
  const bool ersetzt = aboWiderrufen(tx.V(), akteur.ID, jetzt);
  tx->Aendern("INSERT INTO kalender_abo (ma_id, token_hash, erstellt) VALUES (?1, ?2, ?3)", akteur.ID, tokenHash,
              jetzt);
  k.Protokolliere(tx.V(), akteur.ID, "kalender_abo_anlegen", "mitarbeiter", akteur.ID, std::nullopt,
                  nlohmann::json{{"ersetzt", ersetzt}}, ip);
  tx.Commit();
}

// The condition on the empty `widerrufen` keeps rows revoked earlier at their first time stamp,
// and makes the row count tell whether an active one existed.
bool aboWiderrufen(db::Verbindung& v, int64_t ma, std::string_view jetzt) {
  return v.Aendern("UPDATE kalender_abo SET widerrufen = ?1 WHERE ma_id = ?2 AND widerrufen = ''", jetzt, ma) > 0;
}

void KalenderAbodienst::Widerrufen(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  k.Mitarbeiter(tx.V(), ma);  // not found ends here
  // Leaving without a commit loses nothing, since no row was changed.
  if (!aboWiderrufen(tx.V(), ma, basis::RFC3339UTC(k.Jetzt()))) return;
  k.Protokolliere(tx.V(), akteur.ID, "kalender_abo_widerrufen", "mitarbeiter", ma, std::nullopt, std::nullopt, ip);
  tx.Commit();
}

// Finds the owner by token hash, then collects absences, holidays and company days off for a
// window of four calendar years. The owner acts as the viewer for `kalTag`, so the calendar's
// visibility rules apply first and the feed narrows them further.
std::optional<KalenderFeed> KalenderAbodienst::Feed(std::string_view tokenHash) const {
  auto v = k.DB.Ausleihen();
  const std::optional<int64_t> ma = v->EinInt(
      "SELECT a.ma_id FROM kalender_abo a JOIN mitarbeiter m ON m.id = a.ma_id "
      "WHERE a.token_hash = ?1 AND a.widerrufen = '' AND m.aktiv = 1",
      tokenHash);
  if (!ma) return std::nullopt;
  const dienst::Mitarbeiter betrachter = k.Mitarbeiter(*v, *ma);

  // The year is taken from the local day: at 23:30 UTC on 31 December 2025 it is already 2026 in
  // Berlin, and the window moves on accordingly.
  const int jahr = static_cast<int>(basis::LokalerTag(k.Jetzt(), k.Loc).year());
  // In 2025 this gives 2024-01-01 to 2027-12-31.
  const basis::Tag erster(jahr - 1, 1, 1), letzter(jahr + 2, 12, 31);
  KalenderFeed feed;
  feed.MaID = betrachter.ID;
  feed.Von = regeln::DatumText(erster);
  feed.Bis = regeln::DatumText(letzter);

  std::set<int64_t> aktiv;
  // The absence list below covers all employees, inactive ones included, so this set is needed to
  // drop theirs.
  for (const dienst::Mitarbeiter& m : k.mitarbeiterListe(*v, false)) aktiv.insert(m.ID);
  const std::map<std::string, bool> oeffentlich = abwesenheit.oeffentlicheArten(*v);
  for (const AbwEintrag& e :
       abwesenheit.abwListe(*v, AbwAuswahl{0, feed.Von, feed.Bis, {AbwStatus::Genehmigt, AbwStatus::Beantragt}})) {
    // Both days must parse because they go into the event as they stand. The calendar clips
    // entries to its month; here an absence crossing the edge of the window keeps its full span.
    if (!aktiv.count(e.MaID) || !basis::ParseDatum(e.Von) || !basis::ParseDatum(e.Bis)) continue;
    const auto art = oeffentlich.find(e.Kuerzel);
    const std::optional<KalTag> tag = kalTag(betrachter, e, art != oeffentlich.end() && art->second);
    if (!tag) continue;
    const bool eigen = e.MaID == betrachter.ID;
    // An administrator sees colleagues' requests in the calendar to decide them; a feed that
    // others' devices may sync shows only what is settled, and the owner's own plans.
    const bool beantragt = e.Status == AbwStatus::Beantragt;
    // Only an administrator's feed gets this far with a colleague's request, as `kalTag` has
    // already dropped it for everyone else.
    if (beantragt && !eigen) continue;
    // A feed address works without a session and calendar apps hand it to servers of their own:
    // someone else's absence goes out without its type, which may be a sickness.
    const std::string was = eigen ? tag->Name + (beantragt ? " (beantragt)" : "") : kFeedAbwesend;
    // The key is built from the entry's id, so it stays the same when dates or status change.
    // Overlapping absences each become an event of their own, whereas the calendar shows one per
    // day.
    feed.Termine.push_back(FeedTermin{fmt::format("abwesenheit-{}", e.ID), e.Von, e.Bis, e.Name + ": " + was,
                                      beantragt, eigen});
  }

  // Holidays of the state the owner's own days are evaluated with.
  const std::string land =
      betrachter.Bundesland.empty() ? k.Einstellung(*v, "bundesland", "BY") : betrachter.Bundesland;
  // Each holiday map holds one year, so four are joined. The window consists of whole years, so no
  // day needs trimming.
  for (int j = jahr - 1; j <= jahr + 2; ++j) {
    for (const auto& [datum, name] : *k.feiertagsMap(*v, land, j)) {
      feed.Termine.push_back(FeedTermin{"feiertag-" + datum, datum, datum, name, false, false});
    }
  }

  const Grundlagen g = k.betriebsGrundlagen(*v);
  for (basis::Tag t = erster; t <= letzter; ++t) {
    const std::string datum = regeln::DatumText(t);
    const Betriebsfrei frei = g.betriebsfrei(datum);
    // An empty name means an ordinary day; without this check each day of the four years would
    // become an event.
    if (frei.name.empty()) continue;
    // A half day off still becomes an all-day event; only the title tells the difference.
    feed.Termine.push_back(FeedTermin{"betriebsruhe-" + datum, datum, datum,
                                      "Betriebsruhe: " + frei.name + (frei.anteil < 1 ? " (halber Tag)" : ""), false,
                                      false});
  }
  return feed;
}

}  // namespace tavo::dienst
