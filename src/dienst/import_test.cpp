/*
 * Exercises the import from the small functions up to whole runs. User-name suggestions and start
 * passwords are tested directly; everything else goes through MitarbeiterImport on a test
 * database, with a fixture that supplies an administrator as actor, two working-time models and
 * valid rows, which the tests then spoil field by field. Where nothing may be written, the
 * database state taken after the set-up is compared with the state after the call. The successful
 * run is checked by reading the tables back, and two threads show that competing imports create
 * each employee once.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"
#include "passwort/passwort.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

TEST(BenutzerVorschlag, SchreibtNamenAlsBenutzernamen) {
  const struct {
    const char *vorname, *nachname, *erwartet;
  } faelle[] = {
      {"Jörg", "Müller-Lüdenscheid", "joerg.mueller-luedenscheid"},
      {"Anna Lena", "Schmidt", "annalena.schmidt"},     // blank of a double first name goes
      {"Chloé", "Dupont", "chlo.dupont"},               // accented letters other than umlauts are dropped
      {"ÖZGÜR", "Straße", "oezguer.strasse"},           // capital umlauts, ß
      {"Seán", "O'Brien_2", "sen.obrien_2"},
      {".Max", "Muster.", "max.muster"},                // no dots at either end
      {"", "", ""},
      {"Émilie", "", "milie"},
  };
  // The first name is printed on failure to tell the cases apart. "Seán" with "O'Brien_2" shows
  // two kinds of loss at once: the accented letter and the apostrophe go, while the underscore and
  // the digit stay.
  for (const auto& f : faelle) EXPECT_EQ(benutzerVorschlag(f.vorname, f.nachname), f.erwartet) << f.vorname;
}

TEST(Startpasswort, ZehnZeichenGleichverteiltAusDemAlphabet) {
  std::map<char, int> anzahl;
  std::set<std::string> alle;
  // 10000 passwords of ten characters are 100000 draws, about 1818 for each of the 55 characters.
  // That is enough to make a skewed distribution visible.
  constexpr int kPasswoerter = 10000;
  for (int i = 0; i < kPasswoerter; ++i) {
    const std::string pw = startpasswort();
    ASSERT_EQ(pw.size(), 10u);
    for (char c : pw) {
      ASSERT_NE(kStartpasswortZeichen.find(c), std::string_view::npos) << pw;
      ++anzahl[c];
    }
    alle.insert(pw);
  }
  // With 55^10, about 2.5 × 10^17, possible passwords, a repeat among 10000 is practically
  // impossible, so a duplicate points to a broken random source.
  EXPECT_EQ(alle.size(), static_cast<std::size_t>(kPasswoerter));
  // Together with the check in the loop this means that exactly the characters of the alphabet
  // occur, with none left out.
  ASSERT_EQ(anzahl.size(), kStartpasswortZeichen.size());
  // A plain "byte % 55" would make the first 36 characters 25 % more frequent than the last 19
  // (about 1950 against 1560 here); uniform draws differ by a few dozen at most.
  double vorn = 0, hinten = 0;
  // The split at 36 comes from 256 = 4 × 55 + 36: without the cut-off, the first 36 characters
  // would have five byte values each and the others four.
  for (std::size_t i = 0; i < kStartpasswortZeichen.size(); ++i) {
    (i < 36 ? vorn : hinten) += anzahl[kStartpasswortZeichen[i]];
  }
  // Uniform draws give a difference of the two means with a standard deviation of about 12, while
  // the skewed version gives about 390. The limit of 100 is far from both, so the test does not
  // fail by chance.
  EXPECT_LT(std::abs(vorn / 36 - hinten / 19), 100) << vorn / 36 << " / " << hinten / 19;
}

// Members are initialised in the order of their declaration. `t` must stay first, because the
// administrator and both models are created through it.
struct ImportTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  int64_t vollzeit = modell("Vollzeit 40 Std.");
  int64_t teilzeit = modell("Teilzeit 20 Std.");

  // Both models come from the same helper and differ in name and id alone. That is sufficient,
  // since the import finds a model by its name.
  int64_t modell(const std::string& name) {
    const int64_t id = t.Vollzeit();
    t.V()->Aendern("UPDATE arbeitszeitmodell SET name = ?1 WHERE id = ?2", name, id);
    return id;
  }

  // A row as the template reader gives it: valid unless the test changes it.
  static ImportZeile zeile(int64_t nr, const std::string& vorname, const std::string& nachname,
                           const std::string& personalnr, const std::string& modell = "Vollzeit 40 Std.") {
    // User name, role and federal state stay empty on purpose, so that the import has to fill them
    // in.
    ImportZeile z;
    z.Zeile = nr;
    z.Eingabe.Personalnr = personalnr;
    z.Eingabe.Vorname = vorname;
    z.Eingabe.Nachname = nachname;
    z.Eingabe.Eintritt = "2025-03-01";
    z.Eingabe.UrlaubTage = 30;
    z.Modell = modell;
    return z;
  }

  // The import receives its own copy of the rows. The caller's rows stay unchanged, and results
  // are found only in the returned value.
  ImportErgebnis importiere(const std::vector<ImportZeile>& zeilen, bool ausfuehren) {
    return t.dienst.import.MitarbeiterImport(zeilen, ausfuehren, chef, "10.0.0.7");
  }
};

TEST_F(ImportTest, ProbeLaufMeldetJedeZeileUndSchreibtNichts) {
  // Differs from the fallback "BY" in the import, so the check further down proves that the
  // setting is read.
  t.Einstellen("bundesland", "NW");
  // Stored with capitals: the suggestion "anna.schmidt" of row 4 must still count as taken and
  // become "anna.schmidt2".
  t.Anlegen({.vorname = "Anna", .nachname = "Schmidt", .benutzer = "Anna.Schmidt"});  // personalnr "2"
  // Sheet rows start at 2, so the index is the row number minus 2: zeilen[5] is row 7, "Ida
  // Grenz".
  std::vector<ImportZeile> zeilen = {
      zeile(2, "Jörg", "Müller-Lüdenscheid", "10", "  VOLLZEIT 40 std. "),
      zeile(3, "Jörg", "Müller-Lüdenscheid", "11", "Teilzeit 20 Std."),
      zeile(4, "Anna", "Schmidt", "12"),
      zeile(5, "Max", "Muster", "10", ""),
      zeile(6, "Eva", "Fehl", "13", "Minijob"),
      zeile(7, "Ida", "Grenz", "14"),
      zeile(8, "Udo", "Drüber", "15"),
      zeile(9, "Bea", "Leser", "16"),
      zeile(10, "Kai", "Doppelt", "2"),
      zeile(11, "Lia", "Gleich", "17"),
  };
  // Row 7 sits exactly on the limits and must pass; rows 8 and 9 lie just beyond them with -61 and
  // 120.5.
  zeilen[5].UrlaubVorjahr = -60;
  zeilen[5].UrlaubVorab = 120;
  zeilen[6].UrlaubVorjahr = -61;
  // Row 9 collects a problem from each source. The expected list also fixes their order: the
  // reader's, the employee form's, then the import's own.
  zeilen[7].Eingabe.UrlaubTage = 60.5;
  zeilen[7].UrlaubVorab = 120.5;
  zeilen[7].Fehler = {"Eintritt „März“ ist kein Datum"};
  // Once normalised, this typed name equals the one generated for row 3. The row that comes later
  // in the sheet gets the problem.
  zeilen[9].Eingabe.Benutzer = " Joerg.Mueller-Luedenscheid2 ";
  // Taken after the set-up, so that the setting and the employee created above do not count as
  // changes.
  const std::string vorher = GanzerStand(t);

  const ImportErgebnis erg = importiere(zeilen, false);

  EXPECT_EQ(GanzerStand(t), vorher);
  EXPECT_FALSE(erg.Ok);
  EXPECT_FALSE(erg.Angelegt);
  ASSERT_EQ(erg.Zeilen.size(), zeilen.size());
  const std::vector<std::pair<std::string, std::vector<std::string>>> erwartet = {
      {"joerg.mueller-luedenscheid", {}},
      {"joerg.mueller-luedenscheid2", {}},
      {"anna.schmidt2", {}},
      {"max.muster", {"Arbeitszeitmodell fehlt", "Personalnummer wie in Zeile 2"}},
      {"eva.fehl", {"Arbeitszeitmodell „Minijob“ gibt es nicht"}},
      {"ida.grenz", {}},
      {"udo.drueber", {"Resturlaub bzw. genommener Urlaub ist unplausibel"}},
      {"bea.leser",
       {"Eintritt „März“ ist kein Datum", "Urlaubsanspruch zwischen 0 und 60 Tagen",
        "Resturlaub bzw. genommener Urlaub ist unplausibel"}},
      {"kai.doppelt", {"Personalnummer ist bereits vergeben"}},
      {"joerg.mueller-luedenscheid2", {"Benutzername wie in Zeile 3"}},
  };
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    const ImportZeile& z = erg.Zeilen[i];
    EXPECT_EQ(z.Benutzer, erwartet[i].first) << z.Zeile;
    EXPECT_EQ(z.Fehler, erwartet[i].second) << z.Zeile;
    EXPECT_TRUE(z.Passwort.empty()) << z.Zeile;
  }
  // Defaults and display fields from the normalised form; the model as written.
  const ImportZeile& z = erg.Zeilen[0];
  EXPECT_EQ(z.Eingabe.Bundesland, "NW");
  EXPECT_EQ(z.Eingabe.Rolle, "mitarbeiter");
  EXPECT_EQ(z.Eingabe.ModellID, vollzeit);
  EXPECT_EQ(erg.Zeilen[1].Eingabe.ModellID, teilzeit);
  EXPECT_EQ(z.Name, "Jörg Müller-Lüdenscheid");
  EXPECT_EQ(z.Personalnr, "10");
  EXPECT_EQ(z.Eintritt, "2025-03-01");
  // ordered_json keeps the keys in the order of insertion, so the exact text can be compared. The
  // text has no "passwort" key, because the field is empty after a dry run.
  nlohmann::ordered_json j = z;
  EXPECT_EQ(j.dump(),
            R"({"zeile":2,"modell":"  VOLLZEIT 40 std. ","urlaub_vorjahr":null,"urlaub_vorab":0.0,"fehler":[],)"
            R"("name":"Jörg Müller-Lüdenscheid","personalnr":"10","benutzer":"joerg.mueller-luedenscheid",)"
            R"("eintritt":"2025-03-01","zeitkonto_min":0})");

  // An empty file is fine and writes nothing either.
  EXPECT_TRUE(importiere({}, true).Ok);
  // Without rows no problem can arise, so this call does not stop at the checks but runs through
  // to the commit with nothing to insert.
  EXPECT_EQ(GanzerStand(t), vorher);
}

TEST_F(ImportTest, EchterLaufLegtAlleMitPasswortModellUndUrlaubAn) {
  // Later than the entry date of most rows here but in the same year; only row 4, which enters in
  // 2026, gets a different vacation year.
  t.Einstellen("erfassung_ab", "2025-04-01");
  std::vector<ImportZeile> zeilen = {
      zeile(2, "Jörg", "Müller-Lüdenscheid", "10"),
      zeile(3, "Jörg", "Müller-Lüdenscheid", "11", "teilzeit 20 std."),
      zeile(4, "Petra", "Später", "12"),
      zeile(5, "Olaf", "Ohne", "13"),
  };
  zeilen[0].UrlaubVorjahr = 3.5;
  zeilen[0].UrlaubVorab = 2;
  // Values that differ from the defaults: the role must not be overwritten with "mitarbeiter", and
  // a negative starting balance must be kept.
  zeilen[0].Eingabe.Rolle = "admin";
  zeilen[0].Eingabe.ZeitkontoStart = -30;
  zeilen[1].UrlaubVorab = 1.5;  // carry-over not given: computed from the previous year later
  zeilen[2].Eingabe.Eintritt = "2026-02-01";
  // A given zero is not the same as a missing value: this row must get a vacation record, while
  // row 5 without values gets none.
  zeilen[2].UrlaubVorjahr = 0;
  // The set-up may have written audit entries too, so the difference is compared later and not the
  // total.
  const int64_t protokollVorher = Anzahl(t, "SELECT count(*) FROM protokoll");

  const ImportErgebnis erg = importiere(zeilen, true);

  ASSERT_TRUE(erg.Ok);
  ASSERT_TRUE(erg.Angelegt);
  std::set<std::string> passwoerter;
  for (const ImportZeile& z : erg.Zeilen) {
    ASSERT_GT(z.Eingabe.ID, 0);
    EXPECT_EQ(z.Passwort.size(), 10u);
    passwoerter.insert(z.Passwort);
    auto v = t.V();
    auto q = v->Frage(
        "SELECT passwort_hash, passwort_aendern, aktiv, benutzer, rolle, zeitkonto_start_min FROM mitarbeiter "
        "WHERE id = ?1",
        z.Eingabe.ID);
    ASSERT_TRUE(q.Schritt());
    // Checks the clear password of the answer against the stored hash of the same employee. A
    // shift between the two lists would hand out passwords that belong to somebody else.
    EXPECT_TRUE(passwort::Pruefe(q.Text(0), z.Passwort)) << z.Zeile;
    EXPECT_EQ(q.Int(1), 1);
    EXPECT_EQ(q.Int(2), 1);
    EXPECT_EQ(q.Text(3), z.Benutzer);
    EXPECT_EQ(q.Text(4), z.Eingabe.Rolle);
    EXPECT_EQ(q.Int(5), z.Zeitkonto);
    // The model assignment has to begin on the day of entry. Row 3 names its model in lower case
    // and must still get the part-time one.
    EXPECT_EQ(v->EinText("SELECT gueltig_ab || '/' || modell_id FROM ma_modell WHERE ma_id = ?1", z.Eingabe.ID),
              z.Eintritt + "/" + std::to_string(z.Zeile == 3 ? teilzeit : vollzeit));
  }
  EXPECT_EQ(passwoerter.size(), 4u);
  EXPECT_EQ(erg.Zeilen[1].Benutzer, "joerg.mueller-luedenscheid2");

  // The year of the later of entry and first recording day; none without vacation values.
  auto urlaub = [&](std::size_t i) {
    // coalesce writes a missing carry-over as "NULL", which keeps it apart from 0.0. Every record
    // found adds a piece ending in ";", so a surplus year would show up, and an employee without a
    // record gives an empty string.
    auto v = t.V();
    auto q = v->Frage("SELECT jahr, coalesce(uebertrag, 'NULL'), vorab_genommen FROM urlaub_jahr WHERE ma_id = ?1",
                      erg.Zeilen[i].Eingabe.ID);
    std::string s;
    while (q.Schritt()) s += q.Text(0) + " " + q.Text(1) + " " + q.Text(2) + ";";
    return s;
  };
  EXPECT_EQ(urlaub(0), "2025 3.5 2.0;");
  EXPECT_EQ(urlaub(1), "2025 NULL 1.5;");
  EXPECT_EQ(urlaub(2), "2026 0.0 0.0;");
  EXPECT_EQ(urlaub(3), "");

  // One audit entry per employee, with the values and without the password.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll") - protokollVorher, 4);
  auto v = t.V();
  auto q = v->Frage("SELECT benutzer, objekt_id, alt, neu, ip FROM protokoll WHERE aktion = 'import' ORDER BY id");
  // Only the oldest import entry is examined in detail. Entries are written row by row, so it
  // belongs to sheet row 2.
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Int(0), chef.ID);
  EXPECT_EQ(q.Int(1), erg.Zeilen[0].Eingabe.ID);
  EXPECT_EQ(q.Text(2), "");
  // Both sides are parsed, so the order of the keys in the stored text does not matter.
  EXPECT_EQ(nlohmann::json::parse(q.Text(3)),
            nlohmann::json::parse(R"({"personalnr":"10","name":"Jörg Müller-Lüdenscheid",)"
                                  R"("benutzer":"joerg.mueller-luedenscheid","rolle":"admin","eintritt":"2025-03-01",)"
                                  R"("modell":"Vollzeit 40 Std.","urlaub_tage":30.0,"zeitkonto_start_min":-30,)"
                                  R"("urlaub_vorjahr":3.5,"urlaub_vorab":2.0})"));
  EXPECT_EQ(q.Text(4), "10.0.0.7");
  std::string alles;
  for (auto p = v->Frage("SELECT alt || neu FROM protokoll"); p.Schritt();) alles += p.Text(0);
  for (const std::string& pw : passwoerter) EXPECT_EQ(alles.find(pw), std::string::npos);
}

TEST_F(ImportTest, EineFehlerhafteZeileVerhindertDenEchtenLauf) {
  std::vector<ImportZeile> zeilen = {zeile(2, "Anna", "Gut", "10"), zeile(3, "Bert", "Schlecht", "11")};
  // Apart from this message of the reader the row is valid, so it alone must be enough to stop the
  // run.
  zeilen[1].Fehler = {"Eintritt „gestern“ ist kein Datum"};
  const std::string vorher = GanzerStand(t);
  const ImportErgebnis erg = importiere(zeilen, true);
  EXPECT_FALSE(erg.Ok);
  EXPECT_FALSE(erg.Angelegt);
  // The valid row gets no password either: the import returns before any are drawn.
  EXPECT_TRUE(erg.Zeilen[0].Passwort.empty());
  EXPECT_EQ(GanzerStand(t), vorher);
}

// A line break typed into a spreadsheet cell (Alt+Enter) arrives in the row as it is: the row
// is refused like a form, and the real run creates nobody.
TEST_F(ImportTest, SteuerzeichenInNamenSindZeilenfehler) {
  const std::vector<ImportZeile> zeilen = {zeile(2, "Anna", "Gut", "10"), zeile(3, "Petra", "Maier\nSchulz", "11"),
                                           zeile(4, "Bert", "Müller/Schmidt", "12")};
  const std::string vorher = GanzerStand(t);
  const ImportErgebnis erg = importiere(zeilen, true);
  EXPECT_FALSE(erg.Angelegt);
  EXPECT_TRUE(erg.Zeilen[0].Fehler.empty());
  using Meldungen = std::vector<std::string>;
  // The whole list is compared: the row has exactly this one problem and no follow-up messages.
  EXPECT_EQ(erg.Zeilen[1].Fehler,
            Meldungen{"Der Nachname darf keine Steuerzeichen wie Zeilenumbrüche oder Tabulatoren enthalten"});
  // The slash is refused by a different rule than the line break, hence the other message.
  EXPECT_EQ(erg.Zeilen[2].Fehler, Meldungen{"Der Nachname darf keines der Zeichen : \\ / ? * [ ] enthalten"});
  EXPECT_EQ(GanzerStand(t), vorher);
}

TEST_F(ImportTest, FehlerBeimAnlegenRolltAllesZurueck) {
  // A failure no check foresees, in the third row: the first two must not stay.
  t.V()->Skript(
      "CREATE TRIGGER kaputt BEFORE INSERT ON mitarbeiter WHEN NEW.personalnr = '12' "
      "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
  // The trigger fires on the insert alone, so both rounds of checks pass and two employees are
  // already inserted when row 4 fails. RAISE(ABORT) undoes just the failing statement; the two
  // earlier rows disappear only because the transaction is rolled back.
  const std::vector<ImportZeile> zeilen = {zeile(2, "Anna", "Eins", "10"), zeile(3, "Bert", "Zwei", "11"),
                                           zeile(4, "Cem", "Drei", "12")};
  const std::string vorher = GanzerStand(t);
  try {
    importiere(zeilen, true);
    ADD_FAILURE() << "kein Fehler";
  } catch (const std::exception& f) {
    // Searched for and not compared as a whole, since the message may carry further text around
    // the row and the cause.
    EXPECT_NE(std::string(f.what()).find("Zeile 4: "), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find("Platte voll"), std::string::npos) << f.what();
  }
  EXPECT_EQ(GanzerStand(t), vorher);
}

TEST_F(ImportTest, ZweiGleichzeitigeImporteLegenDieNamenNurEinmalAn) {
  std::vector<ImportZeile> zeilen = {zeile(2, "Anna", "Eins", "10"), zeile(3, "Bert", "Zwei", "11")};
  // Typed names, because a generated one would avoid the collision by adding a number.
  zeilen[0].Eingabe.Benutzer = "anna";
  zeilen[1].Eingabe.Benutzer = "bert";
  const int64_t vorher = Anzahl(t, "SELECT count(*) FROM mitarbeiter");
  // Releases both threads together. Which one wins is open, and the loser may be refused by the
  // first check or by the one inside the transaction; the expectations hold for both.
  std::barrier start(2);
  ImportErgebnis a, b;
  std::string fehlerA, fehlerB;
  // Each thread writes to its own result and its own text, and these are read only after the
  // joins. The exception must be caught here, because one that leaves a thread function ends the
  // whole program.
  auto lauf = [&](ImportErgebnis& erg, std::string& fehler) {
    start.arrive_and_wait();
    try {
      erg = importiere(zeilen, true);
    } catch (const std::exception& f) {
      fehler = f.what();
    }
  };
  // std::thread copies its arguments; std::ref is needed so that the lambda writes to the
  // variables of the test.
  std::thread ta(lauf, std::ref(a), std::ref(fehlerA));
  std::thread tb(lauf, std::ref(b), std::ref(fehlerB));
  ta.join();
  tb.join();
  // The later one sees the earlier one's employees as row problems, not as a failed insert.
  EXPECT_EQ(fehlerA + fehlerB, "");
  // Exactly one of the two runs may have created the employees.
  EXPECT_NE(a.Angelegt, b.Angelegt);
  const ImportErgebnis& verlierer = a.Angelegt ? b : a;
  EXPECT_FALSE(verlierer.Ok);
  // Personnel number 10 is taken by then as well, but the employee check ends with its first
  // exception, so the user name is the only problem reported.
  EXPECT_EQ(verlierer.Zeilen[0].Fehler, std::vector<std::string>{"Benutzername ist bereits vergeben"});
  EXPECT_TRUE(verlierer.Zeilen[0].Passwort.empty());
  // Two more employees and not four: the loser added none.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM mitarbeiter") - vorher, 2);
}

}  // namespace
