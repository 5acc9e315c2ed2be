// The queue of notices and their texts.
#include "dienst/benachrichtigung.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "basis/aufzaehlung.h"
#include "basis/fehler.h"
#include "basis/log.h"
#include "basis/text.h"
#include "basis/zeit.h"

namespace tavo::dienst {

namespace {

// Same order as the enum `Nachrichtenart`. The words are also what the column `art` stores, and
// `Faellige` turns them back into the enum, so a renamed word no longer matches rows already
// queued.
constexpr std::array<std::string_view, 4> kArten = {"antrag", "entscheidung", "passwort", "wochenbericht"};
constexpr std::size_t kWochenberichtZeilen = 50;
// Begins with the usual signature separator of e-mail; the blank after the two dashes belongs to
// it, and mail programs recognise the footer by it.
constexpr const char* kFuss =
    "\n\n-- \nDiese Nachricht wurde automatisch von Taktora gesendet. Bitte nicht darauf antworten.\n";

// The active employees a notice goes to, with their address; administrators only when asked.
std::vector<std::pair<int64_t, std::string>> adressen(db::Verbindung& v, std::optional<int64_t> ma) {
  // Both queries drop people who are inactive or have no address. With `ma` set the list holds at
  // most that one employee; without it, the administrators in id order, which is also the order
  // their notices are queued in.
  auto q = ma ? v.Frage("SELECT m.id, p.mail FROM mitarbeiter m JOIN mitarbeiter_privat p ON p.ma_id = m.id "
                        "WHERE m.id = ?1 AND m.aktiv = 1 AND p.mail <> ''",
                        *ma)
              : v.Frage("SELECT m.id, p.mail FROM mitarbeiter m JOIN mitarbeiter_privat p ON p.ma_id = m.id "
                        "WHERE m.rolle = 'admin' AND m.aktiv = 1 AND p.mail <> '' ORDER BY m.id");
  std::vector<std::pair<int64_t, std::string>> liste;
  while (q.Schritt()) {
    std::string a(basis::Getrimmt(q.Text(1)));
    // An address the private data accepted but a mail header cannot carry is skipped, not sent.
    if (MailAdresseGueltig(a)) liste.emplace_back(q.Int(0), std::move(a));
  }
  return liste;
}

}  // namespace

std::string stempelText(std::string_view was, regeln::StempelArt art, basis::Moment m, const basis::Zone& loc) {
  // Same order as `regeln::StempelArt`, since the value of `art` picks the name.
  static constexpr std::array<std::string_view, 4> kNamen = {"Kommen", "Gehen", "Pause Beginn", "Pause Ende"};
  // Day and time both come from the local second. In a zone one hour ahead of UTC, 23:30 UTC on 3
  // March reads "am 04.03.2025 um 00:30".
  const basis::Sekunde s = basis::Lokal(m, loc);
  return fmt::format("{} „{}“ am {} um {:02}:{:02}", was, basis::TextVon(kNamen, art),
                     basis::DatumDeutsch(basis::Tag(s)), s.hour(), s.minute());
}

std::string abwesenheitText(std::string_view art, std::string_view von, std::string_view bis) {
  // A date that does not parse appears in the text as it was given; a notice does not fail over
  // it.
  const auto v = basis::ParseDatum(von);
  const auto b = basis::ParseDatum(bis);
  const std::string vt = v ? basis::DatumDeutsch(*v) : std::string(von);
  const std::string bt = b ? basis::DatumDeutsch(*b) : std::string(bis);
  if (von == bis) return fmt::format("{} am {}", art, vt);
  return fmt::format("{} vom {} bis {}", art, vt, bt);
}

std::string_view Text(Nachrichtenart a) { return basis::TextVon(kArten, a); }

bool MailAdresseGueltig(std::string_view a) {
  if (a.empty() || a.size() > 254) return false;
  const auto at = a.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == a.size() || a.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  // Read as `unsigned char`: with a signed `char`, bytes from 0x80 on would be negative and fall
  // under `c <= 0x20`. That comparison also catches CR and LF, which would end a header line.
  for (unsigned char c : a) {
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' ||
        c == ')' || c == '[' || c == ']' || c == '\\' || c == ':') {
      return false;
    }
  }
  return a.substr(at + 1).find('.') != std::string_view::npos;
}

