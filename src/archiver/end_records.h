#pragma once
// The end records of a ZIP archive: the classic end record, and where it
// asks for them or tells the same, the ZIP64 locator and end record. They
// say where the central directory ends, its size, its offset and its count.
#include <cstdint>
#include <string>

#include "archiver/archive_file.h"

namespace pkzip {

/// What the end records say of the central directory, each value as the
/// record that holds it best states it.
struct EndRecords {
  std::uint64_t start = 0;  ///< where the end records begin: the directory ends here
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;  ///< counting any bytes in front of the archive
  std::uint64_t entryCount = 0;
  bool countOf16Bits = false;  ///< the classic count, which wraps past 65,535
  bool zip64 = false;          ///< a value comes from the ZIP64 record, beyond the classic one
  bool lastSegment = false;    ///< the last segment of a split archive
  std::string comment;         ///< the archive comment
};

/// Reads the end records from the end of the archive named name; throws
/// ArchiveError when there are none, when they are damaged, or when the
/// directory begins in another segment of a split archive.
EndRecords readEndRecords(ByteSource& source, const std::string& name);

}  // namespace pkzip
