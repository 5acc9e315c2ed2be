/*
 * Wraps raw OpenSSL calls so that callers deal in owning pointers, containers and exceptions.
 * Objects travel as `Zeiger` until `teile` turns them into shared pointers; buffers that OpenSSL
 * allocates are copied and released with OPENSSL_free. Failed OpenSSL calls mostly end in `wirf`,
 * which throws, so raw handles are freed before it is called. When a certificate is built,
 * `signiere` comes last, since the signature covers all that was set before.
 */
#include "zert/ossl.h"

#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <stdexcept>

namespace tavo::zert::ossl {

// A null pointer stays null, so the result still tests false. The deleter is named because a
// shared_ptr made from a raw pointer would otherwise use `delete`.
std::shared_ptr<X509> teile(Zeiger<X509> x) { return std::shared_ptr<X509>(x.release(), X509_free); }

std::shared_ptr<EVP_PKEY> teile(Zeiger<EVP_PKEY> k) {
  return std::shared_ptr<EVP_PKEY>(k.release(), EVP_PKEY_free);
}

void wirf(std::string_view was) {
  // The last queued error is the one closest to the failing call.
  unsigned long code = 0;
  while (unsigned long c = ERR_get_error()) code = c;
  std::string text(was);
  if (code != 0) {
    // Some codes have no reason text; then the number is printed. With an empty queue the message
    // is just `was`.
    const char* grund = ERR_reason_error_string(code);
    text += ": ";
    text += grund != nullptr ? grund : "OpenSSL-Fehler " + std::to_string(code);
  }
  throw std::runtime_error(text);
}

Zeiger<EVP_PKEY> neuerSchluessel() {
  Zeiger<EVP_PKEY> k(EVP_EC_gen("P-256"));
  if (!k) wirf("Schlüssel erzeugen");
  return k;
}

std::vector<std::uint8_t> der(X509* x) {
  // The null pointer makes i2d_X509 allocate the buffer itself, which is then freed here.
  unsigned char* puffer = nullptr;
  const int n = i2d_X509(x, &puffer);
  if (n <= 0) wirf("Zertifikat kodieren");
  std::vector<std::uint8_t> ergebnis(puffer, puffer + n);
  OPENSSL_free(puffer);
  return ergebnis;
}

namespace {

std::string inhalt(BIO* b) {
  char* daten = nullptr;
  // `daten` points into the BIO's own memory, so the bytes are copied while the BIO is alive.
  const long n = BIO_get_mem_data(b, &daten);
  return std::string(daten, static_cast<std::size_t>(n));
}

Zeiger<BIO> speicher() {
  Zeiger<BIO> b(BIO_new(BIO_s_mem()));
  if (!b) wirf("Speicher");
  return b;
}

}  // namespace

std::string pem(X509* x) {
  auto b = speicher();
  if (PEM_write_bio_X509(b.get(), x) != 1) wirf("Zertifikat kodieren");
  return inhalt(b.get());
}

// Wraps the bytes without parsing them, so the PEM text decodes to exactly `d`.
std::string pemAusDER(const std::vector<std::uint8_t>& d) {
  auto b = speicher();
  if (PEM_write_bio(b.get(), "CERTIFICATE", "", d.data(), static_cast<long>(d.size())) <= 0) {
    wirf("Zertifikat kodieren");
  }
  return inhalt(b.get());
}

std::string pemSchluessel(EVP_PKEY* k) {
  // "type-specific" is the SEC 1 ECPrivateKey structure, which PEM labels "EC PRIVATE KEY".
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(k, EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr);
  // A context is also returned when no encoder fits the key, hence the check of the count.
  if (ctx == nullptr || OSSL_ENCODER_CTX_get_num_encoders(ctx) == 0) {
    OSSL_ENCODER_CTX_free(ctx);
    wirf("Schlüssel kodieren");
  }
  unsigned char* puffer = nullptr;
  size_t laenge = 0;
  const int ok = OSSL_ENCODER_to_data(ctx, &puffer, &laenge);
  OSSL_ENCODER_CTX_free(ctx);
  if (ok != 1) wirf("Schlüssel kodieren");
  std::string ergebnis(reinterpret_cast<char*>(puffer), laenge);
  OPENSSL_free(puffer);
  return ergebnis;
}

Zeiger<EVP_PKEY> schluesselAusDER(const std::uint8_t* daten, std::size_t laenge) {
  EVP_PKEY* k = nullptr;
  OSSL_DECODER_CTX* ctx =
      OSSL_DECODER_CTX_new_for_pkey(&k, "DER", "type-specific", "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr);
  if (ctx == nullptr) wirf("CA-Schlüssel nicht lesbar");
  const unsigned char* p = daten;
  size_t rest = laenge;
  const int ok = OSSL_DECODER_from_data(ctx, &p, &rest);
  OSSL_DECODER_CTX_free(ctx);
  // `k` is filled through the address given to the context, so a key left there by a failed decode
  // is freed before throwing.
  if (ok != 1 || k == nullptr) {
    EVP_PKEY_free(k);
    wirf("CA-Schlüssel nicht lesbar");
  }
  return Zeiger<EVP_PKEY>(k);
}

Zeiger<X509> zertifikatAusDER(const std::uint8_t* daten, std::size_t laenge) {
  const unsigned char* p = daten;
  Zeiger<X509> x(d2i_X509(nullptr, &p, static_cast<long>(laenge)));
  if (!x) wirf("CA-Zertifikat nicht lesbar");
  // d2i_X509 moves `p` just past the certificate: a 480-byte certificate in a 500-byte buffer
  // leaves `p` 20 bytes short of the end, and this throws. OpenSSL reported no error here, so
  // `wirf` would have no reason to add.
  if (p != daten + laenge) throw std::runtime_error("CA-Zertifikat nicht lesbar: Daten hinter dem Zertifikat");
  return x;
}

basis::Moment moment(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) wirf("Zeitangabe im Zertifikat");
  // std::tm counts years from 1900 and months from 0, so March 2030 arrives as 130 and 2. The
  // fields are in UTC, hence the zone.
  const cctz::civil_second cs(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::chrono::time_point_cast<std::chrono::seconds>(cctz::convert(cs, cctz::utc_time_zone()));
}

void setzeZeit(ASN1_TIME* ziel, basis::Moment m) {
  // ASN1_TIME_set picks UTCTime before 2050 and GeneralizedTime after, as RFC 5280 asks.
  if (ASN1_TIME_set(ziel, static_cast<time_t>(m.time_since_epoch().count())) == nullptr) wirf("Gültigkeit setzen");
}

Zeiger<X509_NAME> subjekt(const std::string& cn) {
  Zeiger<X509_NAME> n(X509_NAME_new());
  const auto* o = reinterpret_cast<const unsigned char*>("Taktora");
  const auto* c = reinterpret_cast<const unsigned char*>(cn.data());
  // 7 is the byte length of "Taktora". Location -1 appends and set 0 opens a new RDN, so the
  // organisation comes before the common name.
  if (!n || X509_NAME_add_entry_by_NID(n.get(), NID_organizationName, V_ASN1_UTF8STRING, o, 7, -1, 0) != 1 ||
      (!cn.empty() && X509_NAME_add_entry_by_NID(n.get(), NID_commonName, V_ASN1_UTF8STRING, c,
                                                 static_cast<int>(cn.size()), -1, 0) != 1)) {
    wirf("Zertifikatsname");
  }
  return n;
}

void erweitere(X509* x, X509* aussteller, int nid, const char* wert) {
  X509V3_CTX ctx;
  // Through this context "hash" reads the subject's public key and "keyid" the issuer's key
  // identifier, so both must be in place before the call. X509_add_ext stores a copy; `e` is freed
  // on return.
  X509V3_set_ctx(&ctx, aussteller, x, nullptr, nullptr, 0);
  Zeiger<X509_EXTENSION> e(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, wert));
  if (!e || X509_add_ext(x, e.get(), -1) != 1) wirf(std::string("Zertifikatserweiterung ") + OBJ_nid2sn(nid));
}

GENERAL_NAME* dnsName(std::string_view name) {
  GENERAL_NAME* gn = GENERAL_NAME_new();
  ASN1_IA5STRING* s = ASN1_IA5STRING_new();
  // Until GENERAL_NAME_set0_value hands `s` over to `gn`, the two are freed separately. The caller
  // owns the returned `gn`.
  if (gn == nullptr || s == nullptr || ASN1_STRING_set(s, name.data(), static_cast<int>(name.size())) != 1) {
    GENERAL_NAME_free(gn);
    ASN1_IA5STRING_free(s);
    wirf("DNS-Name");
  }
  GENERAL_NAME_set0_value(gn, GEN_DNS, s);
  return gn;
}

GENERAL_NAME* ipName(const std::uint8_t* bytes, std::size_t laenge) {
  GENERAL_NAME* gn = GENERAL_NAME_new();
  ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
  if (gn == nullptr || s == nullptr || ASN1_OCTET_STRING_set(s, bytes, static_cast<int>(laenge)) != 1) {
    GENERAL_NAME_free(gn);
    ASN1_OCTET_STRING_free(s);
    wirf("IP-Adresse");
  }
  GENERAL_NAME_set0_value(gn, GEN_IPADD, s);
  return gn;
}

void signiere(X509* x, EVP_PKEY* schluessel) {
  if (X509_sign(x, schluessel, EVP_sha256()) <= 0) wirf("Zertifikat signieren");
}

// Serial bytes 01 00 give "256". A failed conversion yields "0" and no exception.
std::string seriennummerDezimal(const X509* x) {
  Zeiger<BIGNUM> bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr));
  if (!bn) return "0";
  char* text = BN_bn2dec(bn.get());
  if (text == nullptr) return "0";
  std::string ergebnis(text);
  OPENSSL_free(text);
  return ergebnis;
}

}  // namespace tavo::zert::ossl
