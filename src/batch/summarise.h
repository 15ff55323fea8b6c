#pragma once
// One archive of a batch, in its worker: Kelvo's run on it in the worker's
// own folder, its archiver started in the archive's folder, where the
// archive is reached under its base name.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"
#include "batch/outcome.h"
#include "platform/platform.h"
#include "scan/listing_source.h"

namespace kelvo::batch {

/// Ends the name of the file beside a worker's folder that its standard error goes to.
inline constexpr const char* kMessagesSuffix = ".messages";

/// Where a worker runs and what it sends back.
struct WorkerPlace {
  std::string runFolder;    ///< the worker's own, where Kelvo runs; left empty
  unsigned processors = 1;  ///< the worker's share of the processors
  C1Controls c1 = C1Controls::singleBytes;
  bool sendsFile = false;  ///< the outcome carries the report file's bytes (-o)
};

/// A worker's life: it enters its run folder, then summarises each archive
/// named in a frame on `commands` and sends its outcome framed on `results`,
/// until the batch closes the pipe; throws RunFailure when it cannot go on.
void serveArchives(const WorkerPlace& place, platform::File& commands, platform::File& results);

/// Returns the lines of a text, each without its CR LF or LF, its controls
/// written as \xNN, and ended by LF, as a reason file holds them.
std::string escapedLines(std::string_view text, C1Controls c1);

/// Returns the lines of a text joined by "; ", without their line ends.
std::string joinedLines(std::string_view text);

/// Keeps the last bytes of the listing, where its Total line stands.
class ListingEnd : public ListingTap {
 public:
  void seen(std::string_view bytes) override;
  const std::string& kept() const { return kept_; }

 private:
  static constexpr std::size_t kKeep = 1024;
  std::string kept_;
};

/// Returns the digits of the uncompressed total of the listing's Total line
/// in the last bytes of a listing, or "" when they hold none.
std::string totalBytesOf(std::string_view listingEnd);

}  // namespace kelvo::batch
