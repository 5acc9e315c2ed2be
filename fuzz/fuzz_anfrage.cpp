// Arbitrary request bodies to every POST route of the app, through the server's own request
// handler (route table, session gate, body reader, service, error answers) on a real database
// that is set back to the same company before every input, with service and server made anew,
// so a finding repeats from its input.
//
// Input: byte 0 picks the route, byte 1 the actor (administrator or employee), the id put into
// a path's {id} and a run of leading blanks (to reach the body limits without long inputs);
// the rest is the body. Checked beyond "no crash":
//   - no answer is a 500: bad input is refused with a 4xx, never taken for an internal fault;
//   - every answer but 204 is JSON, every error answer an object with a text `fehler`;
//   - a body over the route's limit is refused with 400 "Ungültige Anfrage";
//   - every answer carries the security headers, every JSON answer Cache-Control no-store.
// TAVO_FUZZ_LOG=1 keeps the server's log on standard error (to see the cause of a finding).
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "basis/log.h"
#include "basis/zeit.h"
#include "db/datenbank.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "server/server.h"
#include "zert/zert.h"

namespace {

using namespace tavo;

struct Route {
  const char* pfad;    // "{id}" is replaced
  std::size_t grenze;  // body limit; 0: the route reads no body
};

// Every POST route of the app listener.
constexpr Route kRouten[] = {
    {"/api/anmelden", 4096},
    {"/api/abmelden", 0},
    {"/api/bestaetigen", 4096},
    {"/api/einrichtung", 8192},
    {"/api/stempeln", 1024},
    {"/api/stempel/nachreichen", 65536},
    {"/api/nachtrag", 8192},
    {"/api/stempel/stornieren", 8192},
    {"/api/admin/stempel/aendern", 8192},
    {"/api/abwesenheit/vorschau", 8192},
    {"/api/abwesenheit", 8192},
    {"/api/abwesenheit/zurueckziehen", 8192},
    {"/api/admin/antrag", 8192},
    {"/api/passwort", 8192},
    {"/api/admin/mitarbeiter", 8192},
    {"/api/admin/mitarbeiter/{id}/anonymisieren", 0},
    {"/api/admin/mitarbeiter/{id}/passwort", 8192},
    {"/api/admin/mitarbeiter/{id}/modell", 8192},
    {"/api/admin/mitarbeiter/{id}/urlaub", 8192},
    {"/api/admin/mitarbeiter/{id}/pin", 0},
    {"/api/admin/mitarbeiter/{id}/pin/loeschen", 0},
    {"/api/admin/modelle", 8192},
    {"/api/admin/einstellungen", 8192},
    {"/api/terminal/stempeln", 8192},
    {"/api/admin/terminal", 8192},
    {"/api/admin/terminal/{id}/entfernen", 0},
};
constexpr std::size_t kAnzahl = sizeof kRouten / sizeof kRouten[0];
constexpr const char* kIDs[] = {"1", "2", "3", "999"};

const char* kPasswortChef = "Chef-Passwort-1";
const char* kPasswortMA = "Mitarbeiter-Passwort-1";

[[noreturn]] void fund(const std::string& was, const httplib::Request& req, const httplib::Response& res) {
  std::fprintf(stderr, "FUND: %s\nPOST %s\n%s\n-> %d %s\n", was.c_str(), req.path.c_str(), req.body.c_str(),
               res.status, res.body.c_str());
  std::abort();
}

class Pruefstand {
 public:
  Pruefstand() {
    std::string muster = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                         "/tavo-fuzz-XXXXXX";
    if (::mkdtemp(muster.data()) == nullptr) std::abort();
    ordner_ = muster;
    if (std::getenv("TAVO_FUZZ_LOG") == nullptr) basis::LogStandardSetzen(::open("/dev/null", O_WRONLY));
    db_ = db::Open(ordner_.string());
    zert_ = std::make_unique<zert::Zert>(
        zert::Bereitstellen(ordner_ / "zertifikate", zert::Maschine{"fuzz", {}}, basis::Systemzeit()));
    neuerServer();
    betriebAnlegen();
    vorlage_ = sichern();
  }
  ~Pruefstand() {
    server_.reset();
    d_.reset();
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(ordner_, ec);
  }

