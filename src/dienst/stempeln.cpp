// Clocking and the offline upload.
#include "dienst/stempel.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "dienst/einstellungen.h"

namespace tavo::dienst {

namespace {

constexpr std::size_t kGeraeteIDMax = 64;
constexpr auto kVorlauf = std::chrono::minutes(5);  // device clock drift we absorb

}  // namespace

void to_json(nlohmann::ordered_json& j, const GeraeteStempel& s) {
  j = nlohmann::ordered_json{{"id", s.ID}, {"art", s.Art}, {"zeit", s.Zeit}};
}

void to_json(nlohmann::ordered_json& j, const Abgelehnt& a) {
  j = nlohmann::ordered_json{{"id", a.ID}, {"art", a.Art}, {"zeit", a.Zeit}, {"fehler", a.Fehler}};
}

std::optional<StempelStatus> Stempeldienst::vorhanden(db::Verbindung& v, int64_t ma, std::string_view geraetID) const {
  auto q = v.Frage("SELECT ma_id = ?2 AND status = ?3 AND storniert = '' FROM stempel WHERE geraet_id = ?1", geraetID,
                   ma, Text(StempelStatus::Beantragt));
  if (!q.Schritt()) return std::nullopt;
  return q.Int(0) != 0 ? StempelStatus::Beantragt : StempelStatus::Ok;
}

bool Stempeldienst::schonDa(db::Verbindung& v, std::string_view geraetID) const {
  if (geraetID.empty()) return false;
  return v.EinInt("SELECT 1 FROM stempel WHERE geraet_id = ?1", geraetID).has_value();
}

regeln::TagErgebnis Stempeldienst::Stempeln(int64_t ma, std::string_view artText, Quelle quelle,
                                            std::string_view geraetID, int64_t autor, std::string_view ip) const {
  const std::optional<regeln::StempelArt> art = regeln::StempelArtAus(artText);
  const basis::Moment jetzt = k.Jetzt();
  {
    // The state is read inside the writing transaction: a double tap that reaches two
    // threads cannot pass the check twice.
    db::Transaktion tx(k.DB);
    regeln::TagErgebnis heute = konto.Heute(tx.V(), ma, jetzt);
    if (schonDa(tx.V(), geraetID)) return heute;
    const auto& erlaubt = regeln::NaechsteArten(heute.Status);
    if (!art || std::find(erlaubt.begin(), erlaubt.end(), *art) == erlaubt.end()) throw FalscherStatus();
    const std::string zeit = basis::RFC3339UTC(jetzt);
    bool wiederholt = false;
    try {
      tx->Aendern(
          "INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, erstellt_von, geraet_id) "
          "VALUES (?1, ?2, ?3, ?4, ?2, ?5, ?6)",
          ma, zeit, regeln::Text(*art), Text(quelle), autor, geraetID);
    } catch (const db::DBFehler& e) {
      // The unique index is the last guard against a repeated delivery; the repeat is no error.
      if (geraetID.empty() || !e.Eindeutigkeit()) throw;
      wiederholt = true;
    }
    if (!wiederholt) {
      const int64_t id = tx->LetzteID();
      k.Protokolliere(tx.V(), autor, "anlegen", "stempel", id, std::nullopt,
                    nlohmann::json{{"ma_id", ma}, {"zeit", zeit}, {"art", regeln::Text(*art)}, {"quelle", Text(quelle)}},
                    ip);
      tx.Commit();
    }
  }
  return konto.Heute(ma);
}

NachreichErgebnis Stempeldienst::Nachreichen(int64_t ma, const std::vector<GeraeteStempel>& liste,
                                             std::string_view ip) const {
  // Each stamp is checked against those booked before it, so the batch must run in time
  // order. Times with different offsets (either side of a clock change) only compare as
  // moments. Unreadable times go last: a resend of a stamp the batch books itself is then
  // found already stored instead of being refused for its time.
  std::vector<std::pair<std::optional<basis::Moment>, const GeraeteStempel*>> folge;
  folge.reserve(liste.size());
  for (const GeraeteStempel& s : liste) folge.emplace_back(basis::ParseRFC3339(s.Zeit), &s);
  std::stable_sort(folge.begin(), folge.end(), [](const auto& a, const auto& b) {
    return a.first && (!b.first || *a.first < *b.first);
  });

  NachreichErgebnis ergebnis;
  for (const auto& [_, s] : folge) {
    Eingang eingang;
    try {
      eingang = nachreichen(ma, s->ID, s->Art, s->Zeit, ip);
    } catch (const std::exception& e) {
      throw NachreichenAbgebrochen(e.what(), std::move(ergebnis.Abgelehnte));
    }
    if (eingang.Status == StempelStatus::Abgelehnt) {
      ergebnis.Abgelehnte.push_back(Abgelehnt{s->ID, s->Art, s->Zeit, std::move(eingang.Fehler)});
    } else if (eingang.Status == StempelStatus::Beantragt) {
      ergebnis.Wartende.push_back(*s);
    }
  }
  return ergebnis;
}

Stempeldienst::Eingang Stempeldienst::nachreichen(int64_t ma, std::string_view geraetID, std::string_view artText,
                                                  std::string_view geraetZeit, std::string_view ip) const {
  const auto abgelehnt = [](std::string text) { return Eingang{StempelStatus::Abgelehnt, std::move(text)}; };
  const std::optional<regeln::StempelArt> art = regeln::StempelArtAus(artText);
  if (geraetID.empty() || geraetID.size() > kGeraeteIDMax || !art) return abgelehnt("Ungültiger Stempel");
  // Checks and insert share one writing transaction, so a stamp clocked at the same time
  // cannot slip in between the sequence check and the booking.
  db::Transaktion tx(k.DB);
  if (const auto frueher = vorhanden(tx.V(), ma, geraetID)) return Eingang{*frueher, ""};
  const std::optional<basis::Moment> geraet = basis::ParseRFC3339(geraetZeit);
  if (!geraet) return abgelehnt("Ungültige Uhrzeit");
  const basis::Moment jetzt = k.Jetzt();
  if (*geraet > jetzt + kVorlauf) return abgelehnt("Die Uhrzeit liegt in der Zukunft. Bitte die Uhr des Geräts prüfen.");
  const basis::Moment t = std::min(*geraet, jetzt);

  // A stamp further back than the company allows waits for approval like a supplement: an
  // upload is no way around the approval of late entries. A recent stamp that fits only beside
  // waiting ones (the end of a shift whose start waits) waits with them.
  bool wartet = t < jetzt - std::chrono::hours(NachreichenStunden(k, tx.V()));
  const std::string tag = tagDes(tx.V(), ma, 0, t, *art);
  const std::vector<regeln::Stempel> neu{regeln::Stempel{0, t, *art}};
  const auto passtZuOffenen = [&] {
    try {
      pruefeAblauf(tx.V(), ma, tag, 0, true, neu);
      return true;
    } catch (const basis::Fehler& e) {
      if (e.Art() != basis::Fehlerart::Ungueltig) throw;
      return false;
    }
  };
  try {
    pruefeAbschluss(tx.V(), tag);
    if (wartet) {
      pruefeAblauf(tx.V(), ma, tag, 0, true, neu);
    } else {
      try {
        pruefeAblauf(tx.V(), ma, tag, 0, false, neu);
      } catch (const basis::Fehler& e) {
        if (e.Art() != basis::Fehlerart::Ungueltig || !passtZuOffenen()) throw;
        wartet = true;
      }
    }
  } catch (const basis::Fehler& e) {
    // A refusal of the lock or the sequence check goes back with the stamp; anything else ends
    // the upload.
    if (e.Art() != basis::Fehlerart::Ungueltig) throw;
    return abgelehnt(e.what());
  }

  const StempelStatus status = wartet ? StempelStatus::Beantragt : StempelStatus::Ok;
  const std::string grund = wartet ? std::string(kGrundVerspaetet) : std::string();
  const std::string zeit = basis::RFC3339UTC(t);
  const std::string jetztText = basis::RFC3339UTC(jetzt);
  try {
    tx->Aendern(
        "INSERT INTO stempel (ma_id, zeit, art, quelle, status, grund, erstellt, erstellt_von, geraet_id, nachgereicht) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?1, ?8, ?7)",
        ma, zeit, regeln::Text(*art), Text(Quelle::Web), Text(status), grund, jetztText, geraetID);
  } catch (const db::DBFehler& e) {
    // Delivered by someone else meanwhile; the other delivery answers for it.
    if (e.Eindeutigkeit()) return Eingang{};
    throw;
  }
  nlohmann::json eintrag{{"ma_id", ma}, {"zeit", zeit}, {"art", regeln::Text(*art)}, {"geraet_zeit", geraetZeit}};
  if (wartet) {
    eintrag["status"] = Text(status);
    eintrag["grund"] = grund;
  }
  k.Protokolliere(tx.V(), ma, "nachgereicht", "stempel", tx->LetzteID(), std::nullopt, eintrag, ip);
  if (wartet) post.neuerAntrag(tx.V(), ma, stempelText("Nachtrag", *art, t, k.Loc), grund);
  tx.Commit();
  return Eingang{status, ""};
}

}  // namespace tavo::dienst
