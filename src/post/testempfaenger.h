// Test fixture: a small SMTP receiver on 127.0.0.1 and an ephemeral port that records what it
// is given. It offers STARTTLS (or speaks TLS at once, or offers no encryption at all) with the
// certificate of the program's own local CA, accepts AUTH PLAIN, and can be told to refuse
// every recipient with 550. Header-only, for the tests of this folder and those above it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basis/base64.h"
#include "basis/testordner.h"
#include "zert/zert.h"

namespace tavo::post::test {

// Decides when the TLS handshake happens: after the STARTTLS command, before the greeting, or not
// at all.
enum class Modus { StartTLS, ImpliziteTLS, OhneTLS };

// The envelope as the client gave it, with the angle brackets still around the addresses.
struct Empfangen {
  std::string von;
  std::vector<std::string> an;
  std::string daten;     // the message as sent, dot-stuffing removed
  std::string anmeldung;  // decoded AUTH PLAIN, "" when none
  bool verschluesselt = false;
};

// One background thread serves the connections one after another. It shares with the test thread
// the list, guarded by the mutex, and two atomic flags; port, CA path and TLS context are set
// before it starts.
class Empfaenger {
 public:
  explicit Empfaenger(Modus modus = Modus::StartTLS) : modus_(modus) {
    const zert::Zert z = zert::Bereitstellen(ordner_.Pfad() / "zert");
    ca_ = ordner_.Pfad() / "ca.pem";
    // The temporary stream closes at the end of the statement, so the file is written out before a
    // client can be given its path.
    std::ofstream(ca_) << z.CAPEM();
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, z.Server.Kette.front().get());
    SSL_CTX_use_PrivateKey(ctx_, z.Server.Schluessel.get());
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system choose a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t l = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses the socket and the TLS context at once.
    t_ = std::thread([this] { annehmen(); });
  }
  ~Empfaenger() {
    // Set first, so that the loop ends after the session in progress; the shutdown then wakes a
    // waiting accept. The join must come before the context is freed, since a session may still
    // use it.
    ende_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    t_.join();
    SSL_CTX_free(ctx_);
  }

