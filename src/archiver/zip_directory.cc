// The central directory's reader: the end records, the directory that fits them, its records.
#include "archiver/zip_directory.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace pkzip {
namespace {

constexpr const char* kLastSegmentWarning =
    "the last segment of a split archive; the entries' data lies in the others";

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kMaxEndSearch = kEndSize + 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

std::uint16_t read16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(read16(p)) | static_cast<std::uint32_t>(read16(p + 2)) << 16;
}
std::uint64_t read64(const unsigned char* p) {
  return static_cast<std::uint64_t>(read32(p)) | static_cast<std::uint64_t>(read32(p + 4)) << 32;
}
const unsigned char* bytes(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

/// Tells whether a classic field holds a ZIP64 value: whole, cut to its width, or saturated.
bool holds(std::uint64_t classic, std::uint64_t zip64, std::uint64_t widest) {
  return classic == zip64 || classic == widest || classic == (zip64 & widest);
}

/// Returns the bytes a central record takes, from its fixed part.
std::uint64_t recordSizeOf(const unsigned char* header) {
  return kCentralSize + std::uint64_t{read16(header + 28)} + read16(header + 30) +
         read16(header + 32);
}

}  // namespace

bool CentralDirectory::describeTheSame(const EndRecord& classic, const EndRecord& zip64) {
  return holds(classic.entryCount, zip64.entryCount, 0xFFFF) &&
         holds(classic.directorySize, zip64.directorySize, 0xFFFFFFFF) &&
         holds(classic.directoryOffset, zip64.directoryOffset, 0xFFFFFFFF);
}

ArchiveFile::ArchiveFile(const std::string& path) : path_(path) {
  using Kind = kelvo::platform::PathFacts::Kind;
  kelvo::platform::PathFacts facts = kelvo::platform::inspectPath(path);
  if (facts.kind == Kind::missing) throw ArchiveError(path + ": no such file");
  if (facts.kind == Kind::directory) throw ArchiveError(path + ": is a directory");
  if (facts.kind != Kind::regularFile) throw ArchiveError(path + ": not a regular file");
  size_ = facts.size;
  file_ = kelvo::platform::openPathForReading(path);
  if (!file_.isOpen()) throw ArchiveError(path + ": cannot be opened");
}

void ArchiveFile::readAt(std::uint64_t offset, char* into, std::size_t size) {
  if (!file_.readAt(offset, into, size)) throw ArchiveError(path_ + ": read error");
}

CentralDirectory::CentralDirectory(ByteSource& source, std::string name)
    : source_(source), path_(std::move(name)), fileSize_(source.size()) {
  readEndRecords();
}

void CentralDirectory::readAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset)
    throw ArchiveError(path_ + ": truncated archive");
  source_.readAt(offset, into, size);
}

void CentralDirectory::readEndRecords() {
  EndRecord classic = readClassicEnd();
  // A field at its largest value asks for the ZIP64 record; one that merely
  // seems to stand before the classic record is not looked at otherwise.
  bool saturated = classic.disk == 0xFFFF || classic.directoryDisk == 0xFFFF ||
                   classic.entryCount == 0xFFFF || classic.directorySize == 0xFFFFFFFF ||
                   classic.directoryOffset == 0xFFFFFFFF;
  bool locatorFound = false;
  std::optional<EndRecord> zip64 = readZip64End(classic.at, locatorFound);
  if (saturated && locatorFound && !zip64) throw ArchiveError(path_ + ": corrupt ZIP64 end record");
  // A writer may add ZIP64 records that were not needed, or cut their values
  // to the classic fields' width; either way both tell of one directory,
  // which ends where the ZIP64 records begin.
  bool sameAsClassic = zip64 && zip64->entryCount == classic.entryCount &&
                       zip64->directorySize == classic.directorySize &&
                       zip64->directoryOffset == classic.directoryOffset;
  bool useZip64 = zip64 && (saturated || describeTheSame(classic, *zip64));
  const EndRecord& end = useZip64 ? *zip64 : classic;
  summary_.zip64 = useZip64 && !sameAsClassic;
  summary_.entryCount = end.entryCount;
  summary_.directorySize = end.directorySize;
  checkSegments(end);
  chooseDirectory({end.at, end.directorySize, end.directoryOffset, end.entryCount, !useZip64});
}

