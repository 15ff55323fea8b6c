// libFuzzer's entry for the bundled archiver's reader and writer.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvo::fuzz::listArchiveOnce(data, size);
  return 0;
}
