// Soak run against the built program as a process: a company of 250 employees clocks through
// working days for 30 minutes of wall time over real HTTPS on loopback, and the server's
// resident memory is sampled from /proc every minute. Memory must stay flat and no request may
// fail.
//
// Each employee lives through days of its own at a quicker pace: in, break, back, out, and the
// app's day view read after each stamp. Now and then an employee hands in a past day kept
// offline (the pair in reverse order, as a phone may keep it), or asks for a forgotten stamp to
// be added, which the administrator approves and then corrects by a few minutes. The
// administrator also reads the presence board and the review list.
//
//   ./build/bench/tavo_dauer_bench [minutes=30] [employees=250] [client threads=16] [sample s=60]
//
// Prints one line per sample (RSS, peak RSS, threads, requests so far, errors) and a verdict:
// no errors, and the last sample at most 20 % above the one after the first quarter (the
// warm-up: SQLite's page caches and the allocator's arenas filling). Exit code 1 otherwise.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basis/testordner.h"
#include "basis/testprozess.h"

using namespace tavo;
using nlohmann::json;
using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string programm() { return basis::GebautesProgramm(); }

std::string tagText(int tageZurueck) {
  const std::time_t s = std::time(nullptr) - static_cast<std::time_t>(tageZurueck) * 86400;
  std::tm tm{};
  ::localtime_r(&s, &tm);
  char puffer[16];
  std::strftime(puffer, sizeof puffer, "%Y-%m-%d", &tm);
  return puffer;
}

// A value from /proc/<pid>/status in KiB (or a count), 0 when missing.
long proc(pid_t pid, const std::string& schluessel) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  while (std::getline(f, zeile)) {
    if (zeile.rfind(schluessel + ":", 0) == 0) return std::atol(zeile.c_str() + schluessel.size() + 1);
  }
  return 0;
}

class Fehler {
 public:
  void Melde(const std::string& was) {
    std::lock_guard<std::mutex> l(mu_);
    if (n_++ < 5) std::fprintf(stderr, "Fehler: %s\n", was.c_str());
  }
  int Anzahl() const {
    std::lock_guard<std::mutex> l(mu_);
    return n_;
  }

 private:
  mutable std::mutex mu_;
  int n_ = 0;
};

class Client {
 public:
  Client(int port, const std::string& ca) : c_("127.0.0.1", port) {
    c_.set_ca_cert_path(ca.c_str());
    c_.enable_server_certificate_verification(true);
    c_.set_connection_timeout(30, 0);
    c_.set_read_timeout(60, 0);
  }
  // The answer with the expected status, parsed when it has a body; none (and an error counted)
  // otherwise.
  std::optional<json> Post(const std::string& pfad, const json& koerper, const std::string& cookie, int erwartet,
                           Fehler& f) {
    httplib::Headers kopf;
    if (!cookie.empty()) kopf.emplace("Cookie", cookie);
    return pruefe("POST " + pfad, c_.Post(pfad.c_str(), kopf, koerper.dump(), "application/json"), erwartet, f);
  }
  std::optional<json> Get(const std::string& pfad, const std::string& cookie, Fehler& f) {
    return pruefe("GET " + pfad, c_.Get(pfad.c_str(), {{"Cookie", cookie}}), 200, f);
  }
  std::string Anmelden(const std::string& benutzer, const std::string& passwort, Fehler& f) {
    const auto r = c_.Post("/api/anmelden", json{{"benutzer", benutzer}, {"passwort", passwort}}.dump(),
                           "application/json");
    if (!pruefe("anmelden " + benutzer, r, 200, f)) return "";
    const std::string sc = r->get_header_value("Set-Cookie");
    return sc.substr(0, sc.find(';'));
  }
  long Anfragen() const { return anfragen_; }

 private:
  std::optional<json> pruefe(const std::string& was, const httplib::Result& r, int erwartet, Fehler& f) {
    ++anfragen_;
    if (!r) {
      f.Melde(was + ": keine Antwort (" + httplib::to_string(r.error()) + ")");
      return std::nullopt;
    }
    if (r->status != erwartet) {
      f.Melde(was + ": " + std::to_string(r->status) + " " + r->body.substr(0, 200));
      return std::nullopt;
    }
    if (r->body.empty()) return json();
    return json::parse(r->body, nullptr, false);
  }

  httplib::SSLClient c_;
  long anfragen_ = 0;
};

struct Konto {
  int64_t id = 0;
  std::string benutzer, cookie;
  int schritt = 0;           // 0 in, 1 break, 2 back, 3 out
  int vergangen = 2;         // the next past day (days back) free for a hand-in or an added stamp
};

constexpr const char* kArten[] = {"kommen", "gehen", "kommen", "gehen"};

