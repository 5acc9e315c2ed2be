// The server certificate: issuing it from the CA, loading it back, and deciding whether the
// stored one still fits.
//
// Internal to `zert`. Failures throw std::runtime_error; loading and checking never throw.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/zeit.h"
#include "zert/zert.h"

namespace tavo::zert {

// Issues a certificate with a new key for the names and addresses, writes the certificate
// (0644) and then the key (0600), and returns the pair as read back from what was written.
// The common name is the last name. With no name left the subject has no common name at all
// (an address there would be checked against the CA's DNS constraints by verifiers); with
// neither names nor addresses the certificate would be of no use, and this throws.
TLSPaar stelleServerAus(EVP_PKEY* caSchluessel, X509* ca, const std::vector<std::string>& namen,
                        const std::vector<IPv4>& ips, const std::filesystem::path& crtDatei,
                        const std::filesystem::path& keyDatei, basis::Moment jetzt);

// Every CERTIFICATE block as the chain and the first private key; std::nullopt unless both are
// there and the key belongs to the first certificate.
std::optional<TLSPaar> ladePaar(std::string_view crtPEM, std::string_view keyPEM);

// Whether the pair can be kept: its certificate was signed by `ca`, is already valid, has at
// least 30 more days, and lists every name (exactly) and every address. Extra entries in the
// certificate do not matter.
bool passt(const std::vector<std::string>& namen, const std::vector<IPv4>& ips, const TLSPaar& paar, X509* ca,
           basis::Moment jetzt);

}  // namespace tavo::zert
