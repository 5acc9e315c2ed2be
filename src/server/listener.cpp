#include "server/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tavo::server {

struct Listener::Zustand {
  std::unique_ptr<httplib::Server> server;
  int lauscher = -1;  // the listening socket, once bound
  std::mutex mu;
  std::condition_variable cv;
  bool fertig = false;
  bool ok = true;
};

Listener::Listener(std::string name, std::unique_ptr<httplib::Server> server)
    : name_(std::move(name)), z_(std::make_shared<Zustand>()) {
  z_->server = std::move(server);
  // Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second program bind the
  // same port silently instead of failing.
  z_->server->set_socket_options([z = z_.get()](socket_t s) {
    int ja = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
    z->lauscher = s;
  });
}

Listener::~Listener() {
  if (Gebunden() && !faden_.joinable()) Starte();  // the only way to close a bound library socket
  if (!faden_.joinable()) return;
  Stoppe();
  if (!aufgegeben_ && WarteEnde(std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
    faden_.join();
  } else {
    faden_.detach();  // the thread keeps the state alive
  }
}

void Listener::Binden(const std::string& adresse, int port) {
  errno = 0;
  const int p = port == 0 ? z_->server->bind_to_any_port(adresse) : (z_->server->bind_to_port(adresse, port) ? port : -1);
  if (p <= 0) {
    const int e = errno;
    throw std::runtime_error("Port " + std::to_string(port) + " (" + name_ + ") nicht verfügbar: " +
                             (e ? std::strerror(e) : "unbekannter Grund"));
  }
  port_ = p;
  // The library listens with a backlog of 5: a burst of devices connecting at once (a shift
  // change) would have its connections dropped and retried a second later.
  if (z_->lauscher >= 0) ::listen(z_->lauscher, SOMAXCONN);
}

void Listener::Starte() {
  faden_ = std::thread([z = z_] {
    const bool ok = z->server->listen_after_bind();
    std::lock_guard<std::mutex> l(z->mu);
    z->ok = ok;
    z->fertig = true;
    z->cv.notify_all();
  });
}

std::optional<std::string> Listener::Fehler() const {
  std::lock_guard<std::mutex> l(z_->mu);
  if (!z_->fertig || gestoppt_) return std::nullopt;
  return z_->ok ? name_ + ": Verbindungsannahme beendet" : name_ + ": Verbindungsannahme fehlgeschlagen";
}

void Listener::Stoppe() {
  if (gestoppt_ || !faden_.joinable()) return;
  gestoppt_ = true;
  // The library ignores stop() until its accept loop runs.
  while (!z_->server->is_running()) {
    {
      std::lock_guard<std::mutex> l(z_->mu);
      if (z_->fertig) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  z_->server->stop();
}

bool Listener::WarteEnde(std::chrono::steady_clock::time_point frist) {
  std::unique_lock<std::mutex> l(z_->mu);
  const bool fertig = z_->cv.wait_until(l, frist, [this] { return z_->fertig; });
  if (!fertig) aufgegeben_ = true;
  return fertig;
}

}  // namespace tavo::server
