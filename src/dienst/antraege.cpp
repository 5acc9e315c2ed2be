// The inbox of open requests and the decisions on them.
#include "dienst/antraege.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/textfelder.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

// Builds the inbox from two sources, late stamps and absence requests, merges them by creation
// time, counts them and carries out decisions. A decision first checks the answer and the type
// without touching the database, then opens a transaction, reads the request into Offen, runs the
// approval checks, updates the row, writes the log and hands over the notification. These steps
// share the transaction's connection and take effect together with the commit at the end.
// Rejections skip the approval checks.
constexpr std::size_t kAntwortMax = 300;

// The status of a request and what an approval has to check, read inside the deciding
// transaction.
struct Offen {
  bool beantragt = false;  // still waiting for a decision
  bool storniert = false;
  int64_t ma = 0;
  std::string zeit;                                       // stamp: its moment
  regeln::StempelArt art = regeln::StempelArt::Kommen;  // stamp: its kind
  std::string von;                                        // absence: its first day
  std::string bis;                                        // absence: its last day
  std::string name;                                       // absence: its type's name
};

// Empty when no row has this id, which Entscheide turns into NichtGefunden. A cancelled stamp can
// still carry the status beantragt, so the cancellation is read as a flag of its own.
std::optional<Offen> stempelLesen(db::Verbindung& v, int64_t id) {
  auto q = v.Frage("SELECT status, storniert != '', ma_id, zeit, art FROM stempel WHERE id = ?1", id);
  if (!q.Schritt()) return std::nullopt;
  const auto status = basis::GespeicherterWert<StempelStatus>(kStempelStatus, q.Text(0), "Stempelstatus");
  return Offen{status == StempelStatus::Beantragt, q.Int(1) != 0, q.Int(2), q.Text(3), gespeicherteArt(q.Text(4)), "", "", ""};
}

// The left join keeps an absence whose type is no longer in the table; its kuerzel then stands in
// for the name. The storniert flag stays false here, since a withdrawn absence is recognised by
// its status.
std::optional<Offen> abwesenheitLesen(db::Verbindung& v, int64_t id) {
  auto q = v.Frage(
      "SELECT a.status, a.ma_id, a.von, a.bis, coalesce(t.name, a.kuerzel) FROM abwesenheit a "
      "LEFT JOIN abwesenheitsart t ON t.kuerzel = a.kuerzel WHERE a.id = ?1",
      id);
  if (!q.Schritt()) return std::nullopt;
  const auto status = basis::GespeicherterWert<AbwStatus>(kAbwStatus, q.Text(0), "Abwesenheitsstatus");
  return Offen{status == AbwStatus::Beantragt, false, q.Int(1), "", regeln::StempelArt::Kommen,
               q.Text(2), q.Text(3), q.Text(4)};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Antrag& a) {
  j = nlohmann::ordered_json::object();
  j["typ"] = a.Typ;
  j["id"] = a.ID;
  j["ma_id"] = a.MaID;
  j["name"] = a.Name;
  j["erstellt"] = a.Erstellt;
  if (!a.Datum.empty()) j["datum"] = a.Datum;
  if (!a.Uhrzeit.empty()) j["uhrzeit"] = a.Uhrzeit;
  j["art"] = a.Art;
  if (!a.Grund.empty()) j["grund"] = a.Grund;
  if (!a.Von.empty()) j["von"] = a.Von;
  if (!a.Bis.empty()) j["bis"] = a.Bis;
  if (a.Tage != 0) j["tage"] = a.Tage;
  if (a.UrlaubTage != 0) j["urlaub_tage"] = a.UrlaubTage;
  // Tested for presence, not for zero: a rest of exactly 0 is still written, unlike the day counts
  // above.
  if (a.RestDanach) j["rest_danach"] = *a.RestDanach;
}

