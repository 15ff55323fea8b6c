#pragma once
// What kelvo-batch asks of the system beyond Kelvo's own run: folders and
// the standard streams, the workers (each a process of a clean spawner, in
// a process group of its own), and the signals that stop a batch. POSIX only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kelvo::batch {

/// Makes a folder of one's own (mode 700) under TMPDIR, or /tmp; returns its
/// path; throws RunFailure.
std::string makeTemporaryFolder();
/// Makes a folder (mode 700); throws RunFailure.
void makeFolder(const std::string& path);
/// Removes everything in a folder; what is already gone is no error.
void emptyFolder(const std::string& path);
/// Removes a folder with everything in it; what is already gone is no error.
void removeTree(const std::string& path);
/// Removes a file where it stands; what is already gone is no error.
void removeIfThere(const std::string& path);
/// Opens a folder (links followed), relative to the folder held, to be
/// entered or started in later, whatever becomes of its path, even one that
/// may only be searched; throws RunFailure.
platform::File holdFolder(const platform::File& from, const std::string& path);
/// Opens the current folder so; throws RunFailure.
platform::File holdCurrentFolder();
/// Makes the folder held the current one; throws RunFailure.
void enterFolder(const platform::File& folder);
/// While it lives, keeps this process on the processor it runs on, so that a
/// child started meanwhile starts there and stays there (Linux; elsewhere it
/// does nothing); gives the process back the processors it had when it goes.
class ProcessorHold {
 public:
  ProcessorHold();
  ~ProcessorHold();
  ProcessorHold(const ProcessorHold&) = delete;
  ProcessorHold& operator=(const ProcessorHold&) = delete;

 private:
  // The processors it had, as the system writes them; empty when none are held.
  std::vector<unsigned char> had_;
};
/// Sends standard error to a file of that name, made now; throws RunFailure.
void sendStandardErrorTo(const std::string& path);
/// Empties standard error's file, for the next archive's messages; throws RunFailure.
void emptyStandardError();
/// Returns what standard error's file holds; empty when it cannot be read.
std::string bytesOfStandardError();
/// Writes every byte to standard output; throws RunFailure, a reader's
/// failure when the pipe it reads has closed.
void writeOut(std::string_view bytes);
/// Writes every byte it can to standard error.
void writeError(std::string_view bytes);
/// Tells whether the batch may draw on standard error: a terminal, and TERM not "dumb".
bool standardErrorShowsProgress();

/// A worker: a process in a process group of its own, the pipe it takes its
/// archives from and the pipe it reports on; both close on exec.
struct Worker {
  long id = 0;              ///< its process and group
  platform::File commands;  ///< the write end of the pipe it reads
  platform::File results;   ///< the read end of the pipe it writes
};

/// What a worker does: serve(slot, commands, results) on its ends of the two pipes.
using WorkerMain =
    std::function<void(unsigned slot, platform::File& commands, platform::File& results)>;

/// The process that starts the workers, forked before the batch holds any
/// name or buffer, so that a worker inherits nothing of it: only the worker's
/// main, its standard input and output on the null device, and its two pipes.
class WorkerSpawner {
 public:
  /// Forks the spawner; throws RunFailure.
  explicit WorkerSpawner(const WorkerMain& serve);
  /// Lets the spawner end, once its workers have, and waits for it.
  ~WorkerSpawner();
  WorkerSpawner(const WorkerSpawner&) = delete;
  WorkerSpawner& operator=(const WorkerSpawner&) = delete;

  /// Starts a worker for the slot; throws RunFailure.
  Worker start(unsigned slot);
  /// Ends a worker's pipes and waits for it; returns "" when it ended with
  /// 0, else how it ended.
  std::string finish(Worker& worker);
  /// Ends everything in a worker's process group at once (the worker, its
  /// archiver), then finishes it; returns how it ended.
  std::string stop(Worker& worker);

 private:
  platform::File socket_;
  long id_ = 0;
};

/// Sends the bytes as one message on the socket, with the descriptors (none,
/// or two); tells whether it went whole. A peer that has gone is no signal.
bool sendWithDescriptors(int socket, std::string_view bytes, const std::vector<int>& descriptors);
/// Takes one message of at most `size` bytes off the socket into the
/// buffer, and the two descriptors that came with it, closed on exec;
/// returns its size, or -1 when none came whole with two descriptors.
long receiveWithDescriptors(int socket, char* buffer, std::size_t size, int (&descriptors)[2]);

/// Reads what came on a descriptor since the last call onto `into`; tells
/// whether more may come (false at its end or on an error).
bool readFrom(int descriptor, std::string& into);

/// Catches SIGINT and SIGTERM from now on, and ignores SIGPIPE; returns a
/// descriptor that becomes readable when one comes.
int watchStopSignals();
/// Returns the signal that asked the batch to stop, or 0.
int stopSignal();
/// Waits until one of the descriptors can be read or the time has passed;
/// returns, for each, whether it can be read (a negative one never is).
std::vector<bool> waitForInput(const std::vector<int>& descriptors, int milliseconds);

}  // namespace kelvo::batch
