#include "archiver/standard_output.h"

namespace pkzip {

std::FILE* binaryStandardOutput() {
  return stdout;
}  // no text mode here

}  // namespace pkzip
