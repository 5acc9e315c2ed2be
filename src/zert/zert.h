// The local certificate authority and the server certificate for the HTTPS listener.
//
// At start-up `Bereitstellen` makes sure the certificate folder holds a CA (created once,
// never renewed) and a server certificate signed by it that covers the machine's current
// names and LAN addresses and stays valid for at least 30 more days; otherwise it issues a
// new server certificate. The CA carries name constraints, so even its key can only vouch
// for local names and private address ranges. Devices trust the CA once and from then on
// every re-issued server certificate. Since the CA reaches a device over plain HTTP, the person
// installing it compares its `Fingerabdruck` with the one the administrator shows out of band.
//
// Errors: `Bereitstellen` throws std::runtime_error (internal error); the caller adds its
// prefix. A `Zert` is immutable once built; its const methods are safe from any thread.
// Copies share the OpenSSL objects.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "basis/zeit.h"

namespace tavo::zert {

// An IPv4 address in network byte order.
using IPv4 = std::array<std::uint8_t, 4>;
// Dotted form "192.168.1.20".
std::string IPText(const IPv4& ip);

// What the HTTPS listener presents: the server certificate first (the only one we write),
// and its private key.
struct TLSPaar {
  std::vector<std::shared_ptr<X509>> Kette;
  std::shared_ptr<EVP_PKEY> Schluessel;
};

struct Zert {
  std::shared_ptr<X509> CA;
  std::vector<std::uint8_t> CADER;  // served for download and fingerprinted
  TLSPaar Server;
  std::vector<std::string> Namen;  // DNS names the server certificate covers
  std::vector<IPv4> IPs;           // addresses it covers
  std::string Rechner;             // host name in lower case, empty if unknown

  // The CA certificate as PEM "CERTIFICATE".
  std::string CAPEM() const;
  // The enrolment profile for Apple devices (property list, UTF-8) that installs the CA as a
  // trusted root. Same identifiers for the same CA, fresh UUIDs on every call.
  std::string Mobileconfig() const;
};

// What the certificates are made for.
struct Maschine {
  std::string Rechnername;  // as the system reports it (case kept); empty if unknown
  std::vector<IPv4> Adressen;
};

// The host name and `LokaleAdressen` of this machine.
Maschine DieseMaschine();

// IPv4 addresses of the interfaces that are up and not loopback, without link-local ones,
// in the order the system lists them. An enumeration failure gives an empty list.
std::vector<IPv4> LokaleAdressen();

// SHA-256 of a certificate's DER bytes as 32 pairs of upper-case hex digits joined by ":", the
// form operating systems show.
std::string Fingerabdruck(const std::vector<std::uint8_t>& der);
// The fingerprint of the CA in `ordner`, read without creating anything; nullopt while there is
// no CA. An unreadable or damaged ca.crt throws.
std::optional<std::string> CAFingerabdruck(const std::filesystem::path& ordner);

// Loads or creates the CA and the server certificate in `ordner` (created with 0700 if
// missing). Keys are written 0600, certificates 0644.
Zert Bereitstellen(const std::filesystem::path& ordner);
// The same for a given machine and point in time.
Zert Bereitstellen(const std::filesystem::path& ordner, const Maschine& maschine, basis::Moment jetzt);

}  // namespace tavo::zert