CentralDirectory::EndRecord CentralDirectory::readClassicEnd() {
  // The end record is the last signature whose comment reaches the end of the
  // file; a comment may itself hold the signature's bytes.
  std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kMaxEndSearch));
  if (tailSize < kEndSize) throw ArchiveError(path_ + ": not a ZIP archive (too short)");
  std::vector<char> tail(tailSize);
  std::uint64_t tailStart = fileSize_ - tailSize;
  readAt(tailStart, tail.data(), tailSize);
  std::size_t found = std::string::npos;
  for (std::size_t at = tailSize - kEndSize + 1; at-- > 0;) {
    const unsigned char* p = bytes(&tail[at]);
    if (read32(p) != kEndSignature) continue;
    if (at + kEndSize + read16(p + 20) == tailSize) {
      found = at;
      break;
    }
    if (found == std::string::npos) found = at;  // the last one, should none fit exactly
  }
  if (found == std::string::npos)
    throw ArchiveError(path_ + ": not a ZIP archive (no end of central directory)");
  const unsigned char* p = bytes(&tail[found]);
  std::size_t commentSize = std::min<std::size_t>(read16(p + 20), tailSize - found - kEndSize);
  summary_.comment.assign(&tail[found + kEndSize], commentSize);
  return {tailStart + found, read16(p + 4),  read16(p + 6),
          read16(p + 10),    read32(p + 12), read32(p + 16)};
}

std::optional<CentralDirectory::EndRecord> CentralDirectory::readZip64End(std::uint64_t classicAt,
                                                                          bool& locatorFound) {
  if (classicAt < kLocatorSize + kZip64EndSize) return std::nullopt;
  std::uint64_t locatorAt = classicAt - kLocatorSize;
  char locator[kLocatorSize];
  readAt(locatorAt, locator, kLocatorSize);
  const unsigned char* l = bytes(locator);
  if (read32(l) != kZip64LocatorSignature) return std::nullopt;
  locatorFound = true;
  // The record stands on the last segment, the one in hand (a single file is segment 0 of 1).
  std::uint32_t recordDisk = read32(l + 4);
  std::uint32_t disks = read32(l + 16);
  if (!(recordDisk == 0 && disks <= 1) && recordDisk + std::uint64_t{1} != disks)
    return std::nullopt;
  // The record stands where the locator names it or, with a stub in front
  // that moved every offset, directly before the locator.
  char record[kZip64EndSize];
  std::uint64_t recordAt = read64(l + 8);
  bool named = recordAt <= locatorAt - kZip64EndSize;
  if (named) readAt(recordAt, record, kZip64EndSize);
  if (!named || read32(bytes(record)) != kZip64EndSignature) {
    recordAt = locatorAt - kZip64EndSize;
    readAt(recordAt, record, kZip64EndSize);
    if (read32(bytes(record)) != kZip64EndSignature) return std::nullopt;
  }
  const unsigned char* r = bytes(record);
  if (read32(r + 16) != recordDisk) return std::nullopt;
  return EndRecord{recordAt,       read32(r + 16), read32(r + 20),
                   read64(r + 32), read64(r + 40), read64(r + 48)};
}

void CentralDirectory::checkSegments(const EndRecord& end) {
  if (end.directoryDisk > end.disk)
    throw ArchiveError(path_ + ": corrupt split archive (its central directory begins in segment " +
                       std::to_string(std::uint64_t{end.directoryDisk} + 1) +
                       ", after the last one, segment " +
                       std::to_string(std::uint64_t{end.disk} + 1) + ")");
  if (end.directoryDisk != end.disk)
    throw ArchiveError(path_ + ": split archive whose central directory begins in segment " +
                       std::to_string(std::uint64_t{end.directoryDisk} + 1) + " of " +
                       std::to_string(std::uint64_t{end.disk} + 1) +
                       "; join the segments into one archive first");
  summary_.lastSegment = end.disk != 0;
}

