// The set-up page: German instructions for trusting the company's CA on a phone or PC.
//
// Built from its values on each call; every value is HTML-escaped where it is inserted, so a
// Host header or a name from outside cannot inject markup. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::server {

struct SeitenWerte {
  std::string geraet;  // "ios", "android", "mac" or "windows"
  std::string appURL;  // the button target "Taktora öffnen"
  std::string finger;  // `fingerabdruck` of the CA
};

std::string Einrichtungsseite(const SeitenWerte& werte);

// The device type from a User-Agent: "ios", "android", "mac", else "windows".
std::string GeraetAus(std::string_view userAgent);

// SHA-256 of the certificate's DER bytes as 32 pairs of upper-case hex digits joined by ":".
std::string fingerabdruck(const std::vector<std::uint8_t>& der);

// Text safe inside HTML elements and quoted attributes.
std::string HTML(std::string_view text);

}  // namespace tavo::server
