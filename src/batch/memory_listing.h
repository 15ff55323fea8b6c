#pragma once
// A worker's listing in an anonymous memory file (Linux) rather than a file
// of its run folder: nothing is made, written out or deleted on the disk,
// and what the scan has read is given back as it goes, so that the memory
// holds only what is still to be read. POSIX only.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kelvo::batch {

/// Makes an empty anonymous memory file, closed on exec; returns it closed
/// where the system offers none (an older kernel, an emulator without them).
platform::File makeMemoryFile();

/// Gives the memory of a memory file's bytes from one offset to another
/// back to the system: they read as zeros, the size stays, the bytes around
/// them are kept. Where the system cannot, they stay as they were.
void freeBytes(const platform::File& file, std::uint64_t from, std::uint64_t to);

/// Reads a memory file from its first byte, on a descriptor of its own and
/// at an offset of its own: the archiver writes through one that shares the
/// file's offset, and moves it. What it has read is given back a few MiB at
/// a time, so that of the readers of a memory file only one may read.
class MemoryFileReader {
 public:
  /// The bytes given back at a time.
  static constexpr std::uint64_t kGivenBackEach = std::uint64_t{4} << 20;

  /// Takes a descriptor of the file; throws RunFailure.
  explicit MemoryFileReader(const platform::File& file);
  /// Reads up to size bytes after those read; returns how many, 0 where no
  /// more are written yet; throws RunFailure.
  std::size_t read(char* buffer, std::size_t size);
  /// Returns its descriptor of the file.
  platform::File& file() { return file_; }

 private:
  platform::File file_;
  std::uint64_t read_ = 0;
  std::uint64_t givenBack_ = 0;
};

}  // namespace kelvo::batch
