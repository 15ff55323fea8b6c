// The batch: the archives handed to at most N workers at once, their
// outcomes written in the order given, the progress and the tally. The
// workers are processes, forks of this one: the batch runs no thread, so a
// fork may go on running Kelvo's code (a fork of a threaded process could
// only exec), and a worker that crashes or is stopped takes only itself,
// its archiver and its one archive with it.
#include "batch/batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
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
#include "batch/summarise.h"
#include "platform/platform.h"

namespace kelvo::batch {
namespace {

using Clock = std::chrono::steady_clock;

/// Outcomes that may wait for an earlier archive before they are written.
constexpr std::size_t kMostWaiting = 4096;
/// Archives a worker holds at once: the next one is in its pipe as it ends
/// one, so that it goes on without waiting for the batch to take its turn.
constexpr std::size_t kMostInHand = 2;

constexpr const char* kHelp[] = {
    "Usage: kelvo-batch [-j N] [-o DIR] [--json] [-0] [ARCHIVE...]",
    "Summarises each archive as kelvo does, run from the archive's folder on its",
    "base name, and writes the report to ARCHIVE.txt, or the reason to ARCHIVE.err.",
    "With no ARCHIVE, or -, the names are read from standard input, one a line.",
    "",
    "  -j, --jobs=N     run N archives at once (default: the processors there are)",
    "  -o, --output=DIR write the reports under DIR, at each archive's path",
    "      --json       write one JSON object a line for each archive",
    "  -0, --null       names on standard input end with NUL (find -print0)",
    "  -h, --help       show this help and end",
    "      --version    show the version and end",
    "",
    "Exit status: 0 every archive reported, 1 one refused by the archiver (none",
    "failed), 2 a run could not be made or the command line was wrong, 130 or 143",
    "stopped by SIGINT or SIGTERM.",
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

/// A worker and the archives it has in hand.
struct Slot {
  Worker worker;
  std::string folder;              // the worker's own
  std::deque<std::size_t> inHand;  // the first is the one it works on
  std::string received;            // what it sent of its outcome so far
};

/// Takes one outcome that a worker framed (its length, ":", its bytes) off the
/// front of what it sent; nothing while the frame is not whole.
std::optional<std::string> takeFrame(std::string& received) {
  std::size_t colon = received.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::size_t size = std::stoul(received.substr(0, colon));
  if (received.size() - colon - 1 < size) return std::nullopt;
  std::string frame = received.substr(colon + 1, size);
  received.erase(0, colon + 1 + size);
  return frame;
}

/// A worker's life: an archive's number a line in, its framed outcome out,
/// until the batch closes the pipe.
void serveArchives(int commands, int results, const std::vector<std::string>& archives,
                   WorkerPlace place) {
  place.workerId = currentProcessId();
  std::string pending;
  for (;;) {
    std::size_t newline;
    while ((newline = pending.find('\n')) == std::string::npos) {
      if (!readFromPipe(commands, pending)) return;
    }
    std::size_t index = std::stoul(pending.substr(0, newline));
    pending.erase(0, newline + 1);
    std::string outcome = encodeOutcome(summariseArchive(archives.at(index), place));
    writeToPipe(results, std::to_string(outcome.size()) + ":" + outcome);
  }
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

class Batch {
 public:
  Batch(const BatchOptions& options, std::vector<std::string> archives, C1Controls c1)
      : options_(options), archives_(std::move(archives)), c1_(c1) {}

  /// Runs every archive; returns the exit status.
  int run() {
    int signals = watchStopSignals();
    folder_ = makeTemporaryFolder();
    std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(options_.jobs, archives_.size()));
    slots_.resize(jobs);
    for (std::size_t k = 0; k < jobs; ++k) {
      slots_[k].folder = folder_ + "/" + std::to_string(k);
      makeFolder(slots_[k].folder);
      startWorkerIn(slots_[k]);
    }
    try {
      while (written_ < archives_.size()) {
        if (stopSignal() != 0) return stop();
        handOut();
        collect(signals);
        writeWaiting();
        showProgress(false);
      }
    } catch (const RunFailure&) {  // standard output failed: nothing of the batch stays behind
      stopWorkers();
      throw;
    }
    for (Slot& slot : slots_) waitForWorker(slot.worker);
    removeTree(folder_);
    showProgress(true);
    if (tally_.failed > 0) return kSomeFailed;
    return tally_.refused > 0 ? kSomeRefused : kAllReported;
  }

 private:
  /// Gives each worker the next archives, while few enough outcomes wait.
  void handOut() {
    for (Slot& slot : slots_) {
      while (slot.inHand.size() < kMostInHand && next_ < archives_.size() &&
             next_ < written_ + kMostWaiting)
        give(slot, next_++);
    }
  }

  static void give(Slot& slot, std::size_t index) {
    slot.inHand.push_back(index);
    try {
      writeToPipe(slot.worker.commands, std::to_string(index) + "\n");
    } catch (const RunFailure&) {
      // Its worker has ended: collect finds its pipe closed and fails the archive.
    }
  }

  void startWorkerIn(Slot& slot) {
    std::vector<int> batchDescriptors;
    for (const Slot& other : slots_) {
      if (&other == &slot || other.worker.id == 0) continue;
      batchDescriptors.push_back(other.worker.commands);
      batchDescriptors.push_back(other.worker.results);
    }
    unsigned share =
        std::max(1u, platform::usableProcessors() / static_cast<unsigned>(slots_.size()));
    WorkerPlace place{slot.folder, options_.outputDir, 0, share, c1_};
    const std::vector<std::string>& archives = archives_;
    slot.worker = startWorker(
        [&archives, place](int commands, int results) {
          serveArchives(commands, results, archives, place);
        },
        batchDescriptors);
    slot.received.clear();
  }

  /// Waits a little for the workers; takes the outcomes they sent, and gives
  /// the archive of one that ended early the outcome "failed" and the slot a new worker.
  void collect(int signals) {
    std::vector<int> descriptors{signals};
    for (const Slot& slot : slots_) descriptors.push_back(slot.worker.results);
    std::vector<bool> readable = waitForInput(descriptors, 100);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      Slot& slot = slots_[k];
      if (!readable[k + 1]) continue;
      if (!readFromPipe(slot.worker.results, slot.received)) {
        replaceEndedWorker(slot);
        continue;
      }
      while (std::optional<std::string> frame = takeFrame(slot.received)) {
        std::optional<ArchiveOutcome> outcome = decodeOutcome(*frame);
        if (!outcome) {
          outcome = ArchiveOutcome{};
          outcome->reason = "its worker sent no outcome";
        }
        if (slot.inHand.empty()) continue;
        waiting_[slot.inHand.front()] = std::move(*outcome);
        slot.inHand.pop_front();
      }
    }
  }

  /// Fails the archive an ended worker was on, its reason written where the
  /// worker would have written it, and gives the ones after it to its successor.
  void replaceEndedWorker(Slot& slot) {
    std::string ended = waitForWorker(slot.worker);
    std::deque<std::size_t> untouched;
    untouched.swap(slot.inHand);
    if (!untouched.empty()) {
      std::size_t index = untouched.front();
      ArchiveOutcome outcome;
      outcome.reason = ended.empty() ? "its worker ended before its outcome" : ended;
      removeTemporaryReports(index, slot.worker.id);
      WorkerPlace batchItself{"", options_.outputDir, currentProcessId()};
      waiting_[index] = placeOutcome(archives_[index], batchItself, outcome,
                                     "kelvo-batch: " + outcome.reason + "\n");
      untouched.pop_front();
    }
    emptyFolder(slot.folder);
    removeIfThereQuietly(slot.folder + kMessagesSuffix);
    slot.worker = Worker{};
    startWorkerIn(slot);
    for (std::size_t index : untouched) give(slot, index);
  }

  void removeTemporaryReports(std::size_t index, long workerId) {
    for (const char* extension : {".txt", ".err"}) {
      std::optional<std::string> report =
          reportPath(archives_[index], options_.outputDir, extension);
      if (report) removeIfThereQuietly(temporaryReportPath(*report, workerId));
    }
  }

  /// Writes the outcomes that no earlier archive waits for, in the order given.
  void writeWaiting() {
    for (auto it = waiting_.find(written_); it != waiting_.end(); it = waiting_.find(written_)) {
      tally_.add(it->second.kind);
      if (options_.json) writeOut(jsonLine(archives_[written_], it->second) + "\n");
      waiting_.erase(it);
      ++written_;
    }
  }

  /// Redraws the progress line on a terminal, at most ten times a second;
  /// at the end writes the tally in its place.
  void showProgress(bool last) {
    auto now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - started_).count();
    if (last) {
      std::string clear = terminal_ ? "\r\x1b[K" : "";
      writeError(clear + std::to_string(archives_.size()) +
                 " archives: " + std::to_string(tally_.reported) + " reported, " +
                 std::to_string(tally_.refused) + " refused, " + std::to_string(tally_.failed) +
                 " failed, " + secondsText(elapsed) + "\n");
      return;
    }
    if (!terminal_ || now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    double rate = elapsed > 0 ? static_cast<double>(tally_.done()) / elapsed : 0;
    double left = rate > 0 ? static_cast<double>(archives_.size() - tally_.done()) / rate : 0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "\r%zu of %zu done, %zu failed, %.0f archives a second, %.0f s left\x1b[K",
                  tally_.done(), archives_.size(), tally_.failed + tally_.refused, rate, left);
    writeError(line);
  }

