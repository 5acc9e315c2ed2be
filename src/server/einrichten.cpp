// The set-up site of the plain-HTTP listener and the certificate downloads shared with the
// app listener.
#include <string>
#include <string_view>

#include "server/antwort.h"
#include "server/qr.h"
#include "server/seite.h"
#include "server/server.h"

namespace tavo::server {

namespace {

// The host under which the browser reached us, without the port: "192.168.1.5:8080" →
// "192.168.1.5", "[fe80::1]:8080" → "[fe80::1]".
std::string hostOhnePort(std::string_view host) {
  // A bracketed IPv6 literal is cut just after its ']', since its inner colons would defeat the
  // port search below. In "[fe80::1]:8080" the bracket is at index 8, so nine characters stay.
  // Without a closing bracket the text comes back unchanged.
  if (!host.empty() && host.front() == '[') {
    const auto ende = host.find(']');
    return std::string(ende == std::string_view::npos ? host : host.substr(0, ende + 1));
  }
  const auto doppelpunkt = host.find(':');
  // A port is assumed only when there is exactly one colon. A bare "fe80::1" has two and stays
  // whole; cutting at the first would leave "fe80".
  if (doppelpunkt != std::string_view::npos && host.find(':', doppelpunkt + 1) == std::string_view::npos) {
    host = host.substr(0, doppelpunkt);
  }
  return std::string(host);
}

}  // namespace

HTTPHandlerFunktion Server::HTTPHandler() const {
  // The lambda keeps a plain `this`, so the server must outlive whatever holds the handler.
  return [this](const httplib::Request& req, httplib::Response& res) { bedieneEinrichtung(req, res); };
}

void Server::bedieneEinrichtung(const httplib::Request& req, httplib::Response& res) const {
  setzeSicherheitskopfzeilen(res);
  const bool lesen = req.method == "GET" || req.method == "HEAD";
  try {
    if (lesen && req.path == "/") {
      std::string host = hostOhnePort(req.get_header_value("Host"));
      if (host.empty()) host = bevorzugteIP();  // an HTTP/1.0 request without Host
      SeitenWerte w{GeraetAus(req.get_header_value("User-Agent")),
                    "https://" + host + ":" + std::to_string(HTTPSPort()) + "/", fingerabdruck(z.CADER)};
      res.status = 200;
      res.set_content(Einrichtungsseite(w), "text/html; charset=utf-8");
    } else if (lesen && req.path == "/qr.png") {
      // A failed QR image is answered here as plain text and so does not reach the outer handler
      // with its JSON error.
      try {
        res.set_content(QRPNG(einrichtenURL()), "image/png");
        res.status = 200;
      } catch (const std::exception& e) {
        res.status = 500;
        res.set_content(e.what(), "text/plain; charset=utf-8");
      }
    } else if (lesen && req.path == "/ca.crt") {
      caCrt(res);
    } else if (lesen && req.path == "/ca.pem") {
      caPem(res);
    } else if (lesen && req.path == "/marvolen-tavo.mobileconfig") {
      mobileconfig(res);
    } else {
      res.set_redirect("/", 302);
    }
  } catch (...) {
    // Headers of a half-built answer, such as a download name, must not go out with the error.
    // Clearing drops the security headers too, so they are set again.
    res.headers.clear();
    setzeSicherheitskopfzeilen(res);
    antworteFehler(res, std::current_exception());
  }
}

void Server::caCrt(httplib::Response& res) const {
  res.status = 200;
  // DER is binary and may contain zero bytes, hence the explicit length.
  res.set_content(reinterpret_cast<const char*>(z.CADER.data()), z.CADER.size(), "application/x-x509-ca-cert");
  download(res, "marvolen-tavo-ca.crt");
}

void Server::caPem(httplib::Response& res) const {
  res.status = 200;
  res.set_content(z.CAPEM(), "application/x-pem-file");
  download(res, "marvolen-tavo-ca.pem");
}

void Server::mobileconfig(httplib::Response& res) const {
  res.status = 200;
  res.set_content(z.Mobileconfig(), "application/x-apple-aspen-config");
}

std::string Server::qrDataURL() const {
  try {
    return "data:image/png;base64," + Base64(QRPNG(einrichtenURL()));
  } catch (const std::exception&) {
    // Callers get an empty text instead of an exception when the image cannot be made.
    return "";
  }
}

}  // namespace tavo::server
