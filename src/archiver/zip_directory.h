#pragma once
// A reader of a ZIP archive's central directory: the metadata of every entry,
// found from the end of the file, checked against the file before any use,
// and read front to back through one buffer.
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pkzip {

/// What is wrong with an archive or its file; the text is the message for the user.
class ArchiveError : public std::runtime_error {
 public:
  explicit ArchiveError(const std::string& message) : std::runtime_error(message) {}
};

/// One entry's central-directory header, its ZIP64 values already applied.
struct Entry {
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::string_view name;     ///< as stored; valid until the next entry is read
  std::string_view comment;  ///< as stored; valid until the next entry is read
};

/// What the end records say of the whole archive.
struct ArchiveSummary {
  std::uint64_t entryCount = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t prefixBytes = 0;  ///< bytes before the archive proper (a self-extractor stub)
  bool zip64 = false;
  std::string comment;
};

class CentralDirectory {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  /// Opens the archive and reads its end records; throws ArchiveError.
  explicit CentralDirectory(const std::string& path);

  const ArchiveSummary& summary() const { return summary_; }

  /// Reads the next entry; returns false after the last; throws ArchiveError
  /// when the directory is truncated or does not hold what it claims.
  bool next(Entry& entry);

 private:
  void readEndRecords();
  /// Reads the ZIP64 end record named by a locator; returns false when there is no locator.
  bool readZip64End(std::uint64_t locatorAt, std::uint64_t& directoryOffset,
                    std::uint64_t& directoryEnd);
  void readAt(std::uint64_t offset, char* into, std::size_t size);
  const unsigned char* take(std::size_t size);
  void applyZip64Extra(const unsigned char* extra, std::size_t size, Entry& entry) const;

  std::string path_;
  std::ifstream file_;
  std::uint64_t fileSize_ = 0;
  ArchiveSummary summary_;
  std::uint64_t directoryStart_ = 0;
  std::uint64_t entriesRead_ = 0;
  std::uint64_t nextRead_ = 0;  // file offset of the next byte to read into the buffer
  std::uint64_t directoryEnd_ = 0;
  std::unique_ptr<char[]> buffer_;  // not cleared first: pages are touched only as read
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
};

}  // namespace pkzip
