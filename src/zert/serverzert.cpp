/*
 * Issues the server certificate, parses a PEM pair and judges whether a stored pair can stay in
 * use. `stelleServerAus` runs its own PEM text through `ladePaar`, so a fresh pair and a stored
 * one pass the same check. `passt` judges the first certificate of the chain. `ladePaar` and
 * `passt` empty OpenSSL's error queue after their own calls, because an old entry could show up as
 * the reason in a later `wirf`.
 */
#include "zert/serverzert.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <stdexcept>

#include "zert/ca.h"
#include "zert/dateien.h"
#include "zert/ossl.h"

namespace tavo::zert {

namespace {

using namespace std::chrono_literals;
using ossl::Zeiger;

// Supplies a zero-length password. Without a callback OpenSSL would ask for one on the terminal
// when it meets an encrypted PEM block.
int keinPasswort(char*, int, int, void*) { return 0; }

void fuegeSANsHinzu(X509* x, const std::vector<std::string>& namen, const std::vector<IPv4>& ips) {
  Zeiger<GENERAL_NAMES> sans(sk_GENERAL_NAME_new_null());
  if (!sans) ossl::wirf("Alternative Namen");
  // A successful push passes ownership to the stack; after a failed one the entry still belongs to
  // this code and is freed.
  const auto dazu = [&](GENERAL_NAME* gn) {
    if (sk_GENERAL_NAME_push(sans.get(), gn) <= 0) {
      GENERAL_NAME_free(gn);
      ossl::wirf("Alternative Namen");
    }
  };
  for (const auto& n : namen) dazu(ossl::dnsName(n));
  for (const auto& ip : ips) dazu(ossl::ipName(ip.data(), ip.size()));
  if (X509_add1_ext_i2d(x, NID_subject_alt_name, sans.get(), 0, X509V3_ADD_DEFAULT) != 1) {
    ossl::wirf("Alternative Namen");
  }
}

struct SANs {
  std::vector<std::string> namen;
  std::vector<IPv4> ips;
};

SANs sansVon(X509* x) {
  SANs s;
  Zeiger<GENERAL_NAMES> gns(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr)));
  if (!gns) return s;
  for (int i = 0; i < sk_GENERAL_NAME_num(gns.get()); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(gns.get(), i);
    if (gn->type == GEN_DNS) {
      s.namen.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(gn->d.dNSName)),
                           ASN1_STRING_length(gn->d.dNSName));
    } else if (gn->type == GEN_IPADD) {
      const unsigned char* b = ASN1_STRING_get0_data(gn->d.iPAddress);
      const int n = ASN1_STRING_length(gn->d.iPAddress);
      static constexpr unsigned char abgebildet[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
      // An IPv4 address written in its IPv4-mapped IPv6 form is the same address.
      if (n == 16 && std::equal(abgebildet, abgebildet + 12, b)) {
        b += 12;
      } else if (n != 4) {
        // Other lengths, such as a genuine IPv6 address, do not fit the four bytes of an `IPv4`.
        continue;
      }
      s.ips.push_back(IPv4{b[0], b[1], b[2], b[3]});
    }
  }
  return s;
}

// True when each wanted entry occurs in the other list, compared with ==. An empty wanted list is
// true as well.
template <typename T>
bool enthaeltAlle(const std::vector<T>& gesucht, const std::vector<T>& vorhanden) {
  return std::all_of(gesucht.begin(), gesucht.end(), [&](const T& g) {
    return std::find(vorhanden.begin(), vorhanden.end(), g) != vorhanden.end();
  });
}

}  // namespace