void CentralDirectory::chooseDirectory(const Description& end) {
  // The buffer holds the whole of what may be read, up to its largest: a small
  // archive's costs the heap, not a mapping of its own.
  std::uint64_t lowest = std::min(end.offset, end.size <= end.end ? end.end - end.size : end.end);
  bufferSize_ =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(end.end - lowest, 1, kBufferSize));
  buffer_.reset(new char[bufferSize_]);
  if (end.size <= end.end && end.end - end.size == end.offset) {
    // One place only, and the size reaches from it to the end records: every
    // record from there lies within what the size describes, so the records
    // are read as they are listed, and whatever does not fit shows at their end.
    described_ = end;
    streaming_ = true;
    directoryStart_ = end.offset;
    directoryEnd_ = end.end;
    if (summary_.lastSegment) warnings_.push_back(kLastSegmentWarning);
    seek(directoryStart_, end.end);
    return;
  }
  // The recorded offset; and the recorded size before the end records, for a
  // stub in front that moved every offset, or one cut off that they still count.
  std::vector<Reading> readings;
  if (end.offset <= end.end) readings.push_back(walk(end.offset, end));
  if (end.size <= end.end && end.end - end.size != end.offset)
    readings.push_back(walk(end.end - end.size, end));
  const Reading* chosen = nullptr;
  int bestFit = -1;
  for (const Reading& reading : readings) {
    int fit = fitOf(reading, end);
    if (fit > bestFit) {  // on a tie the recorded offset, first, stays
      bestFit = fit;
      chosen = &reading;
    }
  }
  if (chosen == nullptr) refuse(readings, end);
  directoryStart_ = chosen->start;
  directoryEnd_ = chosen->start + chosen->bytes;
  entriesChosen_ = chosen->records;
  summary_.prefixBytes = directoryStart_ > end.offset ? directoryStart_ - end.offset : 0;
  summary_.missingInFront = end.offset > directoryStart_ ? end.offset - directoryStart_ : 0;
  noteWarnings(*chosen, end);
  seek(directoryStart_, directoryEnd_);
}

CentralDirectory::Reading CentralDirectory::walk(std::uint64_t start, const Description& end) {
  Reading reading;
  reading.start = start;
  seek(start, end.end);
  Ahead ahead;
  while ((ahead = recordAhead(end.end)) == Ahead::record) {
    std::uint64_t size = recordSizeOf(look(kCentralSize));
    skip(size);
    ++reading.records;
    reading.bytes += size;
  }
  reading.cutShort = ahead == Ahead::cutShort;
  return reading;
}

CentralDirectory::Ahead CentralDirectory::recordAhead(std::uint64_t limit) {
  std::uint64_t left = limit - position_;
  if (left < 4) return Ahead::end;
  const unsigned char* header =
      look(static_cast<std::size_t>(std::min<std::uint64_t>(left, kCentralSize)));
  if (read32(header) != kCentralSignature) return Ahead::end;
  if (left < kCentralSize || recordSizeOf(header) > left) return Ahead::cutShort;
  return Ahead::record;
}

namespace {

/// Tells whether a count of records agrees with the recorded count; a 16-bit
/// one agrees modulo 65,536, as it wraps, and saturated with any count it cannot hold.
bool countAgrees(std::uint64_t records, std::uint64_t count, bool count16) {
  if (!count16) return records == count;
  return (records & 0xFFFF) == count || (count == 0xFFFF && records >= 0xFFFF);
}

}  // namespace

