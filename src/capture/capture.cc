#include "capture/capture.h"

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
  std::string archiver = locateArchiver();
  directoryLock_ = platform::lockCurrentDirectory();
  platform::File output = platform::createPrivateOutput(kListingName);
  written_ = platform::identityOf(output);
  requireCleanExit(archiver, platform::runProgram(archiver, command_.arguments, output));
  output.close();
}

ListingSource& ListingCapture::openListing() {
  platform::File file = platform::openForReading(kListingName);
  if (platform::identityOf(file) != written_)
    throw RunFailure(std::string(kListingName) + ": replaced while the archiver ran");
  return listing_.emplace(std::move(file));
}

void ListingCapture::releaseListing() {
  listing_->close();
  platform::removeFile(kListingName);
  directoryLock_.close();
}

}  // namespace kelvo