TLSPaar stelleServerAus(EVP_PKEY* caSchluessel, X509* ca, const std::vector<std::string>& namen,
                        const std::vector<IPv4>& ips, const std::filesystem::path& crtDatei,
                        const std::filesystem::path& keyDatei, basis::Moment jetzt) {
  if (namen.empty() && ips.empty()) {
    throw std::runtime_error("Die CA erlaubt keinen Namen und keine Adresse dieses Rechners");
  }
  auto schluessel = ossl::neuerSchluessel();
  Zeiger<X509> x(X509_new());
  if (!x) ossl::wirf("Serverzertifikat");
  // With the names localhost, pc and pc.home the common name is pc.home.
  const auto name = ossl::subjekt(namen.empty() ? std::string() : namen.back());
  if (X509_set_version(x.get(), X509_VERSION_3) != 1 ||
      X509_set_serialNumber(x.get(), seriennummer().get()) != 1 ||
      X509_set_subject_name(x.get(), name.get()) != 1 ||
      X509_set_issuer_name(x.get(), X509_get_subject_name(ca)) != 1 ||
      X509_set_pubkey(x.get(), schluessel.get()) != 1) {
    ossl::wirf("Serverzertifikat");
  }
  // Backdated by an hour, so a device whose clock runs slightly slow already accepts the
  // certificate.
  ossl::setzeZeit(X509_getm_notBefore(x.get()), jetzt - 1h);
  // `passt` demands 30 days of remaining time, and exactly 30 still pass, so the pair is kept for
  // 397 - 30 = 367 days and replaced at the next check after that.
  ossl::setzeZeit(X509_getm_notAfter(x.get()), jetzt + 397 * 24h);
  ossl::erweitere(x.get(), ca, NID_key_usage, "critical,digitalSignature");
  ossl::erweitere(x.get(), ca, NID_ext_key_usage, "serverAuth");
  ossl::erweitere(x.get(), ca, NID_subject_key_identifier, "hash");
  ossl::erweitere(x.get(), ca, NID_authority_key_identifier, "keyid");
  fuegeSANsHinzu(x.get(), namen, ips);
  ossl::signiere(x.get(), caSchluessel);

  // Both texts exist before the first write, so an encoding failure leaves the stored files
  // untouched. If only the certificate gets written, an older key no longer matches it and
  // `ladePaar` rejects the pair on the next load.
  const std::string crtPEM = ossl::pem(x.get());
  const std::string keyPEM = ossl::pemSchluessel(schluessel.get());
  schreibe(crtDatei, crtPEM, 0644);
  schreibe(keyDatei, keyPEM, 0600);
  auto paar = ladePaar(crtPEM, keyPEM);
  if (!paar) throw std::runtime_error("Serverzertifikat nicht lesbar");
  return *paar;
}

std::optional<TLSPaar> ladePaar(std::string_view crtPEM, std::string_view keyPEM) {
  TLSPaar paar;
  Zeiger<BIO> b(BIO_new_mem_buf(crtPEM.data(), static_cast<int>(crtPEM.size())));
  while (b) {
    Zeiger<X509> x(PEM_read_bio_X509(b.get(), nullptr, keinPasswort, nullptr));
    // The read also fails at the end of the text, which is the normal way out; certificates found
    // so far are kept.
    if (!x) break;
    paar.Kette.push_back(ossl::teile(std::move(x)));
  }
  Zeiger<BIO> k(BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size())));
  if (k) paar.Schluessel = ossl::teile(Zeiger<EVP_PKEY>(PEM_read_bio_PrivateKey(k.get(), nullptr, keinPasswort, nullptr)));
  const bool ok = !paar.Kette.empty() && paar.Schluessel &&
                  X509_check_private_key(paar.Kette.front().get(), paar.Schluessel.get()) == 1;
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return paar;
}

bool passt(const std::vector<std::string>& namen, const std::vector<IPv4>& ips, const TLSPaar& paar, X509* ca,
           basis::Moment jetzt) {
  if (paar.Kette.empty()) return false;
  X509* x = paar.Kette.front().get();
  // A certificate from an earlier CA would keep working on no device that trusts the new one.
  EVP_PKEY* caSchluessel = X509_get0_pubkey(ca);
  // Signature and issuer name must both match: a new CA with the same subject but another key
  // fails X509_verify.
  const bool vonCA = caSchluessel != nullptr && X509_verify(x, caSchluessel) == 1 &&
                     X509_NAME_cmp(X509_get_issuer_name(x), X509_get_subject_name(ca)) == 0;
  ERR_clear_error();
  if (!vonCA) return false;
  try {
    if (ossl::moment(X509_get0_notBefore(x)) > jetzt) return false;
    if (ossl::moment(X509_get0_notAfter(x)) - jetzt < 30 * 24h) return false;
  } catch (const std::exception&) {
    return false;
  }
  const SANs s = sansVon(x);
  return enthaeltAlle(namen, s.namen) && enthaeltAlle(ips, s.ips);
}

}  // namespace tavo::zert
