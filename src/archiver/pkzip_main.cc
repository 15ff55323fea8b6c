// The bundled archiver as a program of its own, kelvo-pkzip.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "archiver/archiver.h"

int main(int argc, char** argv) {
  try {
    return pkzip::runArchiver(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& error) {
    // Memory that ran out, or a system call the platform layer could not make.
    std::fprintf(stderr, "pkzip: stopped: %s\n", error.what());
    return 1;
  }
}