std::vector<Antrag> Antragsdienst::OffeneAntraege() const {
  auto v = k.DB.Ausleihen();
  std::vector<Antrag> liste;
  {
    auto q = v->Frage(
        "SELECT s.id, s.ma_id, m.vorname || ' ' || m.nachname, s.erstellt, s.zeit, s.art, s.grund "
        "FROM stempel s JOIN mitarbeiter m ON m.id = s.ma_id "
        "WHERE s.status = 'beantragt' AND s.storniert = '' ORDER BY s.erstellt, s.id");
    while (q.Schritt()) {
      Antrag a;
      a.Typ = "stempel";
      a.ID = q.Int(0);
      a.MaID = q.Int(1);
      a.Name = q.Text(2);
      a.Erstellt = q.Text(3);
      // A time that cannot be parsed leaves both fields empty, and to_json then omits them; the
      // request itself stays in the list and can be rejected.
      if (const auto zeit = basis::ParseRFC3339(q.Text(4))) {
        a.Datum = regeln::DatumText(basis::LokalerTag(*zeit, k.Loc));
        a.Uhrzeit = regeln::hhmm(*zeit, k.Loc);
      }
      a.Art = q.Text(5);
      a.Grund = q.Text(6);
      liste.push_back(std::move(a));
    }
  }

  // Several requests of one person in one year share the account.
  std::map<std::pair<int64_t, int>, double> reste;
  for (AbwEintrag& e : abwesenheit.abwListe(*v, AbwAuswahl{0, "", "", {AbwStatus::Beantragt}})) {
    Antrag a;
    a.Typ = "abwesenheit";
    a.ID = e.ID;
    a.MaID = e.MaID;
    a.Name = std::move(e.Name);
    a.Erstellt = std::move(e.Erstellt);
    a.Art = std::move(e.Art);
    a.Grund = std::move(e.Bemerkung);
    // Copied, not moved, because e.Von is parsed again below to find the year.
    a.Von = e.Von;
    a.Bis = e.Bis;
    a.Tage = e.Tage;
    a.UrlaubTage = e.UrlaubTage;
    const auto erster = basis::ParseDatum(e.Von);
    // The account is read just for requests that use vacation, and the year of the first day
    // decides which one, even if the span runs past New Year.
    if (e.UrlaubTage > 0 && erster) {
      const auto schluessel = std::make_pair(e.MaID, static_cast<int>(erster->year()));
      auto it = reste.find(schluessel);
      if (it == reste.end()) {
        it = reste.emplace(schluessel, konto.urlaub(*v, e.MaID, schluessel.second, 0).Rest).first;
      }
      // The stored rest is not reduced by the request, so pending requests do not affect one
      // another: with a rest of 55, requests of 2 and 3 days show 53 and 52.
      a.RestDanach = it->second - e.UrlaubTage;
    }
    liste.push_back(std::move(a));
  }

  // RFC 3339 UTC texts of equal form sort as they are in time; stamps stay ahead on ties.
  std::stable_sort(liste.begin(), liste.end(),
                   [](const Antrag& a, const Antrag& b) { return a.Erstellt < b.Erstellt; });
  return liste;
}

// The conditions have to match those of OffeneAntraege, or the number and the list drift apart.
int64_t Antragsdienst::AnzahlOffen() const {
  auto v = k.DB.Ausleihen();
  return v->EinInt(
              "SELECT (SELECT count(*) FROM stempel WHERE status = 'beantragt' AND storniert = '') + "
              "(SELECT count(*) FROM abwesenheit WHERE status = 'beantragt')")
      .value_or(0);
}

