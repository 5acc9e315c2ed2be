/*
 * Checks the enrolment profile from the outside: the fixture sets up a CA in a temporary folder,
 * Python's plistlib parses the profile text, and the openssl tool supplies the serial number and
 * certificate bytes to compare with. The fixture turns a profile into a key/value map plus the raw
 * certificate data, and the tests assert on those. One test looks at the text layout instead, and
 * the last one calls `xmlText` without the fixture. Both `python3` and `openssl` must be
 * installed.
 */
#include "zert/mobileconfig.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "zert/test_hilfe.h"
#include "zert/zert.h"

using namespace tavo::zert;
using namespace tavo::zert::test;

namespace {

// Reads the profile with Python's property-list parser: every string and integer value as
// "key<TAB>value" lines (the payload's prefixed with "ca."), the data element into a file.
const char* kLeser = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    p = plistlib.load(f)
inhalt = p['PayloadContent']
c = inhalt[0]
with open(sys.argv[2], 'wb') as f:
    f.write(c['PayloadContent'])
def aus(k, v):
    if isinstance(v, bool) or not isinstance(v, (str, int)):
        return
    t = ('int:' + str(v)) if isinstance(v, int) else v
    sys.stdout.buffer.write((k + '\t' + t + '\n').encode('utf-8'))
for k, v in p.items(): aus(k, v)
for k, v in c.items(): aus('ca.' + k, v)
aus('schluessel', ','.join(p.keys()))
aus('ca.schluessel', ','.join(c.keys()))
aus('eintraege', str(len(inhalt)))
)";

class MobileconfigTest : public ::testing::Test {
 protected:
  // Declared before `z` because the initialiser of `z` already uses this folder; members are built
  // in declaration order.
  tavo::basis::TestOrdner tmp;
  Zert z = Bereitstellen(tmp.Pfad() / "z", {"Buero-PC", {{192, 168, 1, 20}}}, tavo::basis::Systemzeit());

  // Parses the profile; `daten` gets the data element's bytes.
  std::map<std::string, std::string> lies(const std::string& profil, std::string* daten) {
    schreibeDatei(tmp.Pfad() / "p.mobileconfig", profil);
    schreibeDatei(tmp.Pfad() / "leser.py", kLeser);
    const auto e = ausfuehren("python3 " + zitiert(tmp.Pfad() / "leser.py") + " " +
                              zitiert(tmp.Pfad() / "p.mobileconfig") + " " + zitiert(tmp.Pfad() / "daten"));
    EXPECT_EQ(e.code, 0) << e.ausgabe;
    std::map<std::string, std::string> werte;
    std::istringstream zeilen(e.ausgabe);
    for (std::string z; std::getline(zeilen, z);) {
      // The key `PayloadVersion`, a tab and `int:1` become werte["PayloadVersion"] = "int:1". A
      // line without a tab, such as interpreter output on standard error, is skipped.
      const auto tab = z.find('\t');
      if (tab != std::string::npos) werte[z.substr(0, tab)] = z.substr(tab + 1);
    }
    *daten = liesDatei(tmp.Pfad() / "daten");
    return werte;
  }

  // The CA serial number in decimal, read by the openssl tool.
  std::string seriennummer() {
    // openssl prints a line such as serial=1F; the text between `=` and the line break is read as
    // hexadecimal, so 1F becomes "31". Decimal is needed because the payload identifiers end in
    // the decimal serial number.
    const auto e = ausfuehren("openssl x509 -noout -serial -in " + zitiert(tmp.Pfad() / "z" / "ca.crt"));
    const std::string hex = e.ausgabe.substr(e.ausgabe.find('=') + 1);
    return ausfuehren("python3 -c 'print(int(\"" + hex.substr(0, hex.find('\n')) + "\", 16), end=\"\")'").ausgabe;
  }
};

}  // namespace

TEST_F(MobileconfigTest, IstEinePropertyListMitDerCAAlsVertrauenswurzel) {
  std::string daten;
  auto w = lies(z.Mobileconfig(), &daten);
  const std::string serie = seriennummer();
  ASSERT_FALSE(serie.empty());

  EXPECT_EQ(daten, std::string(z.CADER.begin(), z.CADER.end()));
  EXPECT_EQ(ausfuehren("openssl x509 -outform DER -in " + zitiert(tmp.Pfad() / "z" / "ca.crt")).ausgabe, daten);

  EXPECT_EQ(w["eintraege"], "1");
  // plistlib keeps the document's order, so these two lists pin the sequence of the keys as well
  // as their presence.
  EXPECT_EQ(w["schluessel"],
            "PayloadContent,PayloadDescription,PayloadDisplayName,PayloadIdentifier,PayloadOrganization,PayloadType,"
            "PayloadUUID,PayloadVersion");
  EXPECT_EQ(w["ca.schluessel"],
            "PayloadCertificateFileName,PayloadContent,PayloadDisplayName,PayloadIdentifier,PayloadType,PayloadUUID,"
            "PayloadVersion");
  // `Buero-PC` appears as `buero-pc` since `Bereitstellen` lower-cases the host name. `int:` marks
  // values that were integers, so a version written as a string would fail.
  const std::map<std::string, std::string> erwartet = {
      {"PayloadDescription", "Erlaubt eine sichere Verbindung zu Taktora im Firmennetz."},
      {"PayloadDisplayName", "Taktora (buero-pc)"},
      {"PayloadIdentifier", "de.taktora.tavo." + serie},
      {"PayloadOrganization", "Marvolen"},
      {"PayloadType", "Configuration"},
      {"PayloadVersion", "int:1"},
      {"ca.PayloadCertificateFileName", "marvolen-tavo-ca.cer"},
      {"ca.PayloadDisplayName", "Taktora Zertifikat"},
      {"ca.PayloadIdentifier", "de.taktora.tavo.ca." + serie},
      {"ca.PayloadType", "com.apple.security.root"},
      {"ca.PayloadVersion", "int:1"},
  };
  for (const auto& [k, v] : erwartet) EXPECT_EQ(w[k], v) << k;
}

