/*
 * Exercises how employees are created, changed, read and listed, and which saves are refused. The
 * fixture supplies a service, one administrator and a work-time model; a test takes a valid form,
 * alters the fields under test and saves it through MitarbeiterSpeichern. Refusals are compared as
 * exact text, so the wording and the order of the checks are both pinned. Where nothing may be
 * written, a Stand snapshot taken before the call must equal one taken after it. Audit entries are
 * read by SQL. The test with two threads builds its own service per round and leaves the fixture's
 * alone.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"
#include "passwort/passwort.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct StammdatenTest : ::testing::Test {
  TestDienst t;
  // Members are initialised in the order they are declared, so t must stay above chef and modell,
  // which both use it. Clara is the only administrator until a test adds another, and the
  // last-administrator test relies on that.
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  int64_t modell = t.Vollzeit();

  // A complete, valid form for an existing or new employee.
  MitarbeiterEingabe form(int64_t id = 0) {
    MitarbeiterEingabe e;
    e.ID = id;
    e.Personalnr = "100";
    e.Vorname = "Max";
    e.Nachname = "Muster";
    e.Benutzer = "max.muster";
    e.Rolle = "mitarbeiter";
    e.Bundesland = "BY";
    e.Eintritt = "2024-01-01";
    e.UrlaubTage = 30;
    e.Aktiv = true;
    // The start password and the model count only while ID is 0; for an existing employee they are
    // ignored, so one form serves both cases.
    e.Passwort = "Startpasswort1";
    e.ModellID = modell;
    return e;
  }
  // MitarbeiterSpeichern takes the form by value: trimming and lower-casing never show up in the
  // test's own copy, and the new id has to be taken from the return value.
  int64_t speichern(const MitarbeiterEingabe& e) { return t.dienst.stammdaten.MitarbeiterSpeichern(chef, "10.0.0.1", e); }
};

TEST_F(StammdatenTest, NeuerMitarbeiterMitStartpasswortModellUndPrivatdaten) {
  MitarbeiterEingabe e = form();
  // Blanks and capitals are deliberate: the values read back below must be the normalised ones,
  // not those typed.
  e.Benutzer = "  Max.Muster ";
  e.Vorname = " Max ";
  e.Aktiv = false;  // a new employee is always stored active
  e.Privat.IBAN = "de89 3704 0044 0532 0130 00";
  e.Privat.Ort = "Passau";
  const int64_t id = speichern(e);

  const MitarbeiterDetail d = t.dienst.stammdaten.MitarbeiterDetail(id);
  EXPECT_EQ(d.Benutzer, "max.muster");
  EXPECT_EQ(d.Vorname, "Max");
  EXPECT_TRUE(d.Aktiv);
  EXPECT_TRUE(d.PasswortAendern);
  EXPECT_EQ(d.Privat.IBAN, "DE89370400440532013000");
  EXPECT_EQ(d.Privat.Ort, "Passau");
  ASSERT_EQ(d.Modelle.size(), 1u);
  EXPECT_EQ(d.Modelle[0].GueltigAb, "2024-01-01");
  EXPECT_EQ(d.Modelle[0].ModellID, modell);
  EXPECT_TRUE(d.PasswortHash.empty());
  // The detail view clears the hash, so the stored one is read through Mitarbeiter(id), which
  // keeps it. Verifying the password against it shows that the right text was hashed.
  EXPECT_TRUE(passwort::Pruefe(t.dienst.stammdaten.Mitarbeiter(id).PasswortHash, "Startpasswort1"));

  auto v = t.V();
  auto q = v->Frage("SELECT benutzer, aktion, objekt_id, alt, neu, ip FROM protokoll WHERE objekt = 'mitarbeiter'");
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Int(0), chef.ID);
  EXPECT_EQ(q.Text(1), "anlegen");
  EXPECT_EQ(q.Int(2), id);
  EXPECT_EQ(q.Text(3), "");
  const auto neu = nlohmann::json::parse(q.Text(4));
  EXPECT_EQ(neu["name"], "Max Muster");
  EXPECT_EQ(neu["aktiv"], true);
  // The new state has eleven audited fields. The form carried an IBAN and a city, yet creating
  // adds no key for private data. A new audited field changes this number and the one in the audit
  // test for private data.
  EXPECT_EQ(neu.size(), 11u);
  EXPECT_EQ(q.Text(4).find("Startpasswort1"), std::string::npos);
  EXPECT_EQ(q.Text(5), "10.0.0.1");
  // A second row would mean that one save wrote two entries for the employee.
  EXPECT_FALSE(q.Schritt());
}

TEST_F(StammdatenTest, FormularpruefungInDokumentierterReihenfolge) {
  // Eva holds the user name "eva" and, set directly in the table, the number "7", so the collision
  // cases have something to hit. The forms are saved onto Max, an existing employee, which keeps
  // the password and model checks out of this table.
  const int64_t vorhanden = t.Anlegen({.vorname = "Eva", .nachname = "Alt", .benutzer = "eva"});
  t.V()->Aendern("UPDATE mitarbeiter SET personalnr = '7' WHERE id = ?1", vorhanden);
  const int64_t ziel = t.Anlegen({.vorname = "Max", .nachname = "Muster", .benutzer = "max.muster"});
  struct Fall {
    const char* was;
    std::function<void(MitarbeiterEingabe&)> aendern;
    std::string fehler;  // "" = accepted
  };
  const std::string benutzerRegel = kBenutzerRegel;
  const std::string zeile = " darf keine Steuerzeichen wie Zeilenumbrüche oder Tabulatoren enthalten";
  const auto blatt = [](const std::string& feld) { return feld + " darf keines der Zeichen : \\ / ? * [ ] enthalten"; };
  const std::string mail = "Die E-Mail-Adresse ist ungültig, bitte nur eine Adresse wie name@firma.de angeben";
  // Cases with two faults show which check comes first: with both names taken, the user name is
  // reported before the number. Some accepted cases show that normalising precedes checking:
  // "Muster\r\n" passes because the line break is trimmed off, and the tab inside the IBAN is
  // removed with the blanks. In the DEL case the literal is split because "\x7f2" would be read as
  // one longer hex escape.
  const std::vector<Fall> faelle = {
      {"no first name", [](auto& e) { e.Vorname = "  "; }, "Vor- und Nachname sind Pflicht"},
      {"names beat number", [](auto& e) { e.Nachname = ""; e.Personalnr = ""; }, "Vor- und Nachname sind Pflicht"},
      {"no number", [](auto& e) { e.Personalnr = " "; }, "Bitte eine Personalnummer angeben"},
      {"one character", [](auto& e) { e.Benutzer = "m"; }, kBenutzerRegel},
      {"leading dot", [](auto& e) { e.Benutzer = ".max"; }, kBenutzerRegel},
      {"leading underscore", [](auto& e) { e.Benutzer = "_max"; }, kBenutzerRegel},
      {"umlaut", [](auto& e) { e.Benutzer = "jürgen"; }, kBenutzerRegel},
      {"41 characters", [](auto& e) { e.Benutzer = std::string(41, 'a'); }, kBenutzerRegel},
      {"40 characters", [](auto& e) { e.Benutzer = std::string(40, 'a'); }, ""},
      {"role", [](auto& e) { e.Rolle = "Admin"; }, "Unbekannte Rolle"},
      {"state lower case", [](auto& e) { e.Bundesland = "by"; }, "Bitte ein Bundesland wählen"},
      {"entry", [](auto& e) { e.Eintritt = "2024-1-01"; }, "Bitte ein gültiges Eintrittsdatum angeben"},
      {"entry 30 Feb", [](auto& e) { e.Eintritt = "2024-02-30"; }, "Bitte ein gültiges Eintrittsdatum angeben"},
      {"leave day before", [](auto& e) { e.Austritt = "2023-12-31"; }, "Das Austrittsdatum ist ungültig"},
      {"leave not a date", [](auto& e) { e.Austritt = "bald"; }, "Das Austrittsdatum ist ungültig"},
      {"leave same day", [](auto& e) { e.Austritt = " 2024-01-01 "; }, ""},
      {"vacation 60", [](auto& e) { e.UrlaubTage = 60; }, ""},
      {"vacation 60.5", [](auto& e) { e.UrlaubTage = 60.5; }, "Urlaubsanspruch zwischen 0 und 60 Tagen"},
      {"vacation negative", [](auto& e) { e.UrlaubTage = -0.5; }, "Urlaubsanspruch zwischen 0 und 60 Tagen"},
      {"vacation NaN", [](auto& e) { e.UrlaubTage = std::nan(""); }, "Urlaubsanspruch zwischen 0 und 60 Tagen"},
      {"balance 30000", [](auto& e) { e.ZeitkontoStart = 30000; }, ""},
      {"balance -6000", [](auto& e) { e.ZeitkontoStart = -6000; }, ""},
      {"balance 30001", [](auto& e) { e.ZeitkontoStart = 30001; }, "Der Zeitkonto-Übertrag ist unplausibel"},
      {"balance -6001", [](auto& e) { e.ZeitkontoStart = -6001; }, "Der Zeitkonto-Übertrag ist unplausibel"},
      {"user name in capitals", [](auto& e) { e.Benutzer = "EVA"; }, "Benutzername ist bereits vergeben"},
      {"number taken", [](auto& e) { e.Personalnr = "7"; }, "Personalnummer ist bereits vergeben"},
      {"both taken", [](auto& e) { e.Personalnr = "7"; e.Benutzer = "Eva"; }, "Benutzername ist bereits vergeben"},
      // Names, number and department reach the workbook, its sheet names and the notices' subjects.
      {"line break in last name", [](auto& e) { e.Nachname = "Maier\nPetra"; }, "Der Nachname" + zeile},
      {"tab in first name", [](auto& e) { e.Vorname = "Max\tim"; }, "Der Vorname" + zeile},
      {"names before number", [](auto& e) { e.Vorname = "Max\x01"; e.Personalnr = ""; }, "Der Vorname" + zeile},
      {"C1 in salutation", [](auto& e) { e.Anrede = "Frau\u0085"; }, "Die Anrede" + zeile},
      {"DEL in number", [](auto& e) { e.Personalnr = "1\x7f" "2"; }, "Die Personalnummer" + zeile},
      {"line separator in department", [](auto& e) { e.Abteilung = "Lager\u2028Nord"; }, "Die Abteilung" + zeile},
      {"line break at the end", [](auto& e) { e.Nachname = "Muster\r\n"; }, ""},
      {"slash in last name", [](auto& e) { e.Nachname = "Müller/Schmidt"; }, blatt("Der Nachname")},
      {"brackets in first name", [](auto& e) { e.Vorname = "[Max]"; }, blatt("Der Vorname")},
      {"colon", [](auto& e) { e.Nachname = "Muster: neu"; }, blatt("Der Nachname")},
      {"apostrophe, hyphen, umlaut", [](auto& e) { e.Nachname = "O'Brien-Müller"; }, ""},
      {"mail with a header after it", [](auto& e) { e.Privat.Mail = "max@firma.de\nBcc: x@y.de"; }, mail},
      {"mail with text after it", [](auto& e) { e.Privat.Mail = "max@firma.de bitte"; }, mail},
      {"mail with name", [](auto& e) { e.Privat.Mail = "Max <max@firma.de>"; }, mail},
      {"mail with blanks around", [](auto& e) { e.Privat.Mail = " max@firma.de\n"; }, ""},
      {"city with line break", [](auto& e) { e.Privat.Ort = "Köln\nDeutz"; }, "Der Ort" + zeile},
      {"phone with tab", [](auto& e) { e.Privat.Telefon = "0221\t123"; }, "Die Telefonnummer" + zeile},
      {"IBAN with tab", [](auto& e) { e.Privat.IBAN = "DE89\t3704 0044"; }, ""},
  };
  for (const auto& f : faelle) {
    // Every case starts from a fresh valid form, so a change stored by an earlier accepted case,
    // such as the user name of 40 letters, does not carry over.
    MitarbeiterEingabe e = form(ziel);
    f.aendern(e);
    // Taken inside the loop because accepted cases do change the database; one snapshot before the
    // loop would no longer match after the first of them.
    const std::string vorher = Stand(t);
    EXPECT_EQ(FehlerVon([&] { speichern(e); }), f.fehler) << f.was;
    if (!f.fehler.empty()) {
      EXPECT_EQ(Stand(t), vorher) << f.was;
    }
  }
  // Saving an employee under its own name and number is no collision.
  EXPECT_EQ(FehlerVon([&] { speichern(form(ziel)); }), "");
}

TEST_F(StammdatenTest, AnlegenScheitertOhneSpurBeiStartpasswortUndModell) {
  // These checks apply only when creating, hence form() with ID 0. The password "ä234567" has 7
  // characters but 8 bytes in UTF-8, so it is refused only if characters are counted. Model 0
  // means none chosen, while 999 is an id that does not exist.
  const struct {
    std::function<void(MitarbeiterEingabe&)> aendern;
    const char* fehler;
  } faelle[] = {
      {[](auto& e) { e.Passwort = "ä234567"; }, "Das Startpasswort braucht mindestens 8 Zeichen"},
      {[](auto& e) { e.ModellID = 0; }, "Bitte ein Arbeitszeitmodell wählen"},
      {[](auto& e) { e.ModellID = 999; }, "Arbeitszeitmodell nicht gefunden"},
      {[](auto& e) { e.Benutzer = "clara.chef"; }, "Benutzername ist bereits vergeben"},
  };
  for (const auto& f : faelle) {
    MitarbeiterEingabe e = form();
    f.aendern(e);
    const std::string vorher = Stand(t);
    EXPECT_EQ(FehlerVon([&] { speichern(e); }), f.fehler);
    EXPECT_EQ(Stand(t), vorher);
  }
}

TEST_F(StammdatenTest, UnbekannteIDIstNichtGefundenUndAendertNichts) {
  const std::string vorher = Stand(t);
  // All other fields are valid, so the unknown id alone can cause the exception.
  EXPECT_THROW(speichern(form(4711)), basis::NichtGefunden);
  EXPECT_THROW(t.dienst.stammdaten.MitarbeiterDetail(4711), basis::NichtGefunden);
  EXPECT_EQ(Stand(t), vorher);
}

TEST_F(StammdatenTest, LetzterAdministratorUndSelbstDeaktivierung) {
  const auto chefForm = [&] {
    // The form is filled with the administrator's own names and number, so that only the field
    // changed afterwards can lead to a refusal.
    MitarbeiterEingabe e = form(chef.ID);
    e.Personalnr = chef.Personalnr;
    e.Vorname = chef.Vorname;
    e.Nachname = chef.Nachname;
    e.Benutzer = chef.Benutzer;
    e.Rolle = "admin";
    return e;
  };
  // Otto acts here because he is not the person being changed: the rule against deactivating
  // oneself cannot apply, which leaves the last-administrator rule alone.
  const Mitarbeiter anderer = t.dienst.stammdaten.Mitarbeiter(t.Anlegen({.vorname = "Otto", .nachname = "Normal"}));
  const auto alsOtto = [&](MitarbeiterEingabe e) { t.dienst.stammdaten.MitarbeiterSpeichern(anderer, "", e); };

  MitarbeiterEingabe e = chefForm();
  e.Rolle = "mitarbeiter";
  EXPECT_EQ(FehlerVon([&] { alsOtto(e); }), "Es muss mindestens ein aktiver Administrator bleiben");
  e = chefForm();
  e.Aktiv = false;
  EXPECT_EQ(FehlerVon([&] { alsOtto(e); }), "Es muss mindestens ein aktiver Administrator bleiben");
  // Both rules apply to one's own record; the last-administrator rule is checked first.
  EXPECT_EQ(FehlerVon([&] { speichern(e); }), "Es muss mindestens ein aktiver Administrator bleiben");
  // The sole administrator may still edit their own record as long as role and active state stay
  // as they are.
  e = chefForm();
  e.Abteilung = "Leitung";
  EXPECT_EQ(FehlerVon([&] { speichern(e); }), "");

  // With a second administrator the first rule is satisfied, and the rule against deactivating
  // oneself, hidden behind it until now, becomes visible.
  AdminAnlegen(t, {.vorname = "Zweite", .nachname = "Chefin"});
  e = chefForm();
  e.Aktiv = false;
  EXPECT_EQ(FehlerVon([&] { speichern(e); }), "Du kannst dich nicht selbst deaktivieren");
  // The one entry comes from the department change; the refused saves left none.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll WHERE aktion = 'aendern'"), 1);
  e.Rolle = "mitarbeiter";
  e.Aktiv = true;
  EXPECT_EQ(FehlerVon([&] { speichern(e); }), "");  // a second administrator remains
  EXPECT_EQ(t.dienst.stammdaten.Mitarbeiter(chef.ID).Rolle, Rolle::Mitarbeiter);
}

// Two administrators, each demoting or deactivating the other at the same moment: each save
// alone is allowed, both together would leave none. Exactly one may win.
TEST_F(StammdatenTest, LetzterAdministratorAuchBeiGleichzeitigemSpeichern) {
  // Which thread gets the write lock first is up to the scheduler, so the race is repeated, each
  // round with a fresh service and exactly two administrators.
  for (int runde = 0; runde < 8; ++runde) {
    TestDienst d;
    const Mitarbeiter a = AdminAnlegen(d, {.vorname = "Anna", .nachname = "A"});
    const Mitarbeiter b = AdminAnlegen(d, {.vorname = "Bert", .nachname = "B"});
    // Password and model stay empty because they are not looked at for an existing employee.
    const auto formVon = [](const Mitarbeiter& m) {
      MitarbeiterEingabe e;
      e.ID = m.ID;
      e.Personalnr = m.Personalnr;
      e.Vorname = m.Vorname;
      e.Nachname = m.Nachname;
      e.Benutzer = m.Benutzer;
      e.Rolle = "admin";
      e.Bundesland = m.Bundesland;
      e.Eintritt = m.Eintritt;
      e.UrlaubTage = 30;
      e.Aktiv = true;
      return e;
    };
    MitarbeiterEingabe bAus = formVon(b);
    bAus.Aktiv = false;
    MitarbeiterEingabe aHerab = formVon(a);
    aHerab.Rolle = "mitarbeiter";

    // Holds both threads until the second has arrived, so that the two saves start as close
    // together as possible.
    std::barrier start(2);
    // Each thread writes only its own element and both are read after the joins, so no lock is
    // needed. The refusal has to become text inside the thread, since an exception leaving a
    // thread function ends the process.
    std::string fehler[2];
    std::thread t1([&] {
      start.arrive_and_wait();
      fehler[0] = FehlerVon([&] { d.dienst.stammdaten.MitarbeiterSpeichern(a, "", bAus); });
    });
    std::thread t2([&] {
      start.arrive_and_wait();
      fehler[1] = FehlerVon([&] { d.dienst.stammdaten.MitarbeiterSpeichern(b, "", aHerab); });
    });
    t1.join();
    t2.join();
    EXPECT_EQ(Anzahl(d, "SELECT count(*) FROM mitarbeiter WHERE rolle = 'admin' AND aktiv = 1"), 1);
    // If Anna's save comes first, Bert is inactive, and demoting Anna would then leave no other
    // active administrator, so it is refused. In the opposite order the deactivation of Bert fails
    // for the same reason. Two successes would mean that the count was taken outside the writing
    // transaction.
    EXPECT_EQ((fehler[0].empty() ? 1 : 0) + (fehler[1].empty() ? 1 : 0), 1) << fehler[0] << " / " << fehler[1];
    for (const auto& f : fehler) {
      if (!f.empty()) EXPECT_EQ(f, "Es muss mindestens ein aktiver Administrator bleiben");
    }
    EXPECT_EQ(Anzahl(d, "SELECT count(*) FROM protokoll"), 1);
  }
}

TEST_F(StammdatenTest, DeaktivierenBeendetAlleSitzungenDesMitarbeiters) {
  const int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster", .benutzer = "max.muster"});
  Sitzung(t, ma, "handy");
  Sitzung(t, ma, "pc");
  Sitzung(t, chef.ID, "chef");
  MitarbeiterEingabe e = form(ma);
  speichern(e);  // still active: sessions stay
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung"), 3);
  e.Aktiv = false;
  speichern(e);
  EXPECT_FALSE(t.dienst.stammdaten.Mitarbeiter(ma).Aktiv);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung WHERE ma_id = " + std::to_string(ma)), 0);
  // The administrator's session must survive: only the sessions of the deactivated employee are
  // ended.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM sitzung"), 1);
}

TEST_F(StammdatenTest, PrivatdatenErscheinenImProtokollNurAlsGeaendert) {
  const int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster", .benutzer = "max.muster"});
  MitarbeiterEingabe e = form(ma);
  e.Privat.IBAN = "DE12 3456";
  speichern(e);
  // "DE12 3456" was stored as "DE123456", and this spelling normalises to the same text. Comparing
  // the raw input would wrongly log a change.
  e.Privat.IBAN = "de123456";  // the same account once normalised
  e.Anrede = "Herr";           // the salutation is not logged
  speichern(e);
  e.Privat.SVNummer = "12 345678 M 901";
  speichern(e);

  auto v = t.V();
  auto q = v->Frage("SELECT alt, neu FROM protokoll WHERE aktion = 'aendern' ORDER BY id");
  std::vector<std::pair<nlohmann::json, nlohmann::json>> eintraege;
  while (q.Schritt()) eintraege.emplace_back(nlohmann::json::parse(q.Text(0)), nlohmann::json::parse(q.Text(1)));
  // The second save is logged as well, although its old and new states are equal: a save writes an
  // entry even when no audited field changed.
  ASSERT_EQ(eintraege.size(), 3u);
  EXPECT_EQ(eintraege[0].second["privatdaten"], "geändert");
  EXPECT_EQ(eintraege[1].first, eintraege[1].second);  // nothing audited changed
  // The marker stands only in the new state. Once it is removed, old and new must be equal, which
  // shows that the entry reveals that private data changed but not which field or value.
  nlohmann::json neu = eintraege[2].second;
  EXPECT_EQ(neu["privatdaten"], "geändert");
  neu.erase("privatdaten");
  EXPECT_EQ(eintraege[2].first, neu);
  EXPECT_EQ(eintraege[2].first.size(), 11u);
  const std::string alles = Stand(t);
  // Only the part of the dump from the audit log on is searched, because the employee's own rows
  // rightly contain these values. If the heading were not found, substr would throw instead of
  // letting the test pass.
  const auto proto = alles.substr(alles.find("protokoll:"));
  EXPECT_EQ(proto.find("345678"), std::string::npos);
  EXPECT_EQ(proto.find("Herr"), std::string::npos);
  // Unlike the IBAN, the number keeps its inner blanks.
  EXPECT_EQ(t.dienst.stammdaten.MitarbeiterDetail(ma).Privat.SVNummer, "12 345678 M 901");
}

TEST_F(StammdatenTest, DetailOhnePrivatdatenUndOhneModelle) {
  const int64_t ma = t.Anlegen({.vorname = "Max", .nachname = "Muster", .austritt = "2024-06-30"});
  nlohmann::ordered_json j = t.dienst.stammdaten.MitarbeiterDetail(ma);
  EXPECT_EQ(j["privat"]["iban"], "");
  // An employee without stored private data still gets all ten keys, with empty text, so the
  // client need not handle a missing one.
  EXPECT_EQ(j["privat"].size(), 10u);
  // Checked in addition to empty(), which is also true for a JSON null; the client must receive
  // [].
  EXPECT_TRUE(j["modelle"].is_array());
  EXPECT_TRUE(j["modelle"].empty());
  EXPECT_EQ(j["pin_gesetzt"], false);
  // Leaving on 2024-06-30 gives the first of January seven calendar years later. Without a leaving
  // date the value is empty.
  EXPECT_EQ(j["anonymisierbar_ab"], "2031-01-01");
  EXPECT_EQ(j["anonymisiert"], false);
  // ordered_json keeps the order in which to_json writes the keys; a plain json object would sort
  // them by name.
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_FALSE(j.contains("passwort_hash"));
  EXPECT_EQ(j.dump().find("\"h\""), std::string::npos);  // the fixture's stored hash text
}

TEST_F(StammdatenTest, ListeAktiveVorInaktivenNachName) {
  // Adler would come first by last name but is inactive, so she must end up last. Bea is created
  // before Ada, so the order of insertion cannot produce the expected list by chance.
  t.Anlegen({.vorname = "Zoe", .nachname = "Adler", .aktiv = false});
  t.Anlegen({.vorname = "Bea", .nachname = "Zander"});
  t.Anlegen({.vorname = "Ada", .nachname = "Zander"});
  std::vector<std::string> namen;
  for (const auto& m : t.dienst.stammdaten.Mitarbeiterliste(true)) namen.push_back(m.Name());
  EXPECT_EQ(namen, (std::vector<std::string>{"Clara Chef", "Ada Zander", "Bea Zander", "Zoe Adler"}));
  EXPECT_EQ(t.dienst.stammdaten.Mitarbeiterliste(false).size(), 3u);
}

}  // namespace