  int Port() const { return port_; }
  std::string CaDatei() const { return ca_.string(); }
  void Ablehnen(bool ja) { ablehnen_ = ja; }
  // Returns a copy made under the lock, so the caller can read it while further messages arrive.
  std::vector<Empfangen> Nachrichten() const {
    std::lock_guard l(mu_);
    return liste_;
  }
  // Waits up to `hoechstens` for at least n messages.
  bool WarteAuf(std::size_t n, std::chrono::milliseconds hoechstens = std::chrono::seconds(10)) const {
    const auto bis = std::chrono::steady_clock::now() + hoechstens;
    while (std::chrono::steady_clock::now() < bis) {
      if (Nachrichten().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more, for a message recorded during the last sleep.
    return Nachrichten().size() >= n;
  }

 private:
  // One connection, plain or TLS depending on whether ssl is set. The buffer keeps what was
  // received beyond the current line.
  struct Kanal {
    int fd;
    SSL* ssl = nullptr;
    std::string puffer;
    bool schreibe(const std::string& s) {
      return ssl ? SSL_write(ssl, s.data(), static_cast<int>(s.size())) > 0
                 : ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    std::optional<std::string> zeile() {
      for (;;) {
        // With "EHLO x\r\nMAIL" in the buffer, p is 6: "EHLO x" is returned, 8 bytes are erased
        // and "MAIL" waits for its rest.
        if (const auto p = puffer.find("\r\n"); p != std::string::npos) {
          std::string z = puffer.substr(0, p);
          puffer.erase(0, p + 2);
          return z;
        }
        char b[4096];
        const int n = ssl ? SSL_read(ssl, b, sizeof b) : static_cast<int>(::recv(fd, b, sizeof b, 0));
        // A closed connection, an error and the receive timeout all end the session this way.
        if (n <= 0) return std::nullopt;
        puffer.append(b, static_cast<std::size_t>(n));
      }
    }
  };

  void annehmen() {
    while (!ende_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Five seconds per read, so that a silent client cannot hold the only thread, and with it
      // the destructor's join, forever.
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      Kanal k{c};
      bedienen(k);
      if (k.ssl) SSL_free(k.ssl);
      ::close(c);
    }
  }

  // Stores the SSL object even when the handshake fails; annehmen frees it in either case. From
  // here on the channel reads and writes through TLS.
  bool tls(Kanal& k) {
    k.ssl = SSL_new(ctx_);
    SSL_set_fd(k.ssl, k.fd);
    return SSL_accept(k.ssl) == 1;
  }

  void bedienen(Kanal& k) {
    if (modus_ == Modus::ImpliziteTLS && !tls(k)) return;
    k.schreibe("220 test ESMTP\r\n");
    Empfangen e;
    while (auto z = k.zeile()) {
      std::string befehl = z->substr(0, z->find(' '));
      for (auto& ch : befehl) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (befehl == "EHLO") {
        std::string a = "250-test\r\n";
        // STARTTLS is offered only until it has been used, and AUTH only on an encrypted
        // connection, except in the mode that has no encryption.
        if (modus_ == Modus::StartTLS && !k.ssl) a += "250-STARTTLS\r\n";
        if (k.ssl || modus_ == Modus::OhneTLS) a += "250-AUTH PLAIN\r\n";
        k.schreibe(a + "250 8BITMIME\r\n");
      } else if (befehl == "STARTTLS" && modus_ == Modus::StartTLS && !k.ssl) {
        k.schreibe("220 bereit\r\n");
        if (!tls(k)) return;
      } else if (befehl == "AUTH") {
        // "AUTH PLAIN " has 11 characters; what follows is the login data. A client that leaves it
        // out is asked with 334 and sends it as the next line.
        std::string rest = z->size() > 11 ? z->substr(11) : "";
        if (rest.empty()) {
          k.schreibe("334 \r\n");
          rest = k.zeile().value_or("");
        }
        const auto roh = basis::Base64Lesen(rest);
        // "?" marks data that is not valid Base64. The login is accepted whatever it contains; a
        // test checks the recorded text.
        e.anmeldung = roh ? std::string(roh->begin(), roh->end()) : "?";
        k.schreibe("235 ok\r\n");
      } else if (befehl == "MAIL") {
        // Cuts off the 10 characters of "MAIL FROM:"; for a recipient it is the 8 of "RCPT TO:".
        e.von = z->substr(10);
        k.schreibe("250 ok\r\n");
      } else if (befehl == "RCPT") {
        if (ablehnen_) {
          k.schreibe("550 5.1.1 Empfänger unbekannt\r\n");
        } else {
          e.an.push_back(z->substr(8));
          k.schreibe("250 ok\r\n");
        }
      } else if (befehl == "DATA") {
        k.schreibe("354 weiter\r\n");
        while (auto d = k.zeile()) {
          if (*d == ".") break;
          // A sender doubles a leading dot, so "..x" is recorded as ".x". The line end removed by
          // zeile is put back.
          e.daten += (d->starts_with("..") ? d->substr(1) : *d) + "\r\n";
        }
        e.verschluesselt = k.ssl != nullptr;
        {
          // Recorded before the 250 is sent, so a client whose sending succeeded finds its message
          // in the list at once.
          std::lock_guard l(mu_);
          liste_.push_back(e);
        }
        k.schreibe("250 angenommen\r\n");
      } else if (befehl == "QUIT") {
        k.schreibe("221 tschuess\r\n");
        return;
      } else if (befehl == "RSET" || befehl == "NOOP") {
        k.schreibe("250 ok\r\n");
      } else {
        k.schreibe("502 unbekannt\r\n");
      }
    }
  }

  Modus modus_;
  basis::TestOrdner ordner_;
  std::filesystem::path ca_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> ende_{false};
  std::atomic<bool> ablehnen_{false};
  mutable std::mutex mu_;
  std::vector<Empfangen> liste_;
  std::thread t_;
};

// The decoded Base64 body of a recorded message.
inline std::string Koerper(const std::string& daten) {
  // Expects a message with a blank line after its headers; p + 4 skips the two line ends. The
  // Base64 lines are then joined, as the breaks are not part of the data.
  const auto p = daten.find("\r\n\r\n");
  std::string b64;
  for (char c : daten.substr(p + 4)) {
    if (c != '\r' && c != '\n') b64 += c;
  }
  const auto roh = basis::Base64Lesen(b64);
  // A body that cannot be decoded gives "", just like an empty one.
  return roh ? std::string(roh->begin(), roh->end()) : "";
}

}  // namespace tavo::post::test