TEST_F(MobileconfigTest, GleicheKennungenNeueUUIDsJeAbruf) {
  std::string daten;
  auto a = lies(z.Mobileconfig(), &daten);
  auto b = lies(z.Mobileconfig(), &daten);
  EXPECT_EQ(a["PayloadIdentifier"], b["PayloadIdentifier"]);
  EXPECT_EQ(a["ca.PayloadIdentifier"], b["ca.PayloadIdentifier"]);
  const std::regex v4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  // A set drops duplicates: four entries remain only if both payloads got a new UUID on both
  // calls.
  const std::set<std::string> uuids = {a["PayloadUUID"], a["ca.PayloadUUID"], b["PayloadUUID"], b["ca.PayloadUUID"]};
  EXPECT_EQ(uuids.size(), 4u);
  for (const auto& u : uuids) EXPECT_TRUE(std::regex_match(u, v4)) << u;

  // A new CA is a different profile for the device.
  tavo::basis::TestOrdner anderer;
  const Zert neu = Bereitstellen(anderer.Pfad(), {"Buero-PC", {}}, tavo::basis::Systemzeit());
  auto c = lies(neu.Mobileconfig(), &daten);
  EXPECT_NE(c["PayloadIdentifier"], a["PayloadIdentifier"]);
}

TEST_F(MobileconfigTest, Zeilenaufbau) {
  const std::string p = z.Mobileconfig();
  // With start position 0, `rfind` can match only at the beginning, so a result of 0 means the
  // text has this prefix.
  EXPECT_EQ(p.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n",
                    0),
            0u);
  ASSERT_GE(p.size(), 9u);
  EXPECT_EQ(p.substr(p.size() - 9), "\n</plist>") << "kein Zeilenende am Schluss";
  // The certificate data sits on one line.
  const auto daten = p.find("<data>");
  ASSERT_NE(daten, std::string::npos);
  // Wrapped base64 would put a line break before the closing tag; a missing closing tag gives npos
  // and fails too.
  EXPECT_LT(p.find("</data>"), p.find('\n', daten));
}

// Whatever the host name holds, the profile stays a valid document and shows it unchanged
// where it can.
TEST_F(MobileconfigTest, RechnernameWirdMaskiert) {
  struct Fall {
    std::string rechner;
    std::string anzeige;
  };
  // Inserted raw, the first name would close the string element and open a new key. 0x01 is not
  // allowed in XML and becomes U+FFFD (EF BF BD), while 0x7F is allowed and stays; FF and a lone
  // C3 are replaced one by one.
  const Fall faelle[] = {
      {"a&b<c>\"d'</string><key>x", "Taktora (a&b<c>\"d'</string><key>x)"},
      {"büro-pc", "Taktora (büro-pc)"},
      {"", "Taktora ()"},
      {"pc\x01\x7f", "Taktora (pc\xEF\xBF\xBD\x7f)"},
      {"pc\xff\xc3", "Taktora (pc\xEF\xBF\xBD\xEF\xBF\xBD)"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.anzeige);
    Zert kopie = z;
    kopie.Rechner = f.rechner;
    std::string daten;
    auto w = lies(kopie.Mobileconfig(), &daten);
    EXPECT_EQ(w["PayloadDisplayName"], f.anzeige);
    EXPECT_EQ(daten, std::string(z.CADER.begin(), z.CADER.end()));
  }
}

TEST(XmlText, ErsetztWasXMLNichtTragenKann) {
  struct Fall {
    std::string ein, aus;
  };
  const std::string ersatz = "\xEF\xBF\xBD";
  // Damaged or forbidden sequences give one U+FFFD per byte, not per sequence: C0 AF gives two, F4
  // 90 80 80 gives four. Tab and line feed pass unchanged. The NUL case states its length because
  // a string built from the plain literal would end before the NUL.
  const Fall faelle[] = {
      {"a&b", "a&amp;b"},
      {"<x y=\"1\" z='2'>", "&lt;x y=&quot;1&quot; z=&apos;2&apos;&gt;"},
      {"ä€😀", "ä€😀"},
      {"tab\tzeile\n", "tab\tzeile\n"},
      {std::string("nul\0", 4), "nul" + ersatz},
      {"\xC3", ersatz},                          // cut short
      {"\xC0\xAF", ersatz + ersatz},             // over-long "/"
      {"\xED\xA0\x80", ersatz + ersatz + ersatz},  // surrogate
      {"\xEF\xBF\xBE", ersatz + ersatz + ersatz},  // U+FFFE is no XML character
      {"\xF4\x90\x80\x80", ersatz + ersatz + ersatz + ersatz},  // beyond U+10FFFF
  };
  for (const auto& f : faelle) EXPECT_EQ(xmlText(f.ein), f.aus) << f.ein;
}