int CentralDirectory::fitOf(const Reading& reading, const Description& end) {
  // A size that runs into the end records tells of a damaged archive, not of a lie.
  if (reading.cutShort || end.size > end.end - reading.start) return -1;
  bool sizeFits = reading.bytes == end.size;
  bool countFits = countAgrees(reading.records, end.count, end.count16);
  std::uint64_t recordsEnd = reading.start + reading.bytes;
  bool endFits = recordsEnd == end.end;
  // Records that neither the size nor the count describes are never listed,
  // nor records that stand before more of them.
  if (!sizeFits && !countFits) return -1;
  if (!endFits && centralSignatureWithin(recordsEnd, end.end)) return -1;
  return int{sizeFits} + int{countFits} + int{endFits};
}

void CentralDirectory::refuse(const std::vector<Reading>& readings, const Description& end) {
  bool recordAtOffset = end.offset == end.end;
  bool cutShort = false;
  bool records = false;
  for (const Reading& reading : readings) {
    if (reading.start == end.offset && (reading.records > 0 || reading.cutShort))
      recordAtOffset = true;
    cutShort = cutShort || reading.cutShort;
    records = records || reading.records > 0;
  }
  if (recordAtOffset && end.offset <= end.end && end.size > end.end - end.offset)
    throw ArchiveError(path_ +
                       ": truncated archive (the central directory runs into its end records)");
  if (end.size > end.end)
    throw ArchiveError(path_ + ": truncated archive (the central directory lies outside the file)");
  if (cutShort) throw ArchiveError(path_ + ": corrupt central directory (truncated entry)");
  if (records)
    throw ArchiveError(path_ +
                       ": inconsistent central directory (central records that its end "
                       "record does not describe)");
  throw ArchiveError(path_ + ": corrupt central directory (no entry where it begins)");
}

void CentralDirectory::noteWarnings(const Reading& chosen, const Description& end) {
  if (summary_.lastSegment && !streaming_) warnings_.push_back(kLastSegmentWarning);
  if (chosen.records != end.count)
    warnings_.push_back("the end record counts " + std::to_string(end.count) +
                        " entries, the central directory holds " + std::to_string(chosen.records) +
                        "; all of them are listed");
  std::uint64_t leftOver = end.end - directoryEnd_;
  if (leftOver != 0) {
    warnings_.push_back(std::to_string(leftOver) +
                        " bytes after the last entry of the central directory are ignored");
  } else if (chosen.bytes != end.size) {
    warnings_.push_back("the end record gives the central directory " + std::to_string(end.size) +
                        " bytes, its entries take " + std::to_string(chosen.bytes));
  }
  if (summary_.missingInFront != 0)
    warnings_.push_back("its offsets count " + std::to_string(summary_.missingInFront) +
                        " bytes in front of the archive that are not there");
}

bool CentralDirectory::centralSignatureWithin(std::uint64_t from, std::uint64_t to) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<char> chunk(kChunk);
  for (std::uint64_t at = from; to - at >= 4;) {
    auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at));
    readAt(at, chunk.data(), size);
    for (std::size_t i = 0; i + 4 <= size; ++i)
      if (read32(bytes(&chunk[i])) == kCentralSignature) return true;
    at += size - 3;  // a signature may straddle two chunks
  }
  return false;
}

void CentralDirectory::seek(std::uint64_t to, std::uint64_t limit) {
  std::uint64_t bufferedFrom = nextRead_ - bufferEnd_;
  if (to >= bufferedFrom && to <= nextRead_) {
    bufferStart_ = static_cast<std::size_t>(to - bufferedFrom);
  } else {
    bufferStart_ = bufferEnd_ = 0;
    nextRead_ = to;
  }
  position_ = to;
  limit_ = limit;
}