void Antragsdienst::Entscheide(std::string_view typ, int64_t id, bool genehmigen, std::string_view antwortRoh,
                        const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  // Trimmed before the checks, so an answer of blanks counts as empty and padding does not use up
  // the limit. The limit is in characters: 300 times "ö" passes although it takes 600 bytes in
  // UTF-8.
  const std::string antwort(basis::Getrimmt(antwortRoh));
  if (basis::Zeichenzahl(antwort) > kAntwortMax) throw basis::Fehler("Die Antwort ist zu lang (höchstens 300 Zeichen)");
  pruefeFreitext(antwort, "Die Antwort");
  if (!genehmigen && antwort.empty()) throw basis::Fehler("Bitte bei einer Ablehnung kurz begründen");
  const bool istStempel = typ == "stempel";
  if (!istStempel && typ != "abwesenheit") throw basis::Fehler("Unbekannter Antrag");

  // The status is read in the writing transaction: of two decisions on one item only the
  // first finds it open.
  db::Transaktion tx(k.DB);
  db::Verbindung& v = tx.V();
  const std::optional<Offen> offen = istStempel ? stempelLesen(v, id) : abwesenheitLesen(v, id);
  if (!offen) throw basis::NichtGefunden();
  if (!offen->beantragt || offen->storniert) throw basis::Fehler("Dieser Antrag ist bereits erledigt");

  // Starts as the rejection; the two approval branches replace it once their checks have passed.
  std::string_view neu = istStempel ? Text(StempelStatus::Abgelehnt) : Text(AbwStatus::Abgelehnt);
  if (genehmigen && istStempel) {
    const auto zeit = basis::ParseRFC3339(offen->zeit);
    // Not a basis::Fehler, because the stored row is at fault and not the input. It is thrown
    // before anything is written.
    if (!zeit) throw std::runtime_error("Stempel " + std::to_string(id) + " hat keine lesbare Zeit");
    // The lock applies to the working day the stamp belongs to, which may differ from its calendar
    // day: a "gehen" at 02:00 on 1 March that ends a shift begun on 28 February is checked against
    // 28 February.
    const std::string tag = stempel.tagDes(v, offen->ma, id, *zeit, offen->art);
    stempel.pruefeAbschluss(v, tag);
    // Once approved the stamp counts, so it must fit the counted stamps, not other pending ones.
    stempel.pruefeAblauf(v, offen->ma, tag, id, false, {regeln::Stempel{0, *zeit, offen->art}});
    neu = Text(StempelStatus::Ok);
  } else if (genehmigen) {
    // The first day is enough: the lock covers everything up to a date, so if the first day lies
    // after it, the later days do too.
    stempel.pruefeAbschluss(v, offen->von);
    neu = Text(AbwStatus::Genehmigt);
  }

  // Chosen from two literals, so no text from the caller becomes part of the SQL statement.
  const std::string tabelle = istStempel ? "stempel" : "abwesenheit";
  v.Aendern("UPDATE " + tabelle +
                " SET status = ?1, entschieden = ?2, entschieden_von = ?3, antwort = ?4 WHERE id = ?5",
            neu, basis::RFC3339UTC(k.Jetzt()), akteur.ID, antwort, id);
  // The old status can be written as a constant, since the check above lets nothing but a pending
  // request get this far.
  k.Protokolliere(v, akteur.ID, "entscheiden", tabelle, id, nlohmann::json{{"status", istStempel ? Text(StempelStatus::Beantragt) : Text(AbwStatus::Beantragt)}},
                nlohmann::json{{"status", neu}, {"antwort", antwort}}, ip);
  if (istStempel) {
    // Parsed again because a rejection has not looked at the time yet. An unreadable one must not
    // block the rejection, so the text falls back to plain "Nachtrag".
    const auto zeit = basis::ParseRFC3339(offen->zeit);
    post.entschieden(v, offen->ma, genehmigen,
                     zeit ? stempelText("Nachtrag", offen->art, *zeit, k.Loc) : std::string("Nachtrag"), antwort,
                     "#/monat");
  } else {
    post.entschieden(v, offen->ma, genehmigen, abwesenheitText(offen->name, offen->von, offen->bis), antwort,
                     "#/urlaub");
  }
  // An exception in any step above skips this commit, so the status never changes without its log
  // entry.
  tx.Commit();
}

}  // namespace tavo::dienst
