// One listening socket with its HTTP library server, started and stopped from outside.
//
// `Binden` opens the port (a port in use is an error, since no second program may share it),
// `Starte` serves on a thread of its own, `Stoppe` stops accepting while running requests go
// on, `WarteEnde` waits for them up to a deadline. If requests still run at the destructor after
// a missed deadline, their thread is left behind with the library server (the process is about
// to end); otherwise the destructor stops and joins. Methods are for one controlling thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tavo::server {

class Listener {
 public:
  // `name` goes into error texts ("App", "Einrichtung").
  Listener(std::string name, std::unique_ptr<httplib::Server> server);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Port 0 picks a free port. Throws std::runtime_error naming the port and the system's reason.
  void Binden(const std::string& adresse, int port);
  bool Gebunden() const { return port_ != 0; }
  int Port() const { return port_; }

  void Starte();
  // The error text when the listener stopped on its own, nothing while it runs or after `Stoppe`.
  std::optional<std::string> Fehler() const;
  void Stoppe();
  // True when the listener and every request on it ended before the deadline.
  bool WarteEnde(std::chrono::steady_clock::time_point frist);

 private:
  struct Zustand;
  std::string name_;
  std::shared_ptr<Zustand> z_;
  std::thread faden_;
  int port_ = 0;
  bool gestoppt_ = false;
  bool aufgegeben_ = false;
};

}  // namespace tavo::server
