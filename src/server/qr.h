// QR code images for the set-up page and the administration overview.
//
// Pure functions, safe from any thread. Failures (a text too long for a QR code, an encoder
// error) throw std::runtime_error.
#pragma once

#include <string>
#include <string_view>

namespace tavo::server {

// A PNG of `kante` × `kante` pixels showing the text as a QR code with error-correction level M,
// black on white, centred with a quiet zone of at least four modules.
std::string QRPNG(std::string_view text, int kante = 320);

// Standard Base64 with padding.
std::string Base64(std::string_view daten);

}  // namespace tavo::server
