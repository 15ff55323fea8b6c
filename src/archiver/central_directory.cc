// The central directory: the walk that chooses it, the fit to the end
// records, the warnings or the refusal, and its entries decoded in place.
#include "archiver/central_directory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archiver/zip_format.h"

namespace pkzip {
namespace {

using zip::read16;
using zip::read32;
using zip::read64;
namespace central = zip::central;

constexpr const char* kLastSegmentWarning =
    "the last segment of a split archive; the entries' data lies in the others";

/// The run of central records that begins at a place, read as far as they go.
struct Reading {
  std::uint64_t start = 0;
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;  ///< the records' bytes
  bool cutShort = false;    ///< a record runs into the end records
  std::uint64_t end() const { return start + bytes; }
};

/// What stands at a place: a whole record, no record, a record that the end
/// records cut short, or what is yet to be read.
enum class Ahead { record, none, cutShort, unread };

/// Tells what stands `at` bytes into `bytes`, of which `held` are at hand,
/// with `left` bytes from there to the end records.
Ahead recordAt(const unsigned char* bytes, std::size_t at, std::size_t held, std::uint64_t left) {
  if (left < 4) return Ahead::none;
  if (at > held || held - at < std::min<std::uint64_t>(left, central::kSize)) return Ahead::unread;
  const unsigned char* header = bytes + at;
  if (read32(header) != central::kSignature) return Ahead::none;
  if (left < central::kSize || central::recordSize(header) > left) return Ahead::cutShort;
  return Ahead::record;
}

/// Returns the records from start on, read up to the end records; only their
/// fixed parts are looked at, every one the buffer holds in one pass.
Reading walk(DirectoryCursor& cursor, std::uint64_t start) {
  Reading reading;
  reading.start = start;
  cursor.seek(start);
  for (;;) {
    std::uint64_t left = cursor.left();
    const unsigned char* bytes =
        cursor.look(static_cast<std::size_t>(std::min<std::uint64_t>(left, central::kSize)));
    std::size_t held = cursor.held();
    std::size_t at = 0;
    Ahead ahead;
    while ((ahead = recordAt(bytes, at, held, left - at)) == Ahead::record) {
      at += static_cast<std::size_t>(central::recordSize(bytes + at));
      ++reading.records;
    }
    reading.bytes += at;
    cursor.skip(at);
    if (ahead != Ahead::unread) {
      reading.cutShort = ahead == Ahead::cutShort;
      return reading;
    }
  }
}

/// Tells whether the bytes from one place to the cursor's limit hold a central record's signature.
bool centralSignatureFrom(DirectoryCursor& cursor, std::uint64_t from) {
  cursor.seek(from);
  while (cursor.left() >= 4) {
    auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(cursor.left(), DirectoryCursor::kLargestBuffer));
    const unsigned char* bytes = cursor.look(size);
    for (std::size_t i = 0; i + 4 <= size; ++i)
      if (read32(bytes + i) == central::kSignature) return true;
    cursor.skip(size - 3);  // a signature may straddle two looks
  }
  return false;
}

/// Tells whether a count of records agrees with the recorded count exactly.
bool countIs(std::uint64_t records, const EndRecords& end) {
  return records == end.entryCount;
}

/// Tells whether a count of records agrees with the recorded count as a
/// 16-bit count holds it: modulo 65,536, or saturated with any count it cannot hold.
bool countWraps(std::uint64_t records, const EndRecords& end) {
  return end.countOf16Bits && ((records & zip::kMax16) == end.entryCount ||
                               (end.entryCount == zip::kMax16 && records >= zip::kMax16));
}

/// Tells whether a reading is the directory the end records describe: its
/// records fill exactly the recorded size and end where the end records
/// begin, with a count that agrees (a wrapped one too) or records to count.
bool fits(const Reading& reading, const EndRecords& end) {
  if (reading.cutShort || reading.bytes != end.directorySize || reading.end() != end.start)
    return false;
  return reading.records != 0 || countIs(0, end) || countWraps(0, end);
}

/// Returns how well a reading that does not fit may stand in for the
/// directory (the more of size, count and end that agree, the better), or
/// nothing when it may not be listed.
std::optional<int> fallbackScore(const Reading& reading, const EndRecords& end,
                                 DirectoryCursor& cursor) {
  // A size that runs into the end records tells of a damaged archive, not of
  // a lie; and no records agree with nothing.
  if (reading.cutShort || reading.records == 0 || end.directorySize > end.start - reading.start)
    return std::nullopt;
  bool sizeFits = reading.bytes == end.directorySize;
  bool countFits = countIs(reading.records, end) || (sizeFits && countWraps(reading.records, end));
  bool endFits = reading.end() == end.start;
  // Records that neither the size nor the count describes are never listed,
  // nor records that stand before more of them.
  if (!sizeFits && !countFits) return std::nullopt;
  if (!endFits && centralSignatureFrom(cursor, reading.end())) return std::nullopt;
  return int{sizeFits} + int{countFits} + int{endFits};
}

/// The directory chosen, and what is odd about it.
struct Choice {
  Reading reading;
  std::vector<std::string> warnings;
};

/// Throws the reason why no reading may be listed.
[[noreturn]] void refuse(const std::vector<Reading>& readings, const EndRecords& end,
                         const std::string& name) {
  std::uint64_t offset = end.directoryOffset;
  bool recordAtOffset = offset == end.start;
  bool cutShort = false;
  bool records = false;
  for (const Reading& reading : readings) {
    if (reading.start == offset && (reading.records > 0 || reading.cutShort)) recordAtOffset = true;
    cutShort = cutShort || reading.cutShort;
    records = records || reading.records > 0;
  }
  if (recordAtOffset && offset <= end.start && end.directorySize > end.start - offset)
    throw ArchiveError(name +
                       ": truncated archive (the central directory runs into its end records)");
  if (end.directorySize > end.start)
    throw ArchiveError(name + ": truncated archive (the central directory lies outside the file)");
  if (cutShort) throw ArchiveError(name + ": corrupt central directory (truncated entry)");
  if (records)
    throw ArchiveError(name +
                       ": inconsistent central directory (central records that its end "
                       "record does not describe)");
  throw ArchiveError(name + ": corrupt central directory (no entry where it begins)");
}

/// Returns the warnings for a chosen reading that does not agree with every
/// value recorded, and for a whole directory of the recorded size passed over.
std::vector<std::string> warningsFor(const Reading& chosen, const EndRecords& end,
                                     const Reading* passedOver) {
  std::vector<std::string> warnings;
  if (end.lastSegment) warnings.emplace_back(kLastSegmentWarning);
  if (passedOver != nullptr)
    warnings.push_back("another central directory of " + std::to_string(end.directorySize) +
                       " bytes, at the recorded offset and ending " +
                       std::to_string(end.start - passedOver->end()) +
                       " bytes before the end records, is ignored");
  if (chosen.records != end.entryCount)
    warnings.push_back("the end record counts " + std::to_string(end.entryCount) +
                       " entries, the central directory holds " + std::to_string(chosen.records) +
                       "; all of them are listed");
  if (std::uint64_t leftOver = end.start - chosen.end(); leftOver != 0) {
    warnings.push_back(std::to_string(leftOver) +
                       " bytes after the last entry of the central directory are ignored");
  } else if (chosen.bytes != end.directorySize) {
    warnings.push_back("the end record gives the central directory " +
                       std::to_string(end.directorySize) + " bytes, its entries take " +
                       std::to_string(chosen.bytes));
  }
  if (end.directoryOffset > chosen.start)
    warnings.push_back("its offsets count " + std::to_string(end.directoryOffset - chosen.start) +
                       " bytes in front of the archive that are not there");
  return warnings;
}

/// Chooses the directory: the one that ends where the end records begin and
/// fills the recorded size, whatever stands at the recorded offset; failing
/// that, of the readings from the recorded offset and from that place, the
/// one that agrees best with what is recorded; throws ArchiveError when none
/// may be listed, or two agree alike.
Choice chooseDirectory(DirectoryCursor& cursor, const EndRecords& end, const std::string& name) {
  std::optional<Reading> sized;
  if (end.directorySize <= end.start) sized = walk(cursor, end.start - end.directorySize);
  std::optional<Reading> atOffset;
  if (end.directoryOffset <= end.start && (!sized || sized->start != end.directoryOffset))
    atOffset = walk(cursor, end.directoryOffset);
  if (sized && fits(*sized, end)) {
    bool wholeAtOffset = atOffset && !atOffset->cutShort && atOffset->bytes == end.directorySize;
    return {*sized, warningsFor(*sized, end, wholeAtOffset ? &*atOffset : nullptr)};
  }
  std::vector<Reading> readings;
  for (const std::optional<Reading>& reading : {atOffset, sized})
    if (reading) readings.push_back(*reading);
  const Reading* chosen = nullptr;
  int best = -1;
  bool tied = false;
  for (const Reading& reading : readings) {
    std::optional<int> score = fallbackScore(reading, end, cursor);
    if (!score) continue;
    tied = *score == best;
    if (*score > best) {
      best = *score;
      chosen = &reading;
    }
  }
  if (chosen == nullptr) refuse(readings, end, name);
  if (tied)
    throw ArchiveError(name +
                       ": inconsistent central directory (two runs of central records agree "
                       "alike with its end record)");
  return {*chosen, warningsFor(*chosen, end, nullptr)};
}

/// Applies a ZIP64 extra field: the values the header marks as too large, in this order.
void applyZip64Extra(const unsigned char* extra, std::size_t size, Entry& entry) {
  for (std::size_t at = 0; at + zip::extra::kHeaderSize <= size;) {
    std::uint16_t id = read16(extra + at);
    std::size_t length = read16(extra + at + zip::extra::kSizeField);
    at += zip::extra::kHeaderSize;
    if (length > size - at) return;  // a malformed field ends the extra data
    if (id == zip::extra::kZip64Id) {
      const unsigned char* value = extra + at;
      const unsigned char* valuesEnd = value + length;
      for (std::uint64_t* field :
           {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
        if (*field != zip::kMax32) continue;
        if (valuesEnd - value < 8) return;
        *field = read64(value);
        value += 8;
      }
      return;
    }
    at += length;
  }
}

/// Returns the lowest place the directory may begin: the recorded offset, or
/// the recorded size before the end records.
std::uint64_t lowestStart(const EndRecords& end) {
  std::uint64_t bySize = end.directorySize <= end.start ? end.start - end.directorySize : end.start;
  return std::min({end.directoryOffset, bySize, end.start});
}

}  // namespace

CentralDirectory::CentralDirectory(ByteSource& source, std::string name)
    : name_(std::move(name)),
      endRecords_(readEndRecords(source, name_)),
      cursor_(source, name_, lowestStart(endRecords_), endRecords_.start) {
  Choice choice = chooseDirectory(cursor_, endRecords_, name_);
  start_ = choice.reading.start;
  end_ = choice.reading.end();
  records_ = choice.reading.records;
  warnings_ = std::move(choice.warnings);
  summary_.entryCount = endRecords_.entryCount;
  summary_.directorySize = endRecords_.directorySize;
  summary_.prefixBytes =
      start_ > endRecords_.directoryOffset ? start_ - endRecords_.directoryOffset : 0;
  summary_.missingInFront =
      endRecords_.directoryOffset > start_ ? endRecords_.directoryOffset - start_ : 0;
  summary_.zip64 = endRecords_.zip64;
  summary_.lastSegment = endRecords_.lastSegment;
  summary_.comment = endRecords_.comment;
  cursor_.seek(start_);
}

bool CentralDirectory::next(Entry& entry) {
  if (entriesRead_ == records_) return false;
  // Each record was walked once already to choose the directory; one that is
  // not as it was tells of a file that changed meanwhile.
  std::uint64_t left = end_ - cursor_.position();
  const unsigned char* h = left < central::kSize ? nullptr : cursor_.look(central::kSize);
  if (h == nullptr || read32(h) != central::kSignature || central::recordSize(h) > left)
    throw ArchiveError(name_ + ": the archive changed while it was read");
  auto recordSize = static_cast<std::size_t>(central::recordSize(h));
  // The whole record in the buffer at once, so that every view into it stays valid.
  if (cursor_.held() < recordSize) h = cursor_.look(recordSize);
  std::size_t nameSize = read16(h + central::kNameSize);
  std::size_t extraSize = read16(h + central::kExtraSize);
  std::size_t commentSize = read16(h + central::kCommentSize);
  entry.versionMadeBy = read16(h + central::kVersionMadeBy);
  entry.versionNeeded = read16(h + central::kVersionNeeded);
  entry.flags = read16(h + central::kFlags);
  entry.method = read16(h + central::kMethod);
  entry.dosTime = read16(h + central::kDosTime);
  entry.dosDate = read16(h + central::kDosDate);
  entry.crc32 = read32(h + central::kCrc32);
  entry.compressedSize = read32(h + central::kCompressedSize);
  entry.uncompressedSize = read32(h + central::kUncompressedSize);
  entry.externalAttributes = read32(h + central::kExternalAttributes);
  entry.localHeaderOffset = read32(h + central::kLocalHeaderOffset);
  const unsigned char* rest = h + central::kSize;
  entry.name = {reinterpret_cast<const char*>(rest), nameSize};
  applyZip64Extra(rest + nameSize, extraSize, entry);
  entry.comment = {reinterpret_cast<const char*>(rest + nameSize + extraSize), commentSize};
  entry.recordAt = cursor_.position();
  cursor_.skip(recordSize);
  ++entriesRead_;
  return true;
}

}  // namespace pkzip
