// The first-run set-up: whether it is still needed, and carrying it out. Anyone on the network
// may reach the form before the owner does, so a request from another machine must give the
// six-digit code the server logged at start. Wrong codes are counted per client address, since
// a million codes are few enough to guess otherwise.
#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <string>

#include "basis/log.h"
#include "basis/text.h"
#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

constexpr const char* kCodeFalsch = "Einrichtungscode falsch. Er steht im Fenster bzw. Protokoll des Servers.";

struct EinrichtungsDaten {
  dienst::EinrichtungEingabe e;
  std::string code;
};
void from_json(const nlohmann::json& j, EinrichtungsDaten& d) {
  Felder{j}("betrieb_name", d.e.BetriebName)("bundesland", d.e.Bundesland)("erfassung_ab", d.e.ErfassungAb)(
      "vorname", d.e.Vorname)("nachname", d.e.Nachname)("benutzer", d.e.Benutzer)("passwort", d.e.Passwort)(
      "code", d.code);
}

bool gleich(const std::string& a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Whether a request from another machine may go on: the address is not locked and the code
// fits. A wrong code counts against the address; the answer is written on refusal.
bool codePasst(Server& s, const httplib::Request& req, httplib::Response& res, std::string_view code) {
  auto versuch = s.sperre.Versuche("einrichtung|" + clientIP(req));
  if (!versuch) {
    fehler(res, 429, kZuVieleFehlversuche);
    return false;
  }
  const std::string erwartet = s.einrichtungsCode();
  if (erwartet.empty() || !gleich(erwartet, basis::Getrimmt(code))) {
    versuch->Fehlgeschlagen();
    fehler(res, 403, kCodeFalsch);
    return false;
  }
  return true;
}

void einrichten(Server& s, const httplib::Request& req, httplib::Response& res) {
  if (!gleicherUrsprung(req)) return fehler(res, 403, kAbgelehnt);
  EinrichtungsDaten d;
  if (!lies(res, req, d)) return;
  if (!istLokal(req) && !codePasst(s, req, res, d.code)) return;
  const int64_t id = s.d.zugang.Einrichten(clientIP(req), d.e);
  s.einrichtungsCodeLoeschen();
  const dienst::Mitarbeiter m = s.d.stammdaten.Mitarbeiter(id);
  neueSitzung(s, res, req, id);
  basis::Logf("Ersteinrichtung abgeschlossen: {}", d.e.BetriebName);
  schreibeJSON(res, 200, ichDaten(s, m));
}

}  // namespace

bool istLokal(const httplib::Request& req) {
  const std::string& a = req.remote_addr;
  std::array<unsigned char, 16> ip{};
  if (::inet_pton(AF_INET, a.c_str(), ip.data()) == 1) return ip[0] == 127;
  if (::inet_pton(AF_INET6, a.c_str(), ip.data()) != 1) return false;
  static constexpr std::array<unsigned char, 16> kEins = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr std::array<unsigned char, 12> kV4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip == kEins) return true;
  // An IPv4 address in IPv6 form (::ffff:127.0.0.1).
  return std::memcmp(ip.data(), kV4.data(), kV4.size()) == 0 && ip[12] == 127;
}

void einrichtungRouten(Server& s) {
  s.Registriere("GET", "/api/einrichtung", Waechter::Keiner, [&s](auto& req, auto& res, auto&) {
    schreibeJSON(res, 200, nlohmann::ordered_json{{"noetig", s.d.zugang.EinrichtungNoetig()}, {"lokal", istLokal(req)}});
  });
  s.Registriere("POST", "/api/einrichtung", Waechter::Eigen,
                [&s](auto& req, auto& res, auto&) { einrichten(s, req, res); });
}

}  // namespace tavo::server
