#include "archiver/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pkzip {
namespace {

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

}  // namespace

CentralDirectory::CentralDirectory(const std::string& path) : path_(path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) throw ArchiveError(path + ": no such file");
  if (std::filesystem::is_directory(status)) throw ArchiveError(path + ": is a directory");
  if (!std::filesystem::is_regular_file(status)) throw ArchiveError(path + ": not a regular file");
  fileSize_ = std::filesystem::file_size(path, error);
  file_.open(path, std::ios::binary);
  if (error || !file_) throw ArchiveError(path + ": cannot be opened");
  readEndRecords();
  buffer_.reset(new char[kBufferSize]);
  nextRead_ = directoryStart_;
}

void CentralDirectory::readAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset)
    throw ArchiveError(path_ + ": truncated archive");
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(into, static_cast<std::streamsize>(size));
  if (!file_) throw ArchiveError(path_ + ": read error");
}

void CentralDirectory::readEndRecords() {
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
  const unsigned char* end = bytes(&tail[found]);
  std::uint64_t endAt = tailStart + found;
  std::size_t commentSize = std::min<std::size_t>(read16(end + 20), tailSize - found - kEndSize);
  summary_.comment.assign(&tail[found + kEndSize], commentSize);

  std::uint16_t disk = read16(end + 4);
  std::uint16_t directoryDisk = read16(end + 6);
  std::uint64_t onThisDisk = read16(end + 8);
  summary_.entryCount = read16(end + 10);
  summary_.directorySize = read32(end + 12);
  std::uint64_t directoryOffset = read32(end + 16);
  std::uint64_t directoryEnd = endAt;
  if (endAt >= kLocatorSize && readZip64End(endAt - kLocatorSize, directoryOffset, directoryEnd)) {
    summary_.zip64 = true;
  } else if (disk != 0 || directoryDisk != 0 || onThisDisk != summary_.entryCount) {
    throw ArchiveError(path_ + ": split (multi-part) archives are not supported");
  }

  // Whatever stands between the file's start and the archive proper (a
  // self-extractor) moves every offset by the same amount.
  if (summary_.directorySize > directoryEnd ||
      directoryOffset > directoryEnd - summary_.directorySize)
    throw ArchiveError(path_ + ": truncated archive (the central directory lies outside the file)");
  directoryStart_ = directoryEnd - summary_.directorySize;
  summary_.prefixBytes = directoryStart_ - directoryOffset;
  directoryEnd_ = directoryEnd;
  if (summary_.entryCount > summary_.directorySize / kCentralSize)
    throw ArchiveError(path_ + ": corrupt central directory (more entries claimed than it holds)");
}

bool CentralDirectory::readZip64End(std::uint64_t locatorAt, std::uint64_t& directoryOffset,
                                    std::uint64_t& directoryEnd) {
  char locator[kLocatorSize];
  readAt(locatorAt, locator, kLocatorSize);
  if (read32(bytes(locator)) != kZip64LocatorSignature) return false;
  if (read32(bytes(locator) + 4) != 0 || read32(bytes(locator) + 16) > 1)
    throw ArchiveError(path_ + ": split (multi-part) archives are not supported");
  // The record normally stands right before its locator; with a stub in
  // front, the offset it names is short by the stub's size.
  std::uint64_t recordAt = read64(bytes(locator) + 8);
  char record[kZip64EndSize];
  bool atNamedOffset = recordAt <= locatorAt && locatorAt - recordAt >= kZip64EndSize;
  if (atNamedOffset) readAt(recordAt, record, kZip64EndSize);
  if (!atNamedOffset || read32(bytes(record)) != kZip64EndSignature) {
    if (locatorAt < kZip64EndSize) throw ArchiveError(path_ + ": corrupt ZIP64 end record");
    recordAt = locatorAt - kZip64EndSize;
    readAt(recordAt, record, kZip64EndSize);
    if (read32(bytes(record)) != kZip64EndSignature)
      throw ArchiveError(path_ + ": corrupt ZIP64 end record");
  }
  const unsigned char* r = bytes(record);
  if (read32(r + 16) != 0 || read32(r + 20) != 0 || read64(r + 24) != read64(r + 32))
    throw ArchiveError(path_ + ": split (multi-part) archives are not supported");
  summary_.entryCount = read64(r + 32);
  summary_.directorySize = read64(r + 40);
  directoryOffset = read64(r + 48);  // as recorded; checked by the caller
  directoryEnd = recordAt;
  return true;
}

const unsigned char* CentralDirectory::take(std::size_t size) {
  if (bufferEnd_ - bufferStart_ < size) {
    std::uint64_t left = directoryEnd_ - nextRead_;
    if (bufferEnd_ - bufferStart_ + left < size)
      throw ArchiveError(path_ + ": corrupt central directory (truncated entry)");
    std::memmove(buffer_.get(), buffer_.get() + bufferStart_, bufferEnd_ - bufferStart_);
    bufferEnd_ -= bufferStart_;
    bufferStart_ = 0;
    auto more = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize - bufferEnd_, left));
    readAt(nextRead_, buffer_.get() + bufferEnd_, more);
    nextRead_ += more;
    bufferEnd_ += more;
  }
  const unsigned char* at = bytes(buffer_.get() + bufferStart_);
  bufferStart_ += size;
  return at;
}

bool CentralDirectory::next(Entry& entry) {
  if (entriesRead_ == summary_.entryCount) return false;
  const unsigned char* h = take(kCentralSize);
  if (read32(h) != kCentralSignature)
    throw ArchiveError(path_ + ": corrupt central directory (bad entry signature)");
  entry.versionMadeBy = read16(h + 4);
  entry.versionNeeded = read16(h + 6);
  entry.flags = read16(h + 8);
  entry.method = read16(h + 10);
  entry.dosTime = read16(h + 12);
  entry.dosDate = read16(h + 14);
  entry.crc32 = read32(h + 16);
  entry.compressedSize = read32(h + 20);
  entry.uncompressedSize = read32(h + 24);
  std::size_t nameSize = read16(h + 28);
  std::size_t extraSize = read16(h + 30);
  std::size_t commentSize = read16(h + 32);
  entry.internalAttributes = read16(h + 36);
  entry.externalAttributes = read32(h + 38);
  entry.localHeaderOffset = read32(h + 42);
  // One take for the variable part, so the header's pointer stays valid beside it.
  const unsigned char* rest = take(nameSize + extraSize + commentSize);
  entry.name = {reinterpret_cast<const char*>(rest), nameSize};
  applyZip64Extra(rest + nameSize, extraSize, entry);
  entry.comment = {reinterpret_cast<const char*>(rest + nameSize + extraSize), commentSize};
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
