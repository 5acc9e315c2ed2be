/*
 * Checks how failed handshakes are grouped by moving a clock that the fixture owns and comparing
 * the exact log lines. `neu` returns what was logged since its previous call, so each comparison
 * also shows that nothing else was written in between, and the order of calls within a test
 * matters.
 */
#include "server/handshake.h"

#include <gtest/gtest.h>

#include <sstream>

#include "server/test_hilfe.h"

namespace tavo::server {
namespace {

struct HandshakefehlerTest : ::testing::Test {
  basis::Moment jetzt = *basis::ParseRFC3339("2025-03-03T09:00:00Z");
  // Reads `jetzt` anew at each call, so `vergeht` takes effect on the existing `h`.
  Handshakefehler h{[this] { return jetzt; }};
  test::Mitschnitt log;
  std::size_t gelesen = 0;

  // The lines logged since the last call, without the time prefix.
  std::vector<std::string> neu() {
    const std::string text = log.Text();
    std::istringstream rest(text.substr(gelesen));
    gelesen = text.size();
    std::vector<std::string> zeilen;
    // A captured line needs at least 20 characters, as `substr` throws when it starts past the
    // end.
    for (std::string z; std::getline(rest, z);) zeilen.push_back(z.substr(20));
    return zeilen;
  }
  void vergeht(int sekunden) { jetzt += std::chrono::seconds(sekunden); }
};

using Zeilen = std::vector<std::string>;
constexpr const char* kCA = "unknown CA (vom Gerät gemeldet)";

TEST_F(HandshakefehlerTest, ErsteZeileJeAdresseUndMinuteDerRestGezaehlt) {
  for (int i = 0; i < 5; ++i) h.Melde("10.0.0.7", kCA);
  h.Melde("fd00::2", "handshake failure (vom Server gemeldet)");
  h.Melde("fd00::2", kCA);
  EXPECT_EQ(neu(), (Zeilen{"TLS-Handshake mit 10.0.0.7 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                           "TLS-Handshake mit fd00::2 fehlgeschlagen: handshake failure (vom Server gemeldet)"}));

  // Both minutes began at 09:00:00, so at 09:00:59 nothing is due and the next failure is only
  // counted.
  vergeht(59);
  h.Faellige();
  h.Melde("10.0.0.7", kCA);
  EXPECT_EQ(neu(), Zeilen{}) << "the minute has not ended yet";

  vergeht(1);
  h.Faellige();
  EXPECT_EQ(neu(), (Zeilen{
                       "Weitere 5 fehlgeschlagene TLS-Handshakes von 10.0.0.7 innerhalb einer Minute (nicht "
                       "einzeln protokolliert)",
                       "Ein weiterer fehlgeschlagener TLS-Handshake von fd00::2 innerhalb einer Minute (nicht "
                       "einzeln protokolliert)",
                   }));
  h.Faellige();
  EXPECT_EQ(neu(), Zeilen{}) << "told once";

  // The next failure opens a new minute with a line of its own.
  h.Melde("10.0.0.7", "protocol version (vom Server gemeldet)");
  EXPECT_EQ(neu(), Zeilen{"TLS-Handshake mit 10.0.0.7 fehlgeschlagen: protocol version (vom Server gemeldet)"});
}

TEST_F(HandshakefehlerTest, EndeDerMinuteOhneFaelligeUndBeimAbschliessen) {
  h.Melde("10.0.0.7", kCA);
  h.Melde("10.0.0.7", kCA);
  h.Melde("10.0.0.8", kCA);  // nothing further: no closing line
  // Without a call of `Faellige` the ended minutes stay stored until the address fails again.
  vergeht(61);
  // A failure after the minute tells the old count before its own line.
  h.Melde("10.0.0.7", kCA);
  h.Melde("10.0.0.7", kCA);
  h.Melde("10.0.0.7", kCA);
  h.Melde("10.0.0.9", kCA);
  EXPECT_EQ(neu(), (Zeilen{
                       "TLS-Handshake mit 10.0.0.7 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                       "TLS-Handshake mit 10.0.0.8 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                       "Ein weiterer fehlgeschlagener TLS-Handshake von 10.0.0.7 innerhalb einer Minute (nicht "
                       "einzeln protokolliert)",
                       "TLS-Handshake mit 10.0.0.7 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                       "TLS-Handshake mit 10.0.0.9 fehlgeschlagen: unknown CA (vom Gerät gemeldet)",
                   }));
  // At shutdown whatever is pending is told, although its minute has not ended.
  h.Abschliessen();
  EXPECT_EQ(neu(), (Zeilen{"Weitere 2 fehlgeschlagene TLS-Handshakes von 10.0.0.7 innerhalb einer Minute (nicht "
                           "einzeln protokolliert)"}));
  // The first call emptied the map, so a second one has nothing to tell.
  h.Abschliessen();
  EXPECT_EQ(neu(), Zeilen{});
}

}  // namespace
}  // namespace tavo::server
