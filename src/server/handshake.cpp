/*
 * Turns failed TLS handshakes into one reason line per peer address and minute, plus a closing
 * line with the count of those that followed. `Melde` and `beende` share the address map under one
 * mutex: both collect finished lines while holding it and write them to the log after releasing
 * it.
 */
#include "server/handshake.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "basis/log.h"

namespace tavo::server {

namespace {

constexpr auto kMinute = std::chrono::minutes(1);

}  // namespace

Handshakefehler::Handshakefehler(basis::Uhr jetzt) : jetzt_(std::move(jetzt)) {}

std::string Handshakefehler::schluss(const std::string& adresse, const Minute& m) {
  if (m.weitere == 0) return "";
  if (m.weitere == 1) {
    return fmt::format("Ein weiterer fehlgeschlagener TLS-Handshake von {} innerhalb einer Minute "
                       "(nicht einzeln protokolliert)",
                       adresse);
  }
  return fmt::format("Weitere {} fehlgeschlagene TLS-Handshakes von {} innerhalb einer Minute "
                     "(nicht einzeln protokolliert)",
                     m.weitere, adresse);
}

void Handshakefehler::Melde(const std::string& adresse, std::string_view grund) {
  std::vector<std::string> zeilen;
  {
    std::lock_guard<std::mutex> l(mu_);
    const basis::Moment jetzt = jetzt_();
    auto [it, neu] = minuten_.try_emplace(adresse, Minute{jetzt});
    // The end is exclusive: a minute begun at 09:00:00 still counts a failure at 09:00:59, while
    // one at 09:01:00 closes it and opens the next.
    if (!neu && jetzt < it->second.beginn + kMinute) {
      ++it->second.weitere;
      return;
    }
    if (!neu) {
      zeilen.push_back(schluss(adresse, it->second));
      it->second = Minute{jetzt};
    }
    zeilen.push_back(fmt::format("TLS-Handshake mit {} fehlgeschlagen: {}", adresse, grund));
  }
  // Logged outside the lock, but in order: the line of an ended minute comes first.
  for (const std::string& z : zeilen) {
    if (!z.empty()) basis::Log(z);
  }
}

void Handshakefehler::Faellige() { beende(false); }

void Handshakefehler::Abschliessen() { beende(true); }

void Handshakefehler::beende(bool alle) {
  std::vector<std::string> zeilen;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (minuten_.empty()) return;
    const basis::Moment jetzt = jetzt_();
    for (auto it = minuten_.begin(); it != minuten_.end();) {
      if (alle || jetzt >= it->second.beginn + kMinute) {
        // An address with no further failures yields an empty text, which the loop below skips;
        // its entry is erased all the same, so the map does not keep it.
        zeilen.push_back(schluss(it->first, it->second));
        it = minuten_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string& z : zeilen) {
    if (!z.empty()) basis::Log(z);
  }
}

}  // namespace tavo::server
