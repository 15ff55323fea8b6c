#include <unistd.h>

#include "archiver/standard_output.h"

namespace pkzip {

std::FILE* binaryStandardOutput() {
  return stdout;
}  // no text mode here

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace pkzip
