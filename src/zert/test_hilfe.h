// Helpers shared by the certificate tests: a temporary folder, running commands, reading
// certificates independently of the code under test.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basis/testordner.h"
#include "basis/zeit.h"

namespace tavo::zert::test {

// A file that cannot be opened yields an empty string. Binary mode keeps DER bytes unchanged.
inline std::string liesDatei(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The stream is closed on return, so a command started afterwards sees the full content.
inline void schreibeDatei(const std::filesystem::path& p, const std::string& inhalt) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << inhalt;
}

inline unsigned modus(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Masks off the file type: 0100600 becomes 0600. `st` starts zeroed, so a missing file gives 0.
  return st.st_mode & 07777;
}

struct Ergebnis {
  // -1 stands for a command that could not be started or did not exit normally.
  int code = -1;
  std::string ausgabe;
};

// Runs a shell command; standard output and error together.
inline Ergebnis ausfuehren(const std::string& befehl) {
  Ergebnis e;
  FILE* f = ::popen((befehl + " 2>&1").c_str(), "r");
  if (f == nullptr) return e;
  char puffer[4096];
  size_t n;
  while ((n = std::fread(puffer, 1, sizeof puffer, f)) > 0) e.ausgabe.append(puffer, n);
  // pclose waits for the command and returns a wait status, from which the exit code has to be
  // extracted.
  const int status = ::pclose(f);
  e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

// Keeps blanks and shell characters in a path literal; the path itself must not contain a single
// quote.
inline std::string zitiert(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// `openssl verify` at the given moment; extra flags such as "-verify_hostname x".
inline Ergebnis verifiziere(const std::filesystem::path& ordner, basis::Moment wann, const std::string& extra = "") {
  // -attime takes epoch seconds, so the validity check depends on `wann` and not on the system
  // clock.
  return ausfuehren("openssl verify -attime " + std::to_string(wann.time_since_epoch().count()) +
                    " -purpose sslserver " + extra + " -CAfile " + zitiert(ordner / "ca.crt") + " " +
                    zitiert(ordner / "server.crt"));
}

struct X509Frei {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Frei>;

inline X509Ptr ladeZertifikat(const std::filesystem::path& p) {
  const std::string text = liesDatei(p);
  // The BIO reads from `text` without copying it, so `text` must outlive the BIO. Without a PEM
  // certificate the result is null.
  BIO* b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  X509Ptr x(PEM_read_bio_X509(b, nullptr, nullptr, nullptr));
  BIO_free(b);
  return x;
}

inline std::string feld(X509_NAME* name, int nid) {
  const int i = X509_NAME_get_index_by_NID(name, nid, -1);
  // Tells a missing entry from one that is present but empty; of several entries the first counts.
  if (i < 0) return "<fehlt>";
  const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

// Subject alternative names as "DNS:x" and "IP:a.b.c.d" in certificate order.
inline std::vector<std::string> sanTexte(X509* x) {
  std::vector<std::string> t;
  auto* gns = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; gns != nullptr && i < sk_GENERAL_NAME_num(gns); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(gns, i);
    if (gn->type == GEN_DNS) {
      t.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(gn->d.dNSName)),
                                       ASN1_STRING_length(gn->d.dNSName)));
    } else if (gn->type == GEN_IPADD) {
      const unsigned char* b = ASN1_STRING_get0_data(gn->d.iPAddress);
      std::string ip = "IP:";
      for (int k = 0; k < ASN1_STRING_length(gn->d.iPAddress); ++k) ip += (k ? "." : "") + std::to_string(b[k]);
      t.push_back(ip);
    }
  }
  GENERAL_NAMES_free(gns);
  return t;
}

// The text must be valid RFC 3339, as the result is dereferenced unchecked.
inline basis::Moment zeit(const char* rfc3339) { return *basis::ParseRFC3339(rfc3339); }

inline basis::Moment alsMoment(const ASN1_TIME* t) {
  // Independent of the module's own conversion: difference to the epoch.
  ASN1_TIME* epoche = ASN1_TIME_set(nullptr, 0);
  int tage = 0, sekunden = 0;
  ASN1_TIME_diff(&tage, &sekunden, epoche, t);
  ASN1_TIME_free(epoche);
  // 2 days and 3600 seconds give 176400. The 64-bit cast matters from 24856 days on, in January
  // 2038, where the product exceeds a signed 32-bit integer.
  return basis::Moment(std::chrono::seconds(static_cast<int64_t>(tage) * 86400 + sekunden));
}

}  // namespace tavo::zert::test
