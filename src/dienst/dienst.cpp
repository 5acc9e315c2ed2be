#include "dienst/dienst.h"

namespace tavo::dienst {

Dienst::Dienst(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt) : DB(db), Loc(loc), Jetzt(std::move(jetzt)) {}

std::string Dienst::Einstellung(std::string_view schluessel, std::string_view standard) const {
  try {
    auto wert = DB.Ausleihen()->EinText("SELECT wert FROM einstellung WHERE schluessel = ?1", schluessel);
    if (wert) return *wert;
  } catch (const std::exception&) {
    // A setting that cannot be read falls back to its default.
  }
  return std::string(standard);
}

}  // namespace tavo::dienst
