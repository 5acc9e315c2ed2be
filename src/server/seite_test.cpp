#include "server/seite.h"

#include <gtest/gtest.h>

namespace tavo::server {
namespace {

TEST(GeraetAus, ReihenfolgeDerMerkmale) {
  const std::pair<const char*, const char*> faelle[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15", "ios"},
      {"Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)", "ios"},
      {"MOZILLA/5.0 (IPAD)", "ios"},
      // An iPad that reports itself as a Macintosh gets the Mac instructions.
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.4 Safari/605.1.15", "mac"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/124.0 Mobile Safari/537.36", "android"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/124.0", "windows"},
      {"Mozilla/5.0 (X11; Linux x86_64) Firefox/125.0", "windows"},
      {"", "windows"},
  };
  for (const auto& [ua, geraet] : faelle) EXPECT_EQ(GeraetAus(ua), geraet) << ua;
}

TEST(HTML, MaskiertAlleSonderzeichen) {
  EXPECT_EQ(HTML("<a href=\"x\" title='y'>&amp;</a>"),
            "&lt;a href=&#34;x&#34; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(HTML("Prüfwert"), "Prüfwert");
}

TEST(Einrichtungsseite, UnbekanntesGeraetZeigtWindows) {
  const std::string s = Einrichtungsseite({"os2", "https://x:8443/", "AB"});
  EXPECT_NE(s.find("<h2>Windows</h2>"), std::string::npos);
  EXPECT_LT(s.find("<h2>Windows</h2>"), s.find("<h2>Zur App</h2>"));
}

TEST(Einrichtungsseite, VorDemVertrauenVergleichen) {
  // The page comes over plain HTTP: its own card tells to compare with the administration's value
  // before trusting, shows the fingerprint there, and each device's steps say where to find it.
  for (const char* geraet : {"ios", "android", "mac", "windows"}) {
    const std::string s = Einrichtungsseite({geraet, "https://x:8443/", "AB:CD"});
    const auto zurApp = s.find("<h2>Zur App</h2>");
    const auto warnung = s.find("Erst vergleichen, dann vertrauen:");
    ASSERT_NE(warnung, std::string::npos) << geraet;
    EXPECT_LT(warnung, zurApp) << geraet;
    EXPECT_NE(s.find("Verwaltung → Geräte"), std::string::npos) << geraet;
    EXPECT_LT(s.find("<span class=\"finger\">AB:CD</span>"), zurApp) << geraet;
    std::size_t hinweise = 0;
    for (auto p = s.find("<p class=\"pruefen\">"); p != std::string::npos; p = s.find("<p class=\"pruefen\">", p + 1)) {
      ++hinweise;
    }
    EXPECT_EQ(hinweise, 5u) << geraet;  // its own card and the four instructions for other devices
  }
}

}  // namespace
}  // namespace tavo::server
