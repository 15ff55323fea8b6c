#pragma once
// The listing scan: the archiver's listing read line by line into the six
// facts the report prints.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "findings/findings.h"
#include "listing/listing_contract.h"
#include "scan/listing_source.h"

namespace kelvo {

using listing::kEndOfData;
using listing::kMaxLineLength;

/// Reads a listing's lines through a buffer of fixed size.
class ListingReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 16;

  explicit ListingReader(ListingSource& source, std::size_t bufferSize = kDefaultBufferSize);

  /// Tells whether no byte is left before the end of the file or a 1Ah byte; consumes nothing.
  bool listingAtEnd() {
    if (dataEnded_) return true;
    if ((position_ == end_ || lineFeedPending_) && !haveByte()) return true;
    dataEnded_ = buffer_[position_] == kEndOfData;
    return dataEnded_;
  }

  /// Returns the next line, valid until the next call; throws RunFailure when
  /// it is longer than kMaxLineLength or the file cannot be read.
  std::string_view readListingLine() {
    // Most lines lie whole in the buffer and end with a CR not behind an LF.
    if (position_ < end_ && !lineFeedPending_) {
      std::size_t stop = findSpecialByte(position_);
      if (stop < end_ && buffer_[stop] == '\r' && stop - position_ <= kMaxLineLength &&
          (stop == position_ || buffer_[stop - 1] != '\n')) {
        std::string_view line(buffer_.get() + position_, stop - position_);
        position_ = stop + 1;
        if (position_ == end_)
          lineFeedPending_ = true;
        else if (buffer_[position_] == '\n')
          ++position_;
        return line;
      }
    }
    return readLineInPieces();
  }

 private:
  /// Moves past an LF that ends the last line, reading more when the buffer
  /// is used up; returns false at the file's end.
  bool haveByte();
  /// Returns where the first NUL, CR or 1Ah at or after from is, or the buffer's end.
  std::size_t findSpecialByte(std::size_t from) const;
  /// Reads a line that crosses the buffer's end, holds NUL or ends otherwise than plainly.
  std::string_view readLineInPieces();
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

/// Reads the whole listing and fills the findings; throws RunFailure.
void scanListing(ListingReader& reader, ArchiveFindings& findings);

/// Reads the whole listing through a buffer of the default size and fills the findings.
void scanListing(ListingSource& listing, ArchiveFindings& findings);

}  // namespace kelvo
