#include "zert/zert.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "zert/ca.h"
#include "zert/test_hilfe.h"

using namespace tavo::zert;
using namespace tavo::zert::test;
using namespace std::chrono_literals;
using tavo::basis::Moment;

namespace {

const Moment kJetzt = zeit("2026-03-10T09:00:00Z");
const Moment kServerEnde = kJetzt + 397 * 24h;

Maschine bueroPC() {
  // A public and a link-local address must never reach the server certificate.
  return {"Buero-PC", {{192, 168, 1, 20}, {8, 8, 8, 8}, {10, 1, 2, 3}, {169, 254, 7, 7}, {100, 64, 0, 5}}};
}

class ZertTest : public ::testing::Test {
 protected:
  tavo::basis::TestOrdner tmp;
  std::filesystem::path ordner = tmp.Pfad() / "daten" / "zertifikate";

  Zert bereitstellen(const Maschine& m = bueroPC(), Moment jetzt = kJetzt) { return Bereitstellen(ordner, m, jetzt); }
  std::string datei(const char* name) { return liesDatei(ordner / name); }
};

std::vector<std::string> erlaubteDNS(X509* ca, bool* kritisch) {
  int krit = 0;
  auto* nc = static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(ca, NID_name_constraints, &krit, nullptr));
  *kritisch = krit == 1;
  std::vector<std::string> t;
  for (int i = 0; nc != nullptr && i < sk_GENERAL_SUBTREE_num(nc->permittedSubtrees); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, i)->base;
    if (gn->type == GEN_DNS) {
      t.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(gn->d.dNSName)),
                     ASN1_STRING_length(gn->d.dNSName));
    } else if (gn->type == GEN_IPADD) {
      const unsigned char* b = ASN1_STRING_get0_data(gn->d.iPAddress);
      std::string s = "IP:";
      for (int k = 0; k < ASN1_STRING_length(gn->d.iPAddress); ++k) s += (k == 4 ? "/" : k ? "." : "") + std::to_string(b[k]);
      t.push_back(s);
    }
  }
  NAME_CONSTRAINTS_free(nc);
  return t;
}

std::string kurvenname(EVP_PKEY* k) {
  char name[64] = {};
  size_t n = 0;
  EVP_PKEY_get_group_name(k, name, sizeof name, &n);
  return name;
}

}  // namespace

TEST_F(ZertTest, ErsterStartLegtVierDateienMitIhrenRechtenAn) {
  bereitstellen();
  EXPECT_EQ(modus(tmp.Pfad() / "daten"), 0700u);
  EXPECT_EQ(modus(ordner), 0700u);
  EXPECT_EQ(modus(ordner / "ca.key"), 0600u);
  EXPECT_EQ(modus(ordner / "server.key"), 0600u);
  EXPECT_EQ(modus(ordner / "ca.crt"), 0644u);
  EXPECT_EQ(modus(ordner / "server.crt"), 0644u);
  for (const char* key : {"ca.key", "server.key"}) EXPECT_EQ(datei(key).rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u) << key;
  for (const char* crt : {"ca.crt", "server.crt"}) EXPECT_EQ(datei(crt).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u) << crt;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ordner), {}), 4) << "keine Reste temporärer Dateien";
}

TEST_F(ZertTest, CAIstSelbstsigniertMitKritischenNamensbeschraenkungen) {
  const Zert z = bereitstellen();
  auto ca = ladeZertifikat(ordner / "ca.crt");
  ASSERT_TRUE(ca);
  EXPECT_EQ(X509_get_version(ca.get()), X509_VERSION_3);
  EXPECT_EQ(feld(X509_get_subject_name(ca.get()), NID_commonName), "Taktora Lokale CA Buero-PC");
  EXPECT_EQ(feld(X509_get_subject_name(ca.get()), NID_organizationName), "Taktora");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(ca.get()), X509_get_issuer_name(ca.get())), 0);
  EXPECT_EQ(X509_verify(ca.get(), X509_get0_pubkey(ca.get())), 1);
  EXPECT_EQ(alsMoment(X509_get0_notBefore(ca.get())), kJetzt - 1h);
  EXPECT_EQ(alsMoment(X509_get0_notAfter(ca.get())), zeit("2046-03-10T09:00:00Z"));
  EXPECT_EQ(X509_check_ca(ca.get()), 1);
  EXPECT_EQ(X509_get_pathlen(ca.get()), 0);
  EXPECT_EQ(X509_get_key_usage(ca.get()), static_cast<uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN));
  EXPECT_EQ(kurvenname(X509_get0_pubkey(ca.get())), "prime256v1");

  bool kritisch = false;
  EXPECT_EQ(erlaubteDNS(ca.get(), &kritisch),
            (std::vector<std::string>{"localhost", "local", "lan", "home", "home.arpa", "fritz.box", "internal",
                                      "intern", "buero-pc", "IP:10.0.0.0/255.0.0.0", "IP:172.16.0.0/255.240.0.0",
                                      "IP:192.168.0.0/255.255.0.0", "IP:127.0.0.0/255.0.0.0",
                                      "IP:100.64.0.0/255.192.0.0"}));
  EXPECT_TRUE(kritisch);

  // The bundle hands out exactly what is on disk.
  std::vector<std::uint8_t> der(i2d_X509(ca.get(), nullptr));
  unsigned char* p = der.data();
  i2d_X509(ca.get(), &p);
  EXPECT_EQ(z.CADER, der);
  EXPECT_EQ(z.CAPEM(), datei("ca.crt"));
  EXPECT_EQ(X509_cmp(z.CA.get(), ca.get()), 0);
}