// Writes on the connection it is given and opens no transaction, so the row shares the fate of the
// caller's change. `?5` fills both `erstellt` and `faellig`: a new notice is due at once.
void Benachrichtigungsdienst::vormerken(db::Verbindung& v, Nachrichtenart art, std::string_view an,
                                        std::string_view betreff, std::string_view inhalt) const {
  const std::string jetzt = basis::RFC3339UTC(k.Jetzt());
  v.Aendern(
      "INSERT INTO benachrichtigung (art, empfaenger, betreff, inhalt, erstellt, faellig) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      Text(art), an, betreff, inhalt, jetzt);
}

// A setting that is not stored counts as empty or "nein", so mail stays off until server, sender
// and the switch are all set. The switch must read exactly "ja".
bool Benachrichtigungsdienst::an(db::Verbindung& v, std::string_view schalter) const {
  return !k.Einstellung(v, "mail_server", "").empty() && !k.Einstellung(v, "mail_absender", "").empty() &&
         k.Einstellung(v, schalter, "nein") == "ja";
}

std::string Benachrichtigungsdienst::link(db::Verbindung& v, std::string_view pfad) const {
  std::string basis = k.Einstellung(v, "mail_app_adresse", "");
  while (!basis.empty() && basis.back() == '/') basis.pop_back();
  if (basis.empty()) return "";
  return "\n\nZur Anwendung: " + basis + "/" + std::string(pfad);
}

void Benachrichtigungsdienst::neuerAntrag(db::Verbindung& v, int64_t ma, std::string_view was,
                                          std::string_view zusatz) const {
  // Asked before anything else, so a switched-off kind costs neither the employee lookup nor the
  // building of the text.
  if (!an(v, "mail_antraege")) return;
  const dienst::Mitarbeiter m = k.Mitarbeiter(v, ma);
  const std::string betreff = "Neuer Antrag von " + m.Name();
  std::string inhalt = m.Name() + " hat einen Antrag gestellt:\n\n" + std::string(was);
  if (!zusatz.empty()) inhalt += "\nBegründung: " + std::string(zusatz);
  inhalt += "\n\nDer Antrag wartet in der Übersicht „Heute“ auf Ihre Entscheidung." + link(v, "#/") + kFuss;
  for (const auto& [id, adresse] : adressen(v, std::nullopt)) {
    // An administrator who files a request gets no notice about it; the others do.
    if (id != ma) vormerken(v, Nachrichtenart::Antrag, adresse, betreff, inhalt);
  }
}

void Benachrichtigungsdienst::entschieden(db::Verbindung& v, int64_t ma, bool genehmigt, std::string_view was,
                                          std::string_view antwort, std::string_view pfad) const {
  if (!an(v, "mail_entscheidungen")) return;
  const std::string ergebnis = genehmigt ? "genehmigt" : "abgelehnt";
  const std::string betreff = "Ihr Antrag wurde " + ergebnis;
  std::string inhalt = "Ihr Antrag wurde " + ergebnis + ":\n\n" + std::string(was);
  if (!antwort.empty()) inhalt += "\nAntwort: " + std::string(antwort);
  inhalt += link(v, pfad) + kFuss;
  // Runs at most once. It does not run at all when the employee is inactive or has no usable
  // address; the decision itself is unaffected.
  for (const auto& [id, adresse] : adressen(v, ma)) vormerken(v, Nachrichtenart::Entscheidung, adresse, betreff, inhalt);
}

void Benachrichtigungsdienst::passwortZurueckgesetzt(db::Verbindung& v, int64_t ma) const {
  if (!an(v, "mail_passwort")) return;
  const dienst::Mitarbeiter m = k.Mitarbeiter(v, ma);
  const std::string inhalt =
      "Ihr Zugang „" + m.Benutzer +
      "“ hat ein neues Startpasswort erhalten. Sie bekommen es von Ihrer Verwaltung; bei der nächsten Anmeldung "
      "wählen Sie ein eigenes Passwort.\n\nWenn Sie das nicht erwartet haben, wenden Sie sich bitte sofort an Ihre "
      "Verwaltung." +
      link(v, "") + kFuss;
  for (const auto& [id, adresse] : adressen(v, ma)) {
    vormerken(v, Nachrichtenart::Passwort, adresse, "Ihr Passwort wurde zurückgesetzt", inhalt);
  }
}

// Names a week by the date of its Monday, in local time. The result is the value stored under
// `mail_wochenbericht_woche`, so changing its format would make the current week look undone.
std::string Benachrichtigungsdienst::woche() const {
  const basis::Tag heute = basis::LokalerTag(k.Jetzt(), k.Loc);
  // Days since Monday, with Monday as 1: Tuesday gives (2 + 6) % 7 = 1, Sunday 6. Sunday 9 March
  // 2025 therefore still belongs to Monday 3 March.
  const basis::Tag montag = heute - (basis::Wochentag(heute) + 6) % 7;
  return basis::FormatDatum(montag);
}

bool Benachrichtigungsdienst::WochenberichtFaellig() const {
  auto v = k.DB.Ausleihen();
  if (!an(*v, "mail_wochenbericht")) return false;
  const basis::Sekunde lokal = basis::Lokal(k.Jetzt(), k.Loc);
  // Monday morning: nothing before 07:00; a server that was off sends it on a later day.
  if (basis::Wochentag(basis::Tag(lokal)) == 1 && lokal.hour() < 7) return false;
  return k.Einstellung(*v, "mail_wochenbericht_woche", "") != woche();
}

// Does not repeat the Monday 07:00 check, so callers ask `WochenberichtFaellig` first. A result of
// 0 can mean that the week is done, mail is off, there are no findings, or no administrator has a
// usable address.
int Benachrichtigungsdienst::WochenberichtVormerken(const std::vector<std::string>& befunde) const {
  const std::string diese = woche();
  db::Transaktion tx(k.DB);
  db::Verbindung& v = tx.V();
  // Read in the writing transaction: two runs of one week cannot both queue it.
  if (!an(v, "mail_wochenbericht") || k.Einstellung(v, "mail_wochenbericht_woche", "") == diese) return 0;
  // Set even when nothing follows, so a week without findings is not examined again. It shares the
  // transaction with the notices: if queueing one throws, the mark is not committed either.
  k.Einstellen(v, "mail_wochenbericht_woche", diese);
  int n = 0;
  if (!befunde.empty()) {
    const std::string betreff = befunde.size() == 1 ? "Wochenbericht: 1 offener Befund der Prüfung"
                                                    : fmt::format("Wochenbericht: {} offene Befunde der Prüfung",
                                                                  befunde.size());
    // `diese` was written by `FormatDatum` in `woche`, so it parses and the result can be
    // dereferenced.
    std::string inhalt = "Offene Befunde der Prüfung zu Beginn der Woche vom " +
                         basis::DatumDeutsch(*basis::ParseDatum(diese)) + ":\n";
    // At most 50 findings are listed and the rest counted: 53 findings give 50 lines and "… und 3
    // weitere".
    for (std::size_t i = 0; i < befunde.size() && i < kWochenberichtZeilen; ++i) inhalt += "\n- " + befunde[i];
    if (befunde.size() > kWochenberichtZeilen) {
      inhalt += fmt::format("\n… und {} weitere", befunde.size() - kWochenberichtZeilen);
    }
    inhalt += link(v, "#/") + kFuss;
    for (const auto& [id, adresse] : adressen(v, std::nullopt)) {
      vormerken(v, Nachrichtenart::Wochenbericht, adresse, betreff, inhalt);
      ++n;
    }
  }
  tx.Commit();
  return n;
}

std::vector<Ausgehend> Benachrichtigungsdienst::Faellige(int hoechstens) const {
  auto v = k.DB.Ausleihen();
  // `faellig` is compared as text, which works because both sides come from `RFC3339UTC`. Nothing
  // is marked as taken: until `Gesendet` or `Fehlgeschlagen` is called, another call returns the
  // same rows.
  auto q = v->Frage(
      "SELECT id, art, empfaenger, betreff, inhalt, versuche FROM benachrichtigung "
      "WHERE status = 'offen' AND faellig <= ?1 ORDER BY faellig, id LIMIT ?2",
      basis::RFC3339UTC(k.Jetzt()), static_cast<int64_t>(hoechstens));
  std::vector<Ausgehend> liste;
  while (q.Schritt()) {
    liste.push_back({q.Int(0), basis::GespeicherterWert<Nachrichtenart>(kArten, q.Text(1), "Benachrichtigungsart"),
                     q.Text(2), q.Text(3), q.Text(4), q.Int(5)});
  }
  return liste;
}

void Benachrichtigungsdienst::Gesendet(int64_t id) const {
  db::Transaktion tx(k.DB);
  // The condition on `offen` makes a second report for the same row do nothing. Clearing `fehler`
  // also takes this row's earlier failures out of the latest error that `Warteschlange` shows.
  tx->Aendern(
      "UPDATE benachrichtigung SET status = 'gesendet', versuche = versuche + 1, erledigt = ?2, fehler = '', "
      "empfaenger = '', betreff = '', inhalt = '' WHERE id = ?1 AND status = 'offen'",
      id, basis::RFC3339UTC(k.Jetzt()));
  tx.Commit();
}

bool Benachrichtigungsdienst::Fehlgeschlagen(int64_t id, std::string_view fehler) const {
  db::Transaktion tx(k.DB);
  db::Verbindung& v = tx.V();
  auto q = v.Frage("SELECT versuche, art FROM benachrichtigung WHERE id = ?1 AND status = 'offen'", id);
  // A row that is unknown or already finished changes nothing. So false does not by itself mean
  // that a retry is planned.
  if (!q.Schritt()) return false;
  const int64_t versuche = q.Int(0) + 1;
  const std::string art = q.Text(1);
  const basis::Moment jetzt = k.Jetzt();
  // With three delays, the first failure gives `versuche` 1 and waits 60 seconds, the third gives
  // 3 and waits 1800, and the fourth gives 4 > 3 and ends the row. This also keeps the index
  // `versuche - 1` below within 0 to 2.
  const bool aufgeben = versuche > static_cast<int64_t>(std::size(kWiederholungSekunden));
  if (aufgeben) {
    v.Aendern(
        "UPDATE benachrichtigung SET status = 'aufgegeben', versuche = ?2, fehler = ?3, erledigt = ?4, "
        "empfaenger = '', inhalt = '' WHERE id = ?1",
        id, versuche, fehler, basis::RFC3339UTC(jetzt));
  } else {
    const basis::Moment spaeter = jetzt + std::chrono::seconds(kWiederholungSekunden[versuche - 1]);
    v.Aendern("UPDATE benachrichtigung SET versuche = ?2, fehler = ?3, faellig = ?4 WHERE id = ?1", id, versuche,
              fehler, basis::RFC3339UTC(spaeter));
  }
  tx.Commit();
  // Logged after the commit, so the log does not report a row as given up when the change failed
  // to commit.
  if (aufgeben) {
    basis::Logf("E-Mail-Benachrichtigung Nr. {} ({}) nach {} Versuchen aufgegeben: {}", id, art, versuche, fehler);
  }
  return aufgeben;
}

dienst::Warteschlange Benachrichtigungsdienst::Warteschlange() const {
  auto v = k.DB.Ausleihen();
  dienst::Warteschlange w;
  auto q = v->Frage("SELECT status, count(*) FROM benachrichtigung GROUP BY status");
  while (q.Schritt()) {
    // Each status comes as one group, so assigning is enough, and a status without rows keeps its
    // 0. Any word other than `offen` and `gesendet` is counted as given up.
    const std::string s = q.Text(0);
    (s == "offen" ? w.Offen : s == "gesendet" ? w.Gesendet : w.AufgegebenAnzahl) = q.Int(1);
  }
  // The latest error: of a row still retrying or given up; a later success does not erase it.
  auto f = v->Frage(
      "SELECT fehler, CASE WHEN erledigt <> '' THEN erledigt ELSE erstellt END AS zeit FROM benachrichtigung "
      "WHERE fehler <> '' ORDER BY zeit DESC, id DESC LIMIT 1");
  if (f.Schritt()) {
    w.LetzterFehler = f.Text(0);
    w.LetzterFehlerZeit = f.Text(1);
  }
  // Limited to 20 rows, while `AufgegebenAnzahl` counts them all and can be larger than the list.
  auto a = v->Frage(
      "SELECT id, art, betreff, erstellt, erledigt, versuche, fehler FROM benachrichtigung "
      "WHERE status = 'aufgegeben' ORDER BY erledigt DESC, id DESC LIMIT 20");
  while (a.Schritt()) {
    w.Aufgegebene.push_back({a.Int(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Int(5), a.Text(6)});
  }
  return w;
}

int64_t Benachrichtigungsdienst::Aufraeumen() const {
  db::Transaktion tx(k.DB);
  // The comparison is strict: a row finished exactly 90 days ago stays. The status condition
  // spares open rows, however old they are.
  const int64_t n = tx->Aendern("DELETE FROM benachrichtigung WHERE status <> 'offen' AND erledigt < ?1",
                                basis::RFC3339UTC(k.Jetzt() - std::chrono::days(90)));
  tx.Commit();
  return n;
}

void to_json(nlohmann::ordered_json& j, const Warteschlange& w) {
  j = {{"offen", w.Offen},
       {"gesendet", w.Gesendet},
       {"aufgegeben", w.AufgegebenAnzahl},
       {"letzter_fehler", w.LetzterFehler},
       {"letzter_fehler_zeit", w.LetzterFehlerZeit},
       {"aufgegebene", nlohmann::ordered_json::array()}};
  for (const auto& a : w.Aufgegebene) {
    j["aufgegebene"].push_back({{"id", a.ID},
                                {"art", a.Art},
                                {"betreff", a.Betreff},
                                {"erstellt", a.Erstellt},
                                {"erledigt", a.Erledigt},
                                {"versuche", a.Versuche},
                                {"fehler", a.Fehler}});
  }
}

}  // namespace tavo::dienst
