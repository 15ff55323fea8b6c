#pragma once
// Where the scan reads the listing from.
#include <cstddef>
#include <string_view>

namespace kelvo {

/// Where the scan reads the listing's bytes from; tests replace the listing file.
class ListingSource {
 public:
  virtual ~ListingSource() = default;
  /// Reads up to size bytes; returns how many, 0 at the end; throws RunFailure on an error.
  virtual std::size_t readListingBytes(char* buffer, std::size_t size) = 0;
};

/// Sees a listing's bytes as they are read, for a caller that keeps more of
/// them than the scan does.
class ListingTap {
 public:
  virtual ~ListingTap() = default;
  /// Takes the bytes just read.
  virtual void seen(std::string_view bytes) = 0;
};

/// A listing source whose bytes a tap sees on their way to the scan.
class TappedListing : public ListingSource {
 public:
  TappedListing(ListingSource& source, ListingTap& tap) : source_(source), tap_(tap) {}
  std::size_t readListingBytes(char* buffer, std::size_t size) override {
    std::size_t got = source_.readListingBytes(buffer, size);
    tap_.seen(std::string_view(buffer, got));
    return got;
  }

 private:
  ListingSource& source_;
  ListingTap& tap_;
};

}  // namespace kelvo
