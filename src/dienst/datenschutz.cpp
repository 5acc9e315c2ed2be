/*
 * Decides when a former employee's record may be stripped of its identity, does that in one
 * transaction, and collects everything stored about one person as text tables. The due date comes
 * from the leaving date and a retention setting; both the list of due people and the anonymising
 * step use the same calculation, so they cannot disagree. The report runs a fixed list of queries
 * through one generic reader, which turns column aliases into headings. Methods that already hold
 * a connection or a transaction pass it on to the overloads that take one, so their reads happen
 * on that same connection.
 */
#include "dienst/datenschutz.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"

namespace tavo::dienst {

namespace {

// One section of the report as a heading and a query. The title also becomes the prefix of an
// error raised while the section is read.
struct Abschnitt {
  const char* titel;
  const char* sql;
};

// Column aliases are the headings. No query reads a password hash, PIN hash or session token.
const Abschnitt kAbschnitte[] = {
    {"Stammdaten",
     "SELECT personalnr AS \"Personalnummer\", anrede AS \"Anrede\", vorname AS \"Vorname\", "
     "nachname AS \"Nachname\", benutzer AS \"Benutzername\", rolle AS \"Rolle\", bundesland AS \"Bundesland\", "
     "abteilung AS \"Abteilung\", eintritt AS \"Eintritt\", austritt AS \"Austritt\", "
     "urlaub_tage AS \"Urlaubstage je Jahr\", zeitkonto_start_min AS \"Zeitkonto Start (Min.)\", "
     "CASE WHEN pin_hash != '' THEN 'ja' ELSE 'nein' END AS \"Terminal-PIN vergeben\", "
     "CASE WHEN aktiv = 1 THEN 'ja' ELSE 'nein' END AS \"Aktiv\" FROM mitarbeiter WHERE id = ?1"},
    {"Personaldaten",
     "SELECT adresse AS \"Adresse\", plz AS \"PLZ\", ort AS \"Ort\", mail AS \"E-Mail\", telefon AS \"Telefon\", "
     "geburtsdatum AS \"Geburtsdatum\", sv_nummer AS \"SV-Nummer\", steuer_id AS \"Steuer-ID\", "
     "steuerklasse AS \"Steuerklasse\", iban AS \"IBAN\" FROM mitarbeiter_privat WHERE ma_id = ?1"},
    {"Arbeitszeitmodelle",
     "SELECT z.gueltig_ab AS \"Gültig ab\", m.name AS \"Modell\", m.beschreibung AS \"Beschreibung\" "
     "FROM ma_modell z JOIN arbeitszeitmodell m ON m.id = z.modell_id WHERE z.ma_id = ?1 ORDER BY z.gueltig_ab"},
    {"Stempel",
     "SELECT zeit AS \"Zeitpunkt (UTC)\", art AS \"Art\", quelle AS \"Quelle\", status AS \"Status\", "
     "grund AS \"Begründung\", nachgereicht AS \"Nachgereicht\", erstellt AS \"Erfasst (UTC)\", "
     "storniert AS \"Storniert (UTC)\" FROM stempel WHERE ma_id = ?1 ORDER BY zeit, id"},
    {"Abwesenheiten",
     "SELECT a.von AS \"Von\", a.bis AS \"Bis\", t.name AS \"Art\", a.status AS \"Status\", "
     "a.bemerkung AS \"Bemerkung\", a.antwort AS \"Antwort\", a.erstellt AS \"Erfasst (UTC)\" "
     "FROM abwesenheit a LEFT JOIN abwesenheitsart t ON t.kuerzel = a.kuerzel WHERE a.ma_id = ?1 "
     "ORDER BY a.von, a.id"},
    {"Urlaub je Jahr",
     "SELECT ma_id, jahr, uebertrag, vorab_genommen FROM urlaub_jahr WHERE ma_id = ?1 ORDER BY jahr"},
    {"Projektzeiten",
     "SELECT z.datum AS \"Datum\", p.nummer AS \"Projektnummer\", p.name AS \"Projekt\", z.minuten AS \"Minuten\" "
     "FROM projektzeit z JOIN projekt p ON p.id = z.projekt_id WHERE z.ma_id = ?1 ORDER BY z.datum, p.name"},
    {"Anmeldungen",
     "SELECT erstellt AS \"Angemeldet (UTC)\", ablauf AS \"Gültig bis (UTC)\", geraet AS \"Gerät\" "
     "FROM sitzung WHERE ma_id = ?1 ORDER BY erstellt"},
    {"Protokoll",
     "SELECT zeit AS \"Zeitpunkt (UTC)\", aktion AS \"Aktion\", objekt AS \"Objekt\", alt AS \"Vorher\", "
     "neu AS \"Nachher\", ip AS \"IP-Adresse\" FROM protokoll "
     "WHERE benutzer = ?1 OR (objekt = 'mitarbeiter' AND objekt_id = ?1) ORDER BY zeit, id"},
};

// Selects only the two times of a subscription, so nothing that identifies the subscription itself
// reaches the report. An empty second column means it has not been revoked.
const Abschnitt kAbos = {
    "Kalender-Abos",
    "SELECT erstellt AS \"Angelegt (UTC)\", widerrufen AS \"Widerrufen (UTC)\" FROM kalender_abo "
    "WHERE ma_id = ?1 ORDER BY erstellt, id"};

// The table is joined to itself to turn the id in storno_von into the date of the cancelled
// booking. The LEFT JOIN keeps bookings that cancel nothing, and coalesce gives them an empty
// cell.
const Abschnitt kBuchungen = {
    "Zeitkontobuchungen",
    "SELECT b.datum AS \"Datum\", b.minuten AS \"Minuten\", "
    "CASE b.art WHEN 'auszahlung' THEN 'Auszahlung' ELSE 'Korrektur' END AS \"Art\", b.grund AS \"Grund\", "
    "b.erstellt AS \"Gebucht (UTC)\", coalesce(s.datum, '') AS \"Storno von\" "
    "FROM zeitkonto_buchung b LEFT JOIN zeitkonto_buchung s ON s.id = b.storno_von "
    "WHERE b.ma_id = ?1 ORDER BY b.datum, b.id"};

// Throws for every code but the three that mean success. Call it straight after the SQLite call it
// checks, because the extended code and message are read from the connection and describe its most
// recent call.
void pruefe(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    throw db::DBFehler(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
  }
}

// One section: the query's column names as headings, every value as text (NULL as empty).
// The query has one parameter, the employee id.
AuskunftTeil tabelle(db::Verbindung& v, std::string_view titel, std::string_view sql, int64_t ma) {
  sqlite3* db = v.Roh();
  sqlite3_stmt* roh = nullptr;
  // The length is passed along, so the query text need not end in a null character.
  pruefe(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &roh, nullptr));
  // Takes ownership only after the check: a failed prepare leaves the pointer null, with nothing
  // to finalize. From here on the statement is finalized on every way out, including a throw from
  // bind or step.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(roh, sqlite3_finalize);
  pruefe(db, sqlite3_bind_int64(st.get(), 1, ma));

