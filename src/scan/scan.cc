// The listing scan: lines read by the listing's line rules into the findings.
#include "scan/scan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/run_failure.h"
#include "base/text.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

/// Tells whether a byte needs the line rules' attention: NUL, CR or 1Ah.
bool isSpecial(char c) {
  return c == '\0' || c == '\r' || c == kEndOfData;
}

constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Fu;

/// Returns the eight bytes at p as a number, the first byte lowest, on every CPU.
std::uint64_t littleEndianWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = word << 32 | word >> 32;
    word = (word & 0x0000FFFF0000FFFFu) << 16 | (word >> 16 & 0x0000FFFF0000FFFFu);
    word = (word & 0x00FF00FF00FF00FFu) << 8 | (word >> 8 & 0x00FF00FF00FF00FFu);
  }
  return word;
}

/// Returns the word with the top bit of each zero byte set, and no other bit.
std::uint64_t zeroBytes(std::uint64_t word) {
  return ~(((word & kLowSeven) + kLowSeven) | word | kLowSeven);
}

/// Returns the eight bytes at p with the top bit of each NUL, CR and 1Ah set, and no other bit.
std::uint64_t specialBytesOfWord(const char* p) {
  std::uint64_t word = littleEndianWord(p);
  return zeroBytes(word) | zeroBytes(word ^ kEachByte * '\r') |
         zeroBytes(word ^ kEachByte * kEndOfData);
}

#if defined(__SSE2__)
/// Returns a bit for each of the sixteen bytes at p, bit i for byte i, set for NUL, CR and 1Ah.
unsigned specialBitsOfVector(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndOfData)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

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
    : source_(source), buffer_(new char[bufferSize]), bufferSize_(bufferSize) {}

bool ListingReader::haveByte() {
  for (;;) {
    if (position_ == end_) {
      if (sourceEnded_) return false;
      position_ = 0;
      end_ = source_.readListingBytes(buffer_.get(), bufferSize_);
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

std::size_t ListingReader::findSpecialByte(std::size_t from) const {
  // Lines are short, so a call per line to memchr would cost more.
  const char* data = buffer_.get();
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= end_; i += 16) {
    unsigned bits = specialBitsOfVector(data + i);
    if (bits != 0) return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
#endif
  for (; i + 8 <= end_; i += 8) {
    std::uint64_t hits = specialBytesOfWord(data + i);
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
  }
  while (i < end_ && !isSpecial(data[i])) ++i;
  return i;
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

std::string_view ListingReader::readLineInPieces() {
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
      runStart = position_;
      afterLineFeed = false;
      continue;
    }
    std::string_view line = finishLine(runStart, copied);
    if (c == kEndOfData) {
      dataEnded_ = true;
    } else {
      ++position_;
      lineFeedPending_ = true;
    }
    return line;
  }
}

namespace {

/// Applies the five line rules to one line of the listing.
void applyLineRules(std::string_view line, ArchiveFindings& findings) {
  line = withoutBlanks(line);
  if (line.size() < kFileNamePrefix.size()) return;  // shorter than the shortest prefix
  char last = upperCased(line.back());
  // No prefix begins another, so at most one rule applies; the first letter picks it.
  switch (upperCased(line.front())) {
    case 'C':
      if (kCreatorPrefix.beginsLine(line)) {
        std::string_view creator = withoutBlanks(line.substr(kCreatorPrefix.size()));
        std::string_view version = creator.substr(std::min<std::size_t>(7, creator.size()), 4);
        // Entries mostly share their creator: the text is made only when it changes.
        if (!equalsUpperCased(version, findings.createdBy))
          findings.createdBy = upperCasedText(version);
      } else if (kCompressionPrefix.beginsLine(line) && last == 'X') {
        findings.maxCompression = 1;
      }
      break;
    case 'A':
      if (kAttributesPrefix.beginsLine(line)) {
        if (last == 'V') findings.labelStored = 1;
        if (last == 'D') findings.subdirsStored = 1;
      }
      break;
    case 'F':
      if (kFileNamePrefix.beginsLine(line) &&
          equalsUpperCased(withoutBlanks(line.substr(kFileNamePrefix.size())), "FILE_ID.DIZ"))
        findings.fileIdInArchive = 1;
      break;
    case 'U':
      if (kSizePrefix.beginsLine(line)) {
        float size = roundToSingle(readNumber(line.substr(kSizePrefix.size())));
        findings.uncompressedSize = addSingles(findings.uncompressedSize, size);
      }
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
  while (!reader.listingAtEnd()) applyLineRules(reader.readListingLine(), findings);
}

void scanListing(ListingSource& listing, ArchiveFindings& findings) {
  ListingReader reader(listing);
  scanListing(reader, findings);
}

}  // namespace kelvo
