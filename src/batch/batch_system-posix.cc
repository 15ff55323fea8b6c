// kelvo-batch's system calls on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "batch/batch_system.h"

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

int fd(const platform::File& file) {
  return static_cast<int>(file.handle());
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

/// What the batch asks of its spawner, and what it is told.
struct Request {
  char what;           ///< kStart or kWait
  std::uint32_t slot;  ///< for kStart
  std::int64_t id;     ///< for kWait
};
constexpr char kStart = 's';
constexpr char kWait = 'w';

/// Reads exactly size bytes; tells whether they came.
bool readWhole(int descriptor, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    ssize_t got = read(descriptor, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

/// Tells how a process ended, from its wait status.
std::string endingOf(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFSIGNALED(status)) return "its worker ended by signal " + std::to_string(WTERMSIG(status));
  return "its worker ended with status " + std::to_string(WEXITSTATUS(status));
}

/// Points a standard stream at the null device.
void nullDevice(int stream, int flags) {
  int null = open("/dev/null", flags | O_CLOEXEC);
  if (null < 0) _exit(1);
  if (dup2(null, stream) < 0) _exit(1);
  close(null);
}

/// Starts one worker in the spawner, and sends the batch its id and its
/// pipes' ends; the spawner keeps none of them.
void startOne(platform::File& socket, unsigned slot, const WorkerMain& serve) {
  int commands[2];
  int results[2];
  std::int64_t id = -1;
  if (pipe2(commands, O_CLOEXEC) == 0) {
    if (pipe2(results, O_CLOEXEC) == 0) {
      pid_t child = fork();
      if (child == 0) {
        // The worker: its own group, so that stopping it stops what it
        // started; the usual signals; nothing of the spawner's but its pipes.
        setpgid(0, 0);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        close(fd(socket));
        close(commands[1]);
        close(results[0]);
        int status = 0;
        try {
          platform::File commandsEnd(commands[0]);
          platform::File resultsEnd(results[1]);
          serve(slot, commandsEnd, resultsEnd);
        } catch (...) {
          status = 1;
        }
        _exit(status);  // no destructor of the spawner's here
      }
      if (child > 0) {
        setpgid(child, child);  // before the batch may signal its group
        id = child;
      }
      close(results[1]);
    }
    close(commands[0]);
  }
  std::vector<int> ends;
  if (id > 0) ends = {commands[1], results[0]};
  sendWithDescriptors(fd(socket), {reinterpret_cast<const char*>(&id), sizeof id}, ends);
  if (id > 0) {
    close(commands[1]);
    close(results[0]);
  }
}

/// The spawner's life: a worker started, or one waited for, on each request,
/// until the batch closes its socket; then it waits for the rest.
[[noreturn]] void serveRequests(platform::File& socket, const WorkerMain& serve) {
  Request request;
  while (readWhole(fd(socket), &request, sizeof request)) {
    if (request.what == kStart) {
      startOne(socket, request.slot, serve);
      continue;
    }
    int status = platform::waitForChild(static_cast<long>(request.id)).value_or(0);
    std::string ending = endingOf(status);
    std::uint32_t size = static_cast<std::uint32_t>(ending.size());
    std::string reply(reinterpret_cast<const char*>(&size), sizeof size);
    try {
      socket.write(reply + ending, "cannot answer the batch");
    } catch (...) {
      break;
    }
  }
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
  _exit(0);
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
  unlink(path.c_str());
}

/// Opens a folder relative to a descriptor so.
static platform::File holdFolderAt(int from, const std::string& path) {
#if defined(O_SEARCH)
  constexpr int kSearchOnly = O_SEARCH;
#elif defined(O_PATH)
  constexpr int kSearchOnly = O_PATH;
#else
  constexpr int kSearchOnly = O_RDONLY;  // a folder that may only be searched is refused
#endif
  int folder = openat(from, path.c_str(), kSearchOnly | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw failureOf("cannot enter " + path);
  return platform::File(folder);
}

platform::File holdFolder(const platform::File& from, const std::string& path) {
  return holdFolderAt(fd(from), path);
}

platform::File holdCurrentFolder() {
  return holdFolderAt(AT_FDCWD, ".");
}

void enterFolder(const platform::File& folder) {
  if (fchdir(fd(folder)) != 0) throw failureOf("cannot enter a folder");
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

void sendStandardErrorTo(const std::string& path) {
  int file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) throw failureOf("cannot make " + path);
  if (dup2(file, STDERR_FILENO) < 0) throw failureOf("cannot send standard error to " + path);
  close(file);
}

void emptyStandardError() {
  if (ftruncate(STDERR_FILENO, 0) != 0 || lseek(STDERR_FILENO, 0, SEEK_SET) != 0)
    throw failureOf("cannot empty the worker's messages");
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

void writeOut(std::string_view bytes) {
  platform::writeStandardOutput(bytes);
}

void writeError(std::string_view bytes) {
  platform::writeStandardError(bytes);
}

bool standardErrorShowsProgress() {
  std::optional<std::string> term = platform::environmentValue("TERM");
  return isatty(STDERR_FILENO) == 1 && !(term && *term == "dumb");
}

WorkerSpawner::WorkerSpawner(const WorkerMain& serve) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw failureOf("cannot make a socket for the workers");
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    throw failureOf("cannot start the workers' spawner");
  }
  if (child == 0) {
    // The spawner: the batch's signals are the batch's to take; what a
    // worker reads and writes is its pipes, not the batch's streams.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    close(ends[0]);
    nullDevice(STDIN_FILENO, O_RDONLY);
    nullDevice(STDOUT_FILENO, O_WRONLY);
    try {
      platform::File socket(ends[1]);
      serveRequests(socket, serve);
    } catch (...) {
    }
    _exit(1);  // nothing the spawner throws goes on as the batch
  }
  close(ends[1]);
  socket_ = platform::File(ends[0]);
  id_ = child;
}

WorkerSpawner::~WorkerSpawner() {
  socket_ = platform::File();  // at the end of its requests the spawner ends
  platform::waitForChild(id_);
}

Worker WorkerSpawner::start(unsigned slot) {
  Request request = {kStart, slot, 0};
  socket_.write({reinterpret_cast<const char*>(&request), sizeof request},
                "cannot ask for a worker");
  std::int64_t id = -1;
  int pipes[2];
  long got = receiveWithDescriptors(fd(socket_), reinterpret_cast<char*>(&id), sizeof id, pipes);
  if (got < 0) throw RunFailure("cannot start a worker");
  platform::File commands(pipes[0]);
  platform::File results(pipes[1]);
  if (got != static_cast<long>(sizeof id) || id <= 0) throw RunFailure("cannot start a worker");
  return {static_cast<long>(id), std::move(commands), std::move(results)};
}

std::string WorkerSpawner::finish(Worker& worker) {
  worker.commands = platform::File();
  worker.results = platform::File();
  Request request = {kWait, 0, worker.id};
  std::uint32_t size = 0;
  std::string ending;
  try {
    socket_.write({reinterpret_cast<const char*>(&request), sizeof request},
                  "cannot ask for a worker's end");
  } catch (const RunFailure&) {
    return "its worker could not be waited for";
  }
  if (!readWhole(fd(socket_), &size, sizeof size)) return "its worker could not be waited for";
  ending.resize(size);
  if (size > 0 && !readWhole(fd(socket_), ending.data(), size))
    return "its worker could not be waited for";
  return ending;
}

std::string WorkerSpawner::stop(Worker& worker) {
  kill(-static_cast<pid_t>(worker.id), SIGKILL);
  return finish(worker);
}

bool sendWithDescriptors(int socket, std::string_view bytes, const std::vector<int>& descriptors) {
  msghdr message = {};
  iovec part = {const_cast<char*>(bytes.data()), bytes.size()};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  if (!descriptors.empty()) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
    std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size() * sizeof(int));
  }
  ssize_t sent;
  while ((sent = sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(bytes.size());
}

long receiveWithDescriptors(int socket, char* buffer, std::size_t size, int (&descriptors)[2]) {
  msghdr message = {};
  iovec part = {buffer, size};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(2 * sizeof(int)))
    return -1;
  std::memcpy(descriptors, CMSG_DATA(header), sizeof descriptors);
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    close(descriptors[0]);
    close(descriptors[1]);
    return -1;
  }
  return got;
}

bool readFrom(int descriptor, std::string& into) {
  char buffer[65536];
  ssize_t got;
  do {
    got = read(descriptor, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

int watchStopSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw failureOf("cannot make a pipe for signals");
  struct sigaction action = {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
  int ready;
  while ((ready = poll(polled.data(), polled.size(), milliseconds)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return readable;
  for (std::size_t i = 0; i < polled.size(); ++i)
    readable[i] = polled[i].fd >= 0 && polled[i].revents != 0;
  return readable;
}

}  // namespace kelvo::batch
