/*
 * Answers requests from a tree of files held in memory. The default constructor builds a map from
 * path to content out of the embedded arrays, and `Bediene` looks the request path up in it, falls
 * back to the start page and picks cache header and content type by the path finally served. The
 * map holds views, not copies, so the bytes behind a tree passed in must outlive the object.
 */
#include "server/webclient.h"

#include <cstddef>
#include <utility>

namespace tavo::eingebettet {
extern const unsigned char webdateien_daten[];
extern const char* const webdateien_pfade[];
// Holds one entry more than there are files; the last marks the end of the data.
extern const std::size_t webdateien_anfang[];
extern const std::size_t webdateien_anzahl;
}  // namespace tavo::eingebettet

namespace tavo::server {

namespace {

std::map<std::string, std::string_view> eingebettet() {
  namespace e = tavo::eingebettet;
  std::map<std::string, std::string_view> d;
  for (std::size_t i = 0; i < e::webdateien_anzahl; ++i) {
    // A file reaches from its own offset to the next one: offsets 0, 120, 300 give files of 120
    // and 180 bytes.
    d.emplace(e::webdateien_pfade[i],
              std::string_view(reinterpret_cast<const char*>(e::webdateien_daten) + e::webdateien_anfang[i],
                               e::webdateien_anfang[i + 1] - e::webdateien_anfang[i]));
  }
  return d;
}

bool endetMit(std::string_view s, std::string_view ende) {
  // The length is compared first, because the subtraction would wrap around for a name shorter
  // than the ending.
  return s.size() >= ende.size() && s.substr(s.size() - ende.size()) == ende;
}

}  // namespace

std::string Inhaltstyp(std::string_view pfad) {
  static const std::pair<const char*, const char*> kTypen[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  };
  const auto slash = pfad.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? pfad : pfad.substr(slash + 1);
  // The dot belongs to the ending, so "x.mjs" does not match ".js" and the order of the table does
  // not matter. Case counts: "A.PNG" falls through to the default.
  for (const auto& [endung, typ] : kTypen) {
    if (endetMit(name, endung)) return typ;
  }
  return "application/octet-stream";
}

Webclient::Webclient() : Webclient(eingebettet()) {}

Webclient::Webclient(std::map<std::string, std::string_view> dateien) : dateien_(std::move(dateien)) {}

void Webclient::Bediene(const httplib::Request& req, httplib::Response& res) const {
  if (req.path == "/index.html") {
    res.set_redirect("/", 301);
    return;
  }
  // Keys have no leading slash. "/" leaves an empty name, which takes the fallback below.
  std::string pfad = req.path.substr(1);
  // Folders are not listed: like unknown paths they get the start page.
  auto it = dateien_.find(pfad);
  if (it == dateien_.end()) {
    // The path itself is replaced, so header and type follow the page really sent: an unknown
    // "/assets/alt.js" gets "no-cache" and HTML, not a year in the cache.
    pfad = "index.html";
    it = dateien_.find(pfad);
    if (it == dateien_.end()) {
      res.status = 404;
      return;
    }
  }
  if (pfad == "index.html" || pfad == "sw.js" || pfad == "manifest.webmanifest") {
    res.set_header("Cache-Control", "no-cache");
  } else if (pfad.rfind("assets/", 0) == 0) {
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
  }
  res.set_header("Accept-Ranges", "bytes");
  res.set_content(it->second.data(), it->second.size(), Inhaltstyp(pfad).c_str());
  // A Range header is applied to the body by the HTTP library.
  res.status = req.ranges.empty() ? 200 : 206;
}

}  // namespace tavo::server
