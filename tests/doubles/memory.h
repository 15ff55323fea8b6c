#pragma once
// Test doubles that keep in memory what the programs read from and write to
// files: a listing to scan, an archive's bytes, a listing written. Shared by
// the tests, the fuzz targets and the benchmarks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "archiver/central_directory.h"
#include "archiver/listing_buffer.h"
#include "scan/listing_source.h"

namespace kelvo::test {

/// Serves a listing from memory, in pieces of at most `piece` bytes.
class MemoryListing : public ListingSource {
 public:
  explicit MemoryListing(std::string bytes, std::size_t piece = std::size_t{1} << 20)
      : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t readListingBytes(char* buffer, std::size_t size) override {
    std::size_t count = std::min({size, piece_, bytes_.size() - at_});
    bytes_.copy(buffer, count, at_);
    at_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

/// A listing written to memory.
class MemoryOutput : public pkzip::ListingOutput {
 public:
  void write(std::string_view more) override { bytes.append(more); }
  std::string bytes;
};

/// An archive's bytes in memory.
class MemoryBytes : public pkzip::ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  void readAt(std::uint64_t offset, char* into, std::size_t size) override {
    bytes_.copy(into, size, static_cast<std::size_t>(offset));
  }

 private:
  std::string_view bytes_;
};

}  // namespace kelvo::test
