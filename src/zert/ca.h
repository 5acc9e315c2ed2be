// The local certificate authority: created once in the certificate folder, then only loaded,
// and the name constraints that limit what it may vouch for.
//
// Internal to `zert`. Failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/zeit.h"
#include "zert/ossl.h"
#include "zert/zert.h"

namespace tavo::zert {

struct CA {
  std::shared_ptr<EVP_PKEY> schluessel;
  std::shared_ptr<X509> zertifikat;
  std::vector<std::uint8_t> der;
};

// Loads ca.crt and ca.key, or creates both when ca.crt does not exist. `rechnername` as the
// system reports it; only used for a new CA.
CA ladeOderErzeugeCA(const std::filesystem::path& ordner, const std::string& rechnername, basis::Moment jetzt);

// The DER bytes of ca.crt; nullopt when the file does not exist. Throws when it cannot be read
// or holds no certificate.
std::optional<std::vector<std::uint8_t>> caDER(const std::filesystem::path& ordner);

struct Netz {
  IPv4 adresse;
  IPv4 maske;
};
// The ranges a new CA permits: the private and loopback ranges and shared address space.
std::vector<Netz> privateNetzeIPNet();
// The DNS domains a new CA permits.
std::vector<std::string> erlaubteDomains(const std::string& rechnerKlein);

struct Erlaubtes {
  std::vector<std::string> namen;
  std::vector<IPv4> ips;
};
// What of the lists the CA's name constraints permit; a list the CA does not constrain is
// kept whole. Names match a permitted domain or end in "." plus it, without regard to case.
Erlaubtes erlaubt(X509* ca, const std::vector<std::string>& namen, const std::vector<IPv4>& ips);

// Uniformly random in [0, 2^127).
ossl::Zeiger<ASN1_INTEGER> seriennummer();

// Whether the name can stand in a certificate as a DNS name: ASCII letters, digits, "-" and
// "_" in non-empty labels separated by dots.
bool dnsTauglich(std::string_view name);
// ASCII lower case.
std::string klein(std::string_view text);

}  // namespace tavo::zert