  void Pruefe(const uint8_t* daten, std::size_t groesse) {
    if (groesse < 2) return;
    const Route& r = kRouten[daten[0] % kAnzahl];
    const bool alsChef = (daten[1] & 1) == 0;
    const char* id = kIDs[(daten[1] >> 1) & 3];
    std::string koerper(static_cast<std::size_t>(daten[1] >> 3) * 330, ' ');
    koerper.append(reinterpret_cast<const char*>(daten + 2), groesse - 2);

    zuruecksetzen();
    std::string pfad = r.pfad;
    if (const auto p = pfad.find("{id}"); p != std::string::npos) pfad.replace(p, 4, id);
    const httplib::Response res = post(pfad, koerper, alsChef ? chef_ : ma_);
    const httplib::Request req = anfrage(pfad, koerper, "");

    if (res.status == 500) fund("500 auf fehlerhafte Eingabe", req, res);
    if (res.status < 200 || res.status >= 500) fund("unerwarteter Status", req, res);
    if (r.grenze > 0 && koerper.size() > r.grenze && res.status != 400 && res.status != 401 && res.status != 403) {
      fund("Körper über der Grenze angenommen", req, res);
    }
    for (const char* k : {"Content-Security-Policy", "X-Content-Type-Options", "Referrer-Policy"}) {
      if (!res.has_header(k)) fund(std::string("Kopfzeile fehlt: ") + k, req, res);
    }
    if (res.status == 204) return;
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(res.body);
    } catch (const nlohmann::json::exception&) {
      fund("Antwort ist kein JSON", req, res);
    }
    if (res.get_header_value("Cache-Control") != "no-store") fund("JSON-Antwort ohne no-store", req, res);
    if (res.status >= 400 && (!j.is_object() || !j.contains("fehler") || !j["fehler"].is_string())) {
      fund("Fehlerantwort ohne fehler", req, res);
    }
    if (res.status == 400 && j["fehler"] != "Ungültige Anfrage") fund("400 mit anderem Text", req, res);
  }

 private:
  httplib::Request anfrage(const std::string& pfad, const std::string& koerper, const std::string& cookies) const {
    httplib::Request req;
    req.method = "POST";
    req.path = pfad;
    req.body = koerper;
    req.remote_addr = "127.0.0.1";
    req.headers.emplace("Host", "127.0.0.1:8443");
    req.headers.emplace("Content-Type", "application/json");
    if (!cookies.empty()) req.headers.emplace("Cookie", cookies + "; tavo_terminal=" + terminal_);
    return req;
  }

  httplib::Response post(const std::string& pfad, const std::string& koerper, const std::string& cookies) const {
    httplib::Response res;
    h_(anfrage(pfad, koerper, cookies), res);
    return res;
  }

  // The session cookie ("tavo_sitzung=…") or the terminal token the answer sets.
  static std::string cookieAus(const httplib::Response& res, const std::string& name) {
    const auto [von, bis] = res.headers.equal_range("Set-Cookie");
    for (auto it = von; it != bis; ++it) {
      if (it->second.rfind(name + "=", 0) == 0) return it->second.substr(0, it->second.find(';'));
    }
    std::fprintf(stderr, "Aufbau: kein Cookie %s (%d %s)\n", name.c_str(), res.status, res.body.c_str());
    std::abort();
  }

  httplib::Response aufbau(const std::string& pfad, const nlohmann::json& koerper, const std::string& cookies,
                           int erwartet) {
    httplib::Response res = post(pfad, koerper.dump(), cookies);
    if (res.status != erwartet) {
      std::fprintf(stderr, "Aufbau: POST %s -> %d %s\n", pfad.c_str(), res.status, res.body.c_str());
      std::abort();
    }
    return res;
  }

  std::string anmelden(const std::string& benutzer, const std::string& passwort) {
    return cookieAus(aufbau("/api/anmelden", {{"benutzer", benutzer}, {"passwort", passwort}}, "", 200),
                     "tavo_sitzung");
  }

