// The backup routes over real TLS against a real backup manager: list, backup now, the two
// settings, downloads plain and encrypted (ranges, conditional requests, the temporary copy
// gone afterwards, also when the client goes away), the guards and 404 for foreign names.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "basis/testprozess.h"
#include "server/api_test_hilfe.h"
#include "sicherung/sicherung.h"
#include "sicherung/verschluesseln.h"

namespace tavo::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Browser;
using namespace std::chrono_literals;

constexpr const char* kPW = "Wasserfall-17";
// Longer than the ten characters the password route asks for. Its first word is searched for in
// answers and audit rows further down, so a new value needs those searches changed with it.
constexpr const char* kSicherungsKennwort = "Gletscher-Eis-42";

// The error code keeps a folder that cannot be opened from throwing: the result is then an empty
// set. As a set the names compare independently of directory order, and one leftover file is
// enough to make an exact comparison fail.
std::set<std::string> namen(const fs::path& ordner) {
  std::set<std::string> n;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ordner, ec)) n.insert(e.path().filename().string());
  return n;
}

// Tests the condition before it looks at the clock, so it runs at least once, and once more after
// the last pause before the wait is given up. The steady clock keeps changes of the system time
// out of the deadline.
bool warteBis(const std::function<bool()>& bedingung, std::chrono::seconds hoechstens) {
  const auto bis = std::chrono::steady_clock::now() + hoechstens;
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > bis) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class SicherungRoutenTest : public test::ApiTest {
 protected:
  void SetUp() override {
    chef = nutzer("Chef", "Haus", kPW, "admin");
    nutzer("Erika", "Muster", kPW);
    td.SetzeLokal("2025-03-03 10:00");
    // Target, key and time are passed as callbacks, not as values. A test can therefore move
    // `td.jetzt` or change a setting over the API after this point, and the manager sees the new
    // state when it asks.
    sich = std::make_unique<sicherung::Sicherung>(
        *td.db, sicherung::Sicherung::Einstellung{
                    .verzeichnis = verzeichnis,
                    .ziel = [this] { return td.dienst.einstellungen.SicherungsZiel(); },
                    .schluessel = [this] { return td.dienst.einstellungen.SicherungsSchluessel(); },
                    .loc = basis::Berlin(),
                    .uhr = [this] { return td.jetzt; }});
    // The fixture's base gets a plain pointer while `sich` keeps the ownership. It is set before
    // the server starts.
    sicherung = sich.get();
    starte();
    ASSERT_EQ(c.Anmelden("chef.haus", kPW)->status, 200);
  }

  // Audit entries of an action as "benutzer|objekt|objekt_id|alt|neu|ip".
  std::vector<std::string> protokoll(const std::string& aktion) {
    // Ordered by id, so the entries come back in the order they were written and tests can compare
    // whole lists.
    auto q = td.V()->Frage("SELECT benutzer, objekt, objekt_id, alt, neu, ip FROM protokoll WHERE aktion = ?1 ORDER BY id",
                           aktion);
    std::vector<std::string> z;
    while (q.Schritt()) {
      z.push_back(q.Text(0) + "|" + q.Text(1) + "|" + q.Text(2) + "|" + q.Text(3) + "|" + q.Text(4) + "|" + q.Text(5));
    }
    return z;
  }

  // The file name carries the test clock to the minute: 10:00 on 3 March gives
  // tavo-2025-03-03-1000.db. Tests move the clock before they ask for a second file. The status is
  // checked with EXPECT because googletest's ASSERT macros need a function returning void.
  std::string sichern() {
    auto r = c.Post("/api/admin/sicherung", "");
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body)["name"];
  }

  // Built from the base's `ordner`, which is constructed before the members of this class.
  fs::path verzeichnis = ordner.Pfad() / "sicherung";
  std::unique_ptr<sicherung::Sicherung> sich;
  int64_t chef = 0;
  Browser c = browser();
};

