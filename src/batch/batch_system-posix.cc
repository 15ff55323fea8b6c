// kelvo-batch's system calls on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "batch/batch_system.h"
#include "batch/placement.h"

namespace kelvo::batch {
namespace {

// Wraps the POSIX calls a batch needs, turning failures it cannot pass over into a RunFailure that
// carries errno's text. A worker is a forked child joined to the batch by two pipes: startWorker
// makes them, writeToPipe, readFromPipe and waitForInput use the batch's ends, and waitForWorker
// or stopWorker closes them. Stop signals reach the same poll loop through signalPipe, which
// watchStopSignals must have made before any can be noted. The file helpers serve a worker's
// private folder, its redirected standard error and its reports.
RunFailure failureOf(const std::string& doing) {
  return RunFailure(doing, std::strerror(errno));
}

// A write may take only part of the bytes, so what was taken is dropped from the front and the
// rest tried again; a write broken off by a signal before it took anything is repeated.
void writeAll(int descriptor, std::string_view bytes, const char* what) {
  while (!bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw failureOf(what);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Written by the signal handler and read by ordinary code, hence the volatile sig_atomic_t; 0
// means no signal has come.
volatile sig_atomic_t caughtSignal = 0;
// Both ends stay -1 until watchStopSignals runs, and a worker closes them only when they are not.
int signalPipe[2] = {-1, -1};

// The signal's number is stored before the byte is sent, so whoever wakes on the pipe already
// finds it in stopSignal. errno is put back because the handler may run between a failed call and
// the reading of its error.
extern "C" void noteStopSignal(int signal) {
  int saved = errno;
  caughtSignal = signal;
  char byte = 1;
  ssize_t ignored = write(signalPipe[1], &byte, 1);  // async-signal-safe; a full pipe is no matter
  (void)ignored;
  errno = saved;
}

}  // namespace

std::string makeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvo-batch.XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards the pattern is the folder's real path.
  if (mkdtemp(pattern.data()) == nullptr) throw failureOf("cannot make a temporary folder");
  return pattern;
}

void makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) throw failureOf("cannot make " + path);
}

// Climbs until a folder exists, then makes the missing ones on the way back. For "out/a/b.txt"
// with only "out" there, "out/a" is missing, the inner call finds "out" and returns, and "out/a"
// is made.
void makeFoldersFor(const std::string& filePath) {
  std::string folder = folderOf(filePath);
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) return;
  makeFoldersFor(folder);
  // Another worker may make the same folder between the stat and this call, so finding it there is
  // success.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throw failureOf("cannot make " + folder);
}

void emptyFolder(const std::string& path) {
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string inside = path + "/" + name;
      struct stat info;
      // lstat does not follow links: a link to a folder is itself unlinked, and what it points to
      // is left alone.
      if (lstat(inside.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        removeTree(inside);
      else
        unlink(inside.c_str());
    }
    closedir(folder);
  }
}

void removeTree(const std::string& path) {
  emptyFolder(path);
  rmdir(path.c_str());
}

void removeIfThere(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) throw failureOf("cannot remove " + path);
}

platform::File holdFolder(const std::string& path) {
#if defined(O_SEARCH)
  constexpr int kSearchOnly = O_SEARCH;
#elif defined(O_PATH)
  constexpr int kSearchOnly = O_PATH;
#else
  constexpr int kSearchOnly = O_RDONLY;  // a folder that may only be searched is refused
#endif
  int folder = open(path.c_str(), kSearchOnly | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw failureOf("cannot enter " + path);
  return platform::File(folder);
}

void enterFolder(const platform::File& folder) {
  if (fchdir(static_cast<int>(folder.handle())) != 0) throw failureOf("cannot enter a folder");
}

ProcessorHold::ProcessorHold() {
#if defined(__linux__)
  cpu_set_t had;
  int here = sched_getcpu();
  // A processor number past the fixed-size set could not be put in it, so then, as after any
  // failed call here, nothing is held.
  if (here < 0 || here >= CPU_SETSIZE || sched_getaffinity(0, sizeof had, &had) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(here, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&had);
  // Kept only once the narrowing has succeeded; an empty had_ tells the destructor that there is
  // nothing to give back.
  had_.assign(bytes, bytes + sizeof had);
#endif
}

ProcessorHold::~ProcessorHold() {
#if defined(__linux__)
  if (had_.empty()) return;
  cpu_set_t had;
  std::memcpy(&had, had_.data(), sizeof had);
  sched_setaffinity(0, sizeof had, &had);
#endif
}

// The first call's file serves for the process's life; later calls empty that same file and use
// the path only in error messages.
void startStandardErrorAfresh(const std::string& path) {
  static bool sent = false;  // once a worker: no file is made for each archive
  if (!sent) {
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) throw failureOf("cannot make " + path);
    // The copy dup2 makes is not close-on-exec, so programs started later inherit it as their
    // standard error.
    if (dup2(file, STDERR_FILENO) < 0) throw failureOf("cannot send standard error to " + path);
    close(file);
    sent = true;
  }
  // Truncating does not move the offset; without the seek, the next write would land at the old
  // place and leave zero bytes before it.
  if (ftruncate(STDERR_FILENO, 0) != 0 || lseek(STDERR_FILENO, 0, SEEK_SET) != 0)
    throw failureOf("cannot empty " + path);
}

// pread takes its own position, so reading does not disturb the offset at which the next message
// is written.
std::string bytesOfStandardError() {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t got = pread(STDERR_FILENO, buffer, sizeof buffer, at);
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

void writeFileWhole(const std::string& path, const std::string& temporary, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail when a symbolic link stands under the temporary name, rather
  // than write through it.
  int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) throw failureOf("cannot write " + path);
  try {
    writeAll(file, bytes, ("cannot write " + path).c_str());
  } catch (const RunFailure&) {
    close(file);
    unlink(temporary.c_str());
    throw;
  }
  // The file an earlier batch wrote goes first: a rename over it would have
  // ext4 write the new one's data out at once (auto_da_alloc), which costs
  // more than the whole summary of a small archive.
  if (close(file) != 0 || (unlink(path.c_str()) != 0 && errno != ENOENT) ||
      rename(temporary.c_str(), path.c_str()) != 0) {
    // The failure is built before the unlink below, which could change errno.
    RunFailure failure = failureOf("cannot write " + path);
    unlink(temporary.c_str());
    throw failure;
  }
}

std::string readStandardInput() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw failureOf("cannot read standard input");
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void writeOut(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes, "cannot write standard output");
}

