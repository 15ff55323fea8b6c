// Memory files on Linux: memfd_create, and holes punched where the bytes
// have been read, which gives their pages back.
#include <fcntl.h>
#include <sys/mman.h>

#include <cstdint>

#include "batch/memory_listing.h"

namespace kelvo::batch {

platform::File makeMemoryFile() {
  // Any failure (ENOSYS where the kernel or an emulator has none, EMFILE,
  // ENOMEM) leaves the listing to a file, as before.
  return platform::File(memfd_create("kelvo-listing", MFD_CLOEXEC));
}

void freeBytes(const platform::File& file, std::uint64_t from, std::uint64_t to) {
  // A failure costs memory only, never a byte that is still to be read.
  (void)fallocate(static_cast<int>(file.handle()), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>(from), static_cast<off_t>(to - from));
}

}  // namespace kelvo::batch
