#include "dienst/buchungen.h"

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

std::string tagText(std::string_view datum) {
  const auto tag = basis::ParseDatum(datum);
  if (!tag) throw basis::Fehler("Ungültiges Datum");
  return regeln::DatumText(*tag);
}

nlohmann::json protokollWert(const Zeitkontobuchung& b) {
  nlohmann::json j{{"ma_id", b.MaID},
                   {"datum", b.Datum},
                   {"minuten", b.Minuten},
                   {"art", std::string(basis::TextVon(kBuchungsArten, b.Art))},
                   {"grund", b.Grund}};
  if (b.StornoVon != 0) j["storno_von"] = b.StornoVon;
  return j;
}

}  // namespace

std::vector<Zeitkontobuchung> Buchungsdienst::Liste(int64_t ma, std::string_view von, std::string_view bis) const {
  auto v = k.DB.Ausleihen();
  k.Mitarbeiter(*v, ma);
  return k.buchungen(*v, ma, tagText(von), tagText(bis));
}

int64_t Buchungsdienst::Buchen(int64_t ma, std::string_view datum, int64_t minuten, std::string_view art,
                               std::string_view grund, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const dienst::Mitarbeiter m = k.Mitarbeiter(tx.V(), ma);
  Zeitkontobuchung b;
  b.MaID = ma;
  b.Datum = tagText(datum);
  const auto gelesen = basis::WertVon<BuchungsArt>(kBuchungsArten, art);
  if (!gelesen) throw basis::Fehler("Bitte „Auszahlung“ oder „Korrektur“ wählen");
  b.Art = *gelesen;
  if (minuten == 0) throw basis::Fehler("Bitte eine Dauer angeben");
  if (minuten > kBuchungHoechstMin || minuten < -kBuchungHoechstMin) {
    throw basis::Fehler("Eine Buchung umfasst höchstens 1000 Stunden");
  }
  if (b.Art == BuchungsArt::Auszahlung && minuten > 0) {
    throw basis::Fehler("Eine Auszahlung verringert das Zeitkonto, bitte eine negative Dauer angeben");
  }
  b.Minuten = minuten;
  b.Grund = stempel.pruefeGrund(grund);
  if (b.Datum < m.Eintritt || (!m.Austritt.empty() && b.Datum > m.Austritt)) {
    throw basis::Fehler("Das Datum liegt außerhalb der Beschäftigung");
  }
  stempel.pruefeAbschluss(tx.V(), b.Datum);
  tx->Aendern(
      "INSERT INTO zeitkonto_buchung (ma_id, datum, minuten, art, grund, erstellt, erstellt_von) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      ma, b.Datum, b.Minuten, basis::TextVon(kBuchungsArten, b.Art), b.Grund, basis::RFC3339UTC(k.Jetzt()),
      akteur.ID);
  const int64_t id = tx->LetzteID();
  k.Protokolliere(tx.V(), akteur.ID, "buchen", "zeitkonto_buchung", id, std::nullopt, protokollWert(b), ip);
  tx.Commit();
  return id;
}

int64_t Buchungsdienst::Stornieren(int64_t id, std::string_view grund, const dienst::Mitarbeiter& akteur,
                                   std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const auto ma = tx->EinInt("SELECT ma_id FROM zeitkonto_buchung WHERE id = ?1", id);
  if (!ma) throw basis::NichtGefunden();
  const auto datum = tx->EinText("SELECT datum FROM zeitkonto_buchung WHERE id = ?1", id).value_or("");
  Zeitkontobuchung alt;
  for (Zeitkontobuchung& b : k.buchungen(tx.V(), *ma, datum, datum)) {
    if (b.ID == id) alt = std::move(b);
  }
  const std::string text = stempel.pruefeGrund(grund);
  if (alt.StornoVon != 0) throw basis::Fehler("Eine Stornobuchung lässt sich nicht stornieren");
  if (alt.StorniertDurch != 0) throw basis::Fehler("Die Buchung ist bereits storniert");
  stempel.pruefeAbschluss(tx.V(), alt.Datum);

  Zeitkontobuchung gegen = alt;
  gegen.Minuten = -alt.Minuten;
  gegen.Grund = text;
  gegen.StornoVon = id;
  tx->Aendern(
      "INSERT INTO zeitkonto_buchung (ma_id, datum, minuten, art, grund, erstellt, erstellt_von, storno_von) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      gegen.MaID, gegen.Datum, gegen.Minuten, basis::TextVon(kBuchungsArten, gegen.Art), gegen.Grund,
      basis::RFC3339UTC(k.Jetzt()), akteur.ID, id);
  const int64_t neu = tx->LetzteID();
  k.Protokolliere(tx.V(), akteur.ID, "stornieren", "zeitkonto_buchung", id, protokollWert(alt),
                  protokollWert(gegen), ip);
  tx.Commit();
  return neu;
}

}  // namespace tavo::dienst
