// The end records: the classic one found from the end of the file, the ZIP64
// one that stands before its locator, and of the two the values that fit.
#include "archiver/end_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archiver/zip_format.h"

namespace pkzip {
namespace {

using zip::bytesOf;
using zip::read16;
using zip::read32;
using zip::read64;

/// The fields of one end record, classic or ZIP64, as stored.
struct StoredEnd {
  std::uint64_t at = 0;  ///< where the record stands in the file
  std::uint32_t disk = 0;
  std::uint32_t directoryDisk = 0;
  std::uint64_t entryCount = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;
};

/// Returns the classic end record: the last signature whose comment reaches
/// the end of the file (a comment may hold the signature's bytes), or the
/// last signature should none; sets the comment.
StoredEnd readClassicEnd(ByteSource& source, const std::string& name, std::string& comment) {
  namespace end = zip::end_record;
  std::uint64_t fileSize = source.size();
  auto tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, end::kFarthest));
  if (tailSize < end::kSize) throw ArchiveError(name + ": not a ZIP archive (too short)");
  std::vector<char> tail(tailSize);
  std::uint64_t tailStart = fileSize - tailSize;
  readWithin(source, name, tailStart, tail.data(), tailSize);
  std::optional<std::size_t> found;
  for (std::size_t at = tailSize - end::kSize + 1; at-- > 0;) {
    const unsigned char* p = bytesOf(&tail[at]);
    if (read32(p) != end::kSignature) continue;
    if (at + end::kSize + read16(p + end::kCommentSize) == tailSize) {
      found = at;
      break;
    }
    if (!found) found = at;
  }
  if (!found) throw ArchiveError(name + ": not a ZIP archive (no end of central directory)");
  const unsigned char* p = bytesOf(&tail[*found]);
  std::size_t commentSize =
      std::min<std::size_t>(read16(p + end::kCommentSize), tailSize - *found - end::kSize);
  comment.assign(tail.data() + *found + end::kSize, commentSize);
  return {tailStart + *found,
          read16(p + end::kDisk),
          read16(p + end::kDirectoryDisk),
          read16(p + end::kEntryCount),
          read32(p + end::kDirectorySize),
          read32(p + end::kDirectoryOffset)};
}

/// Tells whether a classic field is at its largest value, which asks for the ZIP64 record.
bool asksForZip64(const StoredEnd& classic) {
  return classic.disk == zip::kMax16 || classic.directoryDisk == zip::kMax16 ||
         classic.entryCount == zip::kMax16 || classic.directorySize == zip::kMax32 ||
         classic.directoryOffset == zip::kMax32;
}

/// What the search for the ZIP64 end record found.
struct Zip64Search {
  bool locatorFound = false;
  std::optional<StoredEnd> record;
  bool beforeLocator = false;  ///< the record ends where the locator begins
};

/// Returns the ZIP64 end record at a place, when a valid one for the segment
/// stands there; sets where it ends by its own count of its size.
std::optional<StoredEnd> zip64EndAt(ByteSource& source, const std::string& name, std::uint64_t at,
                                    std::uint32_t disk, std::uint64_t& recordEnd) {
  namespace z = zip::zip64_end;
  char record[z::kSize];
  readWithin(source, name, at, record, z::kSize);
  const unsigned char* r = bytesOf(record);
  if (read32(r) != z::kSignature || read32(r + z::kDisk) != disk) return std::nullopt;
  std::uint64_t counted = read64(r + z::kRecordSize);
  recordEnd = counted > source.size() ? source.size() : at + z::kCountedFrom + counted;
  return StoredEnd{at,
                   read32(r + z::kDisk),
                   read32(r + z::kDirectoryDisk),
                   read64(r + z::kEntryCount),
                   read64(r + z::kDirectorySize),
                   read64(r + z::kDirectoryOffset)};
}

/// Tells whether a locator names the segment it stands in, the last: a
/// single file is segment 0 of 1, which some writers count as 0.
bool namesItsOwnSegment(std::uint32_t recordDisk, std::uint32_t disks) {
  return recordDisk + std::uint64_t{1} == disks || (recordDisk == 0 && disks == 0);
}

