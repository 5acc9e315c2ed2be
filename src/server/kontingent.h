// Shares of something a listener has only so much of (connections, bytes of request bodies)
// among client addresses: at most `jeAdresse` per address and `insgesamt` over all addresses.
//
// A share is held by an `Anteil` and goes back when that ends, on every path out of the code
// that took it. The table keeps only addresses that hold something, so it stays as small as the
// live shares whatever addresses come. Safe from any thread; the `Kontingent` must outlive its
// shares.
#pragma once

#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavo::server {

class Kontingent {
 public:
  explicit Kontingent(std::size_t jeAdresse, std::size_t insgesamt = std::numeric_limits<std::size_t>::max());
  Kontingent(const Kontingent&) = delete;
  Kontingent& operator=(const Kontingent&) = delete;

  class Anteil {
   public:
    Anteil() = default;
    Anteil(Anteil&& a) noexcept;
    Anteil& operator=(Anteil&& a) noexcept;
    ~Anteil();
    // False when the share was refused (or is the empty one).
    explicit operator bool() const { return k_ != nullptr; }

   private:
    friend class Kontingent;
    Anteil(Kontingent* k, std::string adresse, std::size_t menge)
        : k_(k), adresse_(std::move(adresse)), menge_(menge) {}
    void gibZurueck();

    Kontingent* k_ = nullptr;
    std::string adresse_;
    std::size_t menge_ = 0;
  };

  // A share of `menge` for `adresse`; an empty one when either bound would be exceeded.
  Anteil Nimm(const std::string& adresse, std::size_t menge);

  std::size_t Belegt(const std::string& adresse) const;
  std::size_t Belegt() const;
  std::size_t Adressen() const;

 private:
  void gibZurueck(const std::string& adresse, std::size_t menge);

  const std::size_t jeAdresse_, insgesamt_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::size_t> je_;
  std::size_t summe_ = 0;
};

}  // namespace tavo::server
