// The backup page: the list with the backup state, a backup now, the second folder, the backup
// password and the download of one backup.
//
// A download is streamed from a descriptor opened before the answer starts; the `Download`
// travels with the content provider, so a temporary encrypted copy is removed when the answer
// object goes: after the last byte, after a refused range, or when the client went away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "basis/log.h"
#include "basis/text.h"
#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"
#include "sicherung/dateien.h"
#include "sicherung/sicherung.h"
#include "sicherung/verschluesseln.h"

namespace tavo::server {

namespace {

constexpr Fehlerform kDownloadForm{.nichtGefunden = "Sicherung nicht gefunden"};

struct ZielEingabe {
  std::string ziel;
};
void from_json(const nlohmann::json& j, ZielEingabe& e) { Felder{j}("ziel", e.ziel); }

struct KennwortEingabe {
  std::string kennwort;
};
void from_json(const nlohmann::json& j, KennwortEingabe& e) { Felder{j}("kennwort", e.kennwort); }

sicherung::Sicherung& sicherungVon(const Server& s) {
  if (s.sicherung == nullptr) throw std::runtime_error("Sicherung: keine Sicherungsverwaltung eingerichtet");
  return *s.sicherung;
}

// An audit entry of an event that changes nothing else; its failure must not undo the answer.
void protokolliereStill(const Server& s, const Treffer& t, const httplib::Request& req, const char* aktion,
                        const char* objekt, const std::string& datei) {
  try {
    s.d.protokoll.Protokolliere(akteur(t).ID, aktion, objekt, 0, std::nullopt, nlohmann::json{{"datei", datei}},
                                clientIP(req));
  } catch (const std::exception& e) {
    basis::Logf("Protokoll: {}", e.what());
  }
}

std::string httpDatum(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return b;
}

std::optional<std::time_t> leseHTTPDatum(const std::string& text) {
  std::tm tm{};
  const char* ende = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (ende == nullptr || *ende != '\0') return std::nullopt;
  return ::timegm(&tm);
}

// The open file of a download together with what must live as long as it is sent.
struct Quelle {
  sicherung::Download download;
  int fd = -1;
  explicit Quelle(sicherung::Download d) : download(std::move(d)) {}
  ~Quelle() {
    if (fd >= 0) ::close(fd);
  }
};

void herunterladen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  auto q = std::make_shared<Quelle>(sicherungVon(s).FuerDownload(t.Platzhalter("name")));
  q->fd = ::open(q->download.Pfad().c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (q->fd < 0 || ::fstat(q->fd, &st) != 0) {
    throw std::runtime_error(q->download.Pfad().string() + ": " + std::strerror(errno));
  }
  const bool verschluesselt = q->download.Name() != t.Platzhalter("name");
  protokolliereStill(s, t, req, "herunterladen", "sicherung", q->download.Name());

  const auto groesse = static_cast<std::size_t>(st.st_size);
  download(res, q->download.Name());
  auto& bereiche = const_cast<httplib::Request&>(req).ranges;
  if (verschluesselt) {
    // Every encryption draws a new nonce: parts of two downloads never fit together, so the
    // encrypted copy is always sent whole and offers no validator.
    bereiche.clear();
  } else {
    res.set_header("Last-Modified", httpDatum(st.st_mtime));
    res.set_header("Accept-Ranges", "bytes");
    if (const auto seit = leseHTTPDatum(req.get_header_value("If-Modified-Since")); seit && st.st_mtime <= *seit) {
      res.status = 304;
      return;
    }
    if (req.has_header("If-Range") && req.get_header_value("If-Range") != httpDatum(st.st_mtime)) bereiche.clear();
    // Each range is made explicit and kept inside the file: (-1, n) are the last n bytes,
    // (n, -1) run from n to the end.
    const auto n = static_cast<ssize_t>(groesse);
    for (auto& [von, bis] : bereiche) {
      if (von < 0) {
        von = bis > 0 ? std::max<ssize_t>(0, n - bis) : n;
        bis = n - 1;
      } else if (bis < 0 || bis >= n) {
        bis = n - 1;
      }
      if (von >= n || bis < von) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(groesse));
        return;
      }
    }
  }
  res.set_content_provider(
      groesse, "application/octet-stream",
      [q](std::size_t offset, std::size_t laenge, httplib::DataSink& sink) {
        char puffer[64 * 1024];
        const ssize_t n = ::pread(q->fd, puffer, std::min(laenge, sizeof puffer), static_cast<off_t>(offset));
        // A file that ended early or cannot be read ends the connection instead of waiting.
        if (n <= 0) return false;
        return sink.write(puffer, static_cast<std::size_t>(n));
      },
      [q](bool) { q->download.Aufraeumen(); });
}

}  // namespace

void sicherungRouten(Server& s) {
  s.Registriere("GET", "/api/admin/sicherungen", Waechter::Admin, [&s](auto&, auto& res, auto&) {
    schreibeJSON(res, 200,
                 nlohmann::ordered_json{{"status", sicherungVon(s).Status()},
                                        {"ziel", s.d.einstellungen.SicherungsZiel()},
                                        {"verschluesselt", !s.d.einstellungen.SicherungsSchluessel().empty()}});
  });
  s.Registriere("POST", "/api/admin/sicherung", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    const std::string name = sicherungVon(s).Jetzt();
    protokolliereStill(s, t, req, "sichern", "einstellungen", name);
    schreibeJSON(res, 200, nlohmann::ordered_json{{"name", name}});
  });
  s.Registriere("POST", "/api/admin/sicherung/ziel", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    ZielEingabe e;
    if (!lies(res, req, e)) return;
    // A folder the service cannot write would only fail at the next backup.
    if (const std::string ziel(basis::Getrimmt(e.ziel)); !ziel.empty()) sicherung::schreibbarPruefen(ziel);
    s.d.einstellungen.SicherungsZielSetzen(e.ziel, akteur(t), clientIP(req));
    res.status = 204;
  });
  s.Registriere("POST", "/api/admin/sicherung/kennwort", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    KennwortEingabe e;
    if (!lies(res, req, e)) return;
    s.d.einstellungen.SicherungsKennwortSetzen(
        e.kennwort, [](std::string_view pw) { return sicherung::NeuerSchluessel(pw); }, akteur(t), clientIP(req));
    res.status = 204;
  });
  s.Registriere(
      "GET", "/api/admin/sicherung/{name}", Waechter::Admin,
      [&s](auto& req, auto& res, auto& t) { herunterladen(s, req, res, t); }, kDownloadForm);
  // A name with a path separator (also written as %2F) is no backup either, not a page of the app.
  s.Registriere("GET", "/api/admin/sicherung/", Waechter::Admin,
                [](auto&, auto& res, auto&) { fehler(res, 404, "Sicherung nicht gefunden"); });
}

}  // namespace tavo::server
