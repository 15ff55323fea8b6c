#pragma once
// Where the scan reads the listing from.
#include <cstddef>

namespace kelvo {

/// Where the scan reads the listing's bytes from; tests replace the listing file.
class ListingSource {
 public:
  virtual ~ListingSource() = default;
  /// Reads up to size bytes; returns how many, 0 at the end; throws RunFailure on an error.
  virtual std::size_t readListingBytes(char* buffer, std::size_t size) = 0;
};

}  // namespace kelvo
