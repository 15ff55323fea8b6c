#pragma once
// The listing scan: the archiver's listing read line by line into the six
// facts the report prints.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "findings/findings.h"
#include "listing/listing_contract.h"
#include "scan/carriage_returns.h"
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
  std::string_view readListingLine();

  /// Hands every line from here to the end of data to take(line), in order:
  /// what a loop of listingAtEnd and readListingLine does, with the lines that
  /// are plain (whole in the buffer, without NUL, ended by a CR that no LF
  /// comes right before) taken from the buffer at once.
  template <typename Take>
  void readEveryLine(Take take) {
    // Kept in locals: the handler's stores cannot be proven to leave the
    // members alone, but only readListingLine and haveByte change them.
    const char* data = buffer_.get();
    std::size_t at = position_;
    std::size_t end = end_;
    std::size_t limit = plainLimit();
    CarriageReturns returns = returns_;
    for (;;) {
      std::string_view line;
      std::size_t stop = returns.next(at);
      if (stop < limit && stop - at <= kMaxLineLength && (stop == at || data[stop - 1] != '\n')) {
        line = std::string_view(data + at, stop - at);
        at = afterLineEnd(data, end, stop);
        if (lineFeedPending_) limit = at;
      } else {
        position_ = at;
        returns_ = returns;
        if (listingAtEnd()) return;
        line = readListingLine();
        at = position_;
        end = end_;
        limit = plainLimit();
        returns = returns_;
      }
      take(line);
    }
  }

 private:
  /// Returns where plain lines must end before: the next NUL or 1Ah, or here
  /// while an LF in the next read may belong to the last line's end.
  std::size_t plainLimit() const {
    return lineFeedPending_ ? position_ : std::min(nextNul_, nextEndOfData_);
  }
  /// Returns where the line after the CR at `cr` begins: past an LF right
  /// after it. When the CR is the last byte read, notes that an LF first in
  /// the next read is part of this line end.
  std::size_t afterLineEnd(const char* data, std::size_t end, std::size_t cr) {
    std::size_t next = cr + 1;
    if (next == end)
      lineFeedPending_ = true;
    else if (data[next] == '\n')
      ++next;
    return next;
  }
  /// Moves past an LF that ends the last line, reading more when the buffer
  /// is used up; returns false at the file's end.
  bool haveByte();
  /// Returns where the first byte c at or after from is, or the buffer's end.
  std::size_t findByte(std::size_t from, char c) const;
  /// Returns where the first NUL, CR or 1Ah at or after from is, or the buffer's end.
  std::size_t findSpecialByte(std::size_t from);
  void keepRun(std::size_t runStart);
  std::string_view finishLine(std::size_t runStart, bool copied);

  ListingSource& source_;
  // Not cleared first, so that a page is touched only when read into; the
  // bytes after those read are zeros, for the CR search.
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferSize_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  CarriageReturns returns_;
  // Where the buffer's next NUL and its 1Ah are (or its end), each found once a
  // read: a line before both is searched for its CR alone. Never behind position_.
  std::size_t nextNul_ = 0;
  std::size_t nextEndOfData_ = 0;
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
