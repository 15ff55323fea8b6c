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

/// How far from either end of the bytes between a run of records and the
/// end records a central signature is looked for: a record that continues
/// the run begins at its end, and any record that ends at the end records
/// begins within a record's largest size of them. What lies farther from
/// both continues no run and ends none, and reading it would let an archive
/// choose how long its check takes.
constexpr std::uint64_t kSignatureReach = DirectoryCursor::kLargestBuffer;
static_assert(kSignatureReach >= central::kSize + 3 * std::uint64_t{0xFFFF});

/// Tells whether the bytes from one place up to another hold a central record's signature.
bool centralSignatureBetween(DirectoryCursor& cursor, std::uint64_t from, std::uint64_t to) {
  cursor.seek(from);
  while (to - cursor.position() >= 4) {
    auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(to - cursor.position(), DirectoryCursor::kLargestBuffer));
    const unsigned char* bytes = cursor.look(size);
    for (std::size_t i = 0; i + 4 <= size; ++i)
      if (read32(bytes + i) == central::kSignature) return true;
    cursor.skip(size - 3);  // a signature may straddle two looks
  }
  return false;
}

/// Tells whether a central record's signature stands after a run of records
/// that ends at `from`, within reach of it or of the end records.
bool centralSignatureAfter(DirectoryCursor& cursor, std::uint64_t from, std::uint64_t endRecords) {
  if (endRecords - from <= 2 * kSignatureReach)
    return centralSignatureBetween(cursor, from, endRecords);
  return centralSignatureBetween(cursor, from, from + kSignatureReach) ||
         centralSignatureBetween(cursor, endRecords - kSignatureReach, endRecords);
}

/// Tells whether a count of records agrees with the recorded count exactly.
bool countIs(std::uint64_t records, const DirectoryClaim& end) {
  return records == end.entryCount;
}

/// Tells whether a count of records agrees with the recorded count as a
/// 16-bit count holds it: modulo 65,536, or saturated with any count it cannot hold.
bool countWraps(std::uint64_t records, const DirectoryClaim& end) {
  return end.countOf16Bits && ((records & zip::kMax16) == end.entryCount ||
                               (end.entryCount == zip::kMax16 && records >= zip::kMax16));
}

/// Tells whether a reading is the directory the end records describe: its
/// records fill exactly the recorded size and end where the end records
/// begin, with a count that agrees (a wrapped one too) or records to count.
bool fits(const Reading& reading, const DirectoryClaim& end) {
  if (reading.cutShort || reading.bytes != end.directorySize || reading.end() != end.start)
    return false;
  return reading.records != 0 || countIs(0, end);
}

/// Returns how well a reading that does not fit may stand in for the
/// directory (the more of size, count and end that agree, the better), or
/// nothing when it may not be listed.
std::optional<int> fallbackScore(const Reading& reading, const DirectoryClaim& end,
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
  if (!endFits && centralSignatureAfter(cursor, reading.end(), end.start)) return std::nullopt;
  return int{sizeFits} + int{countFits} + int{endFits};
}

/// The directory chosen, and what is odd about it.
struct Choice {
  Reading reading;
  std::vector<std::string> warnings;
};

