#pragma once
// The command driver: Kelvo's one control flow and its one failure trap.
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_system.h"
#include "console/console.h"
#include "findings/findings.h"
#include "scan/listing_source.h"

namespace kelvo {

/// What a run came to, for a caller that tells of it beyond the console
/// (kelvo-batch, which runs Kelvo once for each of many archives).
struct RunRecord {
  ListingTap* tap = nullptr;  ///< given: sees the listing's bytes as the scan reads them
  std::optional<ArchiveFindings> findings;  ///< set once the report has been written
  bool archiverRefused = false;             ///< the failure was the archiver's exit status
};

/// Runs Kelvo on the arguments that follow the program's name: the usage
/// screen, the help or version text for "-h", "--help" or "--version" alone, or
/// the summary run, or the error screen after any failure; returns the exit
/// status. The listing is captured through the system given (tests give one
/// of memory); the record, when given, is filled in.
int runKelvo(const std::vector<std::string>& arguments, Console& console,
             CaptureSystem& system = realCaptureSystem(), RunRecord* record = nullptr);

}  // namespace kelvo