const unsigned char* CentralDirectory::look(std::size_t size) {
  assert(size <= bufferSize_ && size <= limit_ - position_);  // a record within the buffer
  if (bufferEnd_ - bufferStart_ < size) {
    std::memmove(buffer_.get(), buffer_.get() + bufferStart_, bufferEnd_ - bufferStart_);
    bufferEnd_ -= bufferStart_;
    bufferStart_ = 0;
    std::uint64_t left = limit_ > nextRead_ ? limit_ - nextRead_ : 0;
    auto more = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_ - bufferEnd_, left));
    readAt(nextRead_, buffer_.get() + bufferEnd_, more);
    nextRead_ += more;
    bufferEnd_ += more;
  }
  return bytes(buffer_.get() + bufferStart_);
}

void CentralDirectory::skip(std::uint64_t size) {
  if (bufferEnd_ - bufferStart_ >= size) {
    bufferStart_ += static_cast<std::size_t>(size);
  } else {
    bufferStart_ = bufferEnd_ = 0;
    nextRead_ = position_ + size;
  }
  position_ += size;
}

bool CentralDirectory::streamedRecordAhead() {
  if (ended_) return false;
  Ahead ahead = recordAhead(described_.end);
  if (ahead == Ahead::record) return true;
  Reading reading{directoryStart_, entriesRead_, position_ - directoryStart_,
                  ahead == Ahead::cutShort};
  // The records have ended: they are listed only if they fit the end records.
  ended_ = true;
  if (fitOf(reading, described_) < 0) refuse({reading}, described_);
  directoryEnd_ = position_;
  noteWarnings(reading, described_);
  return false;
}

bool CentralDirectory::next(Entry& entry) {
  if (streaming_ ? !streamedRecordAhead() : entriesRead_ == entriesChosen_) return false;
  // Each record was read once already to choose the directory, or was just
  // looked at; one that is not as it was tells of a file that changed meanwhile.
  std::uint64_t left = (streaming_ ? described_.end : directoryEnd_) - position_;
  const unsigned char* h = left < kCentralSize ? nullptr : look(kCentralSize);
  if (h == nullptr || read32(h) != kCentralSignature || recordSizeOf(h) > left)
    throw ArchiveError(path_ + ": the archive changed while it was read");
  auto recordSize = static_cast<std::size_t>(recordSizeOf(h));
  // The whole record in the buffer at once, so that every pointer into it stays valid.
  h = look(recordSize);
  std::size_t nameSize = read16(h + 28);
  std::size_t extraSize = read16(h + 30);
  std::size_t commentSize = read16(h + 32);
  entry.versionMadeBy = read16(h + 4);
  entry.versionNeeded = read16(h + 6);
  entry.flags = read16(h + 8);
  entry.method = read16(h + 10);
  entry.dosTime = read16(h + 12);
  entry.dosDate = read16(h + 14);
  entry.crc32 = read32(h + 16);
  entry.compressedSize = read32(h + 20);
  entry.uncompressedSize = read32(h + 24);
  entry.externalAttributes = read32(h + 38);
  entry.localHeaderOffset = read32(h + 42);
  const unsigned char* rest = h + kCentralSize;
  entry.name = {reinterpret_cast<const char*>(rest), nameSize};
  applyZip64Extra(rest + nameSize, extraSize, entry);
  entry.comment = {reinterpret_cast<const char*>(rest + nameSize + extraSize), commentSize};
  entry.recordAt = position_;
  skip(recordSize);
  ++entriesRead_;
  return true;
}

void CentralDirectory::applyZip64Extra(const unsigned char* extra, std::size_t size,
                                       Entry& entry) const {
  for (std::size_t at = 0; at + 4 <= size;) {
    std::uint16_t id = read16(extra + at);
    std::size_t length = read16(extra + at + 2);
    at += 4;
    if (length > size - at) return;  // a malformed field ends the extra data
    if (id == kZip64ExtraId) {
      // Only the values the header marks as too large are present, in this order.
      const unsigned char* value = extra + at;
      const unsigned char* end = value + length;
      for (std::uint64_t* field :
           {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
        if (*field != 0xFFFFFFFF) continue;
        if (end - value < 8) return;
        *field = read64(value);
        value += 8;
      }
      return;
    }
    at += length;
  }
}

}  // namespace pkzip
