/*
 * Collects the IPv4 addresses of this machine's active interfaces and its host name.
 * `LokaleAdressen` lets `adressenAus` filter the system's list; `DieseMaschine` adds the name.
 * Failed system calls give empty values, not exceptions.
 */
#include "zert/adressen.h"

#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include <fmt/format.h>

namespace tavo::zert {

std::string IPText(const IPv4& ip) { return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]); }

std::vector<IPv4> adressenAus(const ifaddrs* liste) {
  std::vector<IPv4> ips;
  for (const ifaddrs* i = liste; i != nullptr; i = i->ifa_next) {
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr) continue;
    IPv4 ip{};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      std::memcpy(ip.data(), &a->sin_addr, 4);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (!IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) continue;
      std::memcpy(ip.data(), a->sin6_addr.s6_addr + 12, 4);
    } else {
      continue;
    }
    // 169.254.x.x is link-local, self-assigned without a DHCP server.
    if (ip[0] == 169 && ip[1] == 254) continue;
    ips.push_back(ip);
  }
  return ips;
}

std::vector<IPv4> LokaleAdressen() {
  ifaddrs* liste = nullptr;
  if (::getifaddrs(&liste) != 0) return {};
  auto ips = adressenAus(liste);
  ::freeifaddrs(liste);
  return ips;
}

Maschine DieseMaschine() {
  Maschine m;
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer, so even a truncated name stays terminated.
  if (::gethostname(name, sizeof name - 1) == 0) m.Rechnername = name;
  m.Adressen = LokaleAdressen();
  return m;
}

}  // namespace tavo::zert
