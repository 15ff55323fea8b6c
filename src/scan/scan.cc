// The listing scan: lines read by the listing's line rules into the findings.
#include "scan/scan.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/run_failure.h"
#include "base/text.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

void failTooLong() {
  throw RunFailure("a listing line is longer than " + std::to_string(kMaxLineLength) +
                   " characters");
}

/// A prefix held for comparing eight bytes at a time.
class Prefix {
 public:
  constexpr explicit Prefix(std::string_view text) : text_(text) {}
  constexpr std::size_t size() const { return text_.size(); }

  /// Tells whether a line begins with the prefix, letters in either case.
  bool beginsLine(std::string_view line) const {
    assert(text_.size() >= 8);  // each word compared lies within the prefix
    if (line.size() < text_.size()) return false;
    // Setting bit 5 folds the case of letters. It also pairs blank with NUL and
    // colon with 1Ah, but neither of those two bytes is ever part of a line.
    for (std::size_t at = 0;; at += 8) {
      std::size_t word = std::min(at, text_.size() - 8);  // the last word overlaps
      if ((load(line, word) | kFold) != (load(text_, word) | kFold)) return false;
      if (word + 8 >= text_.size()) return true;
    }
  }

 private:
  static constexpr std::uint64_t kFold = 0x2020202020202020u;
  static std::uint64_t load(std::string_view text, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  }
  std::string_view text_;
};

/// Tells whether a text, its letters taken in upper case, equals an upper-case text.
bool equalsUpperCased(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (upperCased(text[i]) != upper[i]) return false;
  return true;
}

// Every prefix is at least eight characters long.
// The prefixes are the listing's labels, compared in either letter case.
constexpr Prefix kCreatorPrefix(listing::kCreatedBy);
constexpr Prefix kAttributesPrefix(listing::kAttributes);
constexpr Prefix kCompressionPrefix(listing::kCompressionMethod);
constexpr Prefix kFileNamePrefix(listing::kFileName);
constexpr Prefix kSizePrefix(listing::kUncompressedSize);

}  // namespace

ListingReader::ListingReader(ListingSource& source, std::size_t bufferSize)
    : source_(source),
      buffer_(new char[bufferSize + CarriageReturns::kSlack]),
      bufferSize_(bufferSize) {
  std::memset(buffer_.get(), 0, CarriageReturns::kSlack);
  returns_.reset(buffer_.get(), 0);
}

bool ListingReader::haveByte() {
  for (;;) {
    if (position_ == end_) {
      if (sourceEnded_) return false;
      position_ = 0;
      end_ = source_.readListingBytes(buffer_.get(), bufferSize_);
      std::memset(buffer_.get() + end_, 0, CarriageReturns::kSlack);
      returns_.reset(buffer_.get(), end_);
      nextNul_ = findByte(0, '\0');
      nextEndOfData_ = findByte(0, kEndOfData);
      if (end_ == 0) {
        sourceEnded_ = true;
        return false;
      }
    }
    if (!lineFeedPending_) return true;
    lineFeedPending_ = false;
    if (buffer_[position_] == '\n') ++position_;
  }
}

std::size_t ListingReader::findByte(std::size_t from, char c) const {
  const void* found = std::memchr(buffer_.get() + from, c, end_ - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.get()) : end_;
}

std::size_t ListingReader::findSpecialByte(std::size_t from) {
  return std::min({returns_.next(from), nextNul_, nextEndOfData_});
}

void ListingReader::keepRun(std::size_t runStart) {
  line_.append(buffer_.get() + runStart, position_ - runStart);
  if (line_.size() > kMaxLineLength) failTooLong();
}

std::string_view ListingReader::finishLine(std::size_t runStart, bool copied) {
  if (copied) {
    keepRun(runStart);
    return line_;
  }
  if (position_ - runStart > kMaxLineLength) failTooLong();
  return std::string_view(buffer_.get() + runStart, position_ - runStart);
}

