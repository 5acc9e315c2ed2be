// The SMTP password at rest: AES-256-GCM (the cipher of the encrypted backups) under a random
// 256-bit key kept in a file of its own in the data folder, so that a copy of the database alone
// (a backup, a download) does not reveal the password.
//
// Stored text: "TAMAIL01:" + Base64(nonce (12) | ciphertext | tag (16)), with "TAMAIL01" as
// additional authenticated data. The key file holds the 32 key bytes, is owner-only (0600) and
// is created on the first encryption, atomically (two first uses agree on one key). Thread-safe.
//
// Errors: a stored text that does not decrypt (another key file, a changed byte) or a missing
// key file throw basis::Fehler asking to enter the password again; file errors throw
// std::runtime_error with the path and the system's reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavo::post {

class Tresor {
 public:
  explicit Tresor(std::filesystem::path schluesselDatei) : datei_(std::move(schluesselDatei)) {}

  std::string Verschluesseln(std::string_view klartext) const;
  std::string Entschluesseln(std::string_view gespeichert) const;

 private:
  std::string schluessel(bool anlegen) const;
  std::filesystem::path datei_;
};

}  // namespace tavo::post
