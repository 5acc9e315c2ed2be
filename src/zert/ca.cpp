/*
 * Creates, stores and reloads the local certificate authority and works out which names and
 * addresses it may vouch for. `ladeOderErzeugeCA` reads the PEM files back into key, certificate
 * and DER bytes, or goes through `erzeugeCA`, which builds a self-signed certificate and writes
 * both files. The permitted domains and networks are written into that certificate as name
 * constraints; `erlaubt` later reads them from the certificate itself, not from the current lists,
 * so an older CA keeps its own limits. OpenSSL objects are held in `Zeiger`, and failures leave as
 * exceptions.
 */
#include "zert/ca.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <openssl/err.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "zert/dateien.h"

namespace tavo::zert {

namespace {

using namespace std::chrono_literals;
using ossl::Zeiger;

// The same wall-clock time `jahre` calendar years later in UTC (29 February → 1 March).
basis::Moment plusJahre(basis::Moment m, int jahre) {
  const auto utc = cctz::utc_time_zone();
  const cctz::civil_second c = cctz::convert(m, utc);
  const cctz::civil_second spaeter(c.year() + jahre, c.month(), c.day(), c.hour(), c.minute(), c.second());
  return std::chrono::time_point_cast<std::chrono::seconds>(cctz::convert(spaeter, utc));
}

// Only permitted subtrees are filled in. Under X.509 rules a kind of name that appears in the list
// is limited to its entries, while kinds that do not appear stay unrestricted.
void fuegeNamensbeschraenkungenHinzu(X509* x, const std::vector<std::string>& domains) {
  Zeiger<NAME_CONSTRAINTS> nc(NAME_CONSTRAINTS_new());
  if (!nc) ossl::wirf("Namensbeschränkung");
  nc->permittedSubtrees = sk_GENERAL_SUBTREE_new_null();
  if (nc->permittedSubtrees == nullptr) ossl::wirf("Namensbeschränkung");
  // Takes ownership of `gn`: it ends up in the subtree, or is freed before the exception leaves.
  const auto dazu = [&](GENERAL_NAME* gn) {
    GENERAL_SUBTREE* st = GENERAL_SUBTREE_new();
    if (st == nullptr) {
      GENERAL_NAME_free(gn);
      ossl::wirf("Namensbeschränkung");
    }
    // A new subtree already comes with an empty base, which would leak if it were just
    // overwritten.
    GENERAL_NAME_free(st->base);
    st->base = gn;
    if (sk_GENERAL_SUBTREE_push(nc->permittedSubtrees, st) <= 0) {
      GENERAL_SUBTREE_free(st);
      ossl::wirf("Namensbeschränkung");
    }
  };
  for (const auto& d : domains) dazu(ossl::dnsName(d));
  for (const auto& n : privateNetzeIPNet()) {
    std::uint8_t bytes[8];
    std::copy(n.adresse.begin(), n.adresse.end(), bytes);
    std::copy(n.maske.begin(), n.maske.end(), bytes + 4);
    dazu(ossl::ipName(bytes, sizeof bytes));
  }
  // The 1 marks the extension critical, so a verifier that does not understand it has to reject
  // the certificate instead of ignoring the limits.
  if (X509_add1_ext_i2d(x, NID_name_constraints, nc.get(), 1, X509V3_ADD_DEFAULT) != 1) {
    ossl::wirf("Namensbeschränkung");
  }
}

CA erzeugeCA(const std::filesystem::path& ordner, const std::string& rechnername, basis::Moment jetzt) {
  auto schluessel = ossl::neuerSchluessel();
  Zeiger<X509> x(X509_new());
  if (!x) ossl::wirf("CA-Zertifikat");
  const auto name = ossl::subjekt("Taktora Lokale CA " + rechnername);
  // Subject and issuer are the same name, which makes the certificate self-issued; the signature
  // with its own key follows below.
  if (X509_set_version(x.get(), X509_VERSION_3) != 1 || X509_set_serialNumber(x.get(), seriennummer().get()) != 1 ||
      X509_set_subject_name(x.get(), name.get()) != 1 || X509_set_issuer_name(x.get(), name.get()) != 1 ||
      X509_set_pubkey(x.get(), schluessel.get()) != 1) {
    ossl::wirf("CA-Zertifikat");
  }
  // Starting an hour back lets devices whose clock runs somewhat slow accept the new certificate
  // at once.
  ossl::setzeZeit(X509_getm_notBefore(x.get()), jetzt - 1h);
  ossl::setzeZeit(X509_getm_notAfter(x.get()), plusJahre(jetzt, 20));
  // A path length of 0 lets this CA sign server certificates but no further CA.
  ossl::erweitere(x.get(), x.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  ossl::erweitere(x.get(), x.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The identifier is a hash of the public key, so the key has to be set before this line.
  ossl::erweitere(x.get(), x.get(), NID_subject_key_identifier, "hash");
  fuegeNamensbeschraenkungenHinzu(x.get(), erlaubteDomains(klein(rechnername)));
  // The signature covers all fields and extensions, so it comes last; any later change would
  // invalidate it.
  ossl::signiere(x.get(), schluessel.get());

  // Key first: a crash in between leaves no ca.crt, so the next start simply begins anew.
  schreibe(ordner / "ca.key", ossl::pemSchluessel(schluessel.get()), 0600);
  schreibe(ordner / "ca.crt", ossl::pem(x.get()), 0644);
  CA ca;
  // Taken from `x` while it still owns the certificate; the move below empties it.
  ca.der = ossl::der(x.get());
  ca.schluessel = ossl::teile(std::move(schluessel));
  ca.zertifikat = ossl::teile(std::move(x));
  return ca;
}

// The DER of the first PEM block of any type, or nothing when the text has none.
std::optional<std::vector<std::uint8_t>> erstesPEM(const std::string& text) {
  Zeiger<BIO> b(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!b) ossl::wirf("Speicher");
  char* name = nullptr;
  char* kopf = nullptr;
  unsigned char* daten = nullptr;
  long laenge = 0;
  if (PEM_read_bio(b.get(), &name, &kopf, &daten, &laenge) != 1) {
    // The failed read leaves an entry in OpenSSL's error queue, which a later, unrelated call
    // could otherwise report as its own.
    ERR_clear_error();
    return std::nullopt;
  }
  std::vector<std::uint8_t> der(daten, daten + laenge);
  OPENSSL_free(name);
  OPENSSL_free(kopf);
  OPENSSL_free(daten);
  return der;
}

bool endetMit(std::string_view text, std::string_view ende) {
  return text.size() >= ende.size() && text.substr(text.size() - ende.size()) == ende;
}

// `name` must already be in lower case; only `domain` is converted here. The dot put in front
// keeps matches on label borders: "nas.fritz.box" fits "fritz.box", "myfritz.box" does not.
bool domainErlaubt(const std::string& name, std::string domain) {
  domain = klein(domain);
  // A leading dot permits the subdomains only, as verifiers read it.
  if (!domain.empty() && domain.front() == '.') return endetMit(name, domain);
  return name == domain || endetMit(name, "." + domain);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> caDER(const std::filesystem::path& ordner) {
  const auto crt = liesFallsDa(ordner / "ca.crt");
  if (!crt) return std::nullopt;
  const auto der = erstesPEM(*crt);
  if (!der) throw std::runtime_error("CA-Zertifikat beschädigt: " + (ordner / "ca.crt").string());
  // Parsed once, so that the fingerprint is never shown for bytes no device would accept.
  ossl::zertifikatAusDER(der->data(), der->size());
  return der;
}

CA ladeOderErzeugeCA(const std::filesystem::path& ordner, const std::string& rechnername, basis::Moment jetzt) {
  // Only a missing ca.crt starts a new CA; any other read failure must not replace a CA that
  // devices already trust.
  const auto crt = liesFallsDa(ordner / "ca.crt");
  if (!crt) return erzeugeCA(ordner, rechnername, jetzt);
  // From here on ca.crt exists, so a missing or unreadable key is an error and never leads to a
  // new CA.
  std::string key;
  try {
    key = lies(ordner / "ca.key");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("CA-Schlüssel fehlt: ") + e.what());
  }
  const auto crtDER = erstesPEM(*crt);
  const auto keyDER = erstesPEM(key);
  if (!crtDER || !keyDER) throw std::runtime_error("CA-Dateien beschädigt");
  auto x = ossl::zertifikatAusDER(crtDER->data(), crtDER->size());
  auto k = ossl::schluesselAusDER(keyDER->data(), keyDER->size());
  // A foreign key would sign server certificates that no device can verify.
  if (X509_check_private_key(x.get(), k.get()) != 1) {
    ERR_clear_error();
    throw std::runtime_error("CA-Schlüssel passt nicht zum CA-Zertifikat");
  }
  return CA{ossl::teile(std::move(k)), ossl::teile(std::move(x)), *crtDER};
}

// The second mask covers 172.16 to 172.31, the last one 100.64 to 100.127. The list goes into the
// certificate at creation, so a change here reaches new CAs only.
std::vector<Netz> privateNetzeIPNet() {
  return {
      {{10, 0, 0, 0}, {255, 0, 0, 0}},
      {{172, 16, 0, 0}, {255, 240, 0, 0}},
      {{192, 168, 0, 0}, {255, 255, 0, 0}},
      {{127, 0, 0, 0}, {255, 0, 0, 0}},
      {{100, 64, 0, 0}, {255, 192, 0, 0}},
  };
}

std::vector<std::string> erlaubteDomains(const std::string& rechnerKlein) {
  std::vector<std::string> d{"localhost", "local", "lan", "home", "home.arpa", "fritz.box", "internal", "intern"};
  // A host name with a dot is not added, since it would open a whole domain of its own: "nas" is
  // added, "nas.lan" is not but is already covered by "lan".
  if (!rechnerKlein.empty() && rechnerKlein.find('.') == std::string::npos && dnsTauglich(rechnerKlein)) {
    d.push_back(rechnerKlein);
  }
  return d;
}

Erlaubtes erlaubt(X509* ca, const std::vector<std::string>& namen, const std::vector<IPv4>& ips) {
  Erlaubtes e{namen, ips};
  Zeiger<NAME_CONSTRAINTS> nc(
      static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(ca, NID_name_constraints, nullptr, nullptr)));
  if (!nc || nc->permittedSubtrees == nullptr) return e;

  std::vector<std::string> domains;
  std::vector<Netz> netze;
  // Kept apart from `netze`, which stays empty when the CA lists only IPv6 ranges. The flag then
  // still triggers the filter, and every IPv4 address is dropped.
  bool ipBeschraenkt = false;
  for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->permittedSubtrees); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, i)->base;
    if (gn->type == GEN_DNS) {
      const ASN1_STRING* s = gn->d.dNSName;
      domains.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    } else if (gn->type == GEN_IPADD) {
      // An IPv6 range constrains addresses too, but never contains an IPv4 address.
      ipBeschraenkt = true;
      const ASN1_STRING* s = gn->d.iPAddress;
      if (ASN1_STRING_length(s) == 8) {
        const unsigned char* b = ASN1_STRING_get0_data(s);
        Netz n;
        std::copy(b, b + 4, n.adresse.begin());
        std::copy(b + 4, b + 8, n.maske.begin());
        netze.push_back(n);
      }
    }
  }
  if (!domains.empty()) {
    std::erase_if(e.namen, [&](const std::string& name) {
      const std::string k = klein(name);
      return std::none_of(domains.begin(), domains.end(), [&](const std::string& d) { return domainErlaubt(k, d); });
    });
  }
  if (ipBeschraenkt) {
    std::erase_if(e.ips, [&](const IPv4& ip) {
      return std::none_of(netze.begin(), netze.end(), [&](const Netz& n) {
        for (int i = 0; i < 4; ++i) {
          if ((ip[i] & n.maske[i]) != (n.adresse[i] & n.maske[i])) return false;
        }
        return true;
      });
    });
  }
  return e;
}

ossl::Zeiger<ASN1_INTEGER> seriennummer() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) ossl::wirf("Zufallszahl");
  // Without the top bit the number fits into 16 bytes as a positive DER integer; with it, DER
  // would need a leading zero byte.
  bytes[0] &= 0x7f;
  Zeiger<BIGNUM> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!bn) ossl::wirf("Seriennummer");
  Zeiger<ASN1_INTEGER> s(BN_to_ASN1_INTEGER(bn.get(), nullptr));
  if (!s) ossl::wirf("Seriennummer");
  return s;
}

// `label` counts the characters since the last dot. A dot at a count of 0 means an empty label, as
// in ".lan" or "a..b". The limits of 253 characters per name and 63 per label are those of DNS.
bool dnsTauglich(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  // Rejects a trailing dot, after which the count is 0 again.
  return label > 0;
}

// Works on bytes and independently of the locale, so the bytes of UTF-8 umlauts pass unchanged.
std::string klein(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace tavo::zert
