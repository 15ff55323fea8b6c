#pragma once
// Listing capture: the archiver is run with its standard output in the
// listing file, which is then opened for the scan and deleted after it.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/listing_source.h"

namespace kelvo {

/// The listing file's fixed name, in the current directory.
inline constexpr const char* kListingName = "6193temp.dat";
/// The longest archiver command line there is room for.
inline constexpr std::size_t kMaxCommandLine = 124;

/// What the user asked for: the command tail (upper-cased, shown in the
/// report and checked against the limit) and the arguments as typed.
struct CommandTail {
  std::string text;
  std::vector<std::string> words;
};

/// The archiver command line the limit is checked on, and the archiver's own argument list.
struct ArchiverCommand {
  std::string line;
  std::vector<std::string> arguments;
};

/// A listing the archiver has written, and the lock that keeps other runs in
/// this directory away from it until it is released.
struct WrittenListing {
  platform::File directoryLock;
  platform::FileIdentity identity;
};

/// The listing file, open for reading.
class ListingFile : public ListingSource {
 public:
  explicit ListingFile(platform::File file) : file_(std::move(file)) {}
  std::size_t readListingBytes(char* buffer, std::size_t size) override {
    return file_.read(buffer, size);
  }
  /// Closes the file; throws RunFailure on an error.
  void close() { file_.close(); }

 private:
  platform::File file_;
};

/// Returns the archiver command line for the tail, and the archiver's arguments.
ArchiverCommand buildArchiverCommand(const CommandTail& tail);

/// Returns the archiver to run: "pkzip" on PATH, else the one bundled with Kelvo.
std::string locateArchiver();

/// Checks the command line's length, creates the listing file under the
/// directory lock and runs the archiver into it; returns the written listing.
WrittenListing runThroughShell(const ArchiverCommand& command);

/// Opens the listing for reading, at its first byte; throws RunFailure when
/// it is missing or is no longer the file the archiver wrote.
ListingFile openListing(const WrittenListing& written);

/// Closes the listing file and deletes it; the directory lock goes with it.
void releaseListing(ListingFile& listing, WrittenListing& written);

}  // namespace kelvo
