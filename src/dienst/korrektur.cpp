// Supplements, changes and cancellations of stamps, and the day detail for their screens.
#include "dienst/stempel.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/textfelder.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

constexpr auto kSchicht = std::chrono::hours(16);  // the reach of a shift after its arrival

// "HH:MM" with two digits each, 00:00 to 23:59.
std::optional<std::pair<int, int>> uhrzeitLesen(std::string_view t) {
  const auto ziffer = [](char c) { return c >= '0' && c <= '9'; };
  // The length is tested first, so that the index accesses after it stay within the text.
  if (t.size() != 5 || t[2] != ':' || !ziffer(t[0]) || !ziffer(t[1]) || !ziffer(t[3]) || !ziffer(t[4])) {
    return std::nullopt;
  }
  const int h = (t[0] - '0') * 10 + (t[1] - '0');
  const int m = (t[3] - '0') * 10 + (t[4] - '0');
  // Only digits got this far, so no lower bound is needed. "24:00" is refused; midnight is "00:00"
  // of the next day.
  if (h > 23 || m > 59) return std::nullopt;
  return std::make_pair(h, m);
}

}  // namespace

// `grund`, `antwort`, `von` and `nachgereicht` are left out when empty and `folgetag` when false,
// whereas `storniert` is written in either case. A reader must take a missing key as empty or
// false.
void to_json(nlohmann::ordered_json& j, const StempelInfo& s) {
  j = nlohmann::ordered_json::object();
  j["id"] = s.ID;
  j["uhrzeit"] = s.Uhrzeit;
  j["art"] = std::string(regeln::Text(s.Art));
  j["quelle"] = std::string(Text(s.Quelle));
  j["status"] = std::string(Text(s.Status));
  if (!s.Grund.empty()) j["grund"] = s.Grund;
  if (!s.Antwort.empty()) j["antwort"] = s.Antwort;
  j["storniert"] = s.Storniert;
  if (!s.Von.empty()) j["von"] = s.Von;
  if (!s.Nachgereicht.empty()) j["nachgereicht"] = s.Nachgereicht;
  if (s.Folgetag) j["folgetag"] = true;
}

void to_json(nlohmann::ordered_json& j, const TagDetail& t) {
  j = nlohmann::ordered_json::object();
  j["tag"] = t.Tag;
  // Created before the loop, so that a day without stamps gives [] and not null.
  j["stempel"] = nlohmann::ordered_json::array();
  for (const auto& s : t.Stempel) j["stempel"].push_back(s);
  j["gesperrt"] = t.Gesperrt;
}

// Lengths are taken after trimming, so blanks cannot make up the minimum; 3 and 300 characters are
// both still accepted. The result is a copy, since `g` only points into the caller's text.
std::string Stempeldienst::pruefeGrund(std::string_view grund) const {
  const std::string_view g = basis::Getrimmt(grund);
  const std::size_t n = basis::Zeichenzahl(g);
  if (n < 3) throw basis::Fehler("Bitte einen Grund angeben");
  if (n > 300) throw basis::Fehler("Der Grund ist zu lang (höchstens 300 Zeichen)");
  pruefeFreitext(g, "Der Grund");
  return std::string(g);
}

// Turns a day and a wall-clock time into a moment in the local zone. An arrival stays on the day
// given; a stamp of another kind may move to the next morning when the day's shift runs past
// midnight. `ohne` is the id of a stamp to be disregarded in the shift, 0 for none.
basis::Moment Stempeldienst::zeitpunkt(db::Verbindung& v, int64_t ma, std::string_view tag, std::string_view uhrzeit,
                                       regeln::StempelArt art, int64_t ohne) const {
  const auto datum = basis::ParseDatum(tag);
  const auto hm = uhrzeitLesen(uhrzeit);
  if (!datum || !hm) throw basis::Fehler("Ungültige Uhrzeit");
  const basis::Sekunde wand(datum->year(), datum->month(), datum->day(), hm->first, hm->second, 0);
  basis::Moment m = basis::ZuMoment(wand, k.Loc);

  if (art != regeln::StempelArt::Kommen) {
    const auto tage = schichten(v, ma, tag, ohne, true, {});
    const auto it = tage.find(std::string(tag));
    if (it != tage.end()) {
      // Compares with the first arrival of the day. Without an arrival there is nothing to measure
      // from, and the time stays on the day entered.
      const auto kommen = std::find_if(it->second.begin(), it->second.end(),
                                       [](const regeln::Stempel& s) { return s.Art == regeln::StempelArt::Kommen; });
      if (kommen != it->second.end() && m < kommen->Zeit) {
        // 02:00 entered for a shift that began at 22:00 means 02:00 of the next morning.
        const basis::Moment spaeter = basis::ZuMoment(wand + 86400, k.Loc);
        // With an arrival at 22:00, 02:00 of the next morning is 4 hours later and is taken. With
        // an arrival at 08:00, an entry of 07:00 would land 23 hours later, so it stays on its own
        // day, before the arrival. Exactly 16 hours still counts. The day is added to the wall
        // time before the zone is applied, so that 05:00 stays 05:00 when the clocks change.
        if (spaeter - kommen->Zeit <= kSchicht) m = spaeter;
      }
    }
  }
  // Must follow the move to the next morning: at 23:00, an entry of 02:00 for a shift begun at
  // 22:00 means a time still to come, though 02:00 of the same date has passed.
  if (m > k.Jetzt()) throw basis::Fehler("Zeitpunkte in der Zukunft können nicht nachgetragen werden");
  return m;
}

