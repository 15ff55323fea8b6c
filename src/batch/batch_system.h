#pragma once
// What kelvo-batch asks of the system beyond Kelvo's own run: folders
// and files for the workers, the workers themselves (processes, each in a
// process group of its own), and the signals that stop a batch. POSIX only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kelvo::batch {

/// Makes a folder of one's own (mode 700) under TMPDIR, or /tmp; returns its path; throws
/// RunFailure.
std::string makeTemporaryFolder();
/// Makes a folder (mode 700); throws RunFailure.
void makeFolder(const std::string& path);
/// Makes a folder and those above it that are missing, as for a new file; throws RunFailure.
void makeFoldersFor(const std::string& filePath);
/// Removes everything in a folder; what is already gone is no error.
void emptyFolder(const std::string& path);
/// Removes a folder with everything in it; what is already gone is no error.
void removeTree(const std::string& path);
/// Removes a file if it is there; throws RunFailure on another error.
void removeIfThere(const std::string& path);
/// Opens a folder (links followed) to be entered later, whatever becomes of
/// its path, even one that may only be searched; throws RunFailure.
platform::File holdFolder(const std::string& path);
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
/// Sends standard error to the file of that name, made the first time and
/// emptied each time after; throws RunFailure.
void startStandardErrorAfresh(const std::string& path);
/// Returns what standard error's file holds; empty when it cannot be read.
std::string bytesOfStandardError();
/// Writes the bytes under the temporary name and renames it into place, so
/// that the file is never seen half-written; throws RunFailure naming the path.
void writeFileWhole(const std::string& path, const std::string& temporary, std::string_view bytes);
/// Reads all of standard input; throws RunFailure.
std::string readStandardInput();
/// Writes every byte to standard output or standard error; throws RunFailure when standard output
/// cannot take them.
void writeOut(std::string_view bytes);
void writeError(std::string_view bytes);
/// Tells whether standard error is a terminal.
bool standardErrorIsTerminal();
/// Returns this process's id.
long currentProcessId();

/// A worker: a child process in a process group of its own, the pipe it
/// takes its archives from and the pipe it reports on.
struct Worker {
  long id = 0;        ///< its process and group
  int commands = -1;  ///< the write end of the pipe it reads
  int results = -1;   ///< the read end of the pipe it writes
};

/// Starts a worker that runs serve(commands, results) on its ends of the two
/// pipes and then ends, never returning into the batch's code; the child
/// first closes the descriptors given (the batch's own). Throws RunFailure.
Worker startWorker(const std::function<void(int, int)>& serve,
                   const std::vector<int>& closeInChild);
/// Writes every byte to a pipe; throws RunFailure.
void writeToPipe(int descriptor, std::string_view bytes);
/// Reads what came on a pipe since the last call onto `into`; tells whether more may come.
bool readFromPipe(int descriptor, std::string& into);
/// Ends a worker's pipes and waits for it; returns "" when it ended with 0, else how it ended.
std::string waitForWorker(const Worker& worker);
/// Ends a worker and everything it started, at once, and waits for it.
void stopWorker(const Worker& worker);

/// Catches SIGINT and SIGTERM from now on; returns a descriptor that becomes readable when one
/// comes.
int watchStopSignals();
/// Returns the signal that asked the batch to stop, or 0.
int stopSignal();
/// Waits until one of the descriptors can be read or the time has passed;
/// returns, for each, whether it can be read.
std::vector<bool> waitForInput(const std::vector<int>& descriptors, int milliseconds);

}  // namespace kelvo::batch
