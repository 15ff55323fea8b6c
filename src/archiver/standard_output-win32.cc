#include <fcntl.h>
#include <io.h>

#include "archiver/standard_output.h"

namespace pkzip {

std::FILE* binaryStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  return stdout;
}

}  // namespace pkzip