void writeError(std::string_view bytes) {
  try {
    writeAll(STDERR_FILENO, bytes, "cannot write standard error");
  } catch (const RunFailure&) {
    // Nowhere is left to tell of it.
  }
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

long currentProcessId() {
  return static_cast<long>(getpid());
}

// Between the fork and its end the child runs only the clean-up below and serve. Its exit status
// is what waitForWorker later turns into words: 0 for a normal return, 1 when serve threw.
Worker startWorker(const std::function<void(int, int)>& serve,
                   const std::vector<int>& closeInChild) {
  int commands[2];
  int results[2];
  if (pipe(commands) != 0) throw failureOf("cannot make a pipe for a worker");
  if (pipe(results) != 0) {
    close(commands[0]);
    close(commands[1]);
    throw failureOf("cannot make a pipe for a worker");
  }
  pid_t child = fork();
  if (child < 0) {
    for (int end : {commands[0], commands[1], results[0], results[1]}) close(end);
    throw failureOf("cannot start a worker");
  }
  if (child == 0) {
    // The worker: its own group, so that stopping it stops what it started;
    // the batch's signals and descriptors are not its own.
    setpgid(0, 0);
    // A fork inherits handlers and ignored signals, and an ignored SIGPIPE would even pass on to
    // programs the worker starts.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // While the child held this write end, its own reads of commands would never come to an end of
    // file.
    close(commands[1]);
    close(results[0]);
    for (int descriptor : closeInChild) close(descriptor);
    for (int end : signalPipe)
      if (end >= 0) close(end);
    int status = 0;
    try {
      serve(commands[0], results[1]);
    } catch (...) {
      status = 1;
    }
    _exit(status);  // no destructor of the batch's runs here
  }
  // Set on both sides so that the group exists before stopWorker can aim at it, whichever process
  // runs first.
  setpgid(child, child);  // either side may come first
  // With the batch's copy of the results write end gone, the pipe ends when the worker's side
  // closes it.
  close(commands[0]);
  close(results[1]);
  fcntl(commands[1], F_SETFD, FD_CLOEXEC);
  fcntl(results[0], F_SETFD, FD_CLOEXEC);
  return {static_cast<long>(child), commands[1], results[0]};
}

void writeToPipe(int descriptor, std::string_view bytes) {
  writeAll(descriptor, bytes, "cannot write to a pipe");
}

// Makes one successful read of at most 4096 bytes, so more may still be waiting. It blocks when
// nothing has come, and returns false for the end of the pipe and for an error alike.
bool readFromPipe(int descriptor, std::string& into) {
  char buffer[4096];
  ssize_t got;
  do {
    got = read(descriptor, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// The pipes are closed before the wait: a worker reading commands sees their end, and one writing
// results is not left blocked on a full pipe. The descriptors are spent afterwards, so call this
// once for a worker, and not after stopWorker.
std::string waitForWorker(const Worker& worker) {
  close(worker.commands);
  close(worker.results);
  int status = 0;
  while (waitpid(static_cast<pid_t>(worker.id), &status, 0) < 0) {
    if (errno != EINTR) return "its worker could not be waited for";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFSIGNALED(status)) return "its worker ended by signal " + std::to_string(WTERMSIG(status));
  return "its worker ended with status " + std::to_string(WEXITSTATUS(status));
}

void stopWorker(const Worker& worker) {
  // A negative id signals the whole process group, and so reaches the archiver the worker started
  // too.
  kill(-static_cast<pid_t>(worker.id), SIGKILL);
  waitForWorker(worker);
}

int watchStopSignals() {
  if (pipe(signalPipe) != 0) throw failureOf("cannot make a pipe for signals");
  for (int end : signalPipe) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
    // The handler must never block: when the pipe is full its write just fails, and the pipe is
    // readable already.
    fcntl(end, F_SETFL, O_NONBLOCK);
  }
  // No SA_RESTART is set, so a blocked call may return EINTR; the read, write and wait loops here
  // try again.
  struct sigaction action = {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a worker that has died then fails with EPIPE, which writeToPipe throws, instead of
  // killing the batch.
  signal(SIGPIPE, SIG_IGN);
  return signalPipe[0];
}

int stopSignal() {
  return caughtSignal;
}

std::vector<bool> waitForInput(const std::vector<int>& descriptors, int milliseconds) {
  std::vector<pollfd> polled;
  for (int descriptor : descriptors) polled.push_back({descriptor, POLLIN, 0});
  std::vector<bool> readable(descriptors.size(), false);
  // A timeout, an error and a signal breaking in all give false for each descriptor.
  if (poll(polled.data(), polled.size(), milliseconds) <= 0) return readable;
  // Any event counts, a hang-up included, so that the caller reads a closed pipe and learns of its
  // end.
  for (std::size_t i = 0; i < polled.size(); ++i) readable[i] = polled[i].revents != 0;
  return readable;
}

}  // namespace kelvo::batch
