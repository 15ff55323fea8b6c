#pragma once
// The six facts the scan finds in a listing and the report prints.
#include <string>

namespace kelvo {

/// What the scan found in a listing.
struct ArchiveFindings {
  std::string createdBy;  ///< the creator's version, at most 4 characters
  float uncompressedSize = 0;
  float labelStored = 0;  ///< each flag is 0 or 1, and only ever rises
  float subdirsStored = 0;
  float maxCompression = 0;
  float fileIdInArchive = 0;
};

}  // namespace kelvo