TEST_F(SicherungRoutenTest, ListeSichernUndProtokoll) {
  auto leer = c.Get("/api/admin/sicherungen");
  ASSERT_EQ(leer->status, 200) << leer->body;
  // Both sides are parsed first, so the order of keys does not matter, but an additional or
  // missing key fails. The folder's path is reported even while there is no backup.
  EXPECT_EQ(json::parse(leer->body),
            json::parse(R"({"status":{"dateien":[],"verzeichnis":")" + verzeichnis.string() +
                        R"("},"ziel":"","verschluesselt":false})"));

  EXPECT_EQ(sichern(), "tavo-2025-03-03-1000.db");
  td.SetzeLokal("2025-03-03 10:20");  // within the half hour of the login's confirmation
  EXPECT_EQ(sichern(), "tavo-2025-03-03-1020.db");

  const json liste = json::parse(c.Get("/api/admin/sicherungen")->body);
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(liste["status"]["dateien"].size(), 2u);
  EXPECT_EQ(liste["status"]["dateien"][0]["name"], "tavo-2025-03-03-1020.db");  // newest first
  EXPECT_EQ(liste["status"]["dateien"][0]["groesse"], fs::file_size(verzeichnis / "tavo-2025-03-03-1020.db"));
  const std::string id = std::to_string(chef);
  // The object id is 0 and the old value is empty, hence the two bars in a row before the file
  // name.
  EXPECT_EQ(protokoll("sichern"),
            (std::vector<std::string>{id + "|einstellungen|0||{\"datei\":\"tavo-2025-03-03-1000.db\"}|127.0.0.1",
                                      id + "|einstellungen|0||{\"datei\":\"tavo-2025-03-03-1020.db\"}|127.0.0.1"}));
}

TEST_F(SicherungRoutenTest, ZielUndKennwortSetzenOhneDasKennwortJeZuZeigen) {
  // A folder the server cannot write is refused with the reason and what to do.
  std::ofstream(ordner.Pfad() / "datei") << "x";
  // The parent of this path is a regular file, so creating a folder below it fails for whichever
  // user runs the test. Missing permissions would not stop root.
  const std::string unmoeglich = (ordner.Pfad() / "datei" / "nas").string();
  auto nein = c.PostJSON("/api/admin/sicherung/ziel", json{{"ziel", unmoeglich}});
  EXPECT_EQ(nein->status, 422) << nein->body;
  EXPECT_EQ(json::parse(nein->body)["fehler"],
            "Taktora kann nicht in \"" + unmoeglich + "\" schreiben (" + (ordner.Pfad() / "datei").string() +
                ": Not a directory). Der Ordner muss dem Benutzer gehören, unter dem Taktora läuft. Beim Dienst unter "
                "Linux legt ihn der Befehl \"tavo sicherungsordner " + unmoeglich + "\" (als root am Server) an und gibt "
                "ihn frei");
  // The refused folder was not stored: the target is still the empty one from the start.
  EXPECT_EQ(td.dienst.einstellungen.SicherungsZiel(), "");

  auto ziel = c.PostJSON("/api/admin/sicherung/ziel", json{{"ziel", (ordner.Pfad() / "nas").string()}});
  EXPECT_EQ(ziel->status, 204) << ziel->body;
  EXPECT_TRUE(fs::is_directory(ordner.Pfad() / "nas")) << "created at once, as the backup would";
  auto kurz = c.PostJSON("/api/admin/sicherung/kennwort", json{{"kennwort", "kurz"}});
  EXPECT_EQ(kurz->status, 422);
  EXPECT_EQ(json::parse(kurz->body)["fehler"], "Das Sicherungskennwort braucht mindestens 10 Zeichen");
  for (const char* pfad : {"/api/admin/sicherung/ziel", "/api/admin/sicherung/kennwort"}) {
    // One body serves both routes: each finds its own key with a number where text belongs. That
    // is an unreadable request, 400, as opposed to the 422 for a readable value that breaks a
    // rule, such as the four-character password above.
    auto kaputt = c.Post(pfad, "{\"ziel\": 5, \"kennwort\": 5}");
    EXPECT_EQ(kaputt->status, 400) << pfad;
    EXPECT_EQ(json::parse(kaputt->body)["fehler"], "Ungültige Anfrage");
  }
  auto kw = c.PostJSON("/api/admin/sicherung/kennwort", json{{"kennwort", kSicherungsKennwort}});
  EXPECT_EQ(kw->status, 204) << kw->body;

  auto liste = c.Get("/api/admin/sicherungen");
  const json l = json::parse(liste->body);
  EXPECT_EQ(l["ziel"], (ordner.Pfad() / "nas").string());
  EXPECT_EQ(l["verschluesselt"], true);
  // Read past the API straight from the settings, because the answers must not contain it. It has
  // to be in the form `zerlege` understands before its first 20 characters are used as a search
  // text.
  const std::string gespeichert = td.dienst.einstellungen.SicherungsSchluessel();
  ASSERT_TRUE(sicherung::zerlege(gespeichert));
  EXPECT_EQ(liste->body.find(gespeichert.substr(0, 20)), std::string::npos);
  EXPECT_EQ(liste->body.find("Gletscher"), std::string::npos);
  // Goes through the audit rows of all actions, not just those of the password route, and looks
  // for both the password's first word and the start of the stored key.
  auto q = td.V()->Frage("SELECT alt || neu FROM protokoll");
  while (q.Schritt()) {
    EXPECT_EQ(q.Text(0).find("Gletscher"), std::string::npos);
    EXPECT_EQ(q.Text(0).find(gespeichert.substr(0, 20)), std::string::npos);
  }

  // The next backup puts an encrypted copy into the second folder: the settings apply at once.
  const std::string name = sichern();
  // The exact set also shows that no unencrypted copy lies next to the encrypted one.
  EXPECT_EQ(namen(ordner.Pfad() / "nas"), std::set<std::string>{name + ".verschluesselt"});

  // Switched off again with an empty password.
  EXPECT_EQ(c.PostJSON("/api/admin/sicherung/kennwort", json{{"kennwort", ""}})->status, 204);
  EXPECT_EQ(json::parse(c.Get("/api/admin/sicherungen")->body)["verschluesselt"], false);
}

