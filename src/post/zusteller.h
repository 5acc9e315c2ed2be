// The background sender of the notice queue and the immediate test message.
//
// `Postamt` turns the stored settings into a connection (decrypting the password with the
// `Tresor`) and sends one message. `Zusteller::Lauf` runs on a thread of its own until its
// `Abbruch` is cancelled: every `takt` it queues the weekly summary when it is due and sends
// the due notices one by one, reporting each result to the queue (which retries or gives up).
// Cancelling also ends a transfer in progress at once. Nothing it logs holds an address or a
// body. A restart resumes: due rows are simply due. The `Dienst` must outlive both.
#pragma once

#include <chrono>
#include <string>

#include "basis/abbruch.h"
#include "basis/zeit.h"
#include "dienst/dienst.h"
#include "post/nachricht.h"
#include "post/tresor.h"

namespace tavo::post {

class Postamt {
 public:
  // `caDatei`: trust this CA file instead of the system's store (tests only); "" normally.
  Postamt(const dienst::Dienst& d, Tresor tresor, std::string caDatei = "")
      : d(d), tresor_(std::move(tresor)), ca_(std::move(caDatei)) {}

  const Tresor& tresor() const { return tresor_; }
  // Sends with the stored settings, control characters of the subject as blanks. SendeFehler
  // when mail is not configured or sending fails.
  void Senden(const std::string& an, const std::string& betreff, const std::string& inhalt,
              const basis::Abbruch* abbruch = nullptr) const;
  // "Testnachricht senden": to the address of employee `ma`.
  void Testnachricht(int64_t ma) const;

 private:
  const dienst::Dienst& d;
  Tresor tresor_;
  std::string ca_;
};

class Zusteller {
 public:
  Zusteller(const dienst::Dienst& d, const Postamt& amt, std::chrono::milliseconds takt = std::chrono::seconds(10))
      : d(d), amt_(amt), takt_(takt) {}

  void Lauf(const basis::Abbruch& ende) const;
  // One round: the weekly summary if due, then every due notice. Returns how many were sent.
  int Runde(const basis::Abbruch& ende) const;

 private:
  const dienst::Dienst& d;
  const Postamt& amt_;
  std::chrono::milliseconds takt_;
  mutable basis::Moment aufgeraeumt_{};  // only the worker's thread runs `Runde`
};

}  // namespace tavo::post
