// One archive in its worker: Kelvo's run in the worker's own folder, the
// archiver started in the archive's, the outcome sent back to the batch.
#include "batch/summarise.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "batch/archiver_host.h"
#include "batch/batch_system.h"
#include "batch/memory_listing.h"
#include "batch/placement.h"
#include "console/console.h"
#include "driver/driver.h"
#include "listing/listing_contract.h"
#include "report/report.h"

namespace kelvo::batch {
namespace {

/// Keeps what Kelvo writes, the report and the reason apart.
class KeptOutput : public ConsoleSink {
 public:
  void put(std::string_view bytes) override { report.append(bytes); }
  void setColour(TextColour) override {}
  void putError(std::string_view bytes) override { reason.append(bytes); }
  std::string report;
  std::string reason;
};

/// The listing in a memory file, read as capture reads the listing file.
/// Where the run has a share of one processor, it sleeps where nothing more
/// is written yet, until the archiver ends or a moment has passed, so that
/// capture follows the archiver without waiting awake.
class ListingInMemory : public OpenListing {
 public:
  ListingInMemory(const platform::File& file, RunningArchiver& archiver, bool naps)
      : reader_(file), archiver_(archiver), naps_(naps) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t got = reader_.read(buffer, size);
    while (got == 0 && naps_ && !archiver_.endsWithin(kNap)) got = reader_.read(buffer, size);
    return got;
  }
  platform::FileIdentity identity() override { return platform::identityOf(reader_.file()); }
  void close() override { reader_.file().close(); }

 private:
  // The archiver writes a few MiB in this time: what the memory holds unread.
  static constexpr std::chrono::microseconds kNap{1000};
  MemoryFileReader reader_;
  RunningArchiver& archiver_;
  bool naps_;
};

/// The system as Kelvo's run sees it, in a worker. The archiver starts in
/// the archive's own folder, as it would for `kelvo BASENAME` run there,
/// while the lock stays on the worker's run folder, which is the current
/// one. The listing is a memory file, where the system has them, and else a
/// file of the run folder; no listing file stands there before a run, so the
/// check that the listing is not the archive has none to look at. With a
/// worker's share of one processor, the scan does not follow the archiver
/// awake, which would take the processor another worker's archiver could
/// use: it waits for a listing file's end asleep, and follows a listing in
/// memory asleep, which would otherwise be held whole.
class WorkerSystem : public CaptureSystem {
 public:
  WorkerSystem(CaptureSystem& system, unsigned processors)
      : system_(system),
        processors_(processors),
        holdsProcessor_(processors == 1 && system.usableProcessors() > 1) {}
  /// Starts the archivers of the next run in the folder held.
  void startArchiversIn(const platform::File& folder) { archiveFolder_ = &folder; }
  /// Lets go of the listing in memory that a failed run leaves.
  void dropListing() { memory_ = platform::File(); }
  /// Looks on PATH once for the worker's life: a batch's archives share one archiver.
  std::optional<std::string> findOnPath(const std::string& name) override {
    if (!found_ || found_->first != name) found_.emplace(name, system_.findOnPath(name));
    return found_->second;
  }
  std::unique_ptr<DirectoryLock> lockCurrentDirectory() override {
    return system_.lockCurrentDirectory();
  }
  std::optional<platform::FileIdentity> identityOfPath(const std::string& path) override {
    if (inMemory(path)) return platform::identityOf(memory_);
    return system_.identityOfPath(path);
  }
  StartedArchiver startArchiver(const std::optional<std::string>& program,
                                const std::vector<std::string>& arguments,
                                const std::string& listingName, const platform::File*) override {
    // A worker with a share of one processor sleeps while its archiver
    // runs: the child starts on the worker's processor, where the caches
    // are warm, and no other processor is woken for it, nor the worker from one.
    std::optional<ProcessorHold> hold;
    if (holdsProcessor_) hold.emplace();
    memory_ = listsInMemory(arguments) ? makeMemoryFile() : platform::File();
    listingName_ = listingName;
    platform::File file;
    if (!memory_.isOpen()) file = platform::createPrivateOutput(listingName);
    const platform::File& listing = memory_.isOpen() ? memory_ : file;
    platform::FileIdentity written = platform::identityOf(listing);
    std::unique_ptr<RunningArchiver> archiver =
        program || archiveFolder_ == nullptr
            ? startArchiverWriting(program, arguments, listing, archiveFolder_)
            : startHosted(arguments, listing);
    archiver_ = archiver.get();
    return {std::move(archiver), written};
  }
  std::unique_ptr<OpenListing> openPlainFileForReading(const std::string& name) override {
    if (inMemory(name)) return std::make_unique<ListingInMemory>(memory_, *archiver_, naps());
    return system_.openPlainFileForReading(name);
  }
  void removeFile(const std::string& name) override {
    if (inMemory(name)) return memory_.close();
    system_.removeFile(name);
  }
  /// Returns the worker's share; a listing in memory is followed on a share
  /// of one too, its reader asleep where nothing more is written yet.
  unsigned usableProcessors() override {
    return memory_.isOpen() ? std::max(processors_, 2u) : processors_;
  }

