#include "server/server.h"

#include <openssl/rand.h>

#include <chrono>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <utility>

#include "basis/log.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/faeden.h"
#include "server/kalender_abo.h"
#include "server/tls.h"
#include "server/verbindung.h"

namespace tavo::server {

namespace {

// Checked before a body is read, whatever its transfer form (verbindung.h).
constexpr std::size_t kKoerperGrenzeApp = 32u << 20;  // above the largest route limit (import, 15 MiB)
constexpr std::size_t kKoerperGrenzeEinrichtung = 64u << 10;
constexpr int kFristSekunden = 10;
// Connections each have a thread (faeden.h) up to this many at once, so waiting connections do
// not hold up others. An idle connection costs about 50 KiB resident (its thread's stack as far
// as touched, the TLS state; measured: 1,000 silent connections took the program from 13 to
// 63 MiB) and 8 MiB of address space for the stack; it is closed 10 s after it began unless a
// request header came. Beyond the bound, new connections are accepted and wait in line until a
// thread is free, at the latest when a silent connection runs out of its 10 s. One client
// address holds at most 64 of them (verbindung.h), so it takes 32 addresses to fill them. The
// program raises its limit of open files to the hard limit at start (programm.cpp).
constexpr std::size_t kVerbindungenHoechstens = 2048;

// Hands every request to one handler. Methods the library does not route itself (TRACE,
// CONNECT) are taken before its routing, so they get our answer too. At most `arbeiter`
// requests are worked on at once (a login's Argon2id alone takes 19 MiB); connections still
// sending or waiting for their answer to be read do not count.
void leiteAllesAn(httplib::Server& s, const HTTPHandlerFunktion& handler, int arbeiter, std::size_t koerperGrenze) {
  auto plaetze = std::make_shared<std::counting_semaphore<>>(arbeiter);
  const HTTPHandlerFunktion h = [handler, plaetze](const httplib::Request& req, httplib::Response& res) {
    plaetze->acquire();
    struct Frei {
      std::counting_semaphore<>& p;
      ~Frei() { p.release(); }
    } frei{*plaetze};
    handler(req, res);
  };
  static const std::string kAlles = "[\\s\\S]*";
  s.Get(kAlles, h).Post(kAlles, h).Put(kAlles, h).Patch(kAlles, h).Delete(kAlles, h).Options(kAlles, h);
  s.set_pre_routing_handler([h](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "TRACE" || req.method == "CONNECT" || req.method == "PRI") {
      h(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Also the library's own answers (400 malformed, 416 bad range) and the refusals of a request
  // by its header (verbindung.h).
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { setzeSicherheitskopfzeilen(res); });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
    antworteFehler(res, e);
  });
  s.set_read_timeout(kFristSekunden, 0);
  // The library's pool has a fixed size: a client that stops reading must not hold a thread
  // for ever.
  s.set_write_timeout(60, 0);
  s.set_keep_alive_max_count(100);
  s.set_payload_max_length(koerperGrenze);
  s.new_task_queue = [] { return new Faeden(kVerbindungenHoechstens); };
}

}  // namespace

Server::Server(dienst::Dienst& dienst, const zert::Zert& zert, sicherung::Sicherung* sich, int httpsPort,
               int httpPort, std::string ver, Optionen optionen)
    : d(dienst),
      z(zert),
      sicherung(sich),
      post(optionen.post),
      version(std::move(ver)),
      anmeldesperre(dienst.Uhr()),
      httpsPort_(httpsPort),
      httpPort_(httpPort),
      optionen_(std::move(optionen)),
      web_(optionen_.webdateien ? Webclient(*optionen_.webdateien) : Webclient()),
      handshakefehler_(std::make_shared<Handshakefehler>(dienst.Uhr())) {
  if (!optionen_.adressen) optionen_.adressen = zert::LokaleAdressen;
  if (optionen_.einrichtungNoetig && optionen_.einrichtungNoetig()) einrichtungsCode_ = neuerEinrichtungscode();
  routen();

  const Grenzen grenzen{.wachen = optionen_.anfragewachen};
  auto einrichtung = std::make_unique<Verbindungsserver>(nullptr, grenzen);
  leiteAllesAn(*einrichtung, HTTPHandler(), 4, kKoerperGrenzeEinrichtung);
  einrichtung_ = std::make_unique<Listener>("Einrichtung", std::move(einrichtung));
  auto app = TLSServer(z, handshakefehler_, grenzen);
  leiteAllesAn(*app, HTTPSHandler(), 16, kKoerperGrenzeApp);
  app_ = std::make_unique<Listener>("App", std::move(app));
}

Server::~Server() = default;

std::unique_ptr<Server> Neu(dienst::Dienst& d, const zert::Zert& z, sicherung::Sicherung* sicherung, int httpsPort,
                            int httpPort, std::string version, Optionen optionen) {
  return std::make_unique<Server>(d, z, sicherung, httpsPort, httpPort, std::move(version), std::move(optionen));
}

void Server::routen() {
  // Set-up site downloads, also on the app listener.
  Registriere("GET", "/ca.crt", Waechter::Keiner, [this](auto&, auto& res, auto&) { caCrt(res); });
  Registriere("GET", "/ca.pem", Waechter::Keiner, [this](auto&, auto& res, auto&) { caPem(res); });
  Registriere("GET", "/marvolen-tavo.mobileconfig", Waechter::Keiner,
              [this](auto&, auto& res, auto&) { mobileconfig(res); });
  anmeldungRouten(*this);
  heuteRouten(*this);
  korrekturRouten(*this);
  verwaltungRouten(*this);
  einrichtungRouten(*this);
  terminalRouten(*this);
  abwesenheitRouten(*this);
  stammdatenRouten(*this);
  sicherungRouten(*this);
  exportRouten(*this);
  projektRouten(*this);
  betriebRouten(*this);
  importRouten(*this);
  kalenderAboRouten(*this);
  benachrichtigungRouten(*this);
  // The web client takes every path no other route takes.
  Registriere("GET", "/", Waechter::Keiner, [this](auto& req, auto& res, auto&) { web_.Bediene(req, res); });
}

void Server::Registriere(std::string methode, std::string muster, Waechter waechter, Handler handler,
                         Fehlerform fehlerform) {
  routen_.Registriere(std::move(methode), std::move(muster), waechter, std::move(handler), fehlerform);
}

void Server::SetzePforte(Pforte pforte) { pforte_ = std::move(pforte); }

HTTPHandlerFunktion Server::HTTPSHandler() const {
  return [this](const httplib::Request& req, httplib::Response& res) { bedieneApp(req, res); };
}

void Server::bedieneApp(const httplib::Request& req, httplib::Response& res) const {
  setzeSicherheitskopfzeilen(res);
  Treffer t = routen_.Finde(req.method, req.path);
  if (t.route == nullptr) {
    if (!t.erlaubt.empty()) res.set_header("Allow", t.erlaubt);
    fehler(res, 405, "Methode nicht erlaubt");
    return;
  }
  // Byte ranges are for files of the web client and backup downloads; every other answer is
  // sent whole. The library keeps the request mutable until it has written the answer.
  if (t.route->muster != "/" && t.route->muster != "/api/admin/sicherung/{name}") {
    const_cast<httplib::Request&>(req).ranges.clear();
  }
  try {
    const bool bewacht = t.route->waechter == Waechter::Angemeldet || t.route->waechter == Waechter::Admin;
    if (bewacht && !pforte_(req, res, t)) return;
    t.route->handler(req, res, t);
  } catch (...) {
    // Whatever the handler had set up belongs to an answer that is no longer given.
    res.headers.clear();
    res.body.clear();
    setzeSicherheitskopfzeilen(res);
    antworteFehler(res, std::current_exception(), t.route->fehlerform);
  }
}

void Server::Binden() {
  if (!einrichtung_->Gebunden()) einrichtung_->Binden(optionen_.adresse, httpPort_);
  if (!app_->Gebunden()) app_->Binden(optionen_.adresse, httpsPort_);
}

int Server::HTTPSPort() const { return app_->Gebunden() ? app_->Port() : httpsPort_; }
int Server::HTTPPort() const { return einrichtung_->Gebunden() ? einrichtung_->Port() : httpPort_; }

void Server::Starten(const basis::Abbruch& abbruch) {
  Binden();
  einrichtung_->Starte();
  app_->Starte();
  basis::Logf("Taktora {} läuft", version);
  basis::Logf("  App:        {}", appURL());
  basis::Logf("  Einrichten: {}", einrichtenURL());
  if (const std::string code = einrichtungsCode(); !code.empty()) {
    basis::Logf("  Ersteinrichtung: im Browser die App öffnen. Einrichtungscode: {}", code);
  }

  while (!abbruch.Warte(std::chrono::milliseconds(50))) {
    for (Listener* l : {einrichtung_.get(), app_.get()}) {
      if (auto f = l->Fehler()) throw std::runtime_error(*f);
    }
    handshakefehler_->Faellige();
  }

  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(kFristSekunden);
  einrichtung_->Stoppe();
  app_->Stoppe();
  einrichtung_->WarteEnde(frist);
  app_->WarteEnde(frist);
  handshakefehler_->Abschliessen();
  basis::Log("Taktora beendet");
}

std::string bevorzugteIP(const std::vector<zert::IPv4>& adressen) {
  auto rang = [](const zert::IPv4& ip) {
    if (ip[0] == 192 && ip[1] == 168) return 1;
    if (ip[0] == 10) return 2;
    if (ip[0] == 172 && ip[1] >= 16 && ip[1] <= 31) return 3;
    if (ip[0] == 100 && ip[1] >= 64 && ip[1] <= 127) return 8;
    return 9;
  };
  const zert::IPv4* beste = nullptr;
  for (const auto& ip : adressen) {
    if (beste == nullptr || rang(ip) < rang(*beste)) beste = &ip;
  }
  return beste ? zert::IPText(*beste) : "127.0.0.1";
}

std::string Server::bevorzugteIP() const { return server::bevorzugteIP(optionen_.adressen()); }

std::string Server::appURL() const { return "https://" + bevorzugteIP() + ":" + std::to_string(HTTPSPort()) + "/"; }

std::string Server::einrichtenURL() const {
  return "http://" + bevorzugteIP() + ":" + std::to_string(HTTPPort()) + "/";
}

std::string neuerEinrichtungscode() {
  // Rejection keeps the draw uniform: 4294000000 is the largest multiple of 10^6 below 2^32.
  std::uint32_t z = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&z), sizeof z) != 1) {
      throw std::runtime_error("Zufallsquelle nicht verfügbar");
    }
  } while (z >= 4294000000u);
  const std::string ziffern = std::to_string(z % 1000000u);
  return std::string(6 - ziffern.size(), '0') + ziffern;
}

std::string Server::einrichtungsCode() const {
  std::lock_guard<std::mutex> l(mu_);
  return einrichtungsCode_;
}

void Server::einrichtungsCodeLoeschen() {
  std::lock_guard<std::mutex> l(mu_);
  einrichtungsCode_.clear();
}

}  // namespace tavo::server
