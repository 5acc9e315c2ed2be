/*
 * Passes the arguments after the program name to Ausfuehren and returns its exit code.
 */
#include <string>
#include <vector>

#include "basis/speicher.h"
#include "main/programm.h"

int main(int argc, char** argv) {
  tavo::basis::SpeicherFreigabeAbstimmen();
  return tavo::programm::Ausfuehren(std::vector<std::string>(argv + 1, argv + argc));
}
