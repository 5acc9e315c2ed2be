#include <string>
#include <vector>

#include "main/programm.h"

int main(int argc, char** argv) {
  return tavo::programm::Ausfuehren(std::vector<std::string>(argv + 1, argv + argc));
}