// One step of an employee; the administrator's session approves and corrects.
void schritt(Client& c, Konto& k, const std::string& chef, std::mt19937& zufall, Fehler& f) {
  const unsigned wurf = zufall() % 40;
  if (wurf == 0 && k.vergangen < 380) {
    // A day kept offline: out first, then in, as the phone's queue may hold them.
    const std::string tag = tagText(k.vergangen++);
    const std::string id = k.benutzer + "-" + tag;
    const json liste = {{{"id", id + "-g"}, {"art", "gehen"}, {"zeit", tag + "T15:30:00Z"}},
                        {{"id", id + "-k"}, {"art", "kommen"}, {"zeit", tag + "T06:45:00Z"}}};
    const auto a = c.Post("/api/stempel/nachreichen", {{"stempel", liste}}, k.cookie, 200, f);
    if (a && !(*a)["abgelehnt"].empty()) f.Melde("nachreichen abgelehnt: " + (*a)["abgelehnt"].dump());
    return;
  }
  if (wurf == 1 && k.vergangen < 380) {
    // A forgotten day added by request, approved, then its end corrected.
    const std::string tag = tagText(k.vergangen++);
    int64_t gehen = 0;
    for (const auto& [art, uhrzeit] : {std::pair{"kommen", "08:00"}, std::pair{"gehen", "16:30"}}) {
      const auto a = c.Post("/api/nachtrag",
                            {{"datum", tag}, {"uhrzeit", uhrzeit}, {"art", art}, {"grund", "Stempeln vergessen"}},
                            k.cookie, 200, f);
      if (!a) return;
      const int64_t id = (*a)["id"].get<int64_t>();
      if (!c.Post("/api/admin/antrag", {{"typ", "stempel"}, {"id", id}, {"genehmigt", true}, {"antwort", ""}}, chef,
                  204, f)) {
        return;
      }
      gehen = id;
    }
    c.Post("/api/admin/stempel/aendern", {{"id", gehen}, {"uhrzeit", "16:45"}, {"grund", "Feierabend war später"}},
           chef, 204, f);
    c.Get("/api/tag?ma=" + std::to_string(k.id) + "&datum=" + tag, chef, f);
    return;
  }
  const auto a = c.Post("/api/stempeln", {{"art", kArten[k.schritt]}}, k.cookie, 200, f);
  if (!a) return;
  k.schritt = (k.schritt + 1) % 4;
  c.Get("/api/heute", k.cookie, f);
}

}  // namespace

