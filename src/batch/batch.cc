// The batch: the archives handed to at most N workers at once as their
// names come, their outcomes written in the order given as soon as each and
// every one before it is done, the progress and the tally. The workers are
// processes of a spawner forked before the batch held a name: the batch
// runs no thread, a worker that crashes or is stopped takes only itself,
// its archiver and its one archive with it, and none holds what another's
// archives were.
#include "batch/batch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "base/version.h"
#include "batch/batch_options.h"
#include "batch/batch_system.h"
#include "batch/outcome.h"
#include "batch/placement.h"
#include "batch/report_folder.h"
#include "batch/summarise.h"
#include "platform/platform.h"

namespace kelvo::batch {
namespace {

using Clock = std::chrono::steady_clock;

/// Archives in the batch's hands at once, from the first not yet written on:
/// the names read ahead and the outcomes that wait for an earlier one.
constexpr std::size_t kMostInHand = 4096;
/// Archives a worker holds at once: the next one is in its pipe as it ends
/// one, so that it goes on without waiting for the batch to take its turn.
constexpr std::size_t kMostPerWorker = 2;

constexpr const char* kHelp[] = {
    "Usage: kelvo-batch [-j N] [-o DIR] [--json] [-0] [ARCHIVE...]",
    "Summarises each archive as kelvo does, run from the archive's folder on its",
    "base name, and writes one line an archive on standard output, in the order",
    "given: the path, the outcome (reported, refused or failed), then the",
    "report's facts or the reason, separated by tabs. With no ARCHIVE, or -, the",
    "names are read from standard input, one a line, and each is begun as it comes.",
    "",
    "  -j, --jobs=N     run N archives at once (default: the processors there are)",
    "  -o, --output=DIR write each report to DIR/ARCHIVE.txt, or the reason to",
    "                   DIR/ARCHIVE.err, in place of the lines",
    "      --json       write one JSON object a line for each archive",
    "  -0, --null       names on standard input end with NUL (find -print0)",
    "  -h, --help       show this help and end",
    "      --version    show the version and end",
    "",
    "The archives' folders are never written. Exit status: 0 every archive",
    "reported, 1 one refused by the archiver (none failed), 2 a run could not be",
    "made or the command line was wrong, 130 or 143 stopped by SIGINT or SIGTERM.",
};

/// Counts the outcomes as they are written.
struct Tally {
  std::size_t reported = 0;
  std::size_t refused = 0;
  std::size_t failed = 0;
  std::size_t done() const { return reported + refused + failed; }
  void add(ArchiveOutcome::Kind kind) {
    ++(kind == ArchiveOutcome::Kind::reported  ? reported
       : kind == ArchiveOutcome::Kind::refused ? refused
                                               : failed);
  }
};

/// An archive in the batch's hands, from its name to its outcome written.
struct Archive {
  std::string name;
  std::optional<platform::FileIdentity> identity;  // of the file, when an output folder is written
  bool handedOut = false;
  std::optional<ArchiveOutcome> outcome;
};

/// A worker and the archives it has in hand, by their numbers in the batch.
struct Slot {
  Worker worker;
  std::deque<std::uint64_t> inHand;  // the first is the one it works on
  std::string received;              // what it sent of its outcome so far
};

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string countOf(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

/// The names that come on standard input, split as they come.
class NameInput {
 public:
  explicit NameInput(bool nullSeparated) : end_(nullSeparated ? '\0' : '\n') {}
  /// Reads what has come; appends each whole name (empty ones skipped) to
  /// names; tells whether more may come.
  bool readInto(std::vector<std::string>& names) {
    bool more = readFrom(0, pending_);
    std::size_t at = 0;
    for (std::size_t stop; (stop = pending_.find(end_, at)) != std::string::npos; at = stop + 1)
      if (stop > at) names.push_back(pending_.substr(at, stop - at));
    pending_.erase(0, at);
    if (!more && !pending_.empty()) names.push_back(std::move(pending_));
    return more;
  }

 private:
  char end_;
  std::string pending_;
};

class Batch {
 public:
  Batch(const BatchOptions& options, WorkerSpawner& spawner, std::string folder, C1Controls c1)
      : options_(options), spawner_(spawner), folder_(std::move(folder)), c1_(c1) {}

  /// Runs every archive, from the command line or as standard input names
  /// them; returns the exit status.
  int run(std::size_t jobs) {
    int signals = watchStopSignals();
    if (options_.outputDir) reports_.emplace(*options_.outputDir);
    if (namesFromInput(options_)) {
      input_.emplace(options_.nullSeparated);
    } else {
      for (const std::string& name : options_.archives) add(name);
      if (reports_)
        for (const Archive& archive : archives_) given_.push_back(archive.identity);
    }
    slots_.resize(jobs);
    for (std::size_t k = 0; k < jobs; ++k) startWorkerIn(k);
    try {
      while (input_ || !archives_.empty()) {
        if (stopSignal() != 0) return stop();
        handOut();
        waitAndCollect(signals);
        writeDone();
        showProgress(false);
      }
    } catch (const RunFailure&) {  // standard output failed: nothing of the batch stays behind
      stopWorkers();
      throw;
    }
    for (Slot& slot : slots_) spawner_.finish(slot.worker);
    removeTree(folder_);
    showProgress(true);
    if (tally_.failed > 0) return kSomeFailed;
    return tally_.refused > 0 ? kSomeRefused : kAllReported;
  }

 private:
  void add(std::string name) {
    Archive archive;
    if (reports_) archive.identity = platform::identityOfPath(name);
    archive.name = std::move(name);
    archives_.push_back(std::move(archive));
  }

  Archive& archiveNumbered(std::uint64_t number) {
    return archives_[static_cast<std::size_t>(number - written_)];
  }

  /// Gives each worker the next archives, while few enough are in hand.
  void handOut() {
    for (Slot& slot : slots_) {
      while (slot.inHand.size() < kMostPerWorker && next_ < written_ + archives_.size())
        give(slot, next_++);
    }
  }

  void give(Slot& slot, std::uint64_t number) {
    slot.inHand.push_back(number);
    std::string frame;
    putFrame(frame, archiveNumbered(number).name);
    try {
      slot.worker.commands.write(frame, "cannot write to a pipe");
    } catch (const RunFailure&) {
      // Its worker has ended: collect finds its pipe closed and fails the archive.
    }
  }

  void startWorkerIn(std::size_t k) {
    std::string folder = folder_ + "/" + std::to_string(k);
    removeTree(folder);
    removeIfThere(folder + kMessagesSuffix);
    makeFolder(folder);
    slots_[k].worker = spawner_.start(static_cast<unsigned>(k));
    slots_[k].received.clear();
  }

  /// Waits a little for the workers and the names; takes the names that
  /// came and the outcomes the workers sent, and gives the archive of one
  /// that ended early, or sent what is no outcome, the outcome "failed" and
  /// the slot a new worker.
  void waitAndCollect(int signals) {
    bool reading = input_ && archives_.size() < kMostInHand;
    std::vector<int> descriptors{signals, reading ? 0 : -1};
    for (const Slot& slot : slots_)
      descriptors.push_back(static_cast<int>(slot.worker.results.handle()));
    std::vector<bool> readable = waitForInput(descriptors, 100);
    if (readable[1]) readNames();
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (!readable[k + 2]) continue;
      Slot& slot = slots_[k];
      if (!readFrom(static_cast<int>(slot.worker.results.handle()), slot.received)) {
        replaceWorker(k, spawner_.stop(slot.worker), "its worker ended before its outcome");
        continue;
      }
      std::string frame;
      FrameRead read;
      while ((read = takeFrame(slot.received, frame)) == FrameRead::whole) {
        std::optional<ArchiveOutcome> outcome = decodeOutcome(frame);
        if (!outcome || slot.inHand.empty()) {
          read = FrameRead::bad;
          break;
        }
        archiveNumbered(slot.inHand.front()).outcome = std::move(*outcome);
        slot.inHand.pop_front();
      }
      if (read == FrameRead::bad) {
        spawner_.stop(slot.worker);
        replaceWorker(k, "", "its worker sent what is no outcome");
      }
    }
  }

  void readNames() {
    std::vector<std::string> names;
    bool more = input_->readInto(names);
    for (std::string& name : names) add(std::move(name));
    if (!more) input_.reset();
  }

  /// Fails the archive a stopped worker was on, with how it ended (or the
  /// reason given), and gives the ones after it to its successor.
  void replaceWorker(std::size_t k, const std::string& ended, const char* otherwise) {
    Slot& slot = slots_[k];
    std::deque<std::uint64_t> untouched;
    untouched.swap(slot.inHand);
    if (!untouched.empty()) {
      ArchiveOutcome outcome;
      outcome.reason = ended.empty() ? otherwise : ended;
      outcome.file = escapedLines("kelvo-batch: " + outcome.reason + "\n", c1_);
      archiveNumbered(untouched.front()).outcome = std::move(outcome);
      untouched.pop_front();
    }
    startWorkerIn(k);
    for (std::uint64_t number : untouched) give(slot, number);
  }

  /// Writes the outcomes that no earlier archive waits for, in the order
  /// given, each at once.
  void writeDone() {
    while (!archives_.empty() && archives_.front().outcome) {
      Archive& archive = archives_.front();
      ArchiveOutcome& outcome = *archive.outcome;
      if (reports_) place(archive, outcome);
      tally_.add(outcome.kind);
      if (options_.json)
        writeOut(jsonLine(archive.name, outcome) + "\n");
      else if (!reports_)
        writeOut(plainLine(archive.name, outcome, c1_) + "\n");
      archives_.pop_front();
      ++written_;
    }
  }

  /// Writes an archive's report, or its reason, under the output folder,
  /// and removes the other kind's file of an earlier batch; a report that
  /// cannot be placed makes the archive's outcome a failure that names why.
  void place(const Archive& archive, ArchiveOutcome& outcome) {
    bool reported = outcome.kind == ArchiveOutcome::Kind::reported;
    std::optional<std::string> txt = reportPath(archive.name, ".txt");
    std::optional<std::string> err = reportPath(archive.name, ".err");
    try {
      if (!txt || !err)
        throw RunFailure(archive.name +
                         ": a path with .. cannot be placed under the output folder");
      reports_->place(reported ? *txt : *err, outcome.file, baseName(reported ? *err : *txt),
                      [&](const platform::FileIdentity& identity) { return isGiven(identity); });
    } catch (const RunFailure& failure) {
      outcome = ArchiveOutcome{};
      outcome.reason = failure.what();
    }
  }

  /// Tells whether a file is one of the archives given: on the command line,
  /// or still in the batch's hands.
  bool isGiven(const platform::FileIdentity& identity) const {
    auto same = [&](const std::optional<platform::FileIdentity>& given) {
      return given == identity;
    };
    return std::any_of(given_.begin(), given_.end(), same) ||
           std::any_of(archives_.begin(), archives_.end(),
                       [&](const Archive& archive) { return same(archive.identity); });
  }

  /// Redraws the progress line on a terminal, at most ten times a second;
  /// at the end writes the tally in its place.
  void showProgress(bool last) {
    auto now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - started_).count();
    if (last) {
      std::string clear = progress_ ? "\r\x1b[K" : "";
      writeError(clear + countOf(tally_.done(), "archive") + ": " +
                 std::to_string(tally_.reported) + " reported, " + std::to_string(tally_.refused) +
                 " refused, " + std::to_string(tally_.failed) + " failed, " + secondsText(elapsed) +
                 "\n");
      return;
    }
    if (!progress_ || now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    double rate = elapsed > 0 ? static_cast<double>(tally_.done()) / elapsed : 0;
    std::string line = "\r" + std::to_string(tally_.done());
    if (!input_) {
      std::size_t total = tally_.done() + archives_.size();
      double left = rate > 0 ? static_cast<double>(archives_.size()) / rate : 0;
      char rest[64];
      std::snprintf(rest, sizeof rest, ", %.0f s left", left);
      line += " of " + std::to_string(total) + " done" + rest;
    } else {
      line += " done";
    }
    char counts[128];
    std::snprintf(counts, sizeof counts, ", %zu refused, %zu failed, %.0f archives a second\x1b[K",
                  tally_.refused, tally_.failed, rate);
    writeError(line + counts);
  }

  /// Ends every worker and what it started, removes what they left; returns 128 and the signal.
  int stop() {
    int signal = stopSignal();
    stopWorkers();
    if (progress_) writeError("\r\x1b[K");
    writeError("kelvo-batch: stopped by signal " + std::to_string(signal) + " after " +
               countOf(tally_.done(), "archive") + "\n");
    return 128 + signal;
  }

  /// Ends every worker and what it started at once, and removes what they left.
  void stopWorkers() {
    for (Slot& slot : slots_) spawner_.stop(slot.worker);
    slots_.clear();
    removeTree(folder_);
  }

  const BatchOptions& options_;
  WorkerSpawner& spawner_;
  std::string folder_;
  C1Controls c1_;
  std::optional<ReportFolder> reports_;
  std::optional<NameInput> input_;  // while names may come on standard input
  std::deque<Archive> archives_;    // from the first not yet written on
  std::vector<std::optional<platform::FileIdentity>> given_;  // on the command line
  std::vector<Slot> slots_;
  std::uint64_t next_ = 0;     // the number of the next archive to hand out
  std::uint64_t written_ = 0;  // the number of archives written, the first's in hand
  Tally tally_;
  bool progress_ = standardErrorShowsProgress();
  Clock::time_point started_ = Clock::now();
  Clock::time_point shown_ = Clock::time_point{};
};

/// Returns how many workers the batch runs.
std::size_t jobsFor(const BatchOptions& options) {
  std::size_t jobs = options.jobs != 0 ? options.jobs : platform::usableProcessors();
  if (!namesFromInput(options)) jobs = std::min(jobs, options.archives.size());
  return std::max<std::size_t>(1, jobs);
}

}  // namespace

int runBatch(const std::vector<std::string>& arguments, C1Controls c1) {
  try {
    BatchOptions options = readBatchOptions(arguments);
    if (options.action == BatchOptions::Action::help) {
      for (const char* line : kHelp) writeOut(std::string(line) + "\n");
      return kAllReported;
    }
    if (options.action == BatchOptions::Action::version) {
      writeOut("kelvo-batch " + std::string(kVersion) + "\n");
      return kAllReported;
    }
    std::size_t jobs = jobsFor(options);
    std::string folder = makeTemporaryFolder();
    // The spawner starts before the batch reads a name or opens a file.
    WorkerPlace place;
    place.processors = std::max(1u, platform::usableProcessors() / static_cast<unsigned>(jobs));
    place.c1 = c1;
    place.sendsFile = options.outputDir.has_value();
    WorkerSpawner spawner(
        [folder, place](unsigned slot, platform::File& commands, platform::File& results) {
          WorkerPlace own = place;
          own.runFolder = folder + "/" + std::to_string(slot);
          serveArchives(own, commands, results);
        });
    try {
      return Batch(options, spawner, folder, c1).run(jobs);
    } catch (const RunFailure&) {
      removeTree(folder);
      throw;
    }
  } catch (const RunFailure& failure) {
    if (failure.readerGone()) return kReaderGone;
    writeError("kelvo-batch: " + escapedText(failure.what(), c1) + "\n");
    return kSomeFailed;
  }
}

}  // namespace kelvo::batch
