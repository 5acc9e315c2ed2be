// Reading the machine's LAN addresses and host name.
//
// Internal to `zert`; the public entry points are in zert.h.
#pragma once

#include <ifaddrs.h>

#include <vector>

#include "zert/zert.h"

namespace tavo::zert {

// The addresses `LokaleAdressen` takes from an interface list, in list order.
std::vector<IPv4> adressenAus(const ifaddrs* liste);

}  // namespace tavo::zert
