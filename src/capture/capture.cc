#include "capture/capture.h"

#include <chrono>
#include <thread>

#include "base/run_failure.h"

namespace kelvo {
namespace {

/// The archiver command line around the tail: the archiver, then its redirection.
constexpr std::string_view kCommandStart = "pkzip -vt ";
constexpr std::string_view kRedirection = " > ";
/// How long a tail may be before the command line grows past its limit.
constexpr std::size_t kMaxTail = kMaxCommandLine - kCommandStart.size() - kRedirection.size() -
                                 std::char_traits<char>::length(kListingName);
/// The archiver's exit status for patterns that match no entry, as listers have it.
constexpr int kNoMatchStatus = 11;

/// Throws RunFailure unless the archiver's exit status tells of a whole listing.
void requireCleanExit(const std::string& archiver, int status) {
  if (status == kNoMatchStatus)
    throw RunFailure(archiver + " found no entry that matches the patterns (status 11)");
  if (status != 0) throw RunFailure(archiver + " exited with status " + std::to_string(status));
}

}  // namespace

ArchiverCommand buildArchiverCommand(const CommandTail& tail) {
  ArchiverCommand command;
  command.line = std::string(kCommandStart) + tail.text + std::string(kRedirection) + kListingName;
  command.arguments = {"pkzip", "-vt"};
  command.arguments.insert(command.arguments.end(), tail.words.begin(), tail.words.end());
  return command;
}

std::string locateArchiver() {
  if (auto onPath = platform::findOnPath("pkzip")) return *onPath;
  return platform::bundledProgram("pkzip");
}

void ListingCapture::runThroughShell() {
  if (command_.line.size() > kMaxCommandLine)
    throw RunFailure("the command line is too long (the archive name and its arguments may hold " +
                     std::to_string(kMaxTail) + " characters)");
  archiverPath_ = locateArchiver();
  directoryLock_ = platform::lockCurrentDirectory();
  platform::File output = platform::createPrivateOutput(kListingName);
  written_ = platform::identityOf(output);
  archiver_ = platform::startProgram(archiverPath_, command_.arguments, output);
  output.close();
}

platform::File ListingCapture::openWrittenListing() const {
  platform::File file = platform::openForReading(kListingName);
  if (platform::identityOf(file) != written_)
    throw RunFailure(std::string(kListingName) + ": replaced while the archiver ran");
  return file;
}

ListingSource& ListingCapture::openListing() {
  return listing_.emplace(openWrittenListing(), archiver_);
}

void ListingCapture::requireArchiverSucceeded() {
  requireCleanExit(archiverPath_, archiver_.wait());
}

void ListingCapture::releaseListing() {
  requireArchiverSucceeded();
  // The name must still be the file the archiver wrote, or another file would be deleted.
  openWrittenListing().close();
  listing_->close();
  platform::removeFile(kListingName);
  directoryLock_.close();
}

std::size_t ListingCapture::FollowedListing::readListingBytes(char* buffer, std::size_t size) {
  // At the file's end while the archiver runs, more is to come: look again
  // shortly. Once it has ended, one more read takes what it wrote last.
  for (;;) {
    std::size_t got = file_.read(buffer, size);
    if (got != 0 || archiverEnded_) return got;
    archiverEnded_ = archiver_.hasEnded();
    if (!archiverEnded_) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace kelvo
