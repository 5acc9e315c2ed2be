// Crash consistency: the program under a clocking load from several HTTPS clients is killed with
// SIGKILL at random moments, 50 times. After each restart the database passes its integrity
// check, every stamp whose request was answered 200 is there, and every stored stamp has exactly
// one audit entry that describes it (and no such entry lacks its stamp).
//
// The load: employees clock in and out (POST /api/stempeln, each request with its own device
// id, retried with the same id after a lost answer as the web app does) and hand in offline
// pairs for past days (POST /api/stempel/nachreichen). The moments of the kills come from a seed
// printed at the start; TAVO_ABSTURZ_SAAT=<seed> repeats them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "lauf.h"

namespace {

using namespace std::chrono_literals;
using namespace tavo;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kAbstuerze = 50;
constexpr int kClients = 4;
constexpr int kJeClient = 3;  // employees per client thread

std::string tagText(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&s, &tm);
  char puffer[16];
  std::strftime(puffer, sizeof puffer, "%Y-%m-%d", &tm);
  return puffer;
}

// What the clients were told was stored, by device id.
class Quittungen {
 public:
  void Merke(const std::string& id) {
    std::lock_guard<std::mutex> l(mu_);
    ids_.insert(id);
  }
  std::set<std::string> Stand() const {
    std::lock_guard<std::mutex> l(mu_);
    return ids_;
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> ids_;
};

class Client {
 public:
  Client(int port, std::string ca) : port_(port), ca_(std::move(ca)) {}

