// A token bucket per key (a client address): `fassung` requests at once, then one more every
// `takt`. It keeps unauthenticated reads that do real work (the calendar feed) from being used
// to load the server, and keeps any guessing slow on top of the tokens' 256 bits.
//
// In memory only; buckets that have filled up again are dropped when the table grows, so the
// table stays small whatever addresses come. Safe from any thread; the clock is injected.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "basis/zeit.h"

namespace tavo::server {

class Abrufbremse {
 public:
  Abrufbremse(basis::Uhr jetzt, int fassung, std::chrono::seconds takt);
  Abrufbremse(const Abrufbremse&) = delete;
  Abrufbremse& operator=(const Abrufbremse&) = delete;

  // 0 when the key may make a request now (it uses one of the key's requests); otherwise the
  // whole seconds until it may, at least 1.
  int64_t Nimm(const std::string& schluessel);
  // Keys held in memory; for tests of the clean-up.
  std::size_t Schluessel();

 private:
  struct Eimer {
    int64_t voll = 0;       // requests available at `stand`
    basis::Moment stand{};  // when `voll` was last brought up to date
  };
  // Under mu_: the bucket brought up to the present moment.
  void auffuellen(Eimer& e, basis::Moment jetzt) const;
  void aufraeumen(basis::Moment jetzt);

  basis::Uhr jetzt_;
  const int64_t fassung_;
  const std::chrono::seconds takt_;
  std::mutex mu_;
  std::map<std::string, Eimer> eimer_;
  std::size_t naechsteRunde_ = 1024;
};

}  // namespace tavo::server
