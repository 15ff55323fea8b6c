#pragma once
// The central directory of a ZIP archive: of the places where its end
// records let it begin, the one whose records fit them, chosen (or the
// archive refused) before any entry is read, and then its entries one by one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/archive_file.h"
#include "archiver/directory_cursor.h"
#include "archiver/end_records.h"

namespace pkzip {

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
  std::uint32_t externalAttributes = 0;
  std::string_view name;       ///< as stored; valid until the next entry is read
  std::string_view comment;    ///< as stored; valid until the next entry is read
  std::uint64_t recordAt = 0;  ///< where its central record stands in the file
};

/// What the end records and the chosen directory say of the whole archive.
struct ArchiveSummary {
  std::uint64_t entryCount = 0;      ///< as the end records state it; the directory itself decides
  std::uint64_t directorySize = 0;   ///< as the end records state it
  std::uint64_t prefixBytes = 0;     ///< bytes before the archive proper (a self-extractor stub)
  std::uint64_t missingInFront = 0;  ///< bytes its offsets count in front that are not there
  bool zip64 = false;
  bool lastSegment = false;  ///< the last segment of a split archive, its directory all here
  std::string comment;
};

class CentralDirectory {
 public:
  /// Reads the archive's end records and chooses the directory that fits
  /// them, walking its records' fixed parts; name is the archive's in
  /// messages; throws ArchiveError when no directory may be listed.
  CentralDirectory(ByteSource& source, std::string name);

  const ArchiveSummary& summary() const { return summary_; }
  /// Returns where the chosen directory begins in the file.
  std::uint64_t directoryStart() const { return start_; }
  /// Returns where the chosen directory's last record ends.
  std::uint64_t directoryEnd() const { return end_; }
  /// Returns what is odd but readable about the archive, one line each: a
  /// split archive's last segment, another directory passed over, a count or
  /// a size that lies, bytes after the last record, offsets that count bytes
  /// not there.
  const std::vector<std::string>& warnings() const { return warnings_; }

  /// Reads the next entry of the chosen directory; returns false after its
  /// last; throws ArchiveError when a record is not as the choice found it.
  bool next(Entry& entry);

 private:
  std::string name_;
  EndRecords endRecords_;
  DirectoryCursor cursor_;
  ArchiveSummary summary_;
  std::vector<std::string> warnings_;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t entriesRead_ = 0;
};

}  // namespace pkzip