  AuskunftTeil t;
  t.Titel = std::string(titel);
  // Column names are known once the statement is prepared, before any step, so a section without
  // rows still has its headings.
  const int spalten = sqlite3_column_count(st.get());
  for (int i = 0; i < spalten; ++i) t.Spalten.emplace_back(sqlite3_column_name(st.get(), i));
  for (;;) {
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) break;
    pruefe(db, rc);
    std::vector<std::string> zeile;
    zeile.reserve(spalten);
    for (int i = 0; i < spalten; ++i) {
      // The text must be fetched before the byte count: fetching converts a number to text, and
      // the count then refers to that text. A stored 2.5 arrives as "2.5", while SQL NULL gives a
      // null pointer and becomes an empty cell.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
      zeile.emplace_back(text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st.get(), i)))
                              : std::string());
    }
    t.Zeilen.push_back(std::move(zeile));
  }
  return t;
}

}  // namespace

// A search limited to position 0, in other words a "starts with" test. It relies on Anonymisieren
// writing the prefix into the user name.
bool Anonymisiert(const Mitarbeiter& m) { return m.Benutzer.rfind(kAnonymPraefix, 0) == 0; }

int64_t Datenschutzdienst::AufbewahrungJahre() const {
  auto v = k.DB.Ausleihen();
  return AufbewahrungJahre(*v);
}

int64_t Datenschutzdienst::AufbewahrungJahre(db::Verbindung& v) const {
  const std::string text = k.Einstellung(v, "aufbewahrung_jahre", "");
  int64_t jahre = 0;
  const auto [ende, ec] = std::from_chars(text.data(), text.data() + text.size(), jahre);
  // The whole text has to be a positive number. "10" gives 10, while an empty text, "10 Jahre",
  // "0", "-3" or a number too large for the type falls back to 6.
  if (ec != std::errc() || ende != text.data() + text.size() || jahre <= 0) return 6;
  return jahre;
}

std::string Datenschutzdienst::AnonymisierbarAb(const dienst::Mitarbeiter& m) const {
  auto v = k.DB.Ausleihen();
  return AnonymisierbarAb(*v, m);
}

std::string Datenschutzdienst::AnonymisierbarAb(db::Verbindung& v, const dienst::Mitarbeiter& m) const {
  // Only the first four characters matter, and each must be a digit. An empty or malformed date
  // gives an empty result, which both callers in this file treat as "may not be anonymised".
  if (m.Austritt.size() < 4) return "";
  int jahr = 0;
  for (int i = 0; i < 4; ++i) {
    if (m.Austritt[i] < '0' || m.Austritt[i] > '9') return "";
    jahr = jahr * 10 + (m.Austritt[i] - '0');
  }
  // The retention runs to the end of the leaving year plus the retention years.
  return fmt::format("{:04d}-01-01", jahr + AufbewahrungJahre(v) + 1);
}

