/*
 * Runs queued tasks on worker threads, adding a worker only when the queue holds more tasks than
 * there are idle workers. The queue, the thread list, the idle count and the end flag share one
 * mutex, which a worker gives up while it waits or runs a task.
 */
#include "server/faeden.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace tavo::server {

Faeden::Faeden(std::size_t hoechstens, std::chrono::milliseconds leerlauf)
    : hoechstens_(hoechstens == 0 ? 1 : hoechstens), leerlauf_(leerlauf) {}

Faeden::~Faeden() { shutdown(); }

void Faeden::enqueue(std::function<void()> aufgabe) {
  std::lock_guard<std::mutex> l(mu_);
  raeumeAuf();
  auftraege_.push_back(std::move(aufgabe));
  // With one thread idle, a second queued task gives 2 > 1 and starts another.
  if (auftraege_.size() > frei_ && faeden_.size() < hoechstens_) {
    Faden& f = faeden_.emplace_back();
    f.t = std::thread([this, &f] { arbeite(&f); });
  }
  cv_.notify_one();
}

void Faeden::shutdown() {
  std::list<Faden> alle;
  {
    std::lock_guard<std::mutex> l(mu_);
    ende_ = true;
    cv_.notify_all();
    // Splicing keeps the nodes' addresses, so `selbst` stays valid, and joining without the lock
    // lets workers finish.
    alle.splice(alle.end(), faeden_);
  }
  for (Faden& f : alle) {
    if (f.t.joinable()) f.t.join();
  }
}

std::size_t Faeden::Anzahl() const {
  std::lock_guard<std::mutex> l(mu_);
  std::size_t n = 0;
  for (const Faden& f : faeden_) n += f.fertig ? 0 : 1;
  return n;
}

void Faeden::raeumeAuf() {
  for (auto it = faeden_.begin(); it != faeden_.end();) {
    if (!it->fertig) {
      ++it;
      continue;
    }
    it->t.join();  // it has said its last word under the lock; nothing is left but to return
    it = faeden_.erase(it);
  }
}

void Faeden::arbeite(Faden* selbst) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::unique_lock<std::mutex> l(mu_);
  while (true) {
    ++frei_;
    // On timeout the condition is checked once more, so a task queued just then is still taken.
    cv_.wait_for(l, leerlauf_, [this] { return !auftraege_.empty() || ende_; });
    --frei_;
    if (auftraege_.empty()) break;  // idle too long, or shutting down with nothing left
    std::function<void()> aufgabe = std::move(auftraege_.front());
    auftraege_.pop_front();
    l.unlock();
    aufgabe();
    l.lock();
  }
  selbst->fertig = true;
}

}  // namespace tavo::server
