#pragma once
// Listing capture: the archiver is run with its standard output in the
// listing file, which is then opened for the scan and deleted after it.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_system.h"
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

/// One run's listing, from the archiver's run into it to its deletion. The
/// scan follows the listing while the archiver writes it (on one processor it
/// waits for the archiver first), and reaches its end once the archiver has
/// ended. What it holds (the listing, the lock on the current directory, the
/// archiver) is closed or waited for on every path; only releaseListing
/// deletes the listing, so that a failed run leaves it for a look.
class ListingCapture {
 public:
  explicit ListingCapture(const CommandTail& tail, CaptureSystem& system = realCaptureSystem())
      : command_(buildArchiverCommand(tail)), system_(system) {}

  /// Checks the command line's length, creates the listing file under the
  /// directory lock, and starts the archiver writing into it; throws
  /// RunFailure. (The classic program ran it through the shell; Kelvo starts
  /// it directly.)
  void startArchiver();
  /// Opens the listing for reading, at its first byte; throws RunFailure when
  /// it is missing or is no longer the file the archiver writes.
  ListingSource& openListing();
  /// Waits for the archiver; throws RunFailure unless it ended with a whole
  /// listing. A failure of the archiver is the reason for any failure of the scan.
  void requireArchiverSucceeded();
  /// Closes the listing file and deletes it, once the archiver has succeeded
  /// and its name still stands for the file it wrote; the directory lock goes with it.
  void releaseListing();

 private:
  /// The listing file, open for reading while the archiver may still write it.
  class FollowedListing : public ListingSource {
   public:
    FollowedListing(std::unique_ptr<OpenListing> file, RunningArchiver& archiver)
        : file_(std::move(file)), archiver_(archiver) {}
    std::size_t readListingBytes(char* buffer, std::size_t size) override;
    void close() { file_->close(); }
    /// Waits, awake, until the archiver ends or the time has passed; tells whether it ended.
    bool spinUntilTheArchiverEnds(std::chrono::microseconds time);

   private:
    std::unique_ptr<OpenListing> file_;
    RunningArchiver& archiver_;
    bool archiverEnded_ = false;
    bool waited_ = false;  // once at the end of what is written
  };

  /// Opens the listing by its name; throws RunFailure unless it is the file
  /// the archiver was started with.
  std::unique_ptr<OpenListing> openWrittenListing();
  /// Throws RunFailure when an existing listing file is a file that the
  /// archiver may open: creating the listing would empty that archive.
  void refuseListingThatIsAnArchive();

  ArchiverCommand command_;
  CaptureSystem& system_;
  std::string archiverName_;  // its path, or its name for the bundled one
  std::unique_ptr<DirectoryLock> directoryLock_;
  platform::FileIdentity written_;
  std::unique_ptr<RunningArchiver> archiver_;
  std::optional<FollowedListing> listing_;
};

}  // namespace kelvo