std::string_view ListingReader::readListingLine() {
  line_.clear();
  bool copied = false;         // part of the line was moved to line_
  bool afterLineFeed = false;  // the last byte taken into the line was an LF
  haveByte();
  std::size_t runStart = position_;
  for (;;) {
    std::size_t stop = findSpecialByte(position_);
    if (stop > position_) afterLineFeed = buffer_[stop - 1] == '\n';
    position_ = stop;
    if (position_ == end_) {
      keepRun(runStart);
      copied = true;
      if (!haveByte()) return line_;
      runStart = position_;
      continue;
    }
    char c = buffer_[position_];
    if (c == '\r' && afterLineFeed) {  // LF CR stays in the line
      ++position_;
      afterLineFeed = false;
      continue;
    }
    if (c == '\0') {  // dropped, with every NUL behind it; it also parts an LF from a CR
      keepRun(runStart);
      copied = true;
      while (position_ < end_ && buffer_[position_] == '\0') ++position_;
      nextNul_ = findByte(position_, '\0');
      runStart = position_;
      afterLineFeed = false;
      continue;
    }
    std::string_view line = finishLine(runStart, copied);
    if (c == kEndOfData) {
      dataEnded_ = true;
    } else {
      position_ = afterLineEnd(buffer_.get(), end_, position_);
    }
    return line;
  }
}

namespace {

/// Sets the creator from a creator line's remainder: its 8th to 11th characters, blanks taken off.
void takeCreator(std::string_view remainder, ArchiveFindings& findings) {
  std::string_view creator = withoutBlanks(remainder);
  std::string_view version = creator.substr(std::min<std::size_t>(7, creator.size()), 4);
  // Entries mostly share their creator: the text is made only when it changes.
  if (!equalsUpperCased(version, findings.createdBy)) findings.createdBy = upperCasedText(version);
}

/// Adds a size line's size to the total, in Single arithmetic.
void addSize(std::string_view remainder, ArchiveFindings& findings) {
  float size = roundToSingle(readNumber(remainder));
  findings.uncompressedSize = addSingles(findings.uncompressedSize, size);
}

/// Tells whether a byte is the letter `upper` in either case. Setting bit 5
/// folds the case of a letter, and folds no other byte onto one.
constexpr bool isLetter(char c, char upper) {
  return (c | 0x20) == (upper | 0x20);
}

/// Applies the five line rules to one line of the listing.
void applyLineRules(std::string_view line, ArchiveFindings& findings) {
  if (line.size() < kFileNamePrefix.size()) return;  // shorter than the shortest prefix
  if (line.front() == ' ' || line.back() == ' ') {
    line = withoutBlanks(line);
    if (line.size() < kFileNamePrefix.size()) return;
  }
  char last = line.back();
  // No prefix begins another, so at most one rule applies; the first letter
  // picks it, and the last character is looked at before the prefix.
  switch (line.front() | 0x20) {
    case 'c':
      if (kCreatorPrefix.beginsLine(line))
        takeCreator(line.substr(kCreatorPrefix.size()), findings);
      else if (isLetter(last, 'X') && kCompressionPrefix.beginsLine(line))
        findings.maxCompression = 1;
      break;
    case 'a':
      if (isLetter(last, 'V') && kAttributesPrefix.beginsLine(line)) findings.labelStored = 1;
      if (isLetter(last, 'D') && kAttributesPrefix.beginsLine(line)) findings.subdirsStored = 1;
      break;
    case 'f':
      if (isLetter(last, 'Z') && kFileNamePrefix.beginsLine(line) &&
          equalsUpperCased(withoutBlanks(line.substr(kFileNamePrefix.size())), "FILE_ID.DIZ"))
        findings.fileIdInArchive = 1;
      break;
    case 'u':
      if (kSizePrefix.beginsLine(line)) addSize(line.substr(kSizePrefix.size()), findings);
      break;
  }
}

}  // namespace

void scanListing(ListingReader& reader, ArchiveFindings& findings) {
  findings.uncompressedSize = 0;
  findings.labelStored = 0;
  findings.subdirsStored = 0;
  findings.maxCompression = 0;
  findings.fileIdInArchive = 0;
  reader.readEveryLine([&findings](std::string_view line) { applyLineRules(line, findings); });
}

void scanListing(ListingSource& listing, ArchiveFindings& findings) {
  ListingReader reader(listing);
  scanListing(reader, findings);
}

}  // namespace kelvo