// Combines the evaluated day with the list of its stamps. The evaluation comes from
// `konto.Zeitraum`; the list is read by time and then narrowed to the ids that `schichten` assigns
// to this day, since the calendar day alone would cut night shifts apart.
dienst::TagDetail Stempeldienst::TagDetail(int64_t ma, std::string_view tag) const {
  const auto [start, ende] = tagesgrenzen(tag);
  const basis::Tag t = *basis::ParseDatum(tag);
  const basis::Moment jetzt = k.Jetzt();
  auto v = k.DB.Ausleihen();

  dienst::TagDetail d;
  d.Tag = std::move(konto.Zeitraum(*v, ma, t, t, jetzt).Tage.front());
  d.Gesperrt = abgeschlossen(*v, tag);

  std::set<int64_t> ids;
  std::string bis = ende;
  const auto tage = schichten(*v, ma, tag, 0, true, {});
  // The end of the query moves out to the last stamp of the shift. The query excludes its upper
  // bound, hence the extra second: with a departure at 06:00 the next morning, `bis` becomes
  // 06:00:01. The emptiness check is needed for `back()`.
  if (const auto it = tage.find(std::string(tag)); it != tage.end() && !it->second.empty()) {
    for (const auto& s : it->second) ids.insert(s.ID);
    // A night shift reaches into the next day.
    bis = std::max(bis, basis::RFC3339UTC(it->second.back().Zeit + std::chrono::seconds(1)));
  }

  // The LEFT JOIN keeps stamps without a matching creator. Their joined name is NULL, which
  // `coalesce` turns into an empty text. The id decides the order of stamps with the same time.
  auto q = v->Frage(
      "SELECT s.id, s.zeit, s.art, s.quelle, s.status, s.grund, s.antwort, s.storniert, "
      "coalesce(m.vorname || ' ' || m.nachname, ''), s.nachgereicht "
      "FROM stempel s LEFT JOIN mitarbeiter m ON m.id = s.erstellt_von "
      "WHERE s.ma_id = ?1 AND s.zeit >= ?2 AND s.zeit < ?3 ORDER BY s.zeit, s.id",
      ma, start, bis);
  while (q.Schritt()) {
    StempelInfo s;
    s.ID = q.Int(0);
    s.Status = basis::GespeicherterWert<StempelStatus>(kStempelStatus, q.Text(4), "Stempelstatus");
    s.Storniert = !q.Text(7).empty();
    // The departure at 06:00 that closes last night's shift lies in today's time range but belongs
    // to yesterday, so it is skipped. Cancelled and rejected stamps are let through by their time
    // alone, so that the screen can show them.
    if (ids.count(s.ID) == 0 && !s.Storniert && s.Status != StempelStatus::Abgelehnt) continue;  // another shift's
    const auto zeit = basis::ParseRFC3339(q.Text(1));
    if (!zeit) continue;
    s.Uhrzeit = regeln::hhmm(*zeit, k.Loc);
    // True for stamps that are not on the calendar day asked for, such as the 06:00 departure of a
    // night shift.
    s.Folgetag = basis::LokalerTag(*zeit, k.Loc) != t;
    s.Art = gespeicherteArt(q.Text(2));
    s.Quelle = basis::GespeicherterWert<Quelle>(kQuellen, q.Text(3), "Stempelquelle");
    s.Grund = q.Text(5);
    s.Antwort = q.Text(6);
    s.Von = q.Text(8);
    const std::string nachgereicht = q.Text(9);
    // A stored moment is shown as local day and time. Other text is passed on unchanged, and an
    // empty one is later left out of the JSON.
    if (const auto n = basis::ParseRFC3339(nachgereicht)) {
      s.Nachgereicht = cctz::format("%d.%m. %H:%M", *n, k.Loc);
    } else {
      s.Nachgereicht = nachgereicht;
    }
    d.Stempel.push_back(std::move(s));
  }
  return d;
}