TEST_F(SicherungRoutenTest, WaechterUndBestaetigung) {
  // Gives the download route an existing name to ask for. It also writes the one `sichern` entry
  // that the count at the end expects.
  const std::string name = sichern();
  struct Route {
    const char* methode;
    std::string pfad;
    bool bestaetigen;
  };
  const Route routen[] = {{"GET", "/api/admin/sicherungen", false},
                          {"POST", "/api/admin/sicherung", true},
                          {"POST", "/api/admin/sicherung/ziel", true},
                          {"POST", "/api/admin/sicherung/kennwort", true},
                          {"GET", "/api/admin/sicherung/" + name, true}};
  Browser fremd = browser(), ma = browser();
  ASSERT_EQ(ma.Anmelden("erika.muster", kPW)->status, 200);
  // The body would be valid for both settings routes. If a guard let a call through, the target
  // would become "/x" or a second backup would be logged, and the last two checks would notice.
  auto rufe = [](Browser& b, const Route& r) {
    return std::string(r.methode) == "GET" ? b.Get(r.pfad) : b.PostJSON(r.pfad, json{{"ziel", "/x"}, {"kennwort", ""}});
  };
  for (const auto& r : routen) {
    // No session gives 401, a session without the admin role 403. Both are tried while the
    // administrator's own confirmation is still fresh.
    EXPECT_EQ(rufe(fremd, r)->status, 401) << r.pfad;
    auto m = rufe(ma, r);
    EXPECT_EQ(m->status, 403) << r.pfad;
    EXPECT_EQ(json::parse(m->body)["fehler"], "Nur für Administratoren") << r.pfad;
  }
  // Half an hour after the login the password must be confirmed again, except for the list.
  td.jetzt += std::chrono::minutes(31);
  // The clock now stands at 10:31 and the login was at 10:00, so the half hour is over by one
  // minute. The session itself still works, as the list route shows with its 200.
  for (const auto& r : routen) {
    auto a = rufe(c, r);
    if (r.bestaetigen) {
      EXPECT_EQ(a->status, 403) << r.pfad;
      EXPECT_EQ(json::parse(a->body)["bestaetigen"], true) << r.pfad;
    } else {
      EXPECT_EQ(a->status, 200) << r.pfad;
    }
  }
  EXPECT_EQ(protokoll("sichern").size(), 1u);
  EXPECT_EQ(td.dienst.einstellungen.SicherungsZiel(), "");
}

