// Standard output for the listing on Windows, set to binary so CR LF stays CR LF.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "archiver/standard_output.h"

namespace pkzip {

std::FILE* binaryStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  return stdout;
}

}  // namespace pkzip
