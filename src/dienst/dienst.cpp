/*
 * Builds the core from database, zone and clock; the parts follow through their initialisers in
 * the class.
 */
#include "dienst/dienst.h"

namespace tavo::dienst {

Dienst::Dienst(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt) : kern(db, loc, std::move(jetzt)) {}

}  // namespace tavo::dienst