  // A small company through the API itself: the administrator (id 1), a terminal (id 1), an
  // employee (id 2) with a PIN and an own password, and stamps for both.
  void betriebAnlegen() {
    aufbau("/api/einrichtung",
           {{"betrieb_name", "Prüfbetrieb"}, {"bundesland", "BY"}, {"erfassung_ab", "2025-01-01"},
            {"vorname", "Clara"}, {"nachname", "Chef"}, {"benutzer", "chef"}, {"passwort", kPasswortChef}},
           "", 200);
    const std::string einmal = anmelden("chef", kPasswortChef);
    // Making the terminal ends the session it was made in.
    terminal_ = cookieAus(aufbau("/api/admin/terminal", {{"name", "Tor 1"}}, einmal, 204), "tavo_terminal");
    terminal_ = terminal_.substr(terminal_.find('=') + 1);
    chef_ = anmelden("chef", kPasswortChef);
    aufbau("/api/admin/mitarbeiter",
           {{"personalnr", "1001"}, {"modell_id", 1}, {"vorname", "Max"}, {"nachname", "Muster"}, {"benutzer", "max"}, {"rolle", "mitarbeiter"},
            {"bundesland", "BY"}, {"eintritt", "2025-01-01"}, {"urlaub_tage", 30}, {"aktiv", true},
            {"passwort", "Start-Passwort-1"}},
           chef_, 200);
    aufbau("/api/admin/mitarbeiter/2/pin", nlohmann::json::object(), chef_, 200);
    ma_ = anmelden("max", "Start-Passwort-1");
    aufbau("/api/passwort", {{"alt", "Start-Passwort-1"}, {"neu", kPasswortMA}}, ma_, 204);
    aufbau("/api/stempeln", {{"art", "kommen"}, {"id", "g1"}}, chef_, 200);
    aufbau("/api/stempeln", {{"art", "kommen"}, {"id", "g2"}}, ma_, 200);
    aufbau("/api/nachtrag", {{"datum", "2025-02-28"}, {"uhrzeit", "08:00"}, {"art", "kommen"}, {"grund", "vergessen"}},
           ma_, 200);
    aufbau("/api/abwesenheit", {{"von", "2025-03-10"}, {"bis", "2025-03-12"}, {"kuerzel", "UR"}}, ma_, 200);
  }

  using Roh = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

  static void kopiere(sqlite3* von, sqlite3* nach) {
    sqlite3_backup* b = sqlite3_backup_init(nach, "main", von, "main");
    if (b == nullptr || sqlite3_backup_step(b, -1) != SQLITE_DONE || sqlite3_backup_finish(b) != SQLITE_OK) {
      std::fprintf(stderr, "Sicherung der Vorlage: %s\n", sqlite3_errmsg(nach));
      std::abort();
    }
  }

  Roh sichern() {
    sqlite3* kopie = nullptr;
    if (sqlite3_open(":memory:", &kopie) != SQLITE_OK) std::abort();
    Roh r(kopie, &sqlite3_close);
    kopiere(db_->Ausleihen()->Roh(), kopie);
    return r;
  }

  // Service and server anew over the database: nothing an input left in memory (the holiday
  // cache after a settings change, counted failed logins) reaches the next input.
  void neuerServer() {
    server_.reset();
    // Monday morning; the clock stands still, so confirmations and sessions stay valid.
    d_ = std::make_unique<dienst::Dienst>(*db_, basis::Berlin(),
                                          [] { return *basis::ParseRFC3339("2025-03-03T08:00:00Z"); });
    server::Optionen o;
    o.adresse = "127.0.0.1";
    o.adressen = [] { return std::vector<zert::IPv4>{}; };
    o.webdateien = std::map<std::string, std::string_view>{{"index.html", "<!doctype html>"}};
    server_ = server::Neu(*d_, *zert_, nullptr, 0, 0, "4.0.0", o);
    h_ = server_->HTTPSHandler();
  }

  void zuruecksetzen() {
    kopiere(vorlage_.get(), db_->Ausleihen()->Roh());
    neuerServer();
  }

  std::filesystem::path ordner_;
  std::unique_ptr<db::Datenbank> db_;
  std::unique_ptr<dienst::Dienst> d_;
  std::unique_ptr<zert::Zert> zert_;
  std::unique_ptr<server::Server> server_;
  server::HTTPHandlerFunktion h_;
  std::string chef_, ma_, terminal_;
  Roh vorlage_{nullptr, &sqlite3_close};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  static Pruefstand* p = new Pruefstand();  // lives until the process ends
  p->Pruefe(daten, groesse);
  return 0;
}
