/*
 * Builds the configuration profile, an XML property list, through which Apple devices can install
 * the CA certificate. `Mobileconfig` assembles it line by line with `zeile`, embedding the DER
 * bytes through `base64`. `zeile` inserts values as they are, so free text has to go through
 * `xmlText` first, which also replaces whatever XML 1.0 or UTF-8 does not allow.
 */
#include "zert/mobileconfig.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <stdexcept>

#include "zert/ossl.h"
#include "zert/zert.h"

namespace tavo::zert {

namespace {

constexpr std::string_view kErsatz = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8Laenge(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unchecked, so `s` must not be empty.
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t cp = 0;
  // Lead bytes C0 and C1 could only start overlong forms of ASCII, so the range begins at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms encode a character in more bytes than needed, such as E0 80 AF for "/".
  const bool zuKurzKodiert = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  // Surrogates, U+FFFE and U+FFFF can be written as byte patterns, but XML 1.0 does not allow them
  // as characters.
  const bool ungueltig = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF;
  return zuKurzKodiert || ungueltig ? 0 : n;
}

// One key/value pair on its own line; `innen` for the certificate payload, one level deeper.
std::string zeile(bool innen, std::string_view schluessel, std::string_view typ, std::string_view wert) {
  return fmt::format("{}<key>{}</key><{}>{}</{}>\n", innen ? "    " : "  ", schluessel, typ, wert, typ);
}

std::string base64(const std::vector<std::uint8_t>& daten) {
  // Four characters for each started group of three bytes, plus the zero that `EVP_EncodeBlock`
  // appends: 4 bytes need 8 + 1. The resize below cuts that zero off again.
  std::string text(4 * ((daten.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), daten.data(),
                                static_cast<int>(daten.size()));
  text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return text;
}

}  // namespace

std::string uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("Zufallszahl");
  // Sets the version to 4 (random); the next line sets the variant bits, so the first digit of the
  // fourth group is 8, 9, A or B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

std::string xmlText(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': aus += "&amp;"; break;
        case '<': aus += "&lt;"; break;
        case '>': aus += "&gt;"; break;
        case '"': aus += "&quot;"; break;
        case '\'': aus += "&apos;"; break;
        default:
          // XML 1.0 allows only tab, line feed and carriage return below 0x20, not even as
          // character references.
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            aus += kErsatz;
          } else {
            aus += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8Laenge(text.substr(i));
    if (n == 0) {
      aus += kErsatz;
      // Moves on by a single byte, so a valid character right after a broken one is kept. A
      // three-byte sequence cut off after two bytes gives two replacement characters.
      ++i;
    } else {
      aus += text.substr(i, n);
      i += n;
    }
  }
  return aus;
}

std::string Zert::Mobileconfig() const {
  // The serial number ties both identifiers to this CA: they stay the same on each call, so a
  // device can recognise a newer copy of the profile, while the UUIDs are drawn afresh.
  const std::string serie = xmlText(ossl::seriennummerDezimal(CA.get()));
  const std::string praefix = xmlText(kProfilPraefix);
  std::string p;
  p += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  p += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  p += "<plist version=\"1.0\">\n<dict>\n";
  p += "  <key>PayloadContent</key>\n  <array>\n  <dict>\n";
  p += zeile(true, "PayloadCertificateFileName", "string", xmlText("marvolen-tavo-ca.cer"));
  // Base64 holds no characters that XML reserves, so it needs no escaping.
  p += zeile(true, "PayloadContent", "data", base64(CADER));
  p += zeile(true, "PayloadDisplayName", "string", xmlText("Taktora Zertifikat"));
  p += zeile(true, "PayloadIdentifier", "string", praefix + ".ca." + serie);
  p += zeile(true, "PayloadType", "string", xmlText("com.apple.security.root"));
  p += zeile(true, "PayloadUUID", "string", uuid());
  p += zeile(true, "PayloadVersion", "integer", "1");
  p += "  </dict>\n  </array>\n";
  p += zeile(false, "PayloadDescription", "string", xmlText("Erlaubt eine sichere Verbindung zu Taktora im Firmennetz."));
  p += zeile(false, "PayloadDisplayName", "string", xmlText("Taktora (" + Rechner + ")"));
  p += zeile(false, "PayloadIdentifier", "string", praefix + "." + serie);
  p += zeile(false, "PayloadOrganization", "string", xmlText("Marvolen"));
  p += zeile(false, "PayloadType", "string", xmlText("Configuration"));
  p += zeile(false, "PayloadUUID", "string", uuid());
  p += zeile(false, "PayloadVersion", "integer", "1");
  p += "</dict>\n</plist>";
  return p;
}

}  // namespace tavo::zert
