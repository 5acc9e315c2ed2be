#include "dienst/betriebsruhe.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/textfelder.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

Betriebsruhetag tagLesen(db::Abfrage& q) {
  return Betriebsruhetag{q.Int(0), q.Text(1), q.Text(2), q.Text(3) == "halb"};
}

constexpr const char* kSpalten = "SELECT id, datum, name, umfang FROM betriebsruhe ";

}  // namespace

void to_json(nlohmann::ordered_json& j, const Betriebsruhetag& t) {
  j = nlohmann::ordered_json{
      {"id", t.ID}, {"datum", t.Datum}, {"name", t.Name}, {"umfang", t.Halb ? "halb" : "ganz"}};
}

std::vector<Betriebsruhetag> Betriebsruhedienst::Liste(int jahr) const {
  auto v = k.DB.Ausleihen();
  auto q = v->Frage(std::string(kSpalten) + "WHERE datum >= ?1 AND datum <= ?2 ORDER BY datum",
                    fmt::format("{:04d}-01-01", jahr), fmt::format("{:04d}-12-31", jahr));
  std::vector<Betriebsruhetag> liste;
  while (q.Schritt()) liste.push_back(tagLesen(q));
  return liste;
}

int64_t Betriebsruhedienst::Anlegen(std::string_view datum, std::string_view name, std::string_view umfang,
                                    const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  const auto tag = basis::ParseDatum(datum);
  if (!tag) throw basis::Fehler("Ungültiges Datum");
  const std::string text(basis::Getrimmt(name));
  if (text.empty()) throw basis::Fehler("Bitte einen Namen angeben");
  if (basis::Zeichenzahl(text) > 60) throw basis::Fehler("Der Name ist zu lang (höchstens 60 Zeichen)");
  pruefeZeile(text, "Der Name");
  if (umfang != "ganz" && umfang != "halb") throw basis::Fehler("Bitte „ganz“ oder „halb“ wählen");
  const std::string tagText = regeln::DatumText(*tag);

  db::Transaktion tx(k.DB);
  stempel.pruefeAbschluss(tx.V(), tagText);
  if (tx->EinInt("SELECT id FROM betriebsruhe WHERE datum = ?1", tagText)) {
    throw basis::Fehler("Für den " + basis::DatumDeutsch(*tag) + " ist bereits ein freier Tag eingetragen");
  }
  tx->Aendern("INSERT INTO betriebsruhe (datum, name, umfang, erstellt, erstellt_von) VALUES (?1, ?2, ?3, ?4, ?5)",
              tagText, text, umfang, basis::RFC3339UTC(k.Jetzt()), akteur.ID);
  const int64_t id = tx->LetzteID();
  k.Protokolliere(tx.V(), akteur.ID, "anlegen", "betriebsruhe", id, std::nullopt,
                  nlohmann::json{{"datum", tagText}, {"name", text}, {"umfang", umfang}}, ip);
  tx.Commit();
  return id;
}

void Betriebsruhedienst::Loeschen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const Betriebsruhetag t = [&] {
    auto q = tx->Frage(std::string(kSpalten) + "WHERE id = ?1", id);
    if (!q.Schritt()) throw basis::NichtGefunden();
    return tagLesen(q);
  }();
  stempel.pruefeAbschluss(tx.V(), t.Datum);
  tx->Aendern("DELETE FROM betriebsruhe WHERE id = ?1", id);
  k.Protokolliere(tx.V(), akteur.ID, "loeschen", "betriebsruhe", id,
                  nlohmann::json{{"datum", t.Datum}, {"name", t.Name}, {"umfang", t.Halb ? "halb" : "ganz"}},
                  std::nullopt, ip);
  tx.Commit();
}

}  // namespace tavo::dienst
