// No memory files: where the system offers none that kelvo-batch uses, a
// worker's listing is a file of its run folder.
#include <cstdint>

#include "batch/memory_listing.h"

namespace kelvo::batch {

platform::File makeMemoryFile() {
  return platform::File();
}

void freeBytes(const platform::File&, std::uint64_t, std::uint64_t) {}

}  // namespace kelvo::batch
