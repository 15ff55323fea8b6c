#pragma once
// The technical listing: a block of "Field: value" lines for each entry,
// between a header and a trailer, CR LF line ends, formatted straight into
// one large buffer: a million-entry archive means a quarter gigabyte of text.
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/central_directory.h"
#include "archiver/listing_buffer.h"
#include "base/text.h"
#include "listing/listing_contract.h"

namespace pkzip {

/// A sum of sizes that cannot wrap: 128 bits hold every total a ZIP can
/// declare, at most 2^64 entries of at most 2^64 - 1 bytes.
class WideTotal {
 public:
  /// Adds a size.
  void add(std::uint64_t value) {
    low_ += value;
    if (low_ < value) ++high_;
  }
  /// Returns the total in decimal digits.
  std::string digits() const;

 private:
  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
};

class ListingWriter {
 public:
  /// Writes to output, escaping the C0 controls and DEL of names and comments,
  /// and C1 controls of the kind given (for a terminal), through a buffer
  /// sized for a directory of that many bytes.
  explicit ListingWriter(ListingOutput& output, kelvo::C1Controls c1 = kelvo::C1Controls::none,
                         std::uint64_t directorySize = ListingBuffer::kSize);

  /// Writes the header lines for the archive.
  void writeHeader(const std::string& archivePath, const ArchiveSummary& summary);
  /// Writes one entry's block of lines.
  void writeEntry(const Entry& entry);
  /// Writes the trailer line and hands every byte to the output; throws
  /// ArchiveError when they cannot be written.
  void finish();

 private:
  void writeTotals(BlockWriter& out) const;

  kelvo::C1Controls c1_;
  ListingBuffer buffer_;
  std::uint64_t entries_ = 0;
  WideTotal totalUncompressed_;
  WideTotal totalCompressed_;
};

}  // namespace pkzip
