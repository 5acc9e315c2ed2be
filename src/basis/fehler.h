// Error kinds shared by every layer.
//
// `Fehler` carries a complete German sentence meant for the user; the web layer answers it
// with 422. `NichtGefunden` marks a missing record (404). Any other exception is an internal
// error: logged and answered 500. Wrapping an error keeps the cause's text after a prefix.
#pragma once

#include <stdexcept>
#include <string>

namespace tavo::basis {

class Fehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NichtGefunden : public std::runtime_error {
 public:
  NichtGefunden() : std::runtime_error("nicht gefunden") {}
};

// An internal error whose text is prefix + the cause's text ("Datenbank: " + cause).
std::runtime_error Umhuellt(const std::string& praefix, const std::exception& ursache);

}  // namespace tavo::basis
