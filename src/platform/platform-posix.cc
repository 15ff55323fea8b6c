// The platform layer's system calls on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/run_failure.h"
#include "platform/platform.h"
#include "platform/system.h"

extern char** environ;

// Archives and listings past 2 GiB: the build asks for 64-bit file offsets.
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide (_FILE_OFFSET_BITS=64)");

namespace kelvo::platform {
namespace {

/// Returns the reason for a failure: what was done, the system's words for errno.
std::string reasonFor(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

int fd(const File& file) {
  return static_cast<int>(file.handle());
}

/// Writes every byte to the descriptor; throws RunFailure saying what was
/// being done, marked as the reader's going on a pipe with no reader.
void writeWhole(int descriptor, std::string_view bytes, const std::string& doing) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) throw RunFailure::readerGone(reasonFor(doing));
    if (written < 0) throw RunFailure(reasonFor(doing));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

FileIdentity identityIn(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

bool guardStandardStreams() {
  bool outputOpen = standardOutputIsOpen();
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1) continue;
    int nul = open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
    if (nul != stream && nul != -1) close(nul);
  }
  // A closed pipe must show up as a write error, not kill the run.
  signal(SIGPIPE, SIG_IGN);
  return outputOpen;
}

std::vector<std::string> commandWords(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

bool standardOutputTakesAttributes() {
  return false;
}

void setConsoleColour(int) {}  // a terminal here takes colours as codes in the text

bool standardOutputIsOpen() {
  return fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

void writeStandardOutput(std::string_view bytes) {
  writeWhole(STDOUT_FILENO, bytes, "cannot write standard output");
}

void writeStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

PathRules pathRules() {
  return {':', '/', "/usr/local/bin:/usr/bin:/bin", {""}};
}

namespace {

/// Returns why a path names no file that can be run, or nothing when it names one.
std::optional<std::string> whyNotRunnable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace

bool isRunnableFile(const std::string& path) {
  return !whyNotRunnable(path);
}

void closeHandle(std::intptr_t handle) {
  ::close(static_cast<int>(handle));
}

void File::close() {
  int result = ::close(static_cast<int>(release()));
  if (result != 0 && errno != EINTR) throw RunFailure(reasonFor("cannot close a file"));
}

std::size_t File::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd(*this), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw RunFailure("cannot read a file", std::strerror(errno));
  }
}

void File::write(std::string_view bytes, const std::string& doing) {
  writeWhole(fd(*this), bytes, doing);
}

bool File::readAt(std::uint64_t offset, char* buffer, std::size_t size) {
  while (size != 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    ssize_t got = pread(fd(*this), buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

File lockCurrentDirectory() {
  File directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) throw RunFailure(reasonFor("cannot open the current directory"));
  while (flock(fd(directory), LOCK_EX) != 0) {
    if (errno != EINTR) throw RunFailure(reasonFor("cannot lock the current directory"));
  }
  return directory;
}

namespace {

/// Checks that an open file is a regular file with one name; throws RunFailure naming it.
void requireSingleRegularFile(const File& file, const std::string& name) {
  struct stat info;
  if (fstat(fd(file), &info) != 0) throw RunFailure(reasonFor(name));
  if (!S_ISREG(info.st_mode)) throw RunFailure(name + ": not a regular file");
  if (info.st_nlink > 1) throw RunFailure(name + ": has other names (hard links)");
}

/// Turns blocking back on for a file opened without it.
void makeBlocking(const File& file, const std::string& name) {
  int flags = fcntl(fd(file), F_GETFL);
  if (flags == -1 || fcntl(fd(file), F_SETFL, flags & ~O_NONBLOCK) == -1)
    throw RunFailure(reasonFor(name));
}

/// Refuses a name that stands for anything but a regular file, before it is
/// opened: opening a device or a FIFO can have effects of its own.
void refuseUnlessRegular(const std::string& name) {
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return;  // missing: the open tells
  if (S_ISLNK(info.st_mode)) throw RunFailure(name + ": is a symbolic link");
  if (S_ISDIR(info.st_mode)) throw RunFailure(name + ": is a directory");
  if (!S_ISREG(info.st_mode)) throw RunFailure(name + ": not a regular file");
}

/// Opens a name in the current directory without following a link or blocking
/// on a FIFO, and checks what was opened, since the name may change meanwhile.
File openPlainly(const std::string& name, int flags) {
  refuseUnlessRegular(name);
  File file(open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.isOpen()) {
    if (errno == ELOOP) throw RunFailure(name + ": is a symbolic link");
    throw RunFailure(reasonFor(name));
  }
  requireSingleRegularFile(file, name);
  makeBlocking(file, name);
  return file;
}

}  // namespace

File createPrivateOutput(const std::string& name) {
  // Not O_TRUNC: the file is emptied only once it is known to be ours to empty.
  // A file that is new is not truncated at all: ext4 takes a truncation to
  // nothing for a file being replaced, and starts writing it to disk when
  // the writer closes it, which costs a large listing tens of milliseconds
  // and the disk its whole size, for a file about to be deleted.
  File file = openPlainly(name, O_WRONLY | O_CREAT);
  struct stat info;
  if (fstat(fd(file), &info) != 0) throw RunFailure(reasonFor(name));
  if (info.st_size != 0 && ftruncate(fd(file), 0) != 0) throw RunFailure(reasonFor(name));
  return file;
}

FileIdentity identityOf(const File& file) {
  struct stat info;
  if (fstat(fd(file), &info) != 0) throw RunFailure(reasonFor("cannot look at an open file"));
  return identityIn(info);
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityIn(info);
}

std::optional<FileIdentity> standardOutputIdentity() {
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return identityIn(info);
}

File openPlainFileForReading(const std::string& name) {
  return openPlainly(name, O_RDONLY);
}

PathFacts inspectPath(const std::string& path, const File* folder) {
  struct stat info;
  if (fstatat(folder != nullptr ? fd(*folder) : AT_FDCWD, path.c_str(), &info, 0) != 0) return {};
  if (S_ISDIR(info.st_mode)) return {PathFacts::Kind::directory, 0};
  if (!S_ISREG(info.st_mode)) return {PathFacts::Kind::other, 0};
  return {PathFacts::Kind::regularFile, static_cast<std::uint64_t>(info.st_size)};
}

namespace {

/// Returns the descriptor, moved past standard error's when the open took the
/// number of a standard stream that was closed at the start: the archiver's
/// confinement gives those numbers files of its own.
int pastTheStandardStreams(int descriptor) {
  if (descriptor == -1 || descriptor > STDERR_FILENO) return descriptor;
  int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(descriptor);  // closed again, as the caller left it
  return moved;
}

}  // namespace

void closeDescriptors(unsigned first, unsigned last) {
  if (first > last) return;
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  // Without close_range (an older kernel, an emulator): each one up to the limit of open files.
  rlimit limit{};
  unsigned highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                         ? static_cast<unsigned>(limit.rlim_cur)
                         : 65536;
  for (unsigned descriptor = first; descriptor <= std::min(last, highest); ++descriptor)
    close(static_cast<int>(descriptor));
}

File openForReadingFollowingLinks(const std::string& path, const File* folder) {
  int at = folder != nullptr ? fd(*folder) : AT_FDCWD;
  return File(pastTheStandardStreams(openat(at, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
}

void removeFile(const std::string& name) {
  if (unlink(name.c_str()) != 0) throw RunFailure(reasonFor("cannot delete " + name));
}

int exitStatusOf(const std::string& path, int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    throw RunFailure(path + " was killed by signal " + std::to_string(WTERMSIG(status)));
  throw RunFailure(path + " ended abnormally");
}

namespace {

/// Throws RunFailure unless the path names a file that can be run. Checked
/// before the start: where the start is emulated (qemu-user), a program that
/// cannot be run only shows as a child that exited with status 127.
void requireRunnable(const std::string& path) {
  if (std::optional<std::string> why = whyNotRunnable(path))
    throw RunFailure("cannot start " + path, *why);
}

}  // namespace

std::optional<int> waitForChild(long id) {
  int status;
  pid_t got;
  while ((got = waitpid(static_cast<pid_t>(id), &status, 0)) == -1 && errno == EINTR) {
  }
  if (got == -1) return std::nullopt;
  return status;
}

Process::~Process() {
  if (handle_ == -1 || ended_) return;
  waitForChild(static_cast<long>(handle_));
}

bool Process::hasEnded() {
  if (ended_) return true;
  pid_t got = waitpid(static_cast<pid_t>(handle_), &status_, WNOHANG);
  if (got == -1 && errno != EINTR) throw RunFailure(reasonFor("cannot wait for " + path_));
  ended_ = got == static_cast<pid_t>(handle_);
  return ended_;
}

bool Process::endsWithin(std::chrono::microseconds time) {
  if (hasEnded()) return true;
    // A handle on the process wakes the wait the moment it ends; where the
    // system has none, the time is slept through.
#ifdef SYS_pidfd_open
  int handle = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(handle_), 0));
#else
  int handle = -1;
#endif
  if (handle == -1) {
    std::this_thread::sleep_for(time);
  } else {
    pollfd ending{handle, POLLIN, 0};
    timespec limit{0, static_cast<long>(time.count()) * 1000};
    ppoll(&ending, 1, &limit, nullptr);
    ::close(handle);
  }
  return hasEnded();
}

void Process::waitForEnd() {
  while (!ended_) {
    if (waitpid(static_cast<pid_t>(handle_), &status_, 0) != -1) {
      ended_ = true;
    } else if (errno != EINTR) {
      throw RunFailure(reasonFor("cannot wait for " + path_));
    }
  }
}

int Process::wait() {
  waitForEnd();
  return exitStatusOf(path_, status_);
}

unsigned usableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

Process startBundled(const std::string& name, BundledMain run,
                     const std::vector<std::string>& arguments, const File& standardOutput,
                     const File* folder) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t child = fork();
  if (child == -1) throw RunFailure(reasonFor("cannot start " + name));
  if (child != 0) return Process(child, name);
  // The child: the program's own run, then out at once, past Kelvo's own
  // ends. Nothing it throws leaves this frame, where Kelvo's code would go on.
  if (dup2(fd(standardOutput), STDOUT_FILENO) == -1) _exit(kBundledFailureStatus);
  if (folder != nullptr && fchdir(fd(*folder)) == -1) _exit(kBundledFailureStatus);
  signal(SIGPIPE, SIG_DFL);  // the usual SIGPIPE, not Kelvo's
  runThenExit(name, [&] { return run(arguments); });
}

void runThenExit(std::string_view name, const std::function<int()>& run) {
  try {
    int status = run();
    std::fflush(nullptr);
    _exit(status);
  } catch (...) {
    // No allocation here: the exception may be that memory ran out.
    constexpr std::string_view kStopped = ": stopped by an error of its own\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, name.data(), name.size());
    written = write(STDERR_FILENO, kStopped.data(), kStopped.size());
    _exit(kBundledFailureStatus);
  }
}

Process startProgram(const std::string& path, const std::vector<std::string>& arguments,
                     const File& standardOutput, const File* folder) {
  requireRunnable(path);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd(standardOutput), STDOUT_FILENO);
  if (folder != nullptr) posix_spawn_file_actions_addfchdir_np(&actions, fd(*folder));
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // the child gets the usual SIGPIPE, not Kelvo's
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t child;
  int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw RunFailure("cannot start " + path + ": " + std::strerror(error));
  return Process(child, path);
}

}  // namespace kelvo::platform
