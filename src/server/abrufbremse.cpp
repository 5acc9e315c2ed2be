#include "server/abrufbremse.h"

#include <algorithm>
#include <stdexcept>

namespace tavo::server {

Abrufbremse::Abrufbremse(basis::Uhr jetzt, int fassung, std::chrono::seconds takt)
    : jetzt_(std::move(jetzt)), fassung_(fassung), takt_(takt) {
  if (fassung < 1 || takt.count() < 1) throw std::invalid_argument("Abrufbremse braucht Fassung und Takt ab 1");
}

void Abrufbremse::auffuellen(Eimer& e, basis::Moment jetzt) const {
  // A clock that goes back (a corrected system time) adds nothing, and the wait restarts
  // from the new time instead of lasting until the old one comes round again.
  if (jetzt <= e.stand) {
    e.stand = std::min(e.stand, jetzt);
    return;
  }
  const int64_t neu = (jetzt - e.stand) / takt_;
  if (neu == 0) return;
  if (e.voll + neu >= fassung_) {
    e.voll = fassung_;
    e.stand = jetzt;
  } else {
    e.voll += neu;
    e.stand += neu * takt_;
  }
}

int64_t Abrufbremse::Nimm(const std::string& schluessel) {
  const basis::Moment jetzt = jetzt_();
  std::lock_guard<std::mutex> l(mu_);
  if (eimer_.size() >= naechsteRunde_) aufraeumen(jetzt);
  auto [it, neu] = eimer_.try_emplace(schluessel, Eimer{fassung_, jetzt});
  Eimer& e = it->second;
  auffuellen(e, jetzt);
  // A full bucket gathers nothing: the time to the next request starts with this one.
  if (e.voll >= fassung_) e.stand = jetzt;
  if (e.voll > 0) {
    --e.voll;
    return 0;
  }
  const auto warten = e.stand + takt_ - jetzt;
  return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(warten).count());
}

void Abrufbremse::aufraeumen(basis::Moment jetzt) {
  for (auto it = eimer_.begin(); it != eimer_.end();) {
    auffuellen(it->second, jetzt);
    it = it->second.voll >= fassung_ ? eimer_.erase(it) : std::next(it);
  }
  // Many keys still waiting: look again only once the table has doubled.
  naechsteRunde_ = std::max<std::size_t>(1024, eimer_.size() * 2);
}

std::size_t Abrufbremse::Schluessel() {
  std::lock_guard<std::mutex> l(mu_);
  return eimer_.size();
}

}  // namespace tavo::server
