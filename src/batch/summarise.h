#pragma once
// One archive of a batch, in its worker: Kelvo's run on it in a private
// folder, its archiver started in the archive's folder, where the archive is
// reached under its base name, and its report (or its reason) written into place.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "batch/outcome.h"

namespace kelvo::batch {

/// Ends the name of the file beside a worker's folder that its standard error goes to.
inline constexpr const char* kMessagesSuffix = ".messages";

/// Where a worker runs and what it writes.
struct WorkerPlace {
  std::string privateFolder;             ///< the worker's own, where Kelvo runs; left empty
  std::optional<std::string> outputDir;  ///< where the reports go; beside the archive when unset
  long workerId = 0;                     ///< names the report's temporary file
  unsigned processors = 1;               ///< the worker's share of the processors
  C1Controls c1 = C1Controls::singleBytes;
};

/// Runs Kelvo on the archive at the path as given and writes ARCHIVE.txt, or
/// ARCHIVE.err with the reason; returns the outcome. Changes the current
/// folder and standard error: for a worker's process only.
ArchiveOutcome summariseArchive(const std::string& archive, const WorkerPlace& place);

/// Writes a reported archive's report into ARCHIVE.txt, or another's reason
/// into ARCHIVE.err, and removes the other one's file of an earlier batch;
/// returns the outcome, or, when it cannot be written, the failure naming the place.
ArchiveOutcome placeOutcome(const std::string& archive, const WorkerPlace& place,
                            ArchiveOutcome outcome, std::string_view bytes);

/// Returns the digits of the uncompressed total of the listing's Total line
/// in the last bytes of a listing, or "" when they hold none.
std::string totalBytesOf(std::string_view listingEnd);

}  // namespace kelvo::batch
