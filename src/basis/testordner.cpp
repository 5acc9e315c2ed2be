#include "basis/testordner.h"

#include <stdlib.h>

#include <stdexcept>

namespace tavo::basis {

TestOrdner::TestOrdner() {
  std::string muster = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
  if (::mkdtemp(muster.data()) == nullptr) throw std::runtime_error("mkdtemp fehlgeschlagen");
  pfad_ = muster;
}

TestOrdner::~TestOrdner() {
  std::error_code ec;
  // A test may have taken the owner's rights away to provoke a failure.
  std::filesystem::permissions(pfad_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(pfad_, ec);
}

}  // namespace tavo::basis
