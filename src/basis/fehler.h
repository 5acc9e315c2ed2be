// Errors shared by every layer, told apart by their kind, never by their text.
//
// `Fehler` carries a complete German sentence meant for the user and a kind (`Fehlerart`) set
// where the error arises; the web layer turns the kind into the answer's status in one place
// (server/antwort.h). `NichtGefunden` is the kind for a missing record, with the fixed text
// "nicht gefunden". Every other exception is an internal error: its text is for the log, not
// for the user. Wrapping an error keeps the cause's text after a prefix.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tavo::basis {

enum class Fehlerart {
  Ungueltig,      // a rule refuses the request: unreadable input, a closed period, a wrong state
  Konflikt,       // the stamp kind does not fit the state of the running day (the client may reload)
  NichtGefunden,  // the record the request names does not exist
  Intern,         // anything the user cannot mend; only `Einordnen` reports it
};

class Fehler : public std::runtime_error {
 public:
  explicit Fehler(const std::string& text, Fehlerart art = Fehlerart::Ungueltig)
      : std::runtime_error(text), art_(art) {}
  Fehlerart Art() const noexcept { return art_; }

 private:
  Fehlerart art_;
};

class NichtGefunden : public Fehler {
 public:
  NichtGefunden() : Fehler("nicht gefunden", Fehlerart::NichtGefunden) {}
};

// The kind of an error and the text that goes with it. Looks through std::nested_exception
// layers: the first `Fehler` found decides; without one the error is internal and its text
// is the outermost one ("unbekannter Fehler" for something that is no std::exception).
struct Einordnung {
  Fehlerart art;
  std::string text;
};
Einordnung Einordnen(const std::exception_ptr& e);

// An internal error whose text is prefix + the cause's text ("Datenbank: " + cause).
std::runtime_error Umhuellt(const std::string& praefix, const std::exception& ursache);

}  // namespace tavo::basis
