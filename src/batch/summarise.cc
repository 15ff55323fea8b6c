// One archive in its worker: a private folder, the archive linked in under
// its base name, Kelvo's run there, the report written into place.
#include "batch/summarise.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "batch/batch_system.h"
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

/// Keeps the last bytes of the listing, where its Total line stands.
class ListingEnd : public ListingTap {
 public:
  void seen(std::string_view bytes) override {
    if (bytes.size() >= kKeep) {
      kept_.assign(bytes.substr(bytes.size() - kKeep));
      return;
    }
    kept_.append(bytes);
    if (kept_.size() > kKeep * 2) kept_.erase(0, kept_.size() - kKeep);
  }
  const std::string& kept() const { return kept_; }

 private:
  static constexpr std::size_t kKeep = 1024;
  std::string kept_;
};

/// The system as Kelvo's run sees it, but for a run that has a worker's share
/// of the processors: with one, the scan waits for the archiver asleep rather
/// than follow it awake, which would take the processor another worker's
/// archiver could use.
class ProcessorShare : public CaptureSystem {
 public:
  ProcessorShare(CaptureSystem& system, unsigned processors)
      : system_(system), processors_(processors) {}
  /// Looks on PATH once for the worker's life: a batch's archives share one archiver.
  std::optional<std::string> findOnPath(const std::string& name) override {
    if (!found_ || found_->first != name) found_.emplace(name, system_.findOnPath(name));
    return found_->second;
  }
  std::unique_ptr<DirectoryLock> lockCurrentDirectory() override {
    return system_.lockCurrentDirectory();
  }
  std::optional<platform::FileIdentity> identityOfPath(const std::string& path) override {
    return system_.identityOfPath(path);
  }
  StartedArchiver startArchiver(const std::optional<std::string>& program,
                                const std::vector<std::string>& arguments,
                                const std::string& listingName) override {
    return system_.startArchiver(program, arguments, listingName);
  }
  std::unique_ptr<OpenListing> openPlainFileForReading(const std::string& name) override {
    return system_.openPlainFileForReading(name);
  }
  void removeFile(const std::string& name) override { system_.removeFile(name); }
  unsigned usableProcessors() override { return processors_; }

 private:
  CaptureSystem& system_;
  unsigned processors_;
  std::optional<std::pair<std::string, std::optional<std::string>>> found_;
};

/// Returns the path's absolute form, from the current folder.
std::string absolutePath(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : currentFolder() + "/" + path;
}

/// Returns the lines of a text joined by "; ", without their line ends.
std::string joinedLines(std::string_view text) {
  std::string joined;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t stop = text.find('\n', at);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view line = text.substr(at, stop - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) joined += (joined.empty() ? "" : "; ") + std::string(line);
    at = stop + 1;
  }
  return joined;
}

/// Writes the report or the reason into place and removes the other one's
/// file of an earlier batch; throws RunFailure naming the place.
void placeResult(const std::string& archive, const WorkerPlace& place, bool reported,
                 std::string_view bytes) {
  std::optional<std::string> txt = reportPath(archive, place.outputDir, ".txt");
  std::optional<std::string> err = reportPath(archive, place.outputDir, ".err");
  if (!txt || !err)
    throw RunFailure(archive + ": a path with .. cannot be placed under the output folder");
  const std::string& written = reported ? *txt : *err;
  if (place.outputDir) makeFoldersFor(written);
  writeFileWhole(written, temporaryReportPath(written, place.workerId), bytes);
  removeIfThere(reported ? *err : *txt);
}

/// Runs Kelvo on the archive in the private folder; returns the outcome and
/// the bytes to write (the report, or the reason's lines).
ArchiveOutcome runKelvoOn(const std::string& archive, const WorkerPlace& place,
                          std::string& bytes) {
  std::string target = absolutePath(archive);
  std::string base(baseName(archive));
  std::string runFolder = place.privateFolder + "/run";
  std::string messages = place.privateFolder + "/messages";
  startStandardErrorAfresh(messages);  // the archiver's lines, kept for the reason
  if (base.empty()) throw RunFailure(archive + ": names a folder, not an archive");
  enterFolder(runFolder);
  makeLink(target, base);
  if (!listing::hasExtension(base))
    makeLink(listing::withTriedExtension(target), listing::withTriedExtension(base));
  KeptOutput output;
  Console console(ConsoleMode::redirected, output, place.c1);
  ListingEnd listingEnd;
  RunRecord record;
  record.tap = &listingEnd;
  static ProcessorShare system(realCaptureSystem(),
                               place.processors);  // one a worker, for its life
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
  }
  return outcome;
}

}  // namespace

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

ArchiveOutcome summariseArchive(const std::string& archive, const WorkerPlace& place) {
  ArchiveOutcome outcome;
  std::string bytes;
  try {
    std::string home = currentFolder();
    outcome = runKelvoOn(archive, place, bytes);
    enterFolder(home);  // the paths as given are the batch's
  } catch (const RunFailure& failure) {
    outcome = ArchiveOutcome{};
    outcome.reason = failure.what();
    bytes = "kelvo-batch: " + outcome.reason + "\n";
  }
  emptyFolder(place.privateFolder + "/run");
  try {
    placeResult(archive, place, outcome.kind == ArchiveOutcome::Kind::reported, bytes);
  } catch (const RunFailure& failure) {
    outcome = ArchiveOutcome{};
    outcome.reason = failure.what();
  }
  return outcome;
}

}  // namespace kelvo::batch
