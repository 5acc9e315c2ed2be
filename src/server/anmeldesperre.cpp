/*
 * Counts failures and running attempts per key and decides from their sum whether another attempt
 * may start. Versuche reserves a place and hands it out as a Versuch, whose end, by Fehlgeschlagen
 * or by its destructor, comes back through beende. Counting goes through zaehle, which also drops
 * aged failures and empty keys, so callers must hold mu_.
 */
#include "server/anmeldesperre.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavo::server {

Anmeldesperre::Anmeldesperre(basis::Uhr jetzt) : jetzt_(std::move(jetzt)) {}

// Emptying the source keeps its destructor from giving the same place back a second time.
Anmeldesperre::Versuch::Versuch(Versuch&& o) noexcept : s_(std::exchange(o.s_, nullptr)), schluessel_(std::move(o.schluessel_)) {}

Anmeldesperre::Versuch::~Versuch() {
  if (s_ != nullptr) s_->beende(schluessel_, false);
}

void Anmeldesperre::Versuch::Fehlgeschlagen() {
  if (s_ != nullptr) std::exchange(s_, nullptr)->beende(schluessel_, true);
}

int Anmeldesperre::zaehle(std::map<std::string, Eintrag>::iterator it, basis::Moment jetzt) {
  // A failure exactly 60 seconds old equals this border and no longer counts.
  const basis::Moment grenze = jetzt - std::chrono::seconds(kFensterSekunden);
  auto& f = it->second.fehler;
  f.erase(std::remove_if(f.begin(), f.end(), [&](basis::Moment t) { return t <= grenze; }), f.end());
  const int n = static_cast<int>(f.size()) + it->second.laufend;
  // After this the iterator is invalid, so callers may use only the returned number.
  if (n == 0) versuche_.erase(it);
  return n;
}

// Keys of names that were tried once and never again would otherwise stay for ever; a sweep
// whenever the table has doubled keeps it bounded by what the last minute brought.
void Anmeldesperre::aufraeumen(basis::Moment jetzt) {
  if (versuche_.size() < naechsteRunde_) return;
  // The iterator moves on before the call because zaehle may erase the element.
  for (auto it = versuche_.begin(); it != versuche_.end();) zaehle(it++, jetzt);
  naechsteRunde_ = std::max<std::size_t>(1024, 2 * versuche_.size());
}

std::optional<Anmeldesperre::Versuch> Anmeldesperre::Versuche(const std::string& schluessel) {
  const basis::Moment jetzt = jetzt_();
  std::lock_guard<std::mutex> l(mu_);
  aufraeumen(jetzt);
  auto it = versuche_.try_emplace(schluessel).first;
  if (zaehle(it, jetzt) >= kGrenze) return std::nullopt;
  // Looked up again by key, since zaehle has just erased a new entry that had no failures.
  ++versuche_[schluessel].laufend;
  return Versuch(this, schluessel);
}

void Anmeldesperre::beende(const std::string& schluessel, bool fehlgeschlagen) {
  const basis::Moment jetzt = jetzt_();
  std::lock_guard<std::mutex> l(mu_);
  auto& e = versuche_[schluessel];
  if (e.laufend > 0) --e.laufend;
  if (fehlgeschlagen) e.fehler.push_back(jetzt);
  zaehle(versuche_.find(schluessel), jetzt);
}

bool Anmeldesperre::gesperrt(const std::string& schluessel) {
  const basis::Moment jetzt = jetzt_();
  std::lock_guard<std::mutex> l(mu_);
  const auto it = versuche_.find(schluessel);
  return it != versuche_.end() && zaehle(it, jetzt) >= kGrenze;
}

void Anmeldesperre::fehler(const std::string& schluessel) {
  const basis::Moment jetzt = jetzt_();
  std::lock_guard<std::mutex> l(mu_);
  aufraeumen(jetzt);
  versuche_[schluessel].fehler.push_back(jetzt);
}

std::size_t Anmeldesperre::Schluessel() {
  std::lock_guard<std::mutex> l(mu_);
  return versuche_.size();
}

}  // namespace tavo::server