 private:
  /// Takes the bundled archiver's open step here and has the worker's host
  /// list the archive, starting a host where none serves; a command that
  /// asks for no listing is a run of the archiver's own.
  std::unique_ptr<RunningArchiver> startHosted(const std::vector<std::string>& arguments,
                                               const platform::File& listing) {
    std::optional<pkzip::OpenStep> step =
        pkzip::openForListing(arguments, *archiveFolder_, listing);
    if (!step) return startArchiverWriting(std::nullopt, arguments, listing, archiveFolder_);
    if (!step->archive) return endedArchiver(step->status);
    if (!host_ || !host_->serves()) {
      host_.reset();
      host_.emplace();
    }
    return host_->list(*step->archive, listing);
  }

  /// Tells whether the archive's listing is to be made in memory: a small
  /// archive's, whose file would cost more to make and remove than its
  /// bytes; a large one's pages cost more in memory than in a file's cache.
  bool listsInMemory(const std::vector<std::string>& arguments) const {
    if (arguments.size() <= listing::kArchiveWord + 1 || archiveFolder_ == nullptr) return true;
    const std::string& word = arguments[listing::kArchiveWord + 1];
    platform::PathFacts facts = platform::inspectPath(word, archiveFolder_);
    if (facts.kind == platform::PathFacts::Kind::missing)
      facts = platform::inspectPath(listing::withTriedExtension(word), archiveFolder_);
    return facts.size < kLargestArchiveInMemory;
  }

  /// Tells whether the name is the listing's, in memory.
  bool inMemory(const std::string& name) const { return memory_.isOpen() && name == listingName_; }
  bool naps() const { return processors_ == 1; }

  // An archive of this size lists some 300 KB at the most (a listing is a
  // few times the central directory), which memory takes in about as long
  // as a file in the page cache would.
  static constexpr std::uint64_t kLargestArchiveInMemory = 64 * 1024;

  CaptureSystem& system_;
  const platform::File* archiveFolder_ = nullptr;
  unsigned processors_;
  bool holdsProcessor_;  // a share of one of several
  std::optional<std::pair<std::string, std::optional<std::string>>> found_;
  std::optional<ArchiverHost> host_;
  platform::File memory_;  // the run's listing, where it is in memory
  std::string listingName_;
  RunningArchiver* archiver_ = nullptr;  // capture's, writing the listing in memory
};

/// Calls each line of a text, without its LF and a CR before it.
template <typename Take>
void forEachLine(std::string_view text, Take take) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t stop = text.find('\n', at);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view line = text.substr(at, stop - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
    at = stop + 1;
  }
}

