/*
 * Checks the address filter against a hand-built interface list and then against the interfaces of
 * the machine running the test. `Schnittstellen` owns the entries and their socket addresses in
 * two deques and links each new entry to the one before, so the pointer from `liste` is valid only
 * as long as the object lives.
 */
#include "zert/adressen.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>

#include <deque>

using namespace tavo::zert;

namespace {

// Builds an interface list like getifaddrs returns it.
class Schnittstellen {
 public:
  void dazu(unsigned flags, const char* adresse, bool mitMaske = true) {
    // Value-initialised, so `ifa_next` is null and the newest entry ends the list.
    ifaddrs& i = eintraege_.emplace_back();
    i.ifa_name = const_cast<char*>("eth0");
    i.ifa_flags = flags;
    if (adresse != nullptr) {
      sockaddr_storage& a = speicher_.emplace_back();
      // The mask gets a family but no bits, as the filter only asks whether a mask is present.
      sockaddr_storage& m = speicher_.emplace_back();
      if (inet_pton(AF_INET, adresse, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr) == 1) {
        a.ss_family = m.ss_family = AF_INET;
      } else {
        EXPECT_EQ(inet_pton(AF_INET6, adresse, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr), 1) << adresse;
        a.ss_family = m.ss_family = AF_INET6;
      }
      i.ifa_addr = reinterpret_cast<sockaddr*>(&a);
      i.ifa_netmask = mitMaske ? reinterpret_cast<sockaddr*>(&m) : nullptr;
    }
    if (eintraege_.size() > 1) eintraege_[eintraege_.size() - 2].ifa_next = &i;
  }
  void dazuPaket(unsigned flags) {
    ifaddrs& i = eintraege_.emplace_back();
    i.ifa_flags = flags;
    sockaddr_storage& a = speicher_.emplace_back();
    // Has both address and mask, so it passes the null checks and is dropped for its family alone.
    a.ss_family = AF_PACKET;
    i.ifa_addr = i.ifa_netmask = reinterpret_cast<sockaddr*>(&a);
    if (eintraege_.size() > 1) eintraege_[eintraege_.size() - 2].ifa_next = &i;
  }
  const ifaddrs* liste() const { return eintraege_.empty() ? nullptr : &eintraege_.front(); }

 private:
  std::deque<ifaddrs> eintraege_;  // deque: stable addresses for the links
  std::deque<sockaddr_storage> speicher_;
};

}  // namespace

TEST(LokaleAdressen, NurIPv4VonAktivenLANSchnittstellen) {
  const unsigned an = IFF_UP | IFF_RUNNING;
  Schnittstellen s;
  s.dazu(an, "192.168.1.20");
  s.dazu(an | IFF_LOOPBACK, "127.0.0.1");
  s.dazu(IFF_RUNNING, "10.0.0.5");  // down
  s.dazu(an, "169.254.3.4");        // link-local
  s.dazu(an, "2001:db8::1");
  s.dazu(an, "fe80::1");
  s.dazu(an, "::ffff:10.1.2.3");
  s.dazu(an, "172.16.0.9", false);  // no network mask
  s.dazuPaket(an);
  s.dazu(an, nullptr);
  s.dazu(an, "8.8.8.8");  // public: the CA's constraints drop it later, not this list
  // Shares only the first byte with link-local 169.254, so a filter comparing that byte alone
  // would fail here.
  s.dazu(an, "169.255.0.1");
  EXPECT_EQ(adressenAus(s.liste()),
            (std::vector<IPv4>{{192, 168, 1, 20}, {10, 1, 2, 3}, {8, 8, 8, 8}, {169, 255, 0, 1}}));
  EXPECT_TRUE(adressenAus(nullptr).empty());
}

// The result depends on the machine: with no suitable interface the loop checks nothing, and only
// the fixed text conversion at the end is tested.
TEST(LokaleAdressen, DieserRechnerOhneLoopback) {
  for (const auto& ip : LokaleAdressen()) {
    EXPECT_NE(ip[0], 127) << IPText(ip);
    EXPECT_FALSE(ip[0] == 169 && ip[1] == 254) << IPText(ip);
  }
  EXPECT_EQ(IPText({192, 168, 0, 255}), "192.168.0.255");
}
