// The web server, the only way into the system from outside: the app listener (HTTPS: JSON
// API under /api/, the embedded web client, certificate downloads) and the set-up listener
// (plain HTTP: set-up page, QR code, certificate downloads).
//
// Routes of the app listener are registered with a guard (`Waechter`). Routes guarded
// `Angemeldet` or `Admin` pass the session gate (`SetzePforte`) before their handler runs;
// the server sets the login's gate (auth.h), which leaves the session's employee in
// `Treffer::akteur`. A handler may throw: the error is answered by `antworteFehler` in the
// form the route was registered with (antwort.h). Every answer of both listeners carries the
// security headers. Failed TLS handshakes are logged at most one line per peer address and
// minute, plus one line with the count of the rest (tls.h, handshake.h).
//
// Threads: each connection of either listener has a thread of its own (faeden.h), and each
// listener works on a bounded number of requests at once (16 on the app, 4 on the set-up page);
// handlers of both listeners run concurrently and share the `Dienst`. A request header must
// arrive within 10 seconds (verbindung.h). Routes and the gate are set before
// `Starten` and only read afterwards; the set-up code is the one value that changes later and
// is guarded. Ownership: the `Dienst` and the `Sicherung` given to `Neu` must outlive the
// server; the `Zert` is copied (copies share the OpenSSL objects).
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/abbruch.h"
#include "dienst/dienst.h"
#include "server/handshake.h"
#include "server/listener.h"
#include "server/routen.h"
#include "server/anmeldesperre.h"
#include "server/webclient.h"
#include "zert/zert.h"

namespace tavo::sicherung {
class Sicherung;
}
namespace tavo::post {
class Postamt;
}

namespace tavo::server {

struct Optionen {
  // Where both listeners bind: all IPv4 interfaces. Tests bind "127.0.0.1".
  std::string adresse = "0.0.0.0";
  // Whether the system still needs its first-run set-up; then `Neu` makes a set-up code.
  // None: no set-up needed.
  std::function<bool()> einrichtungNoetig;
  // The machine's LAN addresses for the addresses shown; none: `zert::LokaleAdressen`.
  std::function<std::vector<zert::IPv4>()> adressen;
  // The web client's files (path without leading "/" → content); none: the embedded tree.
  std::optional<std::map<std::string, std::string_view>> webdateien;
  // Mail sending for the e-mail settings (password encryption, test message); must outlive the
  // server. None: those routes refuse.
  const post::Postamt* post = nullptr;
  // Off: the listeners leave out what bounds a client (verbindung.h) but the header's deadline.
  // Only the load benchmark turns them off, to measure what they cost in the same run.
  bool anfragewachen = true;
};

// Decides whether a request on a guarded route reaches its handler. When it does not, it has
// answered the request itself; when it does, it may leave the acting employee in the `Treffer`.
using Pforte = std::function<bool(const httplib::Request&, httplib::Response&, Treffer&)>;
using HTTPHandlerFunktion = std::function<void(const httplib::Request&, httplib::Response&)>;

class Server {
 public:
  Server(dienst::Dienst& d, const zert::Zert& z, sicherung::Sicherung* sicherung, int httpsPort, int httpPort,
         std::string version, Optionen optionen);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds a route of the app listener; before `Starten` only. An error its handler throws is
  // answered by `antworteFehler` in the route's form.
  void Registriere(std::string methode, std::string muster, Waechter waechter, Handler handler,
                   Fehlerform fehlerform = kStandard);
  // Replaces the session gate of `Angemeldet` and `Admin` routes; before `Starten` only.
  void SetzePforte(Pforte pforte);

  // Opens both ports; `Starten` does it when it has not been done. Port 0 picks a free port,
  // which the port getters report afterwards. Throws the listener's error.
  void Binden();
  // Serves until `abbruch` is cancelled, then stops both listeners, lets running requests
  // finish within one 10-second deadline, logs the handshake counts still pending and
  // "Taktora beendet". Throws the first listener error (a port in use). Called once.
  void Starten(const basis::Abbruch& abbruch);

  int HTTPSPort() const;
  int HTTPPort() const;

  // The listeners' request handlers: route table and set-up site, both with security headers.
  HTTPHandlerFunktion HTTPSHandler() const;
  HTTPHandlerFunktion HTTPHandler() const;

  // The machine's address the start log, the administration and the QR code show.
  std::string bevorzugteIP() const;
  std::string appURL() const;
  std::string einrichtenURL() const;
  // The set-up page's QR code as "data:image/png;base64,…"; "" when it cannot be made.
  std::string qrDataURL() const;

  // The six-digit code a first-run set-up from another machine must give; "" when none.
  std::string einrichtungsCode() const;
  void einrichtungsCodeLoeschen();

  dienst::Dienst& d;
  const zert::Zert z;
  sicherung::Sicherung* const sicherung;  // null in tests without backups
  const post::Postamt* const post;        // null without mail sending
  const std::string version;
  // Failed password and PIN entries of both listeners; reads the clock of `d`.
  Anmeldesperre anmeldesperre;

 private:
  void routen();
  void bedieneApp(const httplib::Request& req, httplib::Response& res) const;
  void bedieneEinrichtung(const httplib::Request& req, httplib::Response& res) const;
  void caCrt(httplib::Response& res) const;
  void caPem(httplib::Response& res) const;
  void mobileconfig(httplib::Response& res) const;

  int httpsPort_;
  int httpPort_;
  Optionen optionen_;
  Routen routen_;
  Pforte pforte_;
  Webclient web_;
  mutable std::mutex mu_;  // guards einrichtungsCode_
  std::string einrichtungsCode_;
  // Shared with the TLS context, which may outlive the server in a listener thread left behind.
  std::shared_ptr<Handshakefehler> handshakefehler_;
  // Declared last: destroyed first, while everything their handlers use still exists.
  std::unique_ptr<Listener> einrichtung_;
  std::unique_ptr<Listener> app_;
};

std::unique_ptr<Server> Neu(dienst::Dienst& d, const zert::Zert& z, sicherung::Sicherung* sicherung, int httpsPort,
                            int httpPort, std::string version, Optionen optionen = {});

// The address to show among the machine's LAN addresses: 192.168.x.x first, then 10.x.x.x,
// 172.16–31.x.x, 100.64–127.x.x, then any other; on equal rank the first listed. "127.0.0.1"
// when there is none.
std::string bevorzugteIP(const std::vector<zert::IPv4>& adressen);

// Six decimal digits drawn uniformly from a cryptographically secure source.
std::string neuerEinrichtungscode();

}  // namespace tavo::server
