#pragma once
// Listing capture: the archiver is run with its standard output in the
// listing file, which is then opened for the scan and deleted after it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/listing_source.h"
#include "tail/command_tail.h"

namespace kelvo {

/// The listing file's fixed name, in the current directory.
inline constexpr const char* kListingName = "6193temp.dat";
/// The longest archiver command line there is room for.
inline constexpr std::size_t kMaxCommandLine = 124;

/// The archiver command line the limit is checked on, and the archiver's own argument list.
struct ArchiverCommand {
  std::string line;
  std::vector<std::string> arguments;
};

/// Returns the archiver command line for the tail, and the archiver's arguments.
ArchiverCommand buildArchiverCommand(const CommandTail& tail);

/// Returns the archiver to run: "pkzip" on PATH, else the one bundled with Kelvo.
std::string locateArchiver();

/// One run's listing, from the archiver's run into it to its deletion. What
/// it holds (the listing, the lock on the current directory) is closed on
/// every path; only releaseListing deletes the listing, so that a failed run
/// leaves it for a look.
class ListingCapture {
 public:
  explicit ListingCapture(const CommandTail& tail) : command_(buildArchiverCommand(tail)) {}

  /// Checks the command line's length, creates the listing file under the
  /// directory lock, and runs the archiver into it; throws RunFailure.
  void runThroughShell();
  /// Opens the listing for reading, at its first byte; throws RunFailure when
  /// it is missing or is no longer the file the archiver wrote.
  ListingSource& openListing();
  /// Closes the listing file and deletes it; the directory lock goes with it.
  void releaseListing();

 private:
  /// The listing file, open for reading.
  class ListingFile : public ListingSource {
   public:
    explicit ListingFile(platform::File file) : file_(std::move(file)) {}
    std::size_t readListingBytes(char* buffer, std::size_t size) override {
      return file_.read(buffer, size);
    }
    void close() { file_.close(); }

   private:
    platform::File file_;
  };

  ArchiverCommand command_;
  platform::File directoryLock_;
  platform::FileIdentity written_;
  std::optional<ListingFile> listing_;
};

}  // namespace kelvo
