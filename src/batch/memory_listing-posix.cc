// Reading a memory file on POSIX: at an offset of the reader's own, with
// what it has read given back as it goes.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/run_failure.h"
#include "batch/memory_listing.h"

namespace kelvo::batch {

MemoryFileReader::MemoryFileReader(const platform::File& file)
    : file_(fcntl(static_cast<int>(file.handle()), F_DUPFD_CLOEXEC, 0)) {
  if (!file_.isOpen()) throw RunFailure("cannot read the listing file", std::strerror(errno));
}

std::size_t MemoryFileReader::read(char* buffer, std::size_t size) {
  ssize_t got;
  while ((got = pread(static_cast<int>(file_.handle()), buffer, size, static_cast<off_t>(read_))) <
         0) {
    if (errno != EINTR) throw RunFailure("cannot read the listing file", std::strerror(errno));
  }
  read_ += static_cast<std::uint64_t>(got);
  if (read_ - givenBack_ >= kGivenBackEach) {
    std::uint64_t from = givenBack_;
    givenBack_ = read_ / kGivenBackEach * kGivenBackEach;  // whole pages
    freeBytes(file_, from, givenBack_);
  }
  return static_cast<std::size_t>(got);
}

}  // namespace kelvo::batch
