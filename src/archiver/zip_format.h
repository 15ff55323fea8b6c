#pragma once
// The ZIP format as the archiver reads it: the records' signatures and
// sizes, every field it reads by name and place, the numbers that name a
// method, a host, a file type or an attribute, and the little-endian reads.
// No other file of the archiver holds a field's offset.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pkzip {

/// What is wrong with an archive or its file; the text is the message for the user.
class ArchiveError : public std::runtime_error {
 public:
  explicit ArchiveError(const std::string& message) : std::runtime_error(message) {}
};

namespace zip {

/// Returns the 16-bit little-endian value at p.
inline std::uint16_t read16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
/// Returns the 32-bit little-endian value at p.
inline std::uint32_t read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(read16(p)) | static_cast<std::uint32_t>(read16(p + 2)) << 16;
}
/// Returns the 64-bit little-endian value at p.
inline std::uint64_t read64(const unsigned char* p) {
  return static_cast<std::uint64_t>(read32(p)) | static_cast<std::uint64_t>(read32(p + 4)) << 32;
}
/// Returns bytes read from a file as the unsigned bytes the reads take.
inline const unsigned char* bytesOf(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

/// The largest values of the classic fields: each asks for the ZIP64 value.
inline constexpr std::uint64_t kMax16 = 0xFFFF;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

/// The classic end of central directory record.
namespace end_record {
inline constexpr std::uint32_t kSignature = 0x06054b50;
inline constexpr std::size_t kSize = 22;  ///< without its comment
inline constexpr std::size_t kDisk = 4;
inline constexpr std::size_t kDirectoryDisk = 6;
inline constexpr std::size_t kEntryCount = 10;  ///< of the whole directory, 16 bits
inline constexpr std::size_t kDirectorySize = 12;
inline constexpr std::size_t kDirectoryOffset = 16;
inline constexpr std::size_t kCommentSize = 20;
/// The farthest from the file's end it may begin: its size and the longest comment.
inline constexpr std::size_t kFarthest = kSize + 0xFFFF;
}  // namespace end_record

/// The ZIP64 end of central directory locator, just before the classic end record.
namespace locator {
inline constexpr std::uint32_t kSignature = 0x07064b50;
inline constexpr std::size_t kSize = 20;
inline constexpr std::size_t kRecordDisk = 4;
inline constexpr std::size_t kRecordOffset = 8;
inline constexpr std::size_t kDiskCount = 16;
}  // namespace locator

/// The ZIP64 end of central directory record.
namespace zip64_end {
inline constexpr std::uint32_t kSignature = 0x06064b50;
inline constexpr std::size_t kSize = 56;         ///< without extensible data
inline constexpr std::size_t kRecordSize = 4;    ///< what follows this field, 64 bits
inline constexpr std::size_t kCountedFrom = 12;  ///< where what kRecordSize counts begins
inline constexpr std::size_t kDisk = 16;
inline constexpr std::size_t kDirectoryDisk = 20;
inline constexpr std::size_t kEntryCount = 32;
inline constexpr std::size_t kDirectorySize = 40;
inline constexpr std::size_t kDirectoryOffset = 48;
}  // namespace zip64_end

/// A central directory record: a fixed part, then the name, the extra field and the comment.
namespace central {
inline constexpr std::uint32_t kSignature = 0x02014b50;
inline constexpr std::size_t kSize = 46;  ///< the fixed part
inline constexpr std::size_t kVersionMadeBy = 4;
inline constexpr std::size_t kVersionNeeded = 6;
inline constexpr std::size_t kFlags = 8;
inline constexpr std::size_t kMethod = 10;
inline constexpr std::size_t kDosTime = 12;
inline constexpr std::size_t kDosDate = 14;
inline constexpr std::size_t kCrc32 = 16;
inline constexpr std::size_t kCompressedSize = 20;
inline constexpr std::size_t kUncompressedSize = 24;
inline constexpr std::size_t kNameSize = 28;
inline constexpr std::size_t kExtraSize = 30;
inline constexpr std::size_t kCommentSize = 32;
inline constexpr std::size_t kExternalAttributes = 38;
inline constexpr std::size_t kLocalHeaderOffset = 42;

/// Returns the bytes a whole record takes, from its fixed part.
inline std::uint64_t recordSize(const unsigned char* record) {
  return kSize + std::uint64_t{read16(record + kNameSize)} + read16(record + kExtraSize) +
         read16(record + kCommentSize);
}
}  // namespace central

/// A field of a record's extra data: an id, a size, then that many bytes.
namespace extra {
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kSizeField = 2;
inline constexpr std::uint16_t kZip64Id = 0x0001;
}  // namespace extra

/// The general-purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
/// Bits 1 and 2 of the flags: a deflating method's option.
inline constexpr unsigned kDeflateOptionShift = 1;
inline constexpr std::uint16_t kDeflateOptionMask = 3;

/// The compression methods that have a name.
enum class Method : std::uint16_t {
  stored = 0,
  shrunk = 1,
  reducedFactor1 = 2,
  reducedFactor2 = 3,
  reducedFactor3 = 4,
  reducedFactor4 = 5,
  imploded = 6,
  tokenized = 7,
  deflated = 8,
  deflate64 = 9,
  dclImploded = 10,
  bzip2 = 12,
  lzma = 14,
  cmpsc = 16,
  terse = 18,
  lz77 = 19,
  zstandard = 93,
  mp3 = 94,
  xz = 95,
  jpeg = 96,
  wavPack = 97,
  ppmd = 98,
  aesEncrypted = 99,
};

/// The host system in the high byte of "version made by".
inline constexpr std::uint8_t kHostUnix = 3;

/// MS-DOS attributes, in the low byte of the external attributes.
inline constexpr std::uint32_t kDosReadOnly = 0x01;
inline constexpr std::uint32_t kDosHidden = 0x02;
inline constexpr std::uint32_t kDosSystem = 0x04;
inline constexpr std::uint32_t kDosVolumeLabel = 0x08;
inline constexpr std::uint32_t kDosDirectory = 0x10;
inline constexpr std::uint32_t kDosArchive = 0x20;

/// A Unix mode, in the high 16 bits of the external attributes.
inline constexpr unsigned kUnixModeShift = 16;
inline constexpr std::uint32_t kUnixFileTypeMask = 0xF000;
inline constexpr std::uint32_t kUnixDirectory = 0x4000;
inline constexpr std::uint32_t kUnixSymbolicLink = 0xA000;

}  // namespace zip
}  // namespace pkzip
