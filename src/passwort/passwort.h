// Password hashing with Argon2id and the rule for chosen passwords.
//
// Hash strings look like "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<key>" (salt 16 bytes, key 32
// bytes, unpadded standard Base64). `Pruefe` takes the cost parameters from the stored string,
// so older or stronger settings keep verifying. Both functions are stateless and thread-safe;
// each costs one Argon2id derivation (19 MiB, 2 passes with the parameters of `Hash`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo::passwort {

std::string Hash(std::string_view passwort);

// `Hash` of every password, in order, spread over the machine's cores (at most four threads, so
// a large batch leaves memory and other requests their share). For the import, where hundreds
// of start passwords would otherwise take half a minute one after another. The first failure
// is rethrown once every thread has stopped.
std::vector<std::string> HashAlle(const std::vector<std::string>& passwoerter);

// True when the candidate matches; a malformed or empty hash string never matches.
bool Pruefe(std::string_view hash, std::string_view kandidat);

// The rule for a password a person chooses: at least 8 characters (code points), at most 200
// bytes; throws basis::Fehler otherwise. Nothing is trimmed or normalised.
void pruefePasswort(std::string_view passwort);

}  // namespace tavo::passwort
