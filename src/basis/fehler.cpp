/*
 * Sorts a caught exception into a kind and a text by rethrowing it through catch clauses ordered
 * from `Fehler` to anything at all, and builds wrapped internal errors.
 */
#include "basis/fehler.h"

namespace tavo::basis {

Einordnung Einordnen(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const Fehler& f) {
    return {f.Art(), f.what()};
  } catch (const std::exception& x) {
    if (const auto* n = dynamic_cast<const std::nested_exception*>(&x); n && n->nested_ptr()) {
      Einordnung innen = Einordnen(n->nested_ptr());
      // An inner result of `Intern` is dropped here, so the text of the outer layer is the one
      // returned.
      if (innen.art != Fehlerart::Intern) return innen;
    }
    return {Fehlerart::Intern, x.what()};
  } catch (...) {
    return {Fehlerart::Intern, "unbekannter Fehler"};
  }
}

std::runtime_error Umhuellt(const std::string& praefix, const std::exception& ursache) {
  return std::runtime_error(praefix + ursache.what());
}

}  // namespace tavo::basis
