// The message text: headers, subject encoding and the Base64 body.
#include "post/nachricht.h"

#include <array>

#include <fmt/format.h>

#include "basis/base64.h"
#include "basis/hex.h"
#include "basis/zufall.h"

namespace tavo::post {

namespace {

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass; as signed char they would
// be negative and count as below 0x20.
void pruefeKopf(std::string_view feld) {
  for (unsigned char c : feld) {
    if (c < 0x20 || c == 0x7f) throw basis::Fehler("Eine Kopfzeile der Nachricht enthält ein Steuerzeichen");
  }
}

bool schlichtesASCII(std::string_view s) {
  // A text with "=?" is encoded even if it is ASCII, as a mail reader could take it for an encoded
  // word. Long texts are encoded because that folds them, while RFC 5322 allows 998 characters a
  // line.
  if (s.size() > 900 || s.find("=?") != std::string_view::npos) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// "Wed, 16 Dec 2026 11:00:00 +0000"
std::string datumKopf(basis::Moment m) {
  static constexpr std::array<const char*, 7> kTage = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonate = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounding down to the day leaves a remainder that is the time of day in UTC.
  const auto tag = std::chrono::floor<std::chrono::days>(m);
  const std::chrono::year_month_day ymd{tag};
  const std::chrono::hh_mm_ss zeit{m - tag};
  const std::chrono::weekday wt{tag};
  // `c_encoding` counts from Sunday = 0, like the table, while months count from 1. The fixed
  // English names keep the header independent of the locale.
  return fmt::format("{}, {} {} {} {:02}:{:02}:{:02} +0000", kTage[wt.c_encoding()], unsigned(ymd.day()),
                     kMonate[unsigned(ymd.month()) - 1], int(ymd.year()), zeit.hours().count(),
                     zeit.minutes().count(), zeit.seconds().count());
}

std::string zufallHex() {
  const auto z = basis::ZufallsBytes(16);
  return basis::Hex(z.data(), z.size());
}

}  // namespace

std::string BetreffKodiert(std::string_view betreff) {
  if (schlichtesASCII(betreff)) return std::string(betreff);
  // Encoded words of at most 75 characters hold 45 bytes; a UTF-8 sequence is never split.
  std::string aus;
  std::size_t i = 0;
  while (i < betreff.size()) {
    // 45 bytes become 60 Base64 characters, with the 12 of the frame 72. The cut then moves back
    // while the byte after it is a continuation byte.
    std::size_t n = std::min<std::size_t>(45, betreff.size() - i);
    while (n > 0 && i + n < betreff.size() && (static_cast<unsigned char>(betreff[i + n]) & 0xC0) == 0x80) --n;
    // Only malformed text, a run of continuation bytes, gets here; taking the full piece keeps the
    // loop moving.
    if (n == 0) n = std::min<std::size_t>(45, betreff.size() - i);
    if (!aus.empty()) aus += "\r\n ";
    aus += "=?UTF-8?B?" + basis::Base64(bytes(betreff.substr(i, n))) + "?=";
    i += n;
  }
  return aus;
}

std::string MimeText(const Nachricht& n, basis::Moment datum) {
  // Checked before anything is assembled. The body needs no such check, since it travels as
  // Base64.
  pruefeKopf(n.Absender);
  pruefeKopf(n.Empfaenger);
  pruefeKopf(n.Betreff);
  const auto at = n.Absender.rfind('@');
  const std::string domain = at == std::string::npos ? "localhost" : n.Absender.substr(at + 1);

  std::string text;
  for (char c : n.Inhalt) {
    // Adds a CR only where it is missing: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (c == '\n' && (text.empty() || text.back() != '\r')) text += '\r';
    text += c;
  }
  const std::string b64 = basis::Base64(bytes(text));

  std::string m;
  m += "Date: " + datumKopf(datum) + "\r\n";
  m += "From: " + n.Absender + "\r\n";
  m += "To: " + n.Empfaenger + "\r\n";
  m += "Subject: " + BetreffKodiert(n.Betreff) + "\r\n";
  m += "Message-ID: <" + zufallHex() + "@" + domain + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=utf-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n";
  m += "Auto-Submitted: auto-generated\r\n";
  m += "\r\n";
  // MIME limits Base64 lines to 76 characters; an empty body writes no line.
  for (std::size_t i = 0; i < b64.size(); i += 76) m += b64.substr(i, 76) + "\r\n";
  return m;
}

}  // namespace tavo::post