// Loads a stamp whatever its state, so callers must check `Storniert` and `Status` themselves
// before they change it.
StempelDaten Stempeldienst::stempelLaden(db::Verbindung& v, int64_t id) const {
  auto q = v.Frage("SELECT ma_id, zeit, art, status, storniert FROM stempel WHERE id = ?1", id);
  if (!q.Schritt()) throw basis::NichtGefunden();
  const auto zeit = basis::ParseRFC3339(q.Text(1));
  // A stored time that does not read is an internal error and not a wrong entry, hence
  // `runtime_error` instead of `Fehler`.
  if (!zeit) throw std::runtime_error(fmt::format("Stempel {}: unlesbare Zeit {}", id, q.Text(1)));
  return StempelDaten{q.Int(0), *zeit,
                      gespeicherteArt(q.Text(2)),
                      basis::GespeicherterWert<StempelStatus>(kStempelStatus, q.Text(3), "Stempelstatus"),
                      !q.Text(4).empty()};
}

// Checks, insert, audit entry and notice share one transaction, and an exception on the way means
// that `Commit` is not reached. The moment is worked out first, because the sequence check needs
// the final time, including a move to the next morning.
int64_t Stempeldienst::Nachtrag(int64_t ma, std::string_view tag, std::string_view uhrzeit, std::string_view artText,
                         const dienst::Mitarbeiter& autor, std::string_view grund, std::string_view ip) const {
  const std::optional<regeln::StempelArt> gelesen = regeln::StempelArtAus(artText);
  if (!gelesen) throw basis::Fehler("Unbekannte Stempelart");
  const regeln::StempelArt art = *gelesen;
  // The checks read inside the writing transaction, so that two supplements entered at the
  // same time are checked one after the other.
  db::Transaktion tx(k.DB);
  k.Mitarbeiter(tx.V(), ma);  // an unknown employee is "not found", not a database error
  const std::string text = pruefeGrund(grund);
  const basis::Moment m = zeitpunkt(tx.V(), ma, tag, uhrzeit, art, 0);
  pruefeAbschluss(tx.V(), tag);
  // The new stamp has no row yet, so it joins the check with id 0; the 0 before it means that no
  // existing stamp is left out.
  pruefeAblauf(tx.V(), ma, tag, 0, true, {regeln::Stempel{0, m, art}});

  StempelStatus status = StempelStatus::Ok;
  // An admin's supplement counts at once. One by another author waits for approval while the
  // setting reads "ja".
  if (!autor.IstAdmin() && k.Einstellung(tx.V(), "nachtrag_freigabe", "ja") == "ja") status = StempelStatus::Beantragt;
  const std::string zeit = basis::RFC3339UTC(m);
  tx->Aendern(
      "INSERT INTO stempel (ma_id, zeit, art, quelle, status, grund, erstellt, erstellt_von) "
      "VALUES (?1, ?2, ?3, 'nachtrag', ?4, ?5, ?6, ?7)",
      ma, zeit, regeln::Text(art), Text(status), text, basis::RFC3339UTC(k.Jetzt()), autor.ID);
  // Read directly after the insert, before the audit entry is written, as a further insert could
  // replace the last id.
  const int64_t id = tx->LetzteID();
  k.Protokolliere(tx.V(), autor.ID, "nachtrag", "stempel", id, std::nullopt,
                nlohmann::json{{"ma_id", ma},
                               {"zeit", zeit},
                               {"art", regeln::Text(art)},
                               {"status", Text(status)},
                               {"grund", text}},
                ip);
  if (status == StempelStatus::Beantragt) post.neuerAntrag(tx.V(), ma, stempelText("Nachtrag", art, m, k.Loc), text);
  tx.Commit();
  return id;
}