  // Sends until an answer comes; nothing only when `weiter` says stop.
  httplib::Result Post(const std::string& pfad, const json& koerper, const std::string& cookie,
                       const std::atomic<bool>* weiter = nullptr) {
    while (true) {
      httplib::Headers kopf;
      if (!cookie.empty()) kopf.emplace("Cookie", cookie);
      auto r = verbindung().Post(pfad.c_str(), kopf, koerper.dump(), "application/json");
      if (r || (weiter != nullptr && !*weiter)) return r;
      neu();
      std::this_thread::sleep_for(20ms);
    }
  }
  httplib::Result Get(const std::string& pfad, const std::string& cookie, const std::atomic<bool>* weiter) {
    while (true) {
      auto r = verbindung().Get(pfad.c_str(), {{"Cookie", cookie}});
      if (r || !*weiter) return r;
      neu();
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  httplib::SSLClient& verbindung() {
    if (!c_) {
      c_ = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
      c_->set_ca_cert_path(ca_.c_str());
      c_->enable_server_certificate_verification(true);
      c_->set_connection_timeout(5, 0);
      c_->set_read_timeout(30, 0);
    }
    return *c_;
  }
  void neu() { c_.reset(); }

  int port_;
  std::string ca_;
  std::unique_ptr<httplib::SSLClient> c_;
};

std::string sitzung(const httplib::Result& r) {
  const std::string sc = r ? r->get_header_value("Set-Cookie") : "";
  return sc.substr(0, sc.find(';'));
}

struct Konto {
  std::string benutzer, cookie;
  std::vector<std::string> naechste = {"kommen"};
  int nachgereicht = 0;  // past days handed in so far
};

// One client thread: clocks its employees in turn and now and then hands in a past day.
void last(Client& c, std::vector<Konto>& konten, int nummer, uint32_t saat, Quittungen& q,
          const std::atomic<bool>& weiter, std::atomic<int>& fehler, std::string& ersterFehler, std::mutex& mu) {
  std::mt19937 zufall(saat + static_cast<uint32_t>(nummer));
  auto melde = [&](const std::string& was) {
    std::lock_guard<std::mutex> l(mu);
    if (fehler++ == 0) ersterFehler = was;
  };
  for (long n = 0; weiter; ++n) {
    Konto& k = konten[static_cast<std::size_t>(n) % konten.size()];
    const std::string id = "c" + std::to_string(nummer) + "-" + std::to_string(n);
    if (zufall() % 6 == 0) {
      // Two stamps of a day long past, in reverse order as a phone may keep them.
      const std::string tag = tagText(std::chrono::system_clock::now() - std::chrono::hours(24 * (2 + k.nachgereicht)));
      const json liste = {{{"id", id + "g"}, {"art", "gehen"}, {"zeit", tag + "T15:00:00Z"}},
                          {{"id", id + "k"}, {"art", "kommen"}, {"zeit", tag + "T07:00:00Z"}}};
      const auto r = c.Post("/api/stempel/nachreichen", {{"stempel", liste}}, k.cookie, &weiter);
      if (!r) return;
      if (r->status != 200) {
        melde("nachreichen " + std::to_string(r->status) + " " + r->body);
        continue;
      }
      const json a = json::parse(r->body);
      if (!a["abgelehnt"].empty()) melde("abgelehnt: " + a["abgelehnt"].dump());
      ++k.nachgereicht;
      for (const char* s : {"g", "k"}) {
        bool abgelehnt = false;
        for (const auto& x : a["abgelehnt"]) abgelehnt = abgelehnt || x["id"] == id + s;
        if (!abgelehnt) q.Merke(id + s);
      }
      continue;
    }
    const std::string art = k.naechste[zufall() % k.naechste.size()];
    const auto r = c.Post("/api/stempeln", {{"art", art}, {"id", id}}, k.cookie, &weiter);
    if (!r) return;
    if (r->status == 200) {
      q.Merke(id);
      k.naechste = json::parse(r->body)["naechste"].get<std::vector<std::string>>();
    } else if (r->status == 409) {
      // The answer to an earlier request was lost with the server: ask where the day stands.
      const auto h = c.Get("/api/heute", k.cookie, &weiter);
      if (!h) return;
      if (h->status == 200) k.naechste = json::parse(h->body)["naechste"].get<std::vector<std::string>>();
    } else {
      melde("stempeln " + std::to_string(r->status) + " " + r->body);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(zufall() % 8));
  }
}

struct DB {
  sqlite3* db = nullptr;
  explicit DB(const fs::path& p) {
    if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ADD_FAILURE() << p;
    sqlite3_busy_timeout(db, 10000);
  }
  ~DB() { sqlite3_close(db); }
  std::vector<std::string> Spalte(const std::string& sql) {
    std::vector<std::string> aus;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      return aus;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      aus.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return aus;
  }
};

// The checks after a restart; returns the number of stamps stored.
std::size_t pruefe(const fs::path& datei, const std::set<std::string>& quittiert, int runde) {
  SCOPED_TRACE("after restart " + std::to_string(runde));
  DB db(datei);
  EXPECT_EQ(db.Spalte("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  db.Spalte("BEGIN");  // one snapshot for all that follows
  const auto ids = db.Spalte("SELECT geraet_id FROM stempel WHERE geraet_id != ''");
  const std::set<std::string> da(ids.begin(), ids.end());
  std::size_t fehlen = 0;
  for (const auto& id : quittiert) fehlen += da.count(id) ? 0 : 1;
  EXPECT_EQ(fehlen, 0u) << "stamps answered 200 but not stored";
  // Exactly one audit entry per stamp, describing it; none for a stamp that does not exist.
  EXPECT_EQ(db.Spalte("SELECT count(*) FROM stempel s LEFT JOIN (SELECT objekt_id, count(*) AS n FROM protokoll "
                      "WHERE objekt = 'stempel' AND aktion IN ('anlegen', 'nachgereicht') GROUP BY objekt_id) p "
                      "ON p.objekt_id = s.id WHERE coalesce(p.n, 0) != 1"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(db.Spalte("SELECT count(*) FROM protokoll p JOIN stempel s ON s.id = p.objekt_id WHERE p.objekt = "
                      "'stempel' AND p.aktion IN ('anlegen', 'nachgereicht') AND (json_extract(p.neu, '$.art') != "
                      "s.art OR json_extract(p.neu, '$.zeit') != s.zeit OR json_extract(p.neu, '$.ma_id') != s.ma_id)"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(db.Spalte("SELECT count(*) FROM protokoll p WHERE p.objekt = 'stempel' AND p.aktion IN ('anlegen', "
                      "'nachgereicht') AND NOT EXISTS (SELECT 1 FROM stempel s WHERE s.id = p.objekt_id)"),
            std::vector<std::string>{"0"});
  const auto n = db.Spalte("SELECT count(*) FROM stempel");
  db.Spalte("COMMIT");
  return n.empty() ? 0 : std::stoul(n.front());
}

TEST(Absturz, SigkillUnterLastVerliertNichtsUndProtokolliertJedenStempelEinmal) {
  uint32_t saat = std::random_device{}();
  if (const char* s = std::getenv("TAVO_ABSTURZ_SAAT")) saat = static_cast<uint32_t>(std::stoul(s));
  std::printf("Saat: %u (wiederholen mit TAVO_ABSTURZ_SAAT=%u)\n", saat, saat);
  std::fflush(stdout);
  // A TLS write to a connection of the killed program must fail, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  RecordProperty("saat", std::to_string(saat));
  std::mt19937 zufall(saat);

  basis::TestOrdner ordner;
  const fs::path daten = ordner.Pfad() / "daten";
  const int https = basis::FreierPort(), http = basis::FreierPort();
  auto lauf = std::make_unique<test::Lauf>(daten, https, http);
  ASSERT_TRUE(test::WarteAufPort(https, *lauf)) << lauf->Fehlerausgabe();
  const std::string ca = (daten / "zertifikate" / "ca.crt").string();

  // The company: an administrator and twelve employees, each logged in with an own password.
  Client einrichter(https, ca);
  const std::string ab = tagText(std::chrono::system_clock::now() - std::chrono::hours(24 * 400));
  auto r = einrichter.Post("/api/einrichtung",
                           {{"betrieb_name", "Absturz GmbH"}, {"bundesland", "BY"}, {"erfassung_ab", ab},
                            {"vorname", "Clara"}, {"nachname", "Chef"}, {"benutzer", "chef"},
                            {"passwort", "Chef-Passwort-1"}},
                           "");
  ASSERT_EQ(r ? r->status : 0, 200) << (r ? r->body : "");
  const std::string chef = sitzung(einrichter.Post("/api/anmelden", {{"benutzer", "chef"}, {"passwort", "Chef-Passwort-1"}}, ""));
  std::vector<std::vector<Konto>> konten(kClients);
  for (int i = 0; i < kClients * kJeClient; ++i) {
    Konto k;
    k.benutzer = "ma" + std::to_string(i);
    r = einrichter.Post("/api/admin/mitarbeiter",
                        {{"personalnr", std::to_string(1000 + i)}, {"modell_id", 1}, {"vorname", "Ma"}, {"nachname", "Nummer" + std::to_string(i)}, {"benutzer", k.benutzer},
                         {"rolle", "mitarbeiter"}, {"bundesland", "BY"}, {"eintritt", ab}, {"urlaub_tage", 30},
                         {"aktiv", true}, {"passwort", "Start-Passwort-1"}},
                        chef);
    ASSERT_EQ(r ? r->status : 0, 200) << (r ? r->body : "");
    k.cookie = sitzung(einrichter.Post("/api/anmelden", {{"benutzer", k.benutzer}, {"passwort", "Start-Passwort-1"}}, ""));
    r = einrichter.Post("/api/passwort", {{"alt", "Start-Passwort-1"}, {"neu", "Eigenes-Passwort-1"}}, k.cookie);
    ASSERT_EQ(r ? r->status : 0, 204) << (r ? r->body : "");
    konten[static_cast<std::size_t>(i % kClients)].push_back(k);
  }

  Quittungen quittungen;
  std::atomic<bool> weiter{true};
  std::atomic<int> fehler{0};
  std::string ersterFehler;
  std::mutex mu;
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::thread> faeden;
  // Stops the load also when an assertion leaves the test early.
  struct Anhalten {
    std::atomic<bool>& weiter;
    std::vector<std::thread>& faeden;
    ~Anhalten() {
      weiter = false;
      for (auto& t : faeden) {
        if (t.joinable()) t.join();
      }
    }
  } anhalten{weiter, faeden};
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>(https, ca));
    faeden.emplace_back(last, std::ref(*clients.back()), std::ref(konten[static_cast<std::size_t>(i)]), i, saat,
                        std::ref(quittungen), std::cref(weiter), std::ref(fehler), std::ref(ersterFehler), std::ref(mu));
  }

  std::size_t gespeichert = 0;
  for (int runde = 1; runde <= kAbstuerze && !HasFailure(); ++runde) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + zufall() % 1200));
    lauf->Signal(SIGKILL);
    ASSERT_EQ(lauf->Ende(10s), 128 + SIGKILL);
    lauf = std::make_unique<test::Lauf>(daten, https, http);
    ASSERT_TRUE(test::WarteAufPort(https, *lauf)) << lauf->Fehlerausgabe();
    // Every 200 counted here came before this point, so before the snapshot of the check.
    gespeichert = pruefe(daten / "tavo.db", quittungen.Stand(), runde);
  }
  weiter = false;
  for (auto& t : faeden) t.join();
  lauf->Signal(SIGINT);
  EXPECT_EQ(lauf->Ende(15s), 0) << lauf->Fehlerausgabe();
  gespeichert = pruefe(daten / "tavo.db", quittungen.Stand(), kAbstuerze + 1);

  EXPECT_EQ(fehler, 0) << ersterFehler;
  std::printf("%d Abstürze, %zu Stempel gespeichert, %zu mit 200 bestätigt\n", kAbstuerze, gespeichert,
              quittungen.Stand().size());
  EXPECT_GT(quittungen.Stand().size(), static_cast<std::size_t>(kAbstuerze)) << "the load was too light";
}

}  // namespace
