// The threads a listener serves its connections on: one thread per connection, so connections
// that wait (a phone that opened a connection and says nothing yet, a slow network) never keep
// others waiting, as they would in a pool of a fixed size.
//
// A task runs at once on an idle thread or a new one; only when `hoechstens` threads are busy
// does it wait in line. Threads left idle for a while end, so a burst of connections leaves
// nothing behind. SIGPIPE is blocked on every thread: a write to a connection the peer has
// closed fails with EPIPE instead of ending the program (TLS writes through write(2)).
// `shutdown` runs what is still queued, then joins every thread. enqueue and shutdown are
// called by the one listener thread of the library.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tavo::server {

class Faeden : public httplib::TaskQueue {
 public:
  explicit Faeden(std::size_t hoechstens, std::chrono::milliseconds leerlauf = std::chrono::seconds(30));
  ~Faeden() override;
  Faeden(const Faeden&) = delete;
  Faeden& operator=(const Faeden&) = delete;

  void enqueue(std::function<void()> aufgabe) override;
  void shutdown() override;

  // Threads that exist now (busy or idle); for tests.
  std::size_t Anzahl() const;

 private:
  struct Faden {
    std::thread t;
    bool fertig = false;
  };
  void arbeite(Faden* selbst);
  void raeumeAuf();  // joins threads that ended; with mu_ held

  const std::size_t hoechstens_;
  const std::chrono::milliseconds leerlauf_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> auftraege_;
  std::list<Faden> faeden_;
  std::size_t frei_ = 0;  // idle threads waiting for a task
  bool ende_ = false;
};

}  // namespace tavo::server
