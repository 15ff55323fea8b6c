// Listing capture: the archiver's run into the listing file, its scan, its deletion.
#include "capture/capture.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/run_failure.h"
#include "listing/listing_contract.h"

namespace kelvo {
namespace {

/// The archiver command line around the tail: the archiver and its option,
/// then the redirection; its length is the classic one.
constexpr std::size_t kCommandStartSize =
    listing::kArchiverName.size() + 1 + listing::kListOption.size() + 1;
constexpr std::string_view kRedirection = " > ";
/// How long a tail may be before the command line grows past its limit.
constexpr std::size_t kMaxTail = kMaxCommandLine - kCommandStartSize - kRedirection.size() -
                                 std::char_traits<char>::length(kListingName);
/// Where the archive word stands in the archiver's arguments, its name first.
constexpr std::size_t kArchiveArgument = 1 + listing::kArchiveWord;
/// Throws RunFailure unless the archiver's exit status tells of a whole
/// listing; the reason names the archiver and the archive as typed.
void requireCleanExit(const std::string& archiver, const std::string& archive, int status) {
  std::string code = " (status " + std::to_string(status) + ")";
  if (status == listing::kNoMatchStatus)
    throw RunFailure::archiverRefusal(archiver + " found no entry in " + archive +
                                      " that matches the patterns" + code);
  if (status != 0)
    throw RunFailure::archiverRefusal(archiver + " could not list " + archive + code);
}

}  // namespace

ArchiverCommand buildArchiverCommand(const CommandTail& tail) {
  ArchiverCommand command;
  command.line = std::string(listing::kArchiverName) + " " + std::string(listing::kListOption) +
                 " " + tail.text + std::string(kRedirection) + kListingName;
  command.arguments = {std::string(listing::kArchiverName), std::string(listing::kListOption)};
  command.arguments.insert(command.arguments.end(), tail.words.begin(), tail.words.end());
  return command;
}

void ListingCapture::startArchiver() {
  if (command_.line.size() > kMaxCommandLine)
    throw RunFailure("the command line is too long (the archive name and its arguments may hold " +
                     std::to_string(kMaxTail) + " characters)");
  // A pkzip on PATH is started; else the bundled archiver runs in a child.
  std::optional<std::string> onPath = system_.findOnPath(std::string(listing::kArchiverName));
  archiverName_ = onPath.value_or(std::string(listing::kArchiverName));
  directoryLock_ = system_.lockCurrentDirectory();
  refuseListingThatIsAnArchive();
  StartedArchiver started =
      system_.startArchiver(onPath, command_.arguments, kListingName, nullptr);
  archiver_ = std::move(started.archiver);
  written_ = started.listing;
}

void ListingCapture::refuseListingThatIsAnArchive() {
  // The archiver opens the archive word as given, or with the tried
  // extension; the words after it are patterns, no files.
  std::optional<platform::FileIdentity> written = system_.identityOfPath(kListingName);
  if (!written || command_.arguments.size() <= kArchiveArgument) return;
  const std::string& word = command_.arguments[kArchiveArgument];
  for (const std::string& path : {word, listing::withTriedExtension(word)}) {
    if (system_.identityOfPath(path) != written) continue;
    throw RunFailure(std::string(kListingName) + " is the same file as " + path +
                     ", the archive to list; it is left as it is");
  }
}

std::unique_ptr<OpenListing> ListingCapture::openWrittenListing() {
  std::unique_ptr<OpenListing> file = system_.openPlainFileForReading(kListingName);
  if (file->identity() != written_)
    throw RunFailure(std::string(kListingName) + ": replaced while the archiver ran");
  return file;
}

ListingSource& ListingCapture::openListing() {
  // On one processor the archiver and the scan would only take turns, and
  // each look at a listing not yet whole costs a sleep: the scan waits.
  if (system_.usableProcessors() <= 1) archiver_->waitForEnd();
  return listing_.emplace(openWrittenListing(), *archiver_);
}

void ListingCapture::requireArchiverSucceeded() {
  std::string archive =
      command_.arguments.size() > kArchiveArgument ? command_.arguments[kArchiveArgument] : "";
  requireCleanExit(archiverName_, archive, archiver_->wait());
}

void ListingCapture::releaseListing() {
  requireArchiverSucceeded();
  // The name must still be the file the archiver wrote, or another file would be deleted.
  openWrittenListing()->close();
  listing_->close();
  system_.removeFile(kListingName);
  directoryLock_->release();
}

std::size_t ListingCapture::FollowedListing::readListingBytes(char* buffer, std::size_t size) {
  // At the file's end while the archiver runs, more is to come: look again
  // shortly, or as soon as it ends. Once it has ended, one more read takes
  // what it wrote last.
  for (;;) {
    std::size_t got = file_->read(buffer, size);
    if (got != 0 || archiverEnded_) return got;
    archiverEnded_ = waited_ ? archiver_.endsWithin(std::chrono::microseconds(100))
                             : spinUntilTheArchiverEnds(std::chrono::microseconds(1000));
    waited_ = true;
  }
}

bool ListingCapture::FollowedListing::spinUntilTheArchiverEnds(std::chrono::microseconds time) {
  // A small archive's listing is written whole at the archiver's end, soon
  // after the start; waking a processor that slept costs more than that on a
  // virtual machine, so the first wait keeps this one awake, yielding.
  auto until = std::chrono::steady_clock::now() + time;
  while (!archiver_.hasEnded()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace kelvo