/// Looks for the locator just before the classic end record and for the
/// ZIP64 record: the one the locator names where a whole record stands there
/// and ends at the locator, else the one just before the locator (bytes in
/// front of the archive move what the locator names), else the one named
/// elsewhere. Bytes within a record found are never taken for another.
Zip64Search findZip64End(ByteSource& source, const std::string& name, std::uint64_t classicAt) {
  namespace loc = zip::locator;
  Zip64Search search;
  if (classicAt < loc::kSize + zip::zip64_end::kSize) return search;
  std::uint64_t locatorAt = classicAt - loc::kSize;
  char bytes[loc::kSize];
  readWithin(source, name, locatorAt, bytes, loc::kSize);
  const unsigned char* l = bytesOf(bytes);
  if (read32(l) != loc::kSignature) return search;
  search.locatorFound = true;
  std::uint32_t recordDisk = read32(l + loc::kRecordDisk);
  if (!namesItsOwnSegment(recordDisk, read32(l + loc::kDiskCount))) return search;
  std::uint64_t lastPlace = locatorAt - zip::zip64_end::kSize;
  std::uint64_t named = read64(l + loc::kRecordOffset);
  std::uint64_t recordEnd = 0;
  std::optional<StoredEnd> atNamed;
  if (named <= lastPlace) atNamed = zip64EndAt(source, name, named, recordDisk, recordEnd);
  search.beforeLocator = atNamed && recordEnd == locatorAt;
  if (!search.beforeLocator) {
    search.record = zip64EndAt(source, name, lastPlace, recordDisk, recordEnd);
    search.beforeLocator = search.record.has_value();
  }
  if (!search.record) search.record = atNamed;
  return search;
}

/// Tells whether a classic field holds a ZIP64 value: whole, cut to its width, or saturated.
bool holds(std::uint64_t classic, std::uint64_t zip64, std::uint64_t widest) {
  return classic == zip64 || classic == widest || classic == (zip64 & widest);
}

/// Tells whether the classic record tells of the same directory as the ZIP64 one.
bool describeTheSame(const StoredEnd& classic, const StoredEnd& zip64) {
  return holds(classic.entryCount, zip64.entryCount, zip::kMax16) &&
         holds(classic.directorySize, zip64.directorySize, zip::kMax32) &&
         holds(classic.directoryOffset, zip64.directoryOffset, zip::kMax32);
}

/// Returns the value of a place or size in the file: the ZIP64 one, unless
/// it lies past where the directory must end while the classic one, not
/// saturated, does not (a writer's stray high bits).
std::uint64_t placeThatFits(std::uint64_t classic, std::uint64_t zip64, std::uint64_t limit) {
  bool classicFits = classic != zip::kMax32 && classic <= limit;
  return zip64 > limit && classicFits ? classic : zip64;
}

/// Returns what the classic record alone says, the end records beginning at start.
DirectoryClaim classicClaim(const StoredEnd& classic, std::uint64_t start) {
  DirectoryClaim claim;
  claim.start = start;
  claim.directorySize = classic.directorySize;
  claim.directoryOffset = classic.directoryOffset;
  claim.entryCount = classic.entryCount;
  claim.disk = classic.disk;
  claim.directoryDisk = classic.directoryDisk;
  claim.countOf16Bits = true;
  return claim;
}

/// Returns what the ZIP64 record says, the classic record's fields taken
/// where the ZIP64 ones cannot be true of the file.
DirectoryClaim zip64Claim(const StoredEnd& classic, const StoredEnd& zip64) {
  DirectoryClaim claim;
  claim.start = zip64.at;
  claim.entryCount = zip64.entryCount;
  claim.directorySize = placeThatFits(classic.directorySize, zip64.directorySize, zip64.at);
  claim.directoryOffset = placeThatFits(classic.directoryOffset, zip64.directoryOffset, zip64.at);
  claim.disk = zip64.disk;
  claim.directoryDisk = zip64.directoryDisk;
  claim.zip64 = claim.entryCount != classic.entryCount ||
                claim.directorySize != classic.directorySize ||
                claim.directoryOffset != classic.directoryOffset;
  return claim;
}

}  // namespace

EndRecords readEndRecords(ByteSource& source, const std::string& name) {
  EndRecords records;
  StoredEnd classic = readClassicEnd(source, name, records.comment);
  bool asks = asksForZip64(classic);
  Zip64Search search = findZip64End(source, name, classic.at);
  if (asks && search.locatorFound && !search.record)
    throw ArchiveError(name + ": corrupt ZIP64 end record");
  // A ZIP64 record that stands before its locator begins the end records; one
  // the locator names elsewhere counts only where the classic record asks for it.
  if (!search.record || !(search.beforeLocator || asks)) {
    records.claim = classicClaim(classic, classic.at);
    return records;
  }
  const StoredEnd& zip64 = *search.record;
  // A writer may add ZIP64 records that were not needed, or cut their values
  // to the classic fields' width; either way both tell of one directory.
  if (asks || describeTheSame(classic, zip64)) {
    records.claim = zip64Claim(classic, zip64);
    return records;
  }
  records.claim = classicClaim(classic, zip64.at);
  records.zip64Claim = zip64Claim(classic, zip64);
  return records;
}

}  // namespace pkzip