/// Runs Kelvo on the archive in the run folder; returns the outcome and the
/// bytes of its file (the report, or the reason's lines).
ArchiveOutcome runKelvoOn(const std::string& archive, const platform::File& home,
                          const WorkerPlace& place, WorkerSystem& system, std::string& bytes) {
  std::string base(baseName(archive));
  if (base.empty()) throw RunFailure(archive + ": names a folder, not an archive");
  // As `kelvo ./-x.zip` is: the archiver takes a word that begins with "-" for an option.
  if (base.front() == '-') base = "./" + base;
  emptyStandardError();  // the archiver's lines, kept for this archive alone
  platform::File folder = holdFolder(home, folderOf(archive));
  system.startArchiversIn(folder);
  KeptOutput output;
  Console console(ConsoleMode::redirected, output, place.c1);
  ListingEnd listingEnd;
  RunRecord record;
  record.tap = &listingEnd;
  int status = runKelvo({base}, console, system, &record);
  ArchiveOutcome outcome;
  if (status == 0) {
    outcome.kind = ArchiveOutcome::Kind::reported;
    if (record.findings) {
      const ArchiveFindings& f = *record.findings;
      outcome.createdBy = f.createdBy;
      outcome.size = sizeText(f.uncompressedSize);
      outcome.label = f.labelStored != 0;
      outcome.subdirs = f.subdirsStored != 0;
      outcome.maxCompression = f.maxCompression != 0;
      outcome.fileId = f.fileIdInArchive != 0;
      outcome.bytes = totalBytesOf(listingEnd.kept());
    }
    bytes = output.report;
  } else {
    outcome.kind =
        record.archiverRefused ? ArchiveOutcome::Kind::refused : ArchiveOutcome::Kind::failed;
    bytes = bytesOfStandardError() + output.reason;
    outcome.reason = joinedLines(bytes);
    bytes = escapedLines(bytes, place.c1);
  }
  return outcome;
}

/// Runs Kelvo on one archive, named relative to the folder `home`; returns its outcome.
ArchiveOutcome summariseArchive(const std::string& archive, const platform::File& home,
                                const WorkerPlace& place, WorkerSystem& system) {
  ArchiveOutcome outcome;
  std::string bytes;
  try {
    outcome = runKelvoOn(archive, home, place, system, bytes);
  } catch (const RunFailure& failure) {
    outcome = ArchiveOutcome{};
    outcome.reason = failure.what();
    bytes = escapedLines("kelvo-batch: " + outcome.reason + "\n", place.c1);
  }
  // A run that failed leaves its listing, a file of the run folder or in
  // memory; the next run starts afresh.
  if (outcome.kind != ArchiveOutcome::Kind::reported) {
    system.dropListing();
    emptyFolder(place.runFolder);
  }
  if (place.sendsFile) outcome.file = std::move(bytes);
  return outcome;
}

}  // namespace

void serveArchives(const WorkerPlace& place, platform::File& commands, platform::File& results) {
  platform::File home = holdCurrentFolder();  // the paths as given are the batch's
  sendStandardErrorTo(place.runFolder + kMessagesSuffix);
  enterFolder(holdFolder(home, place.runFolder));
  WorkerSystem system(realCaptureSystem(), place.processors);
  std::string received;
  std::string archive;
  for (;;) {
    FrameRead read;
    while ((read = takeFrame(received, archive)) == FrameRead::partial) {
      if (!readFrom(static_cast<int>(commands.handle()), received)) return;
    }
    if (read == FrameRead::bad) throw RunFailure("a name came in a bad frame");
    std::string sent;
    putFrame(sent, encodeOutcome(summariseArchive(archive, home, place, system)));
    results.write(sent, "cannot write to a pipe");
  }
}

std::string escapedLines(std::string_view text, C1Controls c1) {
  std::string lines;
  forEachLine(text, [&](std::string_view line) { lines += escapedText(line, c1) + "\n"; });
  return lines;
}

std::string joinedLines(std::string_view text) {
  std::string joined;
  forEachLine(text, [&](std::string_view line) {
    if (!line.empty()) joined += (joined.empty() ? "" : "; ") + std::string(line);
  });
  return joined;
}

void ListingEnd::seen(std::string_view bytes) {
  if (bytes.size() >= kKeep) {
    kept_.assign(bytes.substr(bytes.size() - kKeep));
    return;
  }
  kept_.append(bytes);
  if (kept_.size() > kKeep * 2) kept_.erase(0, kept_.size() - kKeep);
}

std::string totalBytesOf(std::string_view listingEnd) {
  std::size_t line =
      listingEnd.rfind(std::string(listing::kLineEnd) + std::string(listing::kTotalLine));
  if (line == std::string_view::npos) return "";
  std::string_view total = listingEnd.substr(line + listing::kLineEnd.size());
  total = total.substr(0, total.find(listing::kLineEnd));
  std::size_t end = total.find(listing::kUncompressedTotal);
  if (end == std::string_view::npos) return "";
  std::size_t start = end;
  while (start > 0 && total[start - 1] >= '0' && total[start - 1] <= '9') --start;
  return std::string(total.substr(start, end - start));
}

}  // namespace kelvo::batch
