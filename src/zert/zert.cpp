/*
 * Prepares the CA and the server certificate for a host in one folder. `Bereitstellen` loads or
 * creates the CA first, narrows the wanted names and addresses to those the CA permits, then keeps
 * the stored server pair if `passt` accepts it and issues a new one otherwise. The fingerprint
 * functions hash the DER form of a certificate.
 */
#include "zert/zert.h"

#include <algorithm>

#include "basis/hex.h"

#include "zert/ca.h"
#include "zert/dateien.h"
#include "zert/ossl.h"
#include "zert/serverzert.h"

namespace tavo::zert {

namespace {

// Keeps first occurrences in order: {a, b, a} becomes {a, b}.
template <typename T>
void ohneDoppelte(std::vector<T>& v) {
  std::vector<T> einmal;
  for (auto& e : v) {
    if (std::find(einmal.begin(), einmal.end(), e) == einmal.end()) einmal.push_back(std::move(e));
  }
  v = std::move(einmal);
}

std::vector<std::string> namensliste(const std::string& rechner) {
  std::vector<std::string> namen{"localhost"};
  if (!rechner.empty()) {
    // For "pc" this adds pc, pc.fritz.box, pc.local and pc.home after localhost. The order counts,
    // because the last name handed to `stelleServerAus` becomes the common name.
    for (const char* endung : {"", ".fritz.box", ".local", ".home"}) namen.push_back(rechner + endung);
  }
  // A host name that is no DNS name (blanks, umlauts) cannot go into a certificate.
  std::erase_if(namen, [](const std::string& n) { return !dnsTauglich(n); });
  ohneDoppelte(namen);
  return namen;
}

}  // namespace

std::string Zert::CAPEM() const { return ossl::pemAusDER(CADER); }

std::string Fingerabdruck(const std::vector<std::uint8_t>& der) {
  const auto d = basis::SHA256(der.data(), der.size());
  return basis::Hex(d.data(), d.size(), true, ':');
}

std::optional<std::string> CAFingerabdruck(const std::filesystem::path& ordner) {
  const auto der = caDER(ordner);
  if (!der) return std::nullopt;
  return Fingerabdruck(*der);
}

Zert Bereitstellen(const std::filesystem::path& ordner) {
  return Bereitstellen(ordner, DieseMaschine(), basis::Systemzeit());
}

Zert Bereitstellen(const std::filesystem::path& ordner, const Maschine& maschine, basis::Moment jetzt) {
  ordnerAnlegen(ordner);
  CA ca = ladeOderErzeugeCA(ordner, maschine.Rechnername, jetzt);

  Zert z;
  z.Rechner = klein(maschine.Rechnername);
  std::vector<IPv4> ips{{127, 0, 0, 1}};
  ips.insert(ips.end(), maschine.Adressen.begin(), maschine.Adressen.end());
  ohneDoppelte(ips);
  // A name the CA does not permit is dropped here, so its absence from the stored certificate does
  // not force a new one on each start.
  auto e = erlaubt(ca.zertifikat.get(), namensliste(z.Rechner), ips);
  z.Namen = std::move(e.namen);
  z.IPs = std::move(e.ips);
  z.CA = ca.zertifikat;
  // `der` is moved out, while `ca.schluessel` stays for issuing below.
  z.CADER = std::move(ca.der);

  const auto crtDatei = ordner / "server.crt";
  const auto keyDatei = ordner / "server.key";
  std::optional<TLSPaar> vorhanden;
  try {
    const auto crt = liesFallsDa(crtDatei);
    const auto key = liesFallsDa(keyDatei);
    if (crt && key) vorhanden = ladePaar(*crt, *key);
  } catch (const std::exception&) {
    // Unreadable server files are simply replaced.
  }
  if (vorhanden && passt(z.Namen, z.IPs, *vorhanden, z.CA.get(), jetzt)) {
    z.Server = std::move(*vorhanden);
  } else {
    z.Server = stelleServerAus(ca.schluessel.get(), z.CA.get(), z.Namen, z.IPs, crtDatei, keyDatei, jetzt);
  }
  return z;
}

}  // namespace tavo::zert