int main(int argc, char** argv) {
  const double minuten = argc > 1 ? std::atof(argv[1]) : 30;
  const int anzahl = argc > 2 ? std::atoi(argv[2]) : 250;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 16;
  const int takt = argc > 4 ? std::atoi(argv[4]) : 60;
  ::signal(SIGPIPE, SIG_IGN);

  basis::TestOrdner ordner;
  const fs::path daten = ordner.Pfad() / "daten";
  const int https = basis::FreierPort(), http = basis::FreierPort();
  basis::Prozess server(programm(), {"-daten", daten.string(), "-https", std::to_string(https), "-http",
                                     std::to_string(http)},
                        "/dev/null", ordner.Pfad() / "server.err");
  bool bereit = false;
  for (int i = 0; i < 1000 && !bereit && !server.Ende(0ms); ++i) {
    if (const int fd = basis::VerbindeLokal(https); fd >= 0) {
      ::close(fd);
      bereit = true;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  if (!bereit) {
    std::fprintf(stderr, "Server startet nicht:\n%s\n", basis::LiesDatei(ordner.Pfad() / "server.err").c_str());
    return 1;
  }
  const std::string ca = (daten / "zertifikate" / "ca.crt").string();

  // The company, set up over the API: an administrator and the employees, each with an own password.
  Fehler fehler;
  Client einrichter(https, ca);
  einrichter.Post("/api/einrichtung",
                  {{"betrieb_name", "Dauerlauf GmbH"}, {"bundesland", "NW"}, {"erfassung_ab", tagText(400)},
                   {"vorname", "Clara"}, {"nachname", "Chef"}, {"benutzer", "chef"}, {"passwort", "Chef-Passwort-1"}},
                  "", 200, fehler);
  const std::string chef = einrichter.Anmelden("chef", "Chef-Passwort-1", fehler);
  std::vector<Konto> konten(static_cast<std::size_t>(anzahl));
  {
    std::atomic<int> naechstes{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        Client c(https, ca);
        for (int i; (i = naechstes++) < anzahl;) {
          Konto& k = konten[static_cast<std::size_t>(i)];
          k.benutzer = "ma" + std::to_string(i);
          const auto a = c.Post("/api/admin/mitarbeiter",
                                {{"personalnr", std::to_string(1000 + i)}, {"modell_id", 1}, {"vorname", "Erika"}, {"nachname", "Nummer" + std::to_string(i)},
                                 {"benutzer", k.benutzer}, {"rolle", "mitarbeiter"}, {"bundesland", "NW"},
                                 {"eintritt", tagText(400)}, {"urlaub_tage", 30}, {"aktiv", true},
                                 {"passwort", "Start-Passwort-1"}},
                                chef, 200, fehler);
          if (!a) continue;
          k.id = (*a)["id"].get<int64_t>();
          k.cookie = c.Anmelden(k.benutzer, "Start-Passwort-1", fehler);
          c.Post("/api/passwort", {{"alt", "Start-Passwort-1"}, {"neu", "Eigenes-Passwort-1"}}, k.cookie, 204, fehler);
        }
      });
    }
    for (auto& t : pool) t.join();
  }
  if (fehler.Anzahl() > 0) {
    std::fprintf(stderr, "Einrichtung fehlgeschlagen; Protokoll des Servers:\n%s\n",
                 basis::LiesDatei(ordner.Pfad() / "server.err").c_str());
    return 1;
  }
  std::printf("%d Mitarbeiter angelegt; %g min, %d Client-Threads, Messung alle %d s, Server-PID %d\n", anzahl,
              minuten, threads, takt, static_cast<int>(server.Pid()));

  std::atomic<bool> weiter{true};
  std::atomic<long> anfragen{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Client c(https, ca);
      std::mt19937 zufall(static_cast<uint32_t>(t) * 7919u + 1u);
      long gezaehlt = 0;
      for (std::size_t i = static_cast<std::size_t>(t); weiter; i += static_cast<std::size_t>(threads)) {
        if (i >= konten.size()) i = static_cast<std::size_t>(t);
        schritt(c, konten[i], chef, zufall, fehler);
        anfragen += c.Anfragen() - gezaehlt;
        gezaehlt = c.Anfragen();
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + zufall() % 100));
      }
    });
  }
  std::thread aufsicht([&] {
    Client c(https, ca);
    while (weiter) {
      c.Get("/api/admin/anwesenheit", chef, fehler);
      c.Get("/api/admin/pruefen", chef, fehler);
      for (int i = 0; i < 300 && weiter; ++i) std::this_thread::sleep_for(100ms);
    }
  });

  struct Probe {
    double minute;
    long rss, spitze, faeden, anfragen;
    int fehler;
  };
  std::vector<Probe> proben;
  const auto start = Uhr::now();
  const auto ende = start + std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(minuten * 60));
  std::printf("%8s %10s %10s %7s %10s %7s\n", "Minute", "RSS KiB", "Spitze KiB", "Threads", "Anfragen", "Fehler");
  while (true) {
    const double m = std::chrono::duration<double>(Uhr::now() - start).count() / 60;
    const Probe p{m, proc(server.Pid(), "VmRSS"), proc(server.Pid(), "VmHWM"), proc(server.Pid(), "Threads"),
                  anfragen.load(), fehler.Anzahl()};
    proben.push_back(p);
    std::printf("%8.1f %10ld %10ld %7ld %10ld %7d\n", p.minute, p.rss, p.spitze, p.faeden, p.anfragen, p.fehler);
    std::fflush(stdout);
    if (Uhr::now() >= ende || server.Ende(0ms)) break;
    std::this_thread::sleep_until(std::min(ende, Uhr::now() + std::chrono::seconds(takt)));
  }
  weiter = false;
  for (auto& t : pool) t.join();
  aufsicht.join();
  const bool lebt = !server.Ende(0ms).has_value();
  server.Signal(SIGTERM);
  const auto code = server.Ende(30s);

  const double sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
  const Probe& nachAnlauf = *std::find_if(proben.begin(), proben.end(),
                                          [&](const Probe& p) { return p.minute >= minuten / 4; });
  const Probe& zuletzt = proben.back();
  const double zuwachs = nachAnlauf.rss > 0 ? 100.0 * (zuletzt.rss - nachAnlauf.rss) / nachAnlauf.rss : 0;
  std::printf("%ld Anfragen in %.0f s (%.1f/s), %d Fehler; RSS nach dem Anlauf (%.1f min) %ld KiB, am Ende %ld KiB "
              "(%+.1f %%), Spitze %ld KiB; Ende des Servers: %s\n",
              anfragen.load(), sekunden, anfragen.load() / sekunden, fehler.Anzahl(), nachAnlauf.minute,
              nachAnlauf.rss, zuletzt.rss, zuwachs, zuletzt.spitze,
              code ? std::to_string(*code).c_str() : "läuft noch");
  const bool ok = lebt && fehler.Anzahl() == 0 && zuwachs <= 20 && code == 0;
  std::printf("Ziel (keine Fehler, Speicher flach, sauberes Ende): %s\n", ok ? "erreicht" : "verfehlt");
  if (!ok && !lebt) std::fprintf(stderr, "%s\n", basis::LiesDatei(ordner.Pfad() / "server.err").c_str());
  return ok ? 0 : 1;
}