TEST_F(SicherungRoutenTest, DownloadOhneKennwortSendetDieDateiSelbst) {
  const std::string name = sichern();
  const std::string inhalt = basis::LiesDatei(verzeichnis / name);
  auto r = c.Get("/api/admin/sicherung/" + name);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->body, inhalt);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"" + name + "\"");
  EXPECT_FALSE(r->has_header("Cache-Control"));
  // Compared before the partial requests below, so the list holds just the entry of the first
  // download.
  EXPECT_EQ(protokoll("herunterladen"), std::vector<std::string>{std::to_string(chef) + "|sicherung|0||{\"datei\":\"" +
                                                                 name + "\"}|127.0.0.1"});

  // Byte ranges and conditional requests as from a static file server.
  auto teil = c.Get("/api/admin/sicherung/" + name, {{"Range", "bytes=100-199"}});
  ASSERT_EQ(teil->status, 206);
  EXPECT_EQ(teil->body, inhalt.substr(100, 100));
  EXPECT_EQ(teil->get_header_value("Content-Range"), "bytes 100-199/" + std::to_string(inhalt.size()));
  // A range without a start counts from the end: the last ten bytes.
  auto ende = c.Get("/api/admin/sicherung/" + name, {{"Range", "bytes=-10"}});
  ASSERT_EQ(ende->status, 206);
  EXPECT_EQ(ende->body, inhalt.substr(inhalt.size() - 10));
  // Starts at the file's size, one past the last byte, so nothing can be sent. The 416 answer
  // names the real size after the asterisk.
  auto darueber = c.Get("/api/admin/sicherung/" + name, {{"Range", "bytes=" + std::to_string(inhalt.size()) + "-"}});
  EXPECT_EQ(darueber->status, 416);
  EXPECT_EQ(darueber->get_header_value("Content-Range"), "bytes */" + std::to_string(inhalt.size()));
  // The server's own time stamp is sent back as the condition and must count as unchanged, while a
  // date in 1970 is older than the file and brings the whole body again.
  const std::string geaendert = r->get_header_value("Last-Modified");
  ASSERT_FALSE(geaendert.empty());
  EXPECT_EQ(c.Get("/api/admin/sicherung/" + name, {{"If-Modified-Since", geaendert}})->status, 304);
  EXPECT_EQ(c.Get("/api/admin/sicherung/" + name, {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}})->status,
            200);
  EXPECT_EQ(namen(verzeichnis), std::set<std::string>{name});
}

