#pragma once
// The listing scan: the archiver's listing read line by line into the six
// facts the report prints.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "findings/findings.h"
#include "scan/listing_source.h"

namespace kelvo {

/// The longest line a listing may hold.
inline constexpr std::size_t kMaxLineLength = 32767;

/// Reads a listing's lines through a buffer of fixed size.
class ListingReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 16;

  explicit ListingReader(ListingSource& source, std::size_t bufferSize = kDefaultBufferSize);

  /// Tells whether no byte is left before the end of the file or a 1Ah byte; consumes nothing.
  bool listingAtEnd();
  /// Returns the next line, valid until the next call; throws RunFailure when
  /// it is longer than kMaxLineLength or the file cannot be read.
  std::string_view readListingLine();

 private:
  bool haveByte();
  std::size_t findSpecialByte() const;
  void keepRun(std::size_t runStart);
  std::string_view finishLine(std::size_t runStart, bool copied);

  ListingSource& source_;
  std::unique_ptr<char[]> buffer_;  // not cleared first: a page is touched only when read into
  std::size_t bufferSize_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool sourceEnded_ = false;
  bool dataEnded_ = false;        // a 1Ah byte was met
  bool lineFeedPending_ = false;  // the last line ended with a CR: an LF next is part of it
  std::string line_;
};

/// Applies the five line rules to one line of the listing.
void applyLineRules(std::string_view line, ArchiveFindings& findings);

/// Reads the whole listing and fills the findings; throws RunFailure.
void scanListing(ListingReader& reader, ArchiveFindings& findings);

/// Reads the whole listing through a buffer of the default size and fills the findings.
void scanListing(ListingSource& listing, ArchiveFindings& findings);

}  // namespace kelvo
