#include "basis/fehler.h"

namespace tavo::basis {

std::runtime_error Umhuellt(const std::string& praefix, const std::exception& ursache) {
  return std::runtime_error(praefix + ursache.what());
}

}  // namespace tavo::basis