  /// Ends every worker and what it started, removes what they left; returns 128 and the signal.
  int stop() {
    int signal = stopSignal();
    stopWorkers();
    if (terminal_) writeError("\r\x1b[K");
    writeError("kelvo-batch: stopped by signal " + std::to_string(signal) + " after " +
               std::to_string(tally_.done()) + " of " + std::to_string(archives_.size()) +
               " archives\n");
    return 128 + signal;
  }

  /// Ends every worker and what it started at once, and removes what they left.
  void stopWorkers() {
    for (Slot& slot : slots_) {
      stopWorker(slot.worker);
      if (!slot.inHand.empty()) removeTemporaryReports(slot.inHand.front(), slot.worker.id);
    }
    slots_.clear();
    removeTree(folder_);
  }

  static void removeIfThereQuietly(const std::string& path) {
    try {
      removeIfThere(path);
    } catch (const RunFailure&) {
    }
  }

  const BatchOptions& options_;
  std::vector<std::string> archives_;
  C1Controls c1_;
  std::string folder_;
  std::vector<Slot> slots_;
  std::map<std::size_t, ArchiveOutcome> waiting_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  Tally tally_;
  bool terminal_ = standardErrorIsTerminal();
  Clock::time_point started_ = Clock::now();
  Clock::time_point shown_ = Clock::time_point{};
};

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
    std::vector<std::string> archives =
        namesFromInput(options) ? namesOfList(readStandardInput(), options.nullSeparated)
                                : options.archives;
    if (options.jobs == 0) options.jobs = platform::usableProcessors();
    return Batch(options, std::move(archives), c1).run();
  } catch (const RunFailure& failure) {
    writeError("kelvo-batch: " + escapedText(failure.what(), c1) + "\n");
    return kSomeFailed;
  }
}

}  // namespace kelvo::batch
