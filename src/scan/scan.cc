#include "scan/scan.h"

#include <cstdint>
#include <cstring>

#include "driver/run_failure.h"
#include "numtext/numtext.h"

namespace kelvo {
namespace {

constexpr char kEndOfData = 0x1A;

/// Tells whether a byte needs the line rules' attention: NUL, CR or 1Ah.
bool isSpecial(char c) { return c == '\0' || c == '\r' || c == kEndOfData; }

/// Tells whether any of the eight bytes of a word is zero.
constexpr std::uint64_t hasZeroByte(std::uint64_t word) {
  return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
}

/// Tells whether any of the eight bytes of a word is NUL, CR or 1Ah.
constexpr std::uint64_t hasSpecialByte(std::uint64_t word) {
  return hasZeroByte(word) | hasZeroByte(word ^ 0x0D0D0D0D0D0D0D0Du) |
         hasZeroByte(word ^ 0x1A1A1A1A1A1A1A1Au);
}

void failTooLong() {
  throw RunFailure("a listing line is longer than " + std::to_string(kMaxLineLength) +
                   " characters");
}

char upperCased(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

std::string upperCasedText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCased(c);
  return result;
}

std::string_view withoutBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

/// Tells whether a line begins with an upper-case prefix, the line's letters taken in upper case.
bool beginsWith(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upperCased(line[i]) != prefix[i]) return false;
  return true;
}

constexpr std::string_view kCreatorPrefix = "CREATED BY:";
constexpr std::string_view kAttributesPrefix = "ATTRIBUTES:";
constexpr std::string_view kCompressionPrefix = "COMPRESSION METHOD:";
constexpr std::string_view kFileNamePrefix = "FILENAME:";
constexpr std::string_view kSizePrefix = "UNCOMPRESSED SIZE:";

}  // namespace

ListingReader::ListingReader(ListingSource& source, std::size_t bufferSize)
    : source_(source), buffer_(bufferSize, '\0') {}

bool ListingReader::haveByte() {
  for (;;) {
    if (position_ == end_) {
      if (sourceEnded_) return false;
      position_ = 0;
      end_ = source_.readListingBytes(buffer_.data(), buffer_.size());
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

bool ListingReader::listingAtEnd() {
  if (dataEnded_ || !haveByte()) return true;
  dataEnded_ = buffer_[position_] == kEndOfData;
  return dataEnded_;
}

std::size_t ListingReader::findSpecialByte() const {
  const char* data = buffer_.data();
  std::size_t i = position_;
  for (; i + 8 <= end_; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (hasSpecialByte(word) != 0) break;
  }
  while (i < end_ && !isSpecial(data[i])) ++i;
  return i;
}

void ListingReader::keepRun(std::size_t runStart) {
  line_.append(buffer_, runStart, position_ - runStart);
  if (line_.size() > kMaxLineLength) failTooLong();
}

std::string_view ListingReader::finishLine(std::size_t runStart, bool copied) {
  if (copied) {
    keepRun(runStart);
    return line_;
  }
  if (position_ - runStart > kMaxLineLength) failTooLong();
  return std::string_view(buffer_).substr(runStart, position_ - runStart);
}

std::string_view ListingReader::readListingLine() {
  line_.clear();
  bool copied = false;        // part of the line was moved to line_
  bool afterLineFeed = false; // the last byte taken into the line was an LF
  haveByte();
  std::size_t runStart = position_;
  for (;;) {
    std::size_t stop = findSpecialByte();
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
    if (c == '\0') {  // dropped; it also parts an LF from a CR
      keepRun(runStart);
      copied = true;
      runStart = ++position_;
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

void applyLineRules(std::string_view line, ArchiveFindings& findings) {
  line = withoutBlanks(line);
  if (line.empty()) return;
  char last = upperCased(line.back());
  if (beginsWith(line, kCreatorPrefix)) {
    std::string_view creator = withoutBlanks(line.substr(kCreatorPrefix.size()));
    findings.createdBy = upperCasedText(creator.substr(std::min<std::size_t>(7, creator.size()), 4));
  }
  if (beginsWith(line, kAttributesPrefix)) {
    if (last == 'V') findings.labelStored = 1;
    if (last == 'D') findings.subdirsStored = 1;
  }
  if (beginsWith(line, kCompressionPrefix) && last == 'X') findings.maxCompression = 1;
  if (beginsWith(line, kFileNamePrefix) &&
      upperCasedText(withoutBlanks(line.substr(kFileNamePrefix.size()))) == "FILE_ID.DIZ")
    findings.fileIdInArchive = 1;
  if (beginsWith(line, kSizePrefix)) {
    float size = roundToSingle(readNumber(line.substr(kSizePrefix.size())));
    findings.uncompressedSize = addSingles(findings.uncompressedSize, size);
  }
}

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