// Compares dates as text, which works because both sides are written year first with leading
// zeros. The day itself counts: a record due from 2031-01-01 is listed on that day.
std::vector<dienst::Mitarbeiter> Datenschutzdienst::FaelligeAnonymisierungen() const {
  auto v = k.DB.Ausleihen();
  const std::string heute = basis::FormatDatum(basis::LokalerTag(k.Jetzt(), k.Loc));
  std::vector<dienst::Mitarbeiter> faellig;
  for (auto& m : k.mitarbeiterListe(*v, false)) {
    const std::string ab = AnonymisierbarAb(*v, m);
    if (!ab.empty() && ab <= heute && !Anonymisiert(m)) faellig.push_back(std::move(m));
  }
  return faellig;
}

// All checks and changes run in one transaction, and any throw before the commit leaves the data
// as it was. The test for an earlier run comes first: the leaving date survives anonymising, so
// the date checks alone would let a second run through.
void Datenschutzdienst::Anonymisieren(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const {
  db::Transaktion tx(k.DB);
  const dienst::Mitarbeiter m = k.Mitarbeiter(tx.V(), ma);
  if (Anonymisiert(m)) throw basis::Fehler("Die Daten sind bereits anonymisiert");
  const std::string ab = AnonymisierbarAb(tx.V(), m);
  if (ab.empty()) {
    throw basis::Fehler("Anonymisieren geht nur bei ausgeschiedenen Mitarbeitern (Austrittsdatum eintragen)");
  }
  if (ab > basis::FormatDatum(basis::LokalerTag(k.Jetzt(), k.Loc))) {
    throw basis::Fehler("Die Aufbewahrungsfrist läuft noch: anonymisieren ab " +
                        basis::DatumDeutsch(*basis::ParseDatum(ab)));
  }
  // The id makes the placeholder different for each person, which matters because it replaces the
  // personnel number and user name as well as the surname.
  const std::string kennung = std::string(kAnonymPraefix) + std::to_string(ma);
  tx->Aendern(
      "UPDATE mitarbeiter SET personalnr = ?1, nachname = ?1, benutzer = ?1, anrede = '', "
      "vorname = 'Ehemalige Person', passwort_hash = '', pin_hash = '', aktiv = 0 WHERE id = ?2",
      kennung, ma);
  // Rows that hold only private data, sessions or subscriptions are deleted whole. In the three
  // updates that follow the rows must stay, since balances and monthly figures are computed from
  // them; only their free text is emptied.
  tx->Aendern("DELETE FROM mitarbeiter_privat WHERE ma_id = ?1", ma);
  tx->Aendern("DELETE FROM sitzung WHERE ma_id = ?1", ma);
  tx->Aendern("DELETE FROM kalender_abo WHERE ma_id = ?1", ma);
  tx->Aendern("UPDATE stempel SET grund = '' WHERE ma_id = ?1", ma);
  tx->Aendern("UPDATE abwesenheit SET bemerkung = '', antwort = '' WHERE ma_id = ?1", ma);
  tx->Aendern("UPDATE zeitkonto_buchung SET grund = '' WHERE ma_id = ?1", ma);
  // The old value is left out on purpose of the call: only the placeholder is passed, so this
  // entry does not write the former name back into the log.
  k.Protokolliere(tx.V(), akteur.ID, "anonymisieren", "mitarbeiter", ma, std::nullopt,
                nlohmann::json{{"kennung", kennung}}, ip);
  tx.Commit();
}

std::vector<AuskunftTeil> Datenschutzdienst::Auskunft(int64_t ma) const {
  auto v = k.DB.Ausleihen();
  // Called for its exception only. Without it an unknown id would produce a report of headings
  // with no rows.
  k.Mitarbeiter(*v, ma);  // not found ends here
  std::vector<AuskunftTeil> teile;
  // Either appends exactly one section or throws with the section title in front of the message,
  // so a failure can be traced to its query.
  auto abschnitt = [&](const char* titel, const char* sql) {
    try {
      teile.push_back(tabelle(*v, titel, sql, ma));
    } catch (const std::exception& e) {
      throw basis::Umhuellt(std::string(titel) + ": ", e);
    }
  };
  for (const auto& a : kAbschnitte) abschnitt(a.titel, a.sql);
  // Bookings on the time account and calendar subscriptions only where there are any, so that
  // the report of everyone else keeps its nine sheets.
  for (const Abschnitt* a : {&kBuchungen, &kAbos}) {
    abschnitt(a->titel, a->sql);
    // back() is the section just appended, because the call above throws if it adds nothing.
    // Bookings come before subscriptions, so a report has nine, ten or eleven sections.
    if (teile.back().Zeilen.empty()) teile.pop_back();
  }
  return teile;
}

}  // namespace tavo::dienst
