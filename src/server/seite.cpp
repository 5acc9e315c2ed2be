/*
 * Assembles the German set-up page as one HTML string from a fixed table of instructions per
 * device type. The caller first derives the device type from the User-Agent, then passes it on
 * with the app address and the fingerprint; the page's builder looks up the matching table entry
 * and appends card after card to a constant page head. One helper renders an entry's steps, both
 * for the visitor's own card and for the collapsed list of devices. Table texts and passed-in
 * values go through the same escaping function, while the literal markup around them is appended
 * as it stands. The constants are the only shared data, so calls do not depend on each other.
 */
#include "server/seite.h"

#include <cctype>
#include <stdexcept>

#include "zert/zert.h"

namespace tavo::server {

namespace {

// One device's instructions. The pointers refer to string literals, so the table can be constexpr.
// `liste` reads four steps without checking, so an entry with fewer would leave a null pointer
// there.
struct Anleitung {
  // The key `anleitungFuer` compares; it has to match the strings `GeraetAus` returns.
  const char* geraet;
  const char* name;
  const char* datei;  // target of the button "Zertifikat laden"
  // The texts in `pruefen` refer to these steps by their number on the page ("Vor Schritt 3" means
  // index 2), so inserting or reordering steps means adjusting them too.
  const char* schritte[4];
  const char* pruefen;  // where this device shows the certificate's SHA-256 fingerprint
};

// Each first step follows the button "Zertifikat laden".
constexpr Anleitung kAnleitungen[] = {
    {"ios",
     "iPhone / iPad",
     "/marvolen-tavo.mobileconfig",
     {"Die Seite in Safari öffnen und den Download des Profils erlauben.",
      "Die Einstellungen öffnen und das geladene Profil installieren (oben unter „Profil geladen“ oder unter "
      "Allgemein → VPN und Geräteverwaltung).",
      "Unter Allgemein → Info → Zertifikatsvertrauenseinstellungen das volle Vertrauen für „Taktora Lokale CA“ "
      "einschalten.",
      "Die App öffnen und über „Teilen“ → „Zum Home-Bildschirm“ hinzufügen."},
     "Vor Schritt 3: Unter Allgemein → VPN und Geräteverwaltung das Profil und darin das Zertifikat öffnen; unter "
     "„Mehr Details“ steht der Fingerabdruck SHA-256."},
    {"android",
     "Android",
     "/ca.crt",
     {"Das Zertifikat herunterladen.",
      "In den Einstellungen nach „CA-Zertifikat“ suchen (meist unter Sicherheit → Verschlüsselung und "
      "Anmeldedaten → Zertifikat installieren).",
      "Bestätigen und aus den Downloads die Datei marvolen-tavo-ca.crt auswählen.",
      "Die App in Chrome öffnen und über das Menü installieren („App installieren“ bzw. „Zum Startbildschirm "
      "hinzufügen“)."},
     "Nach Schritt 3: Unter Verschlüsselung und Anmeldedaten → Vertrauenswürdige Anmeldedaten → Nutzer das "
     "Zertifikat antippen; dort steht der SHA-256-Fingerabdruck. Weicht er ab, das Zertifikat dort sofort wieder "
     "entfernen."},
    {"mac",
     "Mac",
     "/ca.pem",
     {"Das Zertifikat herunterladen.",
      "Die Datei doppelklicken; das Zertifikat landet im Schlüsselbund.",
      "Im Schlüsselbund „Taktora Lokale CA“ öffnen, unter „Vertrauen“ „Immer vertrauen“ wählen und mit dem "
      "Mac-Passwort bestätigen.",
      "Den Browser neu starten und die App öffnen."},
     "Vor Schritt 3: Im Schlüsselbund zeigt das Zertifikat unter „Fingerabdrücke“ den Wert SHA-256."},
    {"windows",
     "Windows",
     "/ca.crt",
     {"Das Zertifikat herunterladen.",
      "Die Datei öffnen und „Zertifikat installieren“ für den aktuellen Benutzer wählen.",
      "Als Speicherort „Vertrauenswürdige Stammzertifizierungsstellen“ wählen und die Sicherheitswarnung "
      "bestätigen.",
      "Den Browser (Edge, Chrome) schließen, wieder öffnen und die App aufrufen."},
     "Vor Schritt 2: In PowerShell im Download-Ordner „Get-FileHash marvolen-tavo-ca.crt“ eingeben; der Hash ist der "
     "Prüfwert ohne Doppelpunkte."},
};

// Returns a reference into the static table, so it stays valid for the life of the program. The
// comparison is by characters, exact and case-sensitive.
const Anleitung& anleitungFuer(std::string_view geraet) {
  for (const auto& a : kAnleitungen) {
    if (geraet == a.geraet) return a;
  }
  // Index 3 is the Windows entry, the fallback for an unknown key such as "os2". Reordering the
  // table or inserting before its end changes this fallback.
  return kAnleitungen[3];
}

// Renders the steps as a numbered list, followed by the hint where to find the fingerprint. The
// button shares the first list item with step 0, so the numbers shown stay 1 to 4.
std::string liste(const Anleitung& a) {
  std::string h = "<ol>\n<li><a class=\"knopf\" href=\"" + HTML(a.datei) + "\">Zertifikat laden</a> " +
                  HTML(a.schritte[0]) + "</li>\n";
  // Starts at 1 because step 0 was already written next to the button.
  for (int i = 1; i < 4; ++i) h += "<li>" + HTML(a.schritte[i]) + "</li>\n";
  return h + "</ol>\n<p class=\"pruefen\">Prüfwert vergleichen: " + HTML(a.pruefen) + "</p>\n";
}

// Leaves body and main open; the last piece `Einrichtungsseite` appends closes them. Colours are
// custom properties, so the dark scheme only redefines the variables and the rules below stay the
// same.
constexpr const char* kKopf = R"(<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Taktora einrichten</title>
<style>
:root { --akzent: #0B6A6E; --auf-akzent: #ffffff; --grund: #f3f5f5; --karte: #ffffff; --text: #1a1f1f; --leise: #5a6566; }
@media (prefers-color-scheme: dark) {
  :root { --akzent: #55BDB8; --auf-akzent: #0d1717; --grund: #111616; --karte: #1c2222; --text: #e6eded; --leise: #9fb0b0; }
}
body { margin: 0; background: var(--grund); color: var(--text); font: 16px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
main { max-width: 640px; margin: 0 auto; padding: 1rem; }
h1 { font-size: 1.5rem; margin: 1rem 0 .5rem; }
h2 { font-size: 1.15rem; margin: 0 0 .5rem; color: var(--akzent); }
h3 { font-size: 1rem; margin: 1rem 0 .25rem; }
.karte { background: var(--karte); border-radius: 12px; padding: 1rem 1.25rem; margin: 1rem 0; box-shadow: 0 1px 3px rgba(0, 0, 0, .15); }
.knopf { display: inline-block; background: var(--akzent); color: var(--auf-akzent); text-decoration: none; font-weight: 600; padding: .45rem .9rem; border-radius: 8px; }
ol { padding-left: 1.3rem; }
li { margin: .45rem 0; }
.qr { display: block; width: min(100%, 240px); height: auto; margin: .5rem auto; background: #fff; image-rendering: pixelated; }
.leise { color: var(--leise); }
.pruefen { border-left: 3px solid var(--akzent); padding-left: .75rem; }
.finger { font-family: ui-monospace, Menlo, Consolas, monospace; font-size: .85rem; word-break: break-all; }
summary { cursor: pointer; font-weight: 600; }
</style>
</head>
<body>
<main>
<h1>Taktora auf diesem Gerät einrichten</h1>
<p>Dieser Schritt ist nur einmal nötig: Danach ist die Verbindung zu Taktora im Firmennetz verschlüsselt.</p>
)";

}  // namespace

// Replaces in a single pass over the input, so the "&" of an inserted entity is not escaped again.
// Input that already holds "&amp;" comes out as "&amp;amp;".
std::string HTML(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': aus += "&amp;"; break;
      case '<': aus += "&lt;"; break;
      case '>': aus += "&gt;"; break;
      case '"': aus += "&#34;"; break;
      case '\'': aus += "&#39;"; break;
      // Other bytes pass unchanged. The bytes of a multi-byte UTF-8 character are all 0x80 or
      // above and match no case, so umlauts survive.
      default: aus += c;
    }
  }
  return aus;
}

std::string GeraetAus(std::string_view userAgent) {
  std::string ua(userAgent);
  // The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
  // which bytes from 0x80 up have where char is signed.
  for (auto& c : ua) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ua.find("iphone") != std::string::npos || ua.find("ipad") != std::string::npos) return "ios";
  if (ua.find("android") != std::string::npos) return "android";
  // Looks for "macintosh", not "mac os x", because iPhone agents contain "like Mac OS X" as well.
  if (ua.find("macintosh") != std::string::npos) return "mac";
  // Takes everything left over, including an empty agent and desktop Linux.
  return "windows";
}

std::string fingerabdruck(const std::vector<std::uint8_t>& der) { return zert::Fingerabdruck(der); }

// The order of the cards matters: the visitor's own device with the warning to compare first comes
// before the link to the app.
std::string Einrichtungsseite(const SeitenWerte& w) {
  const Anleitung& dieses = anleitungFuer(w.geraet);
  std::string h = kKopf;
  h += "<section class=\"karte\">\n<h2>" + HTML(dieses.name) + "</h2>\n" + liste(dieses) +
       "<p><strong>Erst vergleichen, dann vertrauen:</strong> Der Prüfwert, den das Gerät zum Zertifikat zeigt, muss "
       "genau dem Wert entsprechen, den Sie von der Verwaltung erhalten (Aushang oder Verwaltung → Geräte). Diese Seite "
       "kommt unverschlüsselt, ein Wert auf ihr allein beweist nichts. Weicht er ab, dem Zertifikat nicht vertrauen und "
       "die Verwaltung verständigen.</p>\n"
       "<p class=\"leise\">Prüfwert laut dieser Seite (SHA-256):<br>\n<span class=\"finger\">" + HTML(w.finger) +
       "</span></p>\n</section>\n";
  h += "<section class=\"karte\">\n<h2>Zur App</h2>\n<p><a class=\"knopf\" href=\"" + HTML(w.appURL) +
       "\">Taktora öffnen</a></p>\n"
       "<p class=\"leise\">Zeigt der Browser eine Sicherheitswarnung, ist das Zertifikat auf diesem Gerät noch "
       "nicht als vertrauenswürdig eingerichtet.</p>\n</section>\n";
  h += "<section class=\"karte\">\n<h2>Anderes Gerät einrichten</h2>\n"
       "<img class=\"qr\" src=\"/qr.png\" width=\"320\" height=\"320\" alt=\"QR-Code zu dieser Seite\">\n"
       "<p>Den Code mit der Kamera des Smartphones scannen; das Smartphone muss im selben WLAN sein.</p>\n"
       "<details>\n<summary>Anleitung für andere Geräte</summary>\n";
  // Runs over the whole table, the visitor's own device included, so `liste` appears five times on
  // a page. Here the names are h3 headings; the h2 with a device name marks the own card.
  for (const auto& a : kAnleitungen) h += "<h3>" + HTML(a.name) + "</h3>\n" + liste(a);
  h += "</details>\n<p class=\"leise\">Prüfwert des Zertifikats (SHA-256):<br>\n<span class=\"finger\">" +
       HTML(w.finger) + "</span></p>\n</section>\n</main>\n</body>\n</html>\n";
  return h;
}

}  // namespace tavo::server
