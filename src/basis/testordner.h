// A temporary folder for tests, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace tavo::basis {

class TestOrdner {
 public:
  TestOrdner();
  ~TestOrdner();
  TestOrdner(const TestOrdner&) = delete;
  TestOrdner& operator=(const TestOrdner&) = delete;
  const std::filesystem::path& Pfad() const { return pfad_; }
  std::string operator/(const std::string& name) const { return (pfad_ / name).string(); }

 private:
  std::filesystem::path pfad_;
};

}  // namespace tavo::basis
