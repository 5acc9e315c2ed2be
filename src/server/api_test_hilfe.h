// Fixture for API tests of this folder: the real server in-process on free ports of
// 127.0.0.1 over a fresh database with a clock the test sets, and HTTPS clients that keep their
// session cookie like a browser and can speak from another loopback address (127.0.0.2), so
// that per-address rules can be seen.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <memory>
#include <string>
#include <thread>

#include "basis/abbruch.h"
#include "basis/testordner.h"
#include "dienst/testdienst.h"
#include "passwort/passwort.h"
#include "server/server.h"
#include "zert/zert.h"

namespace tavo::server::test {

// One browser: an HTTPS client with the server's CA, keeping the cookies the server sets. It
// connects on first use, so it may be made before the server starts.
class Browser {
 public:
  Browser(std::function<int()> port, std::string caPfad, std::string von = "127.0.0.1")
      : port_(std::move(port)), caPfad_(std::move(caPfad)), von_(std::move(von)) {}

  httplib::Result Get(const std::string& pfad, httplib::Headers kopf = {}) {
    return merke(client().Get(pfad.c_str(), mitCookies(std::move(kopf))));
  }
  httplib::Result Post(const std::string& pfad, const std::string& koerper, const char* typ = "application/json",
                       httplib::Headers kopf = {}) {
    return merke(client().Post(pfad.c_str(), mitCookies(std::move(kopf)), koerper, typ));
  }
  httplib::Result PostJSON(const std::string& pfad, const nlohmann::json& koerper) {
    return Post(pfad, koerper.dump());
  }
  httplib::Result Anmelden(const std::string& benutzer, const std::string& passwort) {
    return PostJSON("/api/anmelden", nlohmann::json{{"benutzer", benutzer}, {"passwort", passwort}});
  }

  // The value of a cookie as the browser holds it; "" when it has none.
  std::string Cookie(const std::string& name) const {
    const auto it = cookies_.find(name);
    return it == cookies_.end() ? "" : it->second;
  }
  void SetzeCookie(const std::string& name, const std::string& wert) { cookies_[name] = wert; }
  void VergissCookies() { cookies_.clear(); }

 private:
  httplib::SSLClient& client() {
    if (c_) return *c_;
    c_ = std::make_unique<httplib::SSLClient>("127.0.0.1", port_());
    c_->set_ca_cert_path(caPfad_.c_str());
    c_->enable_server_certificate_verification(true);
    c_->set_read_timeout(30, 0);
    if (von_ != "127.0.0.1") {
      // Bound before connecting, so the server sees this address as the client's.
      c_->set_socket_options([a = von_](int fd) {
        sockaddr_in q{};
        q.sin_family = AF_INET;
        ::inet_pton(AF_INET, a.c_str(), &q.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&q), sizeof q);
      });
    }
    return *c_;
  }

  httplib::Headers mitCookies(httplib::Headers kopf) const {
    std::string zeile;
    for (const auto& [n, w] : cookies_) zeile += (zeile.empty() ? "" : "; ") + n + "=" + w;
    if (!zeile.empty()) kopf.emplace("Cookie", zeile);
    return kopf;
  }
  // Takes "name=value; …; Max-Age=n" from every Set-Cookie; Max-Age ≤ 0 drops the cookie.
  httplib::Result merke(httplib::Result r) {
    if (!r) return r;
    const auto [von, bis] = r->headers.equal_range("Set-Cookie");
    for (auto it = von; it != bis; ++it) {
      const std::string& z = it->second;
      const auto gleich = z.find('='), semikolon = z.find(';');
      const std::string name = z.substr(0, gleich), wert = z.substr(gleich + 1, semikolon - gleich - 1);
      const auto alter = z.find("Max-Age=");
      if (alter != std::string::npos && std::stol(z.substr(alter + 8)) <= 0) {
        cookies_.erase(name);
      } else {
        cookies_[name] = wert;
      }
    }
    return r;
  }

  std::function<int()> port_;
  std::string caPfad_;
  std::string von_;
  std::unique_ptr<httplib::SSLClient> c_;
  std::map<std::string, std::string> cookies_;
};

class ApiTest : public ::testing::Test {
 protected:
  void TearDown() override { stoppe(); }

  // Starts the server; `vorbereiten` may register routes first.
  void starte(std::function<void(Server&)> vorbereiten = {}, Optionen o = {}) {
    o.adresse = "127.0.0.1";
    if (!o.adressen) o.adressen = [] { return std::vector<zert::IPv4>{{192, 168, 178, 20}}; };
    if (!o.webdateien) o.webdateien = std::map<std::string, std::string_view>{{"index.html", "<!doctype html>"}};
    server = Neu(td.dienst, z, sicherung, 0, 0, "4.0.0", std::move(o));
    if (vorbereiten) vorbereiten(*server);
    server->Binden();
    lauf = std::thread([this] { server->Starten(abbruch); });
  }
  void stoppe() {
    abbruch.Abbrechen();
    if (lauf.joinable()) lauf.join();
  }

  Browser browser(const std::string& von = "127.0.0.1") {
    return Browser([this] { return server->HTTPSPort(); }, caPfad, von);
  }

  // An employee who can log in: user name "vorname.nachname" in lower case.
  int64_t nutzer(const std::string& vorname, const std::string& nachname, const std::string& passwort,
                 const std::string& rolle = "mitarbeiter") {
    dienst::NeuerMA m;
    m.vorname = vorname;
    m.nachname = nachname;
    const int64_t id = td.Anlegen(m);
    td.V()->Aendern("UPDATE mitarbeiter SET passwort_hash = ?1, rolle = ?2 WHERE id = ?3", passwort::Hash(passwort),
                    rolle, id);
    return id;
  }

  dienst::TestDienst td;
  basis::TestOrdner ordner;
  zert::Zert z = zert::Bereitstellen(ordner.Pfad() / "zertifikate", zert::Maschine{"testrechner", {}},
                                     basis::Systemzeit());
  std::string caPfad = (ordner.Pfad() / "zertifikate" / "ca.crt").string();
  sicherung::Sicherung* sicherung = nullptr;  // set before `starte` for the backup routes
  std::unique_ptr<Server> server;
  basis::Abbruch abbruch;
  std::thread lauf;
};

}  // namespace tavo::server::test