/// Throws the reason why no reading may be listed.
[[noreturn]] void refuse(const std::vector<Reading>& readings, const DirectoryClaim& end,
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
std::vector<std::string> warningsFor(const Reading& chosen, const DirectoryClaim& end,
                                     const Reading* passedOver) {
  std::vector<std::string> warnings;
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

/// The readings a claim lets the directory be: from the recorded size
/// before the end records, and from the recorded offset where that differs.
struct Candidates {
  std::optional<Reading> sized;
  std::optional<Reading> atOffset;
};

Candidates readCandidates(DirectoryCursor& cursor, const DirectoryClaim& end) {
  Candidates candidates;
  if (end.directorySize <= end.start)
    candidates.sized = walk(cursor, end.start - end.directorySize);
  std::optional<Reading>& sized = candidates.sized;
  if (end.directoryOffset <= end.start && (!sized || sized->start != end.directoryOffset))
    candidates.atOffset = walk(cursor, end.directoryOffset);
  return candidates;
}

/// Returns the directory that ends where the end records begin and fills the
/// recorded size, whatever stands at the recorded offset, or nothing.
std::optional<Choice> fittedDirectory(const Candidates& candidates, const DirectoryClaim& end) {
  const std::optional<Reading>& sized = candidates.sized;
  const std::optional<Reading>& atOffset = candidates.atOffset;
  if (!sized || !fits(*sized, end)) return std::nullopt;
  bool wholeAtOffset = atOffset && !atOffset->cutShort && atOffset->bytes == end.directorySize;
  return Choice{*sized, warningsFor(*sized, end, wholeAtOffset ? &*atOffset : nullptr)};
}

/// Returns, of the readings that do not fit, the one that agrees best with
/// what is recorded; throws ArchiveError when none may be listed, or two agree alike.
Choice bestAgreeing(DirectoryCursor& cursor, const Candidates& candidates,
                    const DirectoryClaim& end, const std::string& name) {
  std::vector<Reading> readings;
  for (const std::optional<Reading>& reading : {candidates.atOffset, candidates.sized})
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

/// Returns the segment numbered from 0 as the user counts it, from 1.
std::string segment(std::uint32_t disk) {
  return std::to_string(std::uint64_t{disk} + 1);
}

/// Throws when the directory begins in another segment than the one in hand,
/// the last, unless the numbers cannot be true of any split archive while
/// the directory fits in this file; returns the warnings the segments give.
std::vector<std::string> segmentWarnings(const DirectoryClaim& end, bool fitted,
                                         const std::string& name) {
  std::vector<std::string> warnings;
  if (end.directoryDisk > end.disk) {
    // Segment 0 of a file that holds its whole directory is a single file,
    // whatever its end record says of the directory's segment.
    if (end.disk != 0 || !fitted)
      throw ArchiveError(
          name + ": corrupt split archive (its central directory begins in segment " +
          segment(end.directoryDisk) + ", after the last one, segment " + segment(end.disk) + ")");
    warnings.push_back("the end record places the central directory in segment " +
                       segment(end.directoryDisk) +
                       " of a single file; the directory that fits in it is listed");
  } else if (end.directoryDisk != end.disk) {
    throw ArchiveError(name + ": split archive whose central directory begins in segment " +
                       segment(end.directoryDisk) + " of " + segment(end.disk) +
                       "; join the segments into one archive first");
  }
  if (end.disk != 0) warnings.emplace_back(kLastSegmentWarning);
  return warnings;
}

/// The directory chosen, the claim it answers and every warning.
struct Chosen {
  DirectoryClaim claim;
  Choice choice;
};

/// Chooses the directory: the one that fits the end records; where the
/// classic record tells of another directory than the ZIP64 one, the one of
/// the two that fits, the classic one first; failing that, the reading that
/// agrees best with the end records; throws ArchiveError when none may be listed.
Chosen chooseDirectory(DirectoryCursor& cursor, const EndRecords& records,
                       const std::string& name) {
  const DirectoryClaim* claim = &records.claim;
  Candidates candidates = readCandidates(cursor, *claim);
  std::optional<Choice> choice = fittedDirectory(candidates, *claim);
  bool zip64Wins = false;
  if (!choice && records.zip64Claim) {
    choice = fittedDirectory(readCandidates(cursor, *records.zip64Claim), *records.zip64Claim);
    zip64Wins = choice.has_value();
    if (zip64Wins) claim = &*records.zip64Claim;
  }
  std::vector<std::string> warnings = segmentWarnings(*claim, choice.has_value(), name);
  if (zip64Wins)
    warnings.emplace_back(
        "the end record tells of another central directory than the ZIP64 end record; the ZIP64 "
        "one, which fits, is listed");
  if (!choice) choice = bestAgreeing(cursor, candidates, *claim, name);
  warnings.insert(warnings.end(), choice->warnings.begin(), choice->warnings.end());
  choice->warnings = std::move(warnings);
  return {*claim, std::move(*choice)};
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

/// Returns the lowest place a claim lets the directory begin: the recorded
/// offset, or the recorded size before the end records.
std::uint64_t lowestStart(const DirectoryClaim& end) {
  std::uint64_t bySize = end.directorySize <= end.start ? end.start - end.directorySize : end.start;
  return std::min({end.directoryOffset, bySize, end.start});
}

/// Returns the lowest place the end records let the directory begin.
std::uint64_t lowestStart(const EndRecords& records) {
  std::uint64_t lowest = lowestStart(records.claim);
  return records.zip64Claim ? std::min(lowest, lowestStart(*records.zip64Claim)) : lowest;
}

}  // namespace

CentralDirectory::CentralDirectory(ByteSource& source, std::string name)
    : name_(std::move(name)),
      endRecords_(readEndRecords(source, name_)),
      cursor_(source, name_, lowestStart(endRecords_), endRecords_.claim.start) {
  Chosen chosen = chooseDirectory(cursor_, endRecords_, name_);
  const DirectoryClaim& claim = chosen.claim;
  const Reading& reading = chosen.choice.reading;
  start_ = reading.start;
  end_ = reading.end();
  records_ = reading.records;
  warnings_ = std::move(chosen.choice.warnings);
  summary_.entryCount = claim.entryCount;
  summary_.directorySize = claim.directorySize;
  summary_.prefixBytes = start_ > claim.directoryOffset ? start_ - claim.directoryOffset : 0;
  summary_.missingInFront = claim.directoryOffset > start_ ? claim.directoryOffset - start_ : 0;
  summary_.zip64 = claim.zip64;
  summary_.lastSegment = claim.disk != 0;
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
