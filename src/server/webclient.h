// The web client: the files embedded into the program at build time, served as the site root
// of the app listener.
//
// Paths that name no embedded file are answered with the start page "index.html" (the client
// routes them itself), "/index.html" is redirected to "/". Cache headers follow the file kind:
// the start page, "sw.js" and "manifest.webmanifest" must be revalidated, files under
// "assets/" carry a content hash in their names and are cached for good, other files get no
// Cache-Control header. Byte ranges are answered with 206. The tree is read-only and shared.
#pragma once

#include <httplib.h>

#include <map>
#include <string>
#include <string_view>

namespace tavo::server {

class Webclient {
 public:
  // The tree embedded at build time.
  Webclient();
  // Any tree (path without leading "/" → content); for tests.
  explicit Webclient(std::map<std::string, std::string_view> dateien);

  void Bediene(const httplib::Request& req, httplib::Response& res) const;

 private:
  std::map<std::string, std::string_view> dateien_;
};

// The content type of a file name by its extension; "application/octet-stream" when unknown.
std::string Inhaltstyp(std::string_view pfad);

}  // namespace tavo::server
