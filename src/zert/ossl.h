// Thin helpers over the OpenSSL 3 API for the certificate module: owning pointers, error
// texts, encoding of keys and certificates, and time conversion.
//
// Internal to `zert`. Every function either succeeds or throws std::runtime_error whose text
// names what failed and, where OpenSSL gives one, its reason. Thread-safe.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "basis/zeit.h"

namespace tavo::zert::ossl {

struct Frei {
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
  void operator()(NAME_CONSTRAINTS* p) const { NAME_CONSTRAINTS_free(p); }
};
template <typename T>
using Zeiger = std::unique_ptr<T, Frei>;

// Shared ownership, so that a `Zert` can be copied and handed to several listeners.
std::shared_ptr<X509> teile(Zeiger<X509> x);
std::shared_ptr<EVP_PKEY> teile(Zeiger<EVP_PKEY> k);

// Throws `was` followed by OpenSSL's reason for the most recent failure; clears the queue.
[[noreturn]] void wirf(std::string_view was);

// A fresh ECDSA key on P-256.
Zeiger<EVP_PKEY> neuerSchluessel();

std::vector<std::uint8_t> der(X509* x);
// PEM "CERTIFICATE".
std::string pem(X509* x);
std::string pemAusDER(const std::vector<std::uint8_t>& der);
// PEM "EC PRIVATE KEY" (SEC 1, with curve and public key).
std::string pemSchluessel(EVP_PKEY* k);
// Parses a SEC 1 EC private key in DER form.
Zeiger<EVP_PKEY> schluesselAusDER(const std::uint8_t* daten, std::size_t laenge);
// Parses one DER certificate; trailing bytes count as damage.
Zeiger<X509> zertifikatAusDER(const std::uint8_t* daten, std::size_t laenge);

basis::Moment moment(const ASN1_TIME* t);
void setzeZeit(ASN1_TIME* ziel, basis::Moment m);

// Subject with organisation "Taktora" and the common name, if not empty. The name is stored as UTF8String
// directly, so a long host name does not trip the 64-character limit of the text helpers.
Zeiger<X509_NAME> subjekt(const std::string& cn);
// Adds an extension given in OpenSSL's text form ("critical,CA:TRUE,pathlen:0").
void erweitere(X509* x, X509* aussteller, int nid, const char* wert);
GENERAL_NAME* dnsName(std::string_view name);
GENERAL_NAME* ipName(const std::uint8_t* bytes, std::size_t laenge);
void signiere(X509* x, EVP_PKEY* schluessel);

// The certificate's serial number in decimal.
std::string seriennummerDezimal(const X509* x);

}  // namespace tavo::zert::ossl
