// The program as a process: start-up with certificates, the listeners, Ctrl+C while a request
// runs, and the exit codes of start-up failures. Only loopback connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "lauf.h"

namespace {

using namespace std::chrono_literals;
using namespace tavo;
using basis::FreierPort;
using basis::LiesDatei;
using basis::VerbindeLokal;
using test::Lauf;
using test::WarteAufPort;
namespace fs = std::filesystem;

// MSG_NOSIGNAL turns a closed connection into a failed send instead of a SIGPIPE that would kill
// the test program. A partial send fails as well. The ASSERT leaves only this helper; the calling
// test goes on.
void sende(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads until the server closes the connection or recv fails, so it blocks for as long as the
// connection stays open and silent.
std::string empfange(int fd) {
  std::string aus;
  char puffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, puffer, sizeof puffer, 0)) > 0) aus.append(puffer, static_cast<std::size_t>(n));
  return aus;
}

// The command runs through a shell, hence the quoted paths at the callers. Error output is merged
// in and the exit status dropped, so callers judge by the text alone.
std::string befehl(const std::string& b) {
  std::string aus;
  FILE* f = ::popen((b + " 2>&1").c_str(), "r");
  char puffer[4096];
  std::size_t n;
  while ((n = std::fread(puffer, 1, sizeof puffer, f)) > 0) aus.append(puffer, n);
  ::pclose(f);
  return aus;
}

TEST(Prozess, StrgCLaesstDieLaufendeAnfrageZuEnde) {
  tavo::basis::TestOrdner t;
  const int https = FreierPort(), http = FreierPort();
  Lauf lauf(t.Pfad() / "daten", https, http);
  ASSERT_TRUE(WarteAufPort(http, lauf)) << lauf.Fehlerausgabe();

  // A slow client: the request body arrives bit by bit over about three seconds.
  const int fd = VerbindeLokal(http);
  ASSERT_GE(fd, 0);
  // Content-Length 30 is met by three pieces of 10 bytes: one before the signal and two after it.
  sende(fd, "POST /langsam HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 30\r\n\r\n");
  sende(fd, "0123456789");
  // Gives the server time to take up the request, so that SIGINT arrives with 10 of 30 bytes sent.
  std::this_thread::sleep_for(300ms);
  lauf.Signal(SIGINT);
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(1500ms);
    // Must come before the send: after the last piece the request is complete and the process may
    // end at any time.
    EXPECT_FALSE(lauf.Ende(0ms)) << "ended while a request was still running";
    sende(fd, "0123456789");
  }
  // Returns once the server has closed the connection, so the whole answer is in hand before the
  // exit code is checked.
  const std::string antwort = empfange(fd);
  ::close(fd);
  EXPECT_EQ(antwort.substr(0, 12), "HTTP/1.1 302") << antwort;
  EXPECT_EQ(lauf.Ende(5s), 0) << lauf.Fehlerausgabe();
  const std::string log = LiesDatei(t.Pfad() / "daten" / "tavo.log");
  EXPECT_NE(log.find(" Taktora 4.0.0 läuft\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Taktora beendet\n"), std::string::npos) << log;
}

TEST(Prozess, BelegterPortEndetMitCode1) {
  tavo::basis::TestOrdner t;
  // The test occupies the port itself. sin_port stays 0, so the kernel picks a free one, and
  // getsockname then tells which it was.
  const int belegt = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(belegt, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(belegt, 1), 0);
  socklen_t n = sizeof a;
  ::getsockname(belegt, reinterpret_cast<sockaddr*>(&a), &n);
  const int port = ntohs(a.sin_port);

  Lauf lauf(t.Pfad() / "daten", port, FreierPort());
  // No waiting for the port here, as the test's own socket would accept the connection and look
  // like a started program.
  EXPECT_EQ(lauf.Ende(20s), 1);
  ::close(belegt);
  const std::string err = lauf.Fehlerausgabe();
  EXPECT_NE(err.find(" Port " + std::to_string(port) + " (App) nicht verfügbar: "), std::string::npos) << err;
  EXPECT_EQ(err.find("Taktora beendet"), std::string::npos) << err;
}

TEST(Prozess, ZertifikateUeberNeustartsUndFehlenderCASchluessel) {
  tavo::basis::TestOrdner t;
  const fs::path daten = t.Pfad() / "daten";
  const fs::path z = daten / "zertifikate";
  // One complete run on the same data folder: start, wait for HTTPS, SIGINT, exit code 0. Each
  // call takes new ports, so only the folder carries over.
  auto laufen = [&] {
    const int https = FreierPort(), http = FreierPort();
    Lauf lauf(daten, https, http);
    EXPECT_TRUE(WarteAufPort(https, lauf)) << lauf.Fehlerausgabe();
    lauf.Signal(SIGINT);
    EXPECT_EQ(lauf.Ende(15s), 0) << lauf.Fehlerausgabe();
  };
  laufen();
  const std::string erstes = LiesDatei(z / "server.crt");
  // LiesDatei must have delivered something, or the later comparison could pass with two empty
  // strings.
  ASSERT_FALSE(erstes.empty());
  // The whole output is compared, so an extra warning from openssl fails the check too.
  EXPECT_EQ(befehl("openssl verify -CAfile '" + (z / "ca.crt").string() + "' '" + (z / "server.crt").string() + "'"),
            (z / "server.crt").string() + ": OK\n");
  EXPECT_NE(befehl("openssl x509 -noout -ext nameConstraints -in '" + (z / "ca.crt").string() + "'")
                .find("X509v3 Name Constraints: critical"),
            std::string::npos);

  laufen();
  EXPECT_EQ(LiesDatei(z / "server.crt"), erstes) << "a second start keeps the server certificate";

  // Only the key goes; ca.crt and server.crt stay, so the next start meets a CA it can no longer
  // sign with.
  fs::remove(z / "ca.key");
  Lauf lauf(daten, FreierPort(), FreierPort());
  EXPECT_EQ(lauf.Ende(20s), 1);
  const std::string err = lauf.Fehlerausgabe();
  EXPECT_NE(err.find(" Zertifikat: CA-Schlüssel fehlt: "), std::string::npos) << err;
  EXPECT_EQ(err.find("läuft"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(z / "ca.key")) << "no new CA behind the devices' back";
}

}  // namespace