// A stamp is never overwritten: the old row is cancelled and a new one points to it through
// `ersetzt`, so both times stay on record. Employee and kind are carried over; only the time can
// change.
void Stempeldienst::StempelAendern(int64_t id, std::string_view uhrzeit, std::string_view grund,
                            const dienst::Mitarbeiter& autor, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const StempelDaten alt = stempelLaden(tx.V(), id);
  if (alt.Storniert || alt.Status == StempelStatus::Abgelehnt) throw basis::Fehler("Dieser Stempel ist nicht mehr gültig");
  const std::string text = pruefeGrund(grund);
  // The new time is read against the day of the shift, not the date of the old stamp. For a shift
  // begun at 22:00 on 10 March, a departure changed from 06:00 to 05:30 is worked out from the
  // 10th, and `zeitpunkt` moves it to the 11th.
  const std::string tag = tagDes(tx.V(), alt.MaID, id, alt.Zeit, alt.Art);
  const basis::Moment m = zeitpunkt(tx.V(), alt.MaID, tag, uhrzeit, alt.Art, id);
  pruefeAbschluss(tx.V(), tag);
  // The old stamp is left out by its id and the new one put in its place; with both in the
  // sequence, the day would seem to have two stamps of this kind.
  pruefeAblauf(tx.V(), alt.MaID, tag, id, true, {regeln::Stempel{0, m, alt.Art}});

  const std::string jetzt = basis::RFC3339UTC(k.Jetzt());
  const std::string zeit = basis::RFC3339UTC(m);
  tx->Aendern("UPDATE stempel SET storniert = ?2, storniert_von = ?3, grund = ?4 WHERE id = ?1", id, jetzt, autor.ID,
              "geändert: " + text);
  // The status is carried over, so changing a pending stamp does not approve it. The person making
  // the change becomes its creator.
  tx->Aendern(
      "INSERT INTO stempel (ma_id, zeit, art, quelle, status, grund, ersetzt, erstellt, erstellt_von) "
      "VALUES (?1, ?2, ?3, 'nachtrag', ?4, ?5, ?6, ?7, ?8)",
      alt.MaID, zeit, regeln::Text(alt.Art), Text(alt.Status), text, id, jetzt, autor.ID);
  const int64_t neu = tx->LetzteID();
  // The entry is filed under the new id; the old id is found in its previous values.
  k.Protokolliere(tx.V(), autor.ID, "aendern", "stempel", neu,
                nlohmann::json{{"id", id}, {"zeit", basis::RFC3339UTC(alt.Zeit)}},
                nlohmann::json{{"id", neu}, {"zeit", zeit}, {"grund", text}}, ip);
  tx.Commit();
}

void Stempeldienst::StempelStornieren(int64_t id, std::string_view grund, const dienst::Mitarbeiter& akteur,
                               std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const StempelDaten s = stempelLaden(tx.V(), id);
  if (s.Storniert) throw basis::Fehler("Dieser Stempel ist bereits storniert");
  const bool admin = akteur.IstAdmin();
  // An admin may cancel a stamp in any status, even a rejected one. Others may take back only
  // their own stamps, and only while these are pending.
  if (!admin && !(s.MaID == akteur.ID && s.Status == StempelStatus::Beantragt)) {
    throw basis::Fehler("Nur offene eigene Nachträge können zurückgezogen werden");
  }
  // Employees may leave the reason out and get this text, which meets the length rule of
  // `pruefeGrund`. An admin without a reason gets its error.
  if (!admin && basis::Getrimmt(grund).empty()) grund = "vom Mitarbeiter zurückgezogen";
  const std::string text = pruefeGrund(grund);
  const std::string tag = tagDes(tx.V(), s.MaID, id, s.Zeit, s.Art);
  pruefeAbschluss(tx.V(), tag);
  // A pending stamp never counted, so taking it away cannot break the counted sequence.
  if (s.Status == StempelStatus::Ok) pruefeAblauf(tx.V(), s.MaID, tag, id, false, {});

  // The row stays and keeps its status; a filled `storniert` is what marks it as cancelled. The
  // reason given here replaces the one stored with the stamp.
  tx->Aendern("UPDATE stempel SET storniert = ?2, storniert_von = ?3, grund = ?4 WHERE id = ?1", id,
              basis::RFC3339UTC(k.Jetzt()), akteur.ID, text);
  k.Protokolliere(tx.V(), akteur.ID, "stornieren", "stempel", id,
                nlohmann::json{{"zeit", basis::RFC3339UTC(s.Zeit)}, {"art", regeln::Text(s.Art)}},
                nlohmann::json{{"grund", text}},
                ip);
  tx.Commit();
}

}  // namespace tavo::dienst
