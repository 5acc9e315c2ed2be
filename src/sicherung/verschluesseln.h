// Encryption of backups that leave the backup folder (the copy in the second folder and the
// download).
//
// The backup password is never stored: `NeuerSchluessel` derives a 256-bit key from it with
// Argon2id (3 passes, 64 MiB, 4 lanes) and a random 16-byte salt, and the stored key is
// "<salt>:<key>", both in padded standard Base64 (69 characters). Encrypted file:
//
//   "TASICH01" (8) | salt (16) | GCM nonce (12) | AES-256-GCM ciphertext (n) | tag (16)
//
// with the first 24 bytes as additional authenticated data; the nonce is random per file. So a
// file decrypts with the password that was in force when it was made, even after a change.
// Files are processed in chunks: memory stays constant whatever the database size. Outputs are
// written atomically (see `schreibe`): a target is absent, old or complete, never partial, and
// is owner-only. Thread-safe.
//
// Errors: `basis::Fehler` with kSchluesselUngueltig or kKennwortFalsch; a file that cannot be
// read or written throws std::runtime_error with the path and the system's reason.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::sicherung {

inline constexpr const char* kSchluesselUngueltig = "Sicherungsschlüssel ungültig";
inline constexpr const char* kKennwortFalsch = "Kennwort falsch oder Datei beschädigt";

// The stored key text for a backup password. Costs one Argon2id derivation (64 MiB).
std::string NeuerSchluessel(std::string_view passwort);

struct Schluessel {
  std::array<std::uint8_t, 16> salz;
  std::array<std::uint8_t, 32> schluessel;
};
// Reads a stored key: split at the first ':', both halves padded Base64 of 16 and 32 bytes.
std::optional<Schluessel> zerlege(std::string_view gespeichert);

// Encrypts the file `quelle` into `ziel` with a stored key (no derivation: cheap per backup).
void Verschluesseln(const std::filesystem::path& quelle, const std::filesystem::path& ziel,
                    std::string_view gespeichert);

// True only when the file begins with the 8-byte magic; unreadable or short files give false.
bool IstVerschluesselt(const std::filesystem::path& pfad);

// Decrypts `quelle` into `ziel` with the password. A wrong password, any changed byte, a cut or
// foreign file: kKennwortFalsch, and `ziel` is left untouched. Costs one Argon2id derivation.
void Entschluesseln(const std::filesystem::path& quelle, const std::filesystem::path& ziel,
                    std::string_view passwort);

// Does what `Entschluesseln` does without writing anything: tests a password before a restore.
void KennwortPruefen(const std::filesystem::path& quelle, std::string_view passwort);

}  // namespace tavo::sicherung
