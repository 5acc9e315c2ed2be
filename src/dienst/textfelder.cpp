/*
 * Refuses a text by throwing an error that begins with the caller's field name; the name check
 * builds on the one-line check.
 */
#include "dienst/textfelder.h"

#include <fmt/format.h>

#include "basis/fehler.h"
#include "basis/text.h"

namespace tavo::dienst {

void pruefeZeile(std::string_view wert, std::string_view feld) {
  if (basis::HatSteuerzeichen(wert)) {
    throw basis::Fehler(
        fmt::format("{} darf keine Steuerzeichen wie Zeilenumbrüche oder Tabulatoren enthalten", feld));
  }
}

void pruefeFreitext(std::string_view wert, std::string_view feld) {
  if (basis::HatSteuerzeichen(wert, basis::Tab::Erlaubt)) {
    throw basis::Fehler(fmt::format("{} darf keine Steuerzeichen wie Zeilenumbrüche enthalten", feld));
  }
}

void pruefeName(std::string_view wert, std::string_view feld) {
  // Runs first, so a name with both kinds of fault is reported for its control characters. Below,
  // a single forbidden character anywhere is enough.
  pruefeZeile(wert, feld);
  if (wert.find_first_of(":\\/?*[]") != std::string_view::npos) {
    throw basis::Fehler(fmt::format("{} darf keines der Zeichen : \\ / ? * [ ] enthalten", feld));
  }
}

}  // namespace tavo::dienst
