// Load test over real HTTPS on loopback: a generated company of 250 employees with five years
// of history logs in, then everyone clocks at once, then everyone reads their day.
//
// The same company runs twice side by side, once on a server with the guards that bound every
// client (verbindung.h) and once on one without them, so that their cost is measured in the
// same run: each phase goes to one and then the other, reading the day three times in turns.
// Prints throughput, median and 99th-percentile latency and the errors of each phase, and the
// ratios with guards to without. Bounded: one request per employee and phase (and round),
// clients give up after 30 s. Run it from an optimised build:
// ./build/bench/tavo_last_bench [employees] [client threads]
#include <fcntl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basis/abbruch.h"
#include "basis/log.h"
#include "basis/testordner.h"
#include "bench/generator.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "passwort/passwort.h"
#include "server/server.h"
#include "zert/zert.h"

using namespace tavo;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr const char* kPasswort = "Lasttest-Passwort-1";

struct Konto {
  std::string benutzer;
  std::string cookie;
  std::string art = "kommen";
};

struct Phase {
  std::string name;
  std::vector<double> ms;  // latency of each successful request
  int fehler = 0;
  std::string ersterFehler;
  double sekunden = 0;

  double Quantil(double p) const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0.0 : s[std::min(s.size() - 1, static_cast<size_t>(p * s.size()))];
  }
  void Bericht() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    const auto q = [&](double p) { return Quantil(p); };
    std::printf("%-8s %4zu ok %3d Fehler  %6.2f s  %7.1f Anfragen/s  Median %7.1f ms  99%% %7.1f ms  max %7.1f ms%s%s\n",
                name.c_str(), s.size(), fehler, sekunden, sekunden > 0 ? s.size() / sekunden : 0.0, q(0.5), q(0.99),
                s.empty() ? 0.0 : s.back(), ersterFehler.empty() ? "" : "  erster Fehler: ", ersterFehler.c_str());
  }
};

