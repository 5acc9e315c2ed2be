/*
 * Books shares per address and in total under one mutex. Nimm enters a share in je_ and summe_
 * together and hands out an Anteil that points back here; a refusal changes nothing. The
 * destructor or move assignment of the Anteil undoes the entry through gibZurueck.
 */
#include "server/kontingent.h"

#include <utility>

namespace tavo::server {

Kontingent::Kontingent(std::size_t jeAdresse, std::size_t insgesamt) : jeAdresse_(jeAdresse), insgesamt_(insgesamt) {}

Kontingent::Anteil Kontingent::Nimm(const std::string& adresse, std::size_t menge) {
  std::lock_guard<std::mutex> l(mu_);
  const auto it = je_.find(adresse);
  // Neither schon nor summe_ exceeds its bound, so the differences below cannot wrap: with 3 of 4
  // held, 4 - 3 = 1 refuses a request for 2.
  const std::size_t schon = it == je_.end() ? 0 : it->second;
  // Written as differences, so that no sum can overflow.
  if (menge > jeAdresse_ - schon || menge > insgesamt_ - summe_) return {};
  je_[adresse] = schon + menge;
  summe_ += menge;
  return Anteil(this, adresse, menge);
}

void Kontingent::gibZurueck(const std::string& adresse, std::size_t menge) {
  std::lock_guard<std::mutex> l(mu_);
  const auto it = je_.find(adresse);
  // Several shares of 0 can stand on one entry; the first to end erases it, and the next finds
  // none.
  if (it == je_.end()) return;
  it->second -= menge;
  summe_ -= menge;
  if (it->second == 0) je_.erase(it);
}

std::size_t Kontingent::Belegt(const std::string& adresse) const {
  std::lock_guard<std::mutex> l(mu_);
  const auto it = je_.find(adresse);
  return it == je_.end() ? 0 : it->second;
}

std::size_t Kontingent::Belegt() const {
  std::lock_guard<std::mutex> l(mu_);
  return summe_;
}

std::size_t Kontingent::Adressen() const {
  std::lock_guard<std::mutex> l(mu_);
  return je_.size();
}

Kontingent::Anteil::Anteil(Anteil&& a) noexcept
    : k_(std::exchange(a.k_, nullptr)), adresse_(std::move(a.adresse_)), menge_(a.menge_) {}

Kontingent::Anteil& Kontingent::Anteil::operator=(Anteil&& a) noexcept {
  // Without this check, assigning a share to itself would give it back and leave it empty.
  if (this != &a) {
    gibZurueck();
    k_ = std::exchange(a.k_, nullptr);
    adresse_ = std::move(a.adresse_);
    menge_ = a.menge_;
  }
  return *this;
}

Kontingent::Anteil::~Anteil() { gibZurueck(); }

void Kontingent::Anteil::gibZurueck() {
  // Clearing k_ first makes any later call on this object do nothing, so a share is returned once.
  if (k_ != nullptr) std::exchange(k_, nullptr)->gibZurueck(adresse_, menge_);
}

}  // namespace tavo::server
