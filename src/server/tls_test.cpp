/*
 * Feeds address literals through inet_pton into a sockaddr_storage and compares what AdressText
 * makes of them with the expected text, then tries a family that is not IP.
 */
#include "server/tls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace tavo::server {
namespace {

TEST(AdressText, IPv4IPv6UndAbgebildetesIPv4) {
  struct Fall {
    int familie;
    const char* ip;
    const char* text;
  };
  const Fall faelle[] = {
      {AF_INET, "192.168.178.20", "192.168.178.20"},
      {AF_INET6, "fe80::1c2:3ff:fe04:5", "fe80::1c2:3ff:fe04:5"},
      {AF_INET6, "::1", "::1"},
      {AF_INET6, "::ffff:10.0.0.4", "10.0.0.4"},  // a dual-stack socket's IPv4 peer
  };
  for (const Fall& f : faelle) {
    sockaddr_storage a{};
    a.ss_family = static_cast<sa_family_t>(f.familie);
    // The IPv4 and IPv6 address fields lie at different offsets, so inet_pton must write into the
    // one of the family set above.
    void* ziel = f.familie == AF_INET ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&a)->sin_addr)
                                      : static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr);
    ASSERT_EQ(::inet_pton(f.familie, f.ip, ziel), 1) << f.ip;
    EXPECT_EQ(AdressText(a), f.text);
  }
  sockaddr_storage andere{};
  andere.ss_family = AF_UNIX;
  EXPECT_EQ(AdressText(andere), "?");
}

}  // namespace
}  // namespace tavo::server