// Runs `anfrage` for every account on `threads` client threads, each with its own connection.
template <typename F>
Phase lauf(const std::string& name, std::vector<Konto>& konten, int threads, int port, const std::string& ca, F anfrage) {
  Phase p{name, {}, 0, {}, 0};
  std::mutex mu;
  std::atomic<size_t> naechstes{0};
  const auto start = Uhr::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      httplib::SSLClient c("127.0.0.1", port);
      c.set_ca_cert_path(ca.c_str());
      c.enable_server_certificate_verification(true);
      c.set_read_timeout(30, 0);
      c.set_connection_timeout(30, 0);
      for (size_t i; (i = naechstes++) < konten.size();) {
        const auto a = Uhr::now();
        std::string fehler;
        anfrage(c, konten[i], fehler);
        const double ms = std::chrono::duration<double, std::milli>(Uhr::now() - a).count();
        std::lock_guard<std::mutex> l(mu);
        if (fehler.empty()) {
          p.ms.push_back(ms);
        } else {
          ++p.fehler;
          if (p.ersterFehler.empty()) p.ersterFehler = konten[i].benutzer + ": " + fehler;
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  p.sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
  return p;
}

std::string pruefe(const httplib::Result& r, int erwartet) {
  if (!r) return "keine Antwort (" + httplib::to_string(r.error()) + ")";
  if (r->status != erwartet) return "Status " + std::to_string(r->status) + " " + r->body.substr(0, 120);
  return "";
}

// One company with its server, guards on or off.
struct Lauf {
  basis::TestOrdner ordner;
  std::shared_ptr<db::Datenbank> db;
  std::unique_ptr<dienst::Dienst> d;
  std::unique_ptr<server::Server> srv;
  basis::Abbruch abbruch;
  std::thread faden;
  std::vector<Konto> konten;
  std::string ca;

  Lauf(int anzahl, bool wachen, const zert::Zert& z, std::string caPfad)
      : db(db::Open(ordner.Pfad().string())), ca(std::move(caPfad)) {
    // Five years of history ending two days ago, so nobody is still at work when the test clocks.
    bench::BetriebsPlan plan;
    plan.mitarbeiter = anzahl + anzahl / 5;  // some leave over the years
    plan.jetzt = basis::Systemzeit() - std::chrono::hours(48);
    const auto heute = basis::LokalerTag(plan.jetzt, basis::Berlin());
    plan.von = basis::Tag(heute.year() - 5, heute.month(), 1);
    const auto t0 = Uhr::now();
    const bench::Betrieb betrieb = bench::ErzeugeBetrieb(*db, plan);
    {
      auto v = db->Ausleihen();
      v->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1, passwort_aendern = 0", passwort::Hash(kPasswort));
      auto q = v->Frage("SELECT benutzer FROM mitarbeiter WHERE aktiv = 1 ORDER BY id LIMIT ?1", anzahl);
      while (q.Schritt()) konten.push_back({q.Text(0), "", "kommen"});
    }
    std::printf("Betrieb: %zu aktive Mitarbeiter im Test, %lld Stempel, erzeugt in %.1f s\n", konten.size(),
                static_cast<long long>(betrieb.stempel), std::chrono::duration<double>(Uhr::now() - t0).count());

    d = std::make_unique<dienst::Dienst>(*db, basis::Berlin(), basis::Systemzeit);
    server::Optionen o;
    o.adresse = "127.0.0.1";
    o.adressen = [] { return std::vector<zert::IPv4>{}; };
    o.webdateien = std::map<std::string, std::string_view>{{"index.html", "<!doctype html>"}};
    o.anfragewachen = wachen;
    srv = server::Neu(*d, z, nullptr, 0, 0, "4.0.0", o);
    srv->Binden();
    faden = std::thread([this] { srv->Starten(abbruch); });
  }
  ~Lauf() {
    abbruch.Abbrechen();
    faden.join();
  }
  int Port() const { return srv->HTTPSPort(); }
};

void vergleiche(const Phase& mit, const Phase& ohne) {
  const auto verhaeltnis = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("%-8s mit/ohne Wachen: Anfragen/s %.3f  Median %.3f  99%% %.3f\n", mit.name.c_str(),
              verhaeltnis(mit.ms.size() / mit.sekunden, ohne.ms.size() / ohne.sekunden),
              verhaeltnis(mit.Quantil(0.5), ohne.Quantil(0.5)), verhaeltnis(mit.Quantil(0.99), ohne.Quantil(0.99)));
}

}  // namespace

int main(int argc, char** argv) {
  const int anzahl = argc > 1 ? std::atoi(argv[1]) : 250;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 16;
  // The servers log every start line; keep the report readable.
  basis::LogStandardSetzen(::open("/dev/null", 1));
  basis::TestOrdner zertifikate;
  const zert::Zert z = zert::Bereitstellen(zertifikate.Pfad(), zert::Maschine{"lasttest", {}}, basis::Systemzeit());
  const std::string ca = (zertifikate.Pfad() / "ca.crt").string();
  Lauf mitWachen(anzahl, true, z, ca), ohneWachen(anzahl, false, z, ca);

  const auto anmelden = [](httplib::SSLClient& c, Konto& k, std::string& f) {
    const auto r = c.Post("/api/anmelden", nlohmann::json{{"benutzer", k.benutzer}, {"passwort", kPasswort}}.dump(),
                          "application/json");
    f = pruefe(r, 200);
    if (!f.empty()) return;
    const std::string sc = r->get_header_value("Set-Cookie");
    k.cookie = sc.substr(0, sc.find(';'));
  };
  // History ends two days ago, so everyone is out and clocks in.
  const auto stempeln = [](httplib::SSLClient& c, Konto& k, std::string& f) {
    f = pruefe(c.Post("/api/stempeln", {{"Cookie", k.cookie}}, nlohmann::json{{"art", k.art}}.dump(),
                      "application/json"),
               200);
  };
  const auto heute = [](httplib::SSLClient& c, Konto& k, std::string& f) {
    f = pruefe(c.Get("/api/heute", {{"Cookie", k.cookie}}), 200);
  };
  // A phase on both servers; which goes first changes from phase to phase.
  const auto beide = [&](const std::string& name, const auto& anfrage, bool mitZuerst) {
    const auto einer = [&](Lauf& l) { return lauf(name, l.konten, threads, l.Port(), l.ca, anfrage); };
    std::pair<Phase, Phase> p;
    if (mitZuerst) {
      p.first = einer(mitWachen);
      p.second = einer(ohneWachen);
    } else {
      p.second = einer(ohneWachen);
      p.first = einer(mitWachen);
    }
    return p;
  };
  const auto [anmeldenMit, anmeldenOhne] = beide("anmelden", anmelden, false);
  const auto [stempelnMit, stempelnOhne] = beide("stempeln", stempeln, true);
  Phase heuteMit{"heute", {}, 0, {}, 0}, heuteOhne{"heute", {}, 0, {}, 0};
  for (int runde = 0; runde < 3; ++runde) {
    const auto [mit, ohne] = beide("heute", heute, runde % 2 == 0);
    for (const auto& [p, summe] : {std::pair{&mit, &heuteMit}, std::pair{&ohne, &heuteOhne}}) {
      summe->ms.insert(summe->ms.end(), p->ms.begin(), p->ms.end());
      summe->fehler += p->fehler;
      summe->sekunden += p->sekunden;
      if (summe->ersterFehler.empty()) summe->ersterFehler = p->ersterFehler;
    }
  }

  std::printf("%d Client-Threads, Server auf 127.0.0.1:%d (mit Wachen) und :%d (ohne)\n", threads, mitWachen.Port(),
              ohneWachen.Port());
  std::printf("mit Wachen:\n");
  anmeldenMit.Bericht();
  stempelnMit.Bericht();
  heuteMit.Bericht();
  std::printf("ohne Wachen:\n");
  anmeldenOhne.Bericht();
  stempelnOhne.Bericht();
  heuteOhne.Bericht();
  vergleiche(anmeldenMit, anmeldenOhne);
  vergleiche(stempelnMit, stempelnOhne);
  vergleiche(heuteMit, heuteOhne);
  const bool ok = anmeldenMit.fehler == 0 && stempelnMit.fehler == 0 && heuteMit.fehler == 0 &&
                  stempelnMit.sekunden <= 10 && stempelnMit.Quantil(0.99) < 250 && heuteMit.Quantil(0.99) < 250;
  std::printf("Ziel mit Wachen (keine Fehler, alle stempeln in 10 s, 99%% unter 250 ms): %s\n",
              ok ? "erreicht" : "verfehlt");
  return ok ? 0 : 1;
}
