#pragma once
// The end records of a ZIP archive: the classic end record, and where it
// asks for them or tells the same, the ZIP64 locator and end record. They
// say where the central directory ends, its size, its offset and its count.
#include <cstdint>
#include <optional>
#include <string>

#include "archiver/archive_file.h"

namespace pkzip {

/// What the end records say of the central directory, each value as the
/// record that holds it best states it.
struct DirectoryClaim {
  std::uint64_t start = 0;  ///< where the end records begin: the directory ends here
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;  ///< counting any bytes in front of the archive
  std::uint64_t entryCount = 0;
  std::uint32_t disk = 0;           ///< the segment the end records stand in, from 0
  std::uint32_t directoryDisk = 0;  ///< the segment the directory begins in
  bool countOf16Bits = false;       ///< the classic count, which wraps past 65,535
  bool zip64 = false;               ///< a value comes from the ZIP64 record, beyond the classic one
};

/// The end records: what they say of the directory, and the archive comment.
struct EndRecords {
  DirectoryClaim claim;
  /// The ZIP64 record's own values, where they tell of another directory
  /// than a classic record which does not ask for them: they hold only
  /// where their directory fits and the classic one's does not.
  std::optional<DirectoryClaim> zip64Claim;
  std::string comment;
};

/// Reads the end records from the end of the archive named name; throws
/// ArchiveError when there are none or when they are damaged.
EndRecords readEndRecords(ByteSource& source, const std::string& name);

}  // namespace pkzip
