// Test fixture: a `Dienst` over a fresh database in a temporary folder, with a clock the test
// sets. Header-only, for tests of this folder and the folders above it.
#pragma once

#include <memory>

#include "basis/testordner.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"

namespace tavo::dienst {

struct TestDienst {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db = db::Open(ordner.Pfad().string());
  basis::Moment jetzt = *basis::ParseRFC3339("2025-03-03T09:00:00Z");
  Dienst dienst{*db, basis::Berlin(), [this] { return jetzt; }};

  void Setze(const char* rfc3339) { jetzt = *basis::ParseRFC3339(rfc3339); }
  db::Leihe V() { return db->Ausleihen(); }
};

}  // namespace tavo::dienst
