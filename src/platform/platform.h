#pragma once
// The few system services Kelvo needs, behind one small interface so that the
// rest of the program never knows which system it runs on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::platform {

/// Opens the standard streams that are closed (on a null device) so that no
/// file the run opens can take their place; returns whether standard output
/// was open.
bool guardStandardStreams();

/// Returns what follows the program's name on the command line, as the archiver
/// is to get it: each argument (POSIX), or the raw text as one word (Windows,
/// where a program parses its own command line).
std::vector<std::string> commandWords(int argc, char** argv);

/// Tells whether standard output is a terminal.
bool standardOutputIsTerminal();

/// Tells whether standard output is open.
bool standardOutputIsOpen();

/// Tells whether standard output is a console that shows colours through
/// text attributes rather than escape codes in the text.
bool standardOutputTakesAttributes();

/// Shows later text in a PC colour (0-15) on such a console; colour 7 gives
/// back the attribute the console had when the run began.
void setConsoleColour(int colour);

/// Writes every byte to standard output; throws RunFailure when it cannot,
/// one that tells the reader has gone where it was a pipe's.
void writeStandardOutput(std::string_view bytes);

/// Writes the bytes to standard error, ignoring failure: there is nowhere left to report it.
void writeStandardError(std::string_view bytes);

/// Returns the value of an environment variable, or nothing when it is unset.
std::optional<std::string> environmentValue(const char* name);

/// Returns the path of the first program of that name in the directories of
/// PATH, or nothing.
std::optional<std::string> findOnPath(const std::string& name);

/// An open file, closed when it goes out of scope.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  std::intptr_t handle() const { return handle_; }
  bool isOpen() const { return handle_ != -1; }
  /// Closes the file; throws RunFailure when the system reports an error.
  void close();
  /// Reads up to size bytes; returns how many, 0 at the end; throws RunFailure on an error.
  std::size_t read(char* buffer, std::size_t size);
  /// Reads size bytes from offset on; tells whether all of them were there and could be read.
  bool readAt(std::uint64_t offset, char* buffer, std::size_t size);
  /// Writes every byte; throws RunFailure saying what was being done, one
  /// that tells the reader has gone where it was a pipe's.
  void write(std::string_view bytes, const std::string& doing);

 private:
  std::intptr_t release();
  std::intptr_t handle_ = -1;
};

/// Which file a name stood for when it was opened: two opens of the same file compare equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// Takes an exclusive advisory lock on the current directory, waiting while
/// another run holds it; returns the lock, released when the file is closed.
File lockCurrentDirectory();

/// Creates, or empties, the regular file of that name in the current
/// directory for writing; refuses a symbolic link, anything that is not a
/// regular file, and a file with other names (hard links), without blocking
/// on a FIFO. Throws RunFailure on refusal.
File createPrivateOutput(const std::string& name);

/// Returns the identity of an open file.
FileIdentity identityOf(const File& file);

/// Returns the identity of the file a path names, links followed, or nothing
/// when there is none or it cannot be looked at.
std::optional<FileIdentity> identityOfPath(const std::string& path);

/// Returns the identity of the file standard output writes to, or nothing
/// when it is no file (a terminal, a pipe) or cannot be looked at.
std::optional<FileIdentity> standardOutputIdentity();

/// Opens an existing regular file of that name for reading, without
/// following a symbolic link or blocking on a FIFO; throws RunFailure.
File openPlainFileForReading(const std::string& name);

/// What a path names, links followed, and a regular file's size.
struct PathFacts {
  enum class Kind { missing, regularFile, directory, other };
  Kind kind = Kind::missing;
  std::uint64_t size = 0;  ///< of a regular file
};

/// Returns what a path names, following links, relative to the folder held
/// (the current one when none is given); missing when it cannot be looked at.
PathFacts inspectPath(const std::string& path, const File* folder = nullptr);

/// Opens a file by its path for reading, following links, without blocking
/// on a FIFO, on a handle that is never a standard stream's (on POSIX, not 0,
/// 1 or 2 even when one of them was closed), relative to the folder held (the
/// current one when none is given); returns it closed when it cannot be opened.
File openForReadingFollowingLinks(const std::string& path, const File* folder = nullptr);

/// Closes the descriptors from `first` to `last`, both included (POSIX).
void closeDescriptors(unsigned first, unsigned last);

/// Returns the exit status of a finished child of that name from its wait
/// status (POSIX); throws RunFailure when it did not exit.
int exitStatusOf(const std::string& path, int status);

/// Waits for the child with that id to end, however long; returns its wait
/// status, or nothing when it cannot be waited for (POSIX).
std::optional<int> waitForChild(long id);

/// Deletes the file of that name; throws RunFailure when it cannot.
void removeFile(const std::string& name);

/// A program that was started; waited for, if it has not been, when it goes
/// out of scope, so that none is left running behind a run.
class Process {
 public:
  Process() = default;
  Process(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  /// Tells whether it has ended, without waiting for it.
  bool hasEnded();
  /// Waits until it ends or the time has passed, whichever comes first; tells whether it has ended.
  bool endsWithin(std::chrono::microseconds time);
  /// Waits for it to end, however it ends; throws RunFailure when it cannot be waited for.
  void waitForEnd();
  /// Waits for it to end; returns its exit status; throws RunFailure when it
  /// died by a signal or cannot be waited for.
  int wait();

 private:
  std::intptr_t handle_ = -1;  // the process id (POSIX) or its handle (Windows)
  std::string path_;
  bool ended_ = false;
  int status_ = 0;  // as the system reports it once ended
};

/// Returns how many processors this process may run on.
unsigned usableProcessors();

/// Starts the program with the arguments (the first is its name), its
/// standard output going to the file, in the folder held (the current one
/// when none is given); returns it running; throws RunFailure when it cannot
/// be started. On Windows the arguments after the name form the command line
/// as they stand, joined by blanks: the program parses them itself.
Process startProgram(const std::string& path, const std::vector<std::string>& arguments,
                     const File& standardOutput, const File* folder = nullptr);

/// What a program bundled with Kelvo does, given its arguments (the first its
/// name); returns its exit status.
using BundledMain = int (*)(const std::vector<std::string>& arguments);

/// The exit status of a bundled program's child that could not run it, or
/// that it left by an exception.
inline constexpr int kBundledFailureStatus = 70;

/// Runs the code of a child just forked and exits with its status, past the
/// parent's ends; where it throws, writes on standard error that the named
/// program stopped and exits with kBundledFailureStatus (POSIX).
[[noreturn]] void runThenExit(std::string_view name, const std::function<int()>& run);

/// Starts the program bundled with Kelvo under that name, its standard
/// output going to the file: on POSIX a child of this process that runs it
/// and ends with its status (kBundledFailureStatus, after one line on
/// standard error, should it throw), so that no program file is looked for
/// and no code of the caller's runs in the child; on Windows NAME.exe in
/// Kelvo's own folder. Returns it running; throws RunFailure when it cannot
/// be started.
Process startBundled(const std::string& name, BundledMain run,
                     const std::vector<std::string>& arguments, const File& standardOutput,
                     const File* folder = nullptr);

}  // namespace kelvo::platform