TEST_F(SicherungRoutenTest, DownloadMitKennwortVerschluesseltUndRaeumtAuf) {
  const std::string name = sichern();
  // The password is set after the backup was made, so the file on disk is plain and the encryption
  // happens for the download.
  ASSERT_EQ(c.PostJSON("/api/admin/sicherung/kennwort", json{{"kennwort", kSicherungsKennwort}})->status, 204);
  auto r = c.Get("/api/admin/sicherung/" + name, {{"Range", "bytes=0-99"}});
  ASSERT_EQ(r->status, 200);  // every encryption differs: always sent whole
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"" + name + ".verschluesselt\"");
  EXPECT_FALSE(r->has_header("Last-Modified"));
  EXPECT_EQ(r->body.substr(0, 8), "TASICH01");
  // The file sent decrypts with the password to the backup, byte for byte.
  const fs::path geladen = ordner.Pfad() / "geladen", entschluesselt = ordner.Pfad() / "entschluesselt.db";
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before it is decrypted.
  std::ofstream(geladen, std::ios::binary) << r->body;
  sicherung::Entschluesseln(geladen, entschluesselt, kSicherungsKennwort);
  EXPECT_EQ(basis::LiesDatei(entschluesselt), basis::LiesDatei(verzeichnis / name));
  // Just the plain backup is left in the folder; the encrypted copy made for sending is gone.
  EXPECT_EQ(namen(verzeichnis), std::set<std::string>{name});
  EXPECT_EQ(protokoll("herunterladen").size(), 1u);
  EXPECT_NE(protokoll("herunterladen")[0].find(name + ".verschluesselt"), std::string::npos);

  // A client that goes away in the middle: the temporary copy goes all the same. The body is
  // made large enough to fill the socket buffers, so the server is still sending.
  td.V()->Skript("CREATE TABLE fuellung (x BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                 "WHERE i < 400) INSERT INTO fuellung SELECT randomblob(100000) FROM n");
  // Another minute gives the second backup its own name, and five minutes after the login the
  // confirmation still holds. The 400 rows of 100,000 random bytes make this file at least 40 MB
  // large.
  td.SetzeLokal("2025-03-03 10:05");
  const std::string gross = sichern();
  {
    // A plain httplib client, because the download has to be broken off from a content receiver.
    // It therefore needs the test CA and the session cookie set by hand.
    httplib::SSLClient roh("127.0.0.1", server->HTTPSPort());
    roh.set_ca_cert_path(caPfad.c_str());
    roh.enable_server_certificate_verification(true);
    std::size_t empfangen = 0;
    auto abgebrochen = roh.Get(("/api/admin/sicherung/" + gross).c_str(),
                               {{"Cookie", "tavo_sitzung=" + c.Cookie("tavo_sitzung")}},
                               [&](const char*, std::size_t n) {
                                 // Returning false makes httplib cancel the request. That happens
                                 // with the first piece that brings the sum to 100,000 bytes, a
                                 // small part of the 40 MB.
                                 empfangen += n;
                                 return empfangen < 100000;  // stops reading: the client closes
                               });
    // A cancelled request yields a result without a response, which converts to false.
    EXPECT_FALSE(abgebrochen);
    EXPECT_GE(empfangen, 100000u);
  }
  // The server notices the closed connection in its own time, so the folder is polled. Two names
  // are the two backups; a temporary copy would be a third.
  EXPECT_TRUE(warteBis([&] { return namen(verzeichnis).size() == 2; }, 30s)) << namen(verzeichnis).size();
  EXPECT_EQ(namen(verzeichnis), (std::set<std::string>{name, gross}));
}

TEST_F(SicherungRoutenTest, FremdeNamenSindNichtGefunden) {
  const std::string name = sichern();
  // These two files exist, one inside the backup folder and one beside it. A 404 for them
  // therefore comes from the name and not from a missing file.
  std::ofstream(verzeichnis / "notiz.txt") << "x";
  std::ofstream(ordner.Pfad() / "tavo.db.kopie") << "x";
  // A well-formed name without a file, a real name with a suffix, a foreign file, two ways of
  // encoding a step to the parent folder, and an additional path segment. The answer is the same
  // for all of them, so it does not tell whether such a file exists.
  for (const std::string& pfad : std::vector<std::string>{"/api/admin/sicherung/tavo-2025-03-04-1000.db", "/api/admin/sicherung/" + name + ".verschluesselt",
        "/api/admin/sicherung/notiz.txt", "/api/admin/sicherung/..%2Ftavo.db",
        "/api/admin/sicherung/%2E%2E%2Ftavo.db.kopie", "/api/admin/sicherung/x/" + name}) {
    auto r = c.Get(pfad);
    ASSERT_TRUE(r) << pfad;
    EXPECT_EQ(r->status, 404) << pfad;
    EXPECT_EQ(r->body, "{\"fehler\":\"Sicherung nicht gefunden\"}\n") << pfad;
  }
  EXPECT_TRUE(protokoll("herunterladen").empty());
}

}  // namespace
}  // namespace tavo::server