TEST_F(ZertTest, ServerzertifikatDecktNamenUndPrivateAdressen) {
  const Zert z = bereitstellen();
  auto s = ladeZertifikat(ordner / "server.crt");
  ASSERT_TRUE(s);
  EXPECT_EQ(sanTexte(s.get()),
            (std::vector<std::string>{"DNS:localhost", "DNS:buero-pc", "DNS:buero-pc.fritz.box", "DNS:buero-pc.local",
                                      "DNS:buero-pc.home", "IP:127.0.0.1", "IP:192.168.1.20", "IP:10.1.2.3",
                                      "IP:100.64.0.5"}));
  EXPECT_EQ(feld(X509_get_subject_name(s.get()), NID_commonName), "buero-pc.home");
  EXPECT_EQ(feld(X509_get_subject_name(s.get()), NID_organizationName), "Taktora");
  EXPECT_EQ(alsMoment(X509_get0_notBefore(s.get())), kJetzt - 1h);
  EXPECT_EQ(alsMoment(X509_get0_notAfter(s.get())), kServerEnde);
  EXPECT_EQ(X509_check_ca(s.get()), 0);
  EXPECT_EQ(X509_get_key_usage(s.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_extended_key_usage(s.get()), static_cast<uint32_t>(XKU_SSL_SERVER));
  EXPECT_EQ(kurvenname(X509_get0_pubkey(s.get())), "prime256v1");
  EXPECT_NE(EVP_PKEY_eq(X509_get0_pubkey(s.get()), X509_get0_pubkey(z.CA.get())), 1);

  EXPECT_EQ(z.Rechner, "buero-pc");
  EXPECT_EQ(z.Namen, (std::vector<std::string>{"localhost", "buero-pc", "buero-pc.fritz.box", "buero-pc.local",
                                                "buero-pc.home"}));
  EXPECT_EQ(z.IPs, (std::vector<IPv4>{{127, 0, 0, 1}, {192, 168, 1, 20}, {10, 1, 2, 3}, {100, 64, 0, 5}}));
  ASSERT_EQ(z.Server.Kette.size(), 1u);
  EXPECT_EQ(X509_cmp(z.Server.Kette[0].get(), s.get()), 0);
  EXPECT_EQ(X509_check_private_key(s.get(), z.Server.Schluessel.get()), 1);
}

TEST_F(ZertTest, OpenSSLPrueftDieKetteSamtNamensbeschraenkungen) {
  bereitstellen();
  EXPECT_EQ(verifiziere(ordner, kJetzt).code, 0) << verifiziere(ordner, kJetzt).ausgabe;
  struct Fall {
    std::string flag;
    bool ok;
  };
  const Fall faelle[] = {
      {"-verify_hostname buero-pc.home", true}, {"-verify_hostname localhost", true},
      {"-verify_hostname buero-pc", true},      {"-verify_ip 192.168.1.20", true},
      {"-verify_ip 127.0.0.1", true},           {"-verify_hostname buero-pc.example.com", false},
      {"-verify_ip 8.8.8.8", false},            {"-verify_ip 169.254.7.7", false},
  };
  for (const auto& f : faelle) {
    const auto e = verifiziere(ordner, kJetzt, f.flag);
    EXPECT_EQ(e.code == 0, f.ok) << f.flag << "\n" << e.ausgabe;
  }
  EXPECT_NE(verifiziere(ordner, kServerEnde + 1h).code, 0) << "abgelaufen";
}

TEST_F(ZertTest, NamenJeRechnername) {
  struct Fall {
    std::string rechner;
    std::vector<std::string> namen;
    std::string cn;
    std::string letzteCADomain;  // the host name is added to the CA's domains only when fit
  };
  const Fall faelle[] = {
      {"buero-pc", {"localhost", "buero-pc", "buero-pc.fritz.box", "buero-pc.local", "buero-pc.home"},
       "buero-pc.home", "buero-pc"},
      // A dotted host name is no permitted domain of the CA: the bare name falls away.
      {"PC.Firma.de", {"localhost", "pc.firma.de.fritz.box", "pc.firma.de.local", "pc.firma.de.home"},
       "pc.firma.de.home", "intern"},
      {"", {"localhost"}, "localhost", "intern"},
      // A name that cannot be a DNS name would make the certificate invalid.
      {"Büro PC", {"localhost"}, "localhost", "intern"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.rechner);
    tavo::basis::TestOrdner eigener;
    const auto o = eigener.Pfad() / "z";
    const Zert z = Bereitstellen(o, {f.rechner, {{192, 168, 1, 20}}}, kJetzt);
    EXPECT_EQ(z.Namen, f.namen);
    auto s = ladeZertifikat(o / "server.crt");
    ASSERT_TRUE(s);
    EXPECT_EQ(feld(X509_get_subject_name(s.get()), NID_commonName), f.cn);
    std::vector<std::string> erwartet;
    for (const auto& n : f.namen) erwartet.push_back("DNS:" + n);
    erwartet.insert(erwartet.end(), {"IP:127.0.0.1", "IP:192.168.1.20"});
    EXPECT_EQ(sanTexte(s.get()), erwartet);
    auto ca = ladeZertifikat(o / "ca.crt");
    EXPECT_EQ(feld(X509_get_subject_name(ca.get()), NID_commonName), "Taktora Lokale CA " + f.rechner);
    bool kritisch = false;
    auto dns = erlaubteDNS(ca.get(), &kritisch);
    std::erase_if(dns, [](const std::string& d) { return d.rfind("IP:", 0) == 0; });
    EXPECT_EQ(dns.back(), f.letzteCADomain);
    const auto v = verifiziere(o, kJetzt, "-verify_hostname " + f.cn);
    EXPECT_EQ(v.code, 0) << v.ausgabe;
  }
}

TEST_F(ZertTest, ZweiterStartBehaeltAlleDateienByteFuerByte) {
  const Zert erster = bereitstellen();
  std::map<std::string, std::string> vorher;
  for (const char* d : {"ca.crt", "ca.key", "server.crt", "server.key"}) vorher[d] = datei(d);
  const Zert zweiter = bereitstellen(bueroPC(), kJetzt + 200 * 24h);
  for (const auto& [d, inhalt] : vorher) EXPECT_EQ(datei(d.c_str()), inhalt) << d;
  EXPECT_EQ(X509_cmp(zweiter.Server.Kette[0].get(), erster.Server.Kette[0].get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(zweiter.Server.Schluessel.get(), erster.Server.Schluessel.get()), 1);
  EXPECT_EQ(zweiter.CADER, erster.CADER);
}

TEST_F(ZertTest, ServerzertifikatWirdNurBeiBedarfNeuAusgestellt) {
  struct Fall {
    const char* was;
    std::function<void(Maschine&, Moment&, const std::filesystem::path&)> aendern;
    bool neu;
  };
  const Fall faelle[] = {
      {"31 Tage Rest", [](Maschine&, Moment& j, auto&) { j = kServerEnde - 31 * 24h; }, false},
      {"genau 30 Tage Rest", [](Maschine&, Moment& j, auto&) { j = kServerEnde - 30 * 24h; }, false},
      {"29 Tage Rest", [](Maschine&, Moment& j, auto&) { j = kServerEnde - 29 * 24h; }, true},
      {"ausgestellt, als die Uhr vorging",
       [](Maschine&, Moment&, auto& o) {
         std::filesystem::remove(o / "server.crt");
         Bereitstellen(o, bueroPC(), kJetzt + 10 * 24h);
       },
       true},
      {"neue DHCP-Adresse", [](Maschine& m, Moment&, auto&) { m.Adressen[0] = {192, 168, 1, 77}; }, true},
      {"Adresse weggefallen", [](Maschine& m, Moment&, auto&) { m.Adressen.erase(m.Adressen.begin()); }, false},
      {"neue öffentliche Adresse", [](Maschine& m, Moment&, auto&) { m.Adressen.push_back({9, 9, 9, 9}); }, false},
      {"neuer Rechnername", [](Maschine& m, Moment&, auto&) { m.Rechnername = "werkstatt"; }, true},
      {"server.key fehlt", [](Maschine&, Moment&, auto& o) { std::filesystem::remove(o / "server.key"); }, true},
      {"server.crt fehlt", [](Maschine&, Moment&, auto& o) { std::filesystem::remove(o / "server.crt"); }, true},
      {"server.crt beschädigt", [](Maschine&, Moment&, auto& o) { schreibeDatei(o / "server.crt", "kaputt"); }, true},
      {"Schlüssel gehört nicht zum Zertifikat",
       [](Maschine&, Moment&, auto& o) {
         schreibeDatei(o / "server.key", ausfuehren("openssl ecparam -name prime256v1 -genkey -noout").ausgabe);
       },
       true},
      {"Zertifikat von einer anderen CA",
       [](Maschine&, Moment&, auto& o) {
         tavo::basis::TestOrdner fremd;
         Bereitstellen(fremd.Pfad(), bueroPC(), kJetzt);
         std::filesystem::copy_file(fremd.Pfad() / "server.crt", o / "server.crt",
                                    std::filesystem::copy_options::overwrite_existing);
         std::filesystem::copy_file(fremd.Pfad() / "server.key", o / "server.key",
                                    std::filesystem::copy_options::overwrite_existing);
       },
       true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    tavo::basis::TestOrdner eigener;
    ordner = eigener.Pfad();
    bereitstellen();
    const std::string ca = datei("ca.crt");
    const std::string vorher = datei("server.crt");
    Maschine m = bueroPC();
    Moment jetzt = kJetzt;
    f.aendern(m, jetzt, ordner);
    const std::string davor = datei("server.crt");
    const Zert z = bereitstellen(m, jetzt);
    EXPECT_EQ(datei("ca.crt"), ca);
    if (!f.neu) {
      EXPECT_EQ(datei("server.crt"), vorher);
      continue;
    }
    EXPECT_NE(datei("server.crt"), vorher);
    EXPECT_NE(datei("server.crt"), davor);
    auto s = ladeZertifikat(ordner / "server.crt");
    ASSERT_TRUE(s);
    EXPECT_EQ(alsMoment(X509_get0_notAfter(s.get())), jetzt + 397 * 24h);
    EXPECT_EQ(X509_cmp(z.Server.Kette[0].get(), s.get()), 0);
    EXPECT_EQ(X509_check_private_key(s.get(), z.Server.Schluessel.get()), 1);
    std::vector<std::string> erwartet;
    for (const auto& n : z.Namen) erwartet.push_back("DNS:" + n);
    for (const auto& ip : z.IPs) erwartet.push_back("IP:" + IPText(ip));
    EXPECT_EQ(sanTexte(s.get()), erwartet);
    const auto v = verifiziere(ordner, jetzt);
    EXPECT_EQ(v.code, 0) << v.ausgabe;
    // What was just issued is kept on the next start.
    const std::string ausgestellt = datei("server.crt");
    bereitstellen(m, jetzt);
    EXPECT_EQ(datei("server.crt"), ausgestellt);
  }
}

TEST_F(ZertTest, BeschaedigteCAHaeltDenStartAn) {
  struct Fall {
    const char* was;
    std::function<void(const std::filesystem::path&)> aendern;
    std::string textBeginn;
  };
  const auto fremderSchluessel = ausfuehren("openssl ecparam -name prime256v1 -genkey -noout").ausgabe;
  const Fall faelle[] = {
      {"ca.key gelöscht", [](auto& o) { std::filesystem::remove(o / "ca.key"); }, "CA-Schlüssel fehlt: "},
      {"ca.key ist ein Ordner",
       [](auto& o) {
         std::filesystem::remove(o / "ca.key");
         std::filesystem::create_directory(o / "ca.key");
       },
       "CA-Schlüssel fehlt: "},
      // Only a missing ca.crt may start a new CA; a read error must not replace a trusted one.
      {"ca.crt ist ein Ordner",
       [](auto& o) {
         std::filesystem::remove(o / "ca.crt");
         std::filesystem::create_directory(o / "ca.crt");
       },
       "/"},
      {"ca.key ohne PEM-Block", [](auto& o) { schreibeDatei(o / "ca.key", "kein Schlüssel"); }, "CA-Dateien beschädigt"},
      {"ca.crt ohne PEM-Block", [](auto& o) { schreibeDatei(o / "ca.crt", ""); }, "CA-Dateien beschädigt"},
      {"ca.crt mit unlesbarem Inhalt",
       [](auto& o) { schreibeDatei(o / "ca.crt", "-----BEGIN CERTIFICATE-----\nAAECAwQ=\n-----END CERTIFICATE-----\n"); },
       "CA-Zertifikat nicht lesbar"},
      {"ca.key mit unlesbarem Inhalt",
       [](auto& o) { schreibeDatei(o / "ca.key", "-----BEGIN EC PRIVATE KEY-----\nAAECAwQ=\n-----END EC PRIVATE KEY-----\n"); },
       "CA-Schlüssel nicht lesbar"},
      {"ca.key einer anderen CA", [&](auto& o) { schreibeDatei(o / "ca.key", fremderSchluessel); },
       "CA-Schlüssel passt nicht zum CA-Zertifikat"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    tavo::basis::TestOrdner eigener;
    ordner = eigener.Pfad();
    bereitstellen();
    f.aendern(ordner);
    std::map<std::string, std::string> vorher;
    for (const auto& e : std::filesystem::directory_iterator(ordner)) {
      if (e.is_regular_file()) vorher[e.path().filename()] = liesDatei(e.path());
    }
    try {
      bereitstellen(Maschine{"anderer", {}});
      ADD_FAILURE() << "kein Fehler";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(f.textBeginn, 0), 0u) << e.what();
    }
    for (const auto& [d, inhalt] : vorher) EXPECT_EQ(datei(d.c_str()), inhalt) << d << " unverändert";
  }
}

TEST_F(ZertTest, OhneBeideCADateienEntstehtEineNeueCAUndEinPassendesServerzertifikat) {
  const Zert alt = bereitstellen();
  std::filesystem::remove(ordner / "ca.crt");
  std::filesystem::remove(ordner / "ca.key");
  const Zert neu = bereitstellen();
  EXPECT_NE(neu.CADER, alt.CADER);
  const auto v = verifiziere(ordner, kJetzt, "-verify_hostname buero-pc.home");
  EXPECT_EQ(v.code, 0) << v.ausgabe;
}

TEST_F(ZertTest, DieserRechner) {
  const Zert z = Bereitstellen(ordner);
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  EXPECT_EQ(z.Rechner, klein(name));
  EXPECT_EQ(z.Namen.front(), "localhost");
  EXPECT_EQ(z.IPs.front(), (IPv4{127, 0, 0, 1}));
  const auto v = verifiziere(ordner, tavo::basis::Systemzeit(), "-verify_hostname localhost");
  EXPECT_EQ(v.code, 0) << v.ausgabe;
}

TEST_F(ZertTest, OrdnerNichtAnlegbar) {
  schreibeDatei(tmp.Pfad() / "datei", "x");
  try {
    Bereitstellen(tmp.Pfad() / "datei" / "zertifikate", bueroPC(), kJetzt);
    ADD_FAILURE() << "kein Fehler";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((tmp.Pfad() / "datei").string()), std::string::npos) << e.what();
  }
}

// CAs that were not made here: their constraints decide what the server certificate covers.
TEST_F(ZertTest, FremdeCABestimmtWasErlaubtIst) {
  struct Fall {
    const char* was;
    std::string beschraenkung;  // empty: none
    std::vector<std::string> sans;
  };
  const Fall faelle[] = {
      {"ohne Beschränkung", "",
       {"DNS:localhost", "DNS:buero-pc", "DNS:buero-pc.fritz.box", "DNS:buero-pc.local", "DNS:buero-pc.home",
        "IP:127.0.0.1", "IP:192.168.1.20", "IP:8.8.8.8", "IP:10.1.2.3", "IP:169.254.7.7", "IP:100.64.0.5"}},
      {"nur DNS, in Großbuchstaben", "permitted;DNS:HOME",
       {"DNS:buero-pc.home", "IP:127.0.0.1", "IP:192.168.1.20", "IP:8.8.8.8", "IP:10.1.2.3", "IP:169.254.7.7",
        "IP:100.64.0.5"}},
      {"führender Punkt erlaubt nur Unterdomänen", "permitted;DNS:.local,permitted;IP:8.0.0.0/255.0.0.0",
       {"DNS:buero-pc.local", "IP:8.8.8.8"}},
      {"kein Name übrig", "permitted;DNS:example.org,permitted;IP:10.0.0.0/255.0.0.0", {"IP:10.1.2.3"}},
      {"nur IPv6-Bereich", "permitted;DNS:fritz.box,permitted;IP:fd00::/ffff::", {"DNS:buero-pc.fritz.box"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    tavo::basis::TestOrdner eigener;
    ordner = eigener.Pfad();
    ASSERT_EQ(ausfuehren("openssl ecparam -name prime256v1 -genkey -noout -out " + zitiert(ordner / "ca.key")).code, 0);
    std::string befehl = "openssl req -x509 -new -key " + zitiert(ordner / "ca.key") + " -out " +
                         zitiert(ordner / "ca.crt") +
                         " -subj /CN=Fremd -days 30 -addext basicConstraints=critical,CA:TRUE"
                         " -addext keyUsage=critical,keyCertSign";
    if (!f.beschraenkung.empty()) befehl += " -addext 'nameConstraints=critical," + f.beschraenkung + "'";
    const auto erzeugt = ausfuehren(befehl);
    ASSERT_EQ(erzeugt.code, 0) << erzeugt.ausgabe;
    bereitstellen(bueroPC(), tavo::basis::Systemzeit());
    auto s = ladeZertifikat(ordner / "server.crt");
    ASSERT_TRUE(s);
    EXPECT_EQ(sanTexte(s.get()), f.sans);
    // The common name is the last permitted name; with none left there is none.
    const bool ohneNamen = f.sans.front().rfind("IP:", 0) == 0;
    EXPECT_EQ(feld(X509_get_subject_name(s.get()), NID_commonName), ohneNamen ? "<fehlt>" : f.sans[std::count_if(
        f.sans.begin(), f.sans.end(), [](const std::string& t) { return t.rfind("DNS:", 0) == 0; }) - 1].substr(4));
    const auto v = verifiziere(ordner, tavo::basis::Systemzeit());
    EXPECT_EQ(v.code, 0) << v.ausgabe;
  }
}

TEST_F(ZertTest, NichtsErlaubtIstEinFehler) {
  std::filesystem::create_directories(ordner);
  ASSERT_EQ(ausfuehren("openssl ecparam -name prime256v1 -genkey -noout -out " + zitiert(ordner / "ca.key")).code, 0);
  ASSERT_EQ(ausfuehren("openssl req -x509 -new -key " + zitiert(ordner / "ca.key") + " -out " +
                       zitiert(ordner / "ca.crt") +
                       " -subj /CN=Fremd -days 30 -addext basicConstraints=critical,CA:TRUE"
                       " -addext 'nameConstraints=critical,permitted;DNS:example.org,permitted;IP:203.0.113.0/255.255.255.0'")
                .code,
            0);
  EXPECT_THROW(bereitstellen(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(ordner / "server.crt"));
}

TEST(Seriennummer, GleichverteiltUnter2Hoch127) {
  std::set<std::string> gesehen;
  int volleLaenge = 0;
  for (int i = 0; i < 200; ++i) {
    auto s = seriennummer();
    BIGNUM* bn = ASN1_INTEGER_to_BN(s.get(), nullptr);
    EXPECT_FALSE(BN_is_negative(bn));
    EXPECT_LE(BN_num_bits(bn), 127);
    volleLaenge += BN_num_bits(bn) == 127;
    char* dez = BN_bn2dec(bn);
    gesehen.insert(dez);
    OPENSSL_free(dez);
    BN_free(bn);
  }
  EXPECT_EQ(gesehen.size(), 200u);
  // Half of all draws use the top bit; none would mean the range is cut short.
  EXPECT_GT(volleLaenge, 50);
}

TEST_F(ZertTest, FingerabdruckWieOpenSSLUndOhneEtwasAnzulegen) {
  EXPECT_EQ(CAFingerabdruck(ordner), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(ordner));

  const Zert z = bereitstellen();
  const std::string aus = ausfuehren("openssl x509 -noout -fingerprint -sha256 -in '" + (ordner / "ca.crt").string() + "'").ausgabe;
  const std::string finger = aus.substr(aus.find('=') + 1, 95);
  EXPECT_EQ(Fingerabdruck(z.CADER), finger) << aus;
  EXPECT_EQ(CAFingerabdruck(ordner), finger);

  // A damaged file is an error, never "no CA yet".
  for (const char* inhalt : {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "kein PEM"}) {
    std::ofstream(ordner / "ca.crt") << inhalt;
    EXPECT_THROW(CAFingerabdruck(ordner), std::runtime_error) << inhalt;
  }
}
