// Standard output for the listing on POSIX, where no text mode changes a byte.
#include <cstdio>

#include "archiver/standard_output.h"

namespace pkzip {

std::FILE* binaryStandardOutput() {
  return stdout;
}  // no text mode here

}  // namespace pkzip
