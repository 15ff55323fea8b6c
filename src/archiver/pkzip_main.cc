// The bundled archiver as a program of its own, kelvo-pkzip.
#include "archiver/archiver.h"

int main(int argc, char** argv) {
  return pkzip::runArchiver(std::vector<std::string>(argv, argv + argc));
}
