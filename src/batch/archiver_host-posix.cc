// The archiver host on POSIX: a socket of whole messages (SOCK_SEQPACKET), an
// archive and a listing file passed as SCM_RIGHTS with the archive's facts
// in frames, and for each a child forked at once, whose wait status comes
// back as the reply.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "batch/archiver_host.h"
#include "batch/batch_system.h"
#include "batch/outcome.h"
#include "listing/listing_contract.h"
#include "platform/sandbox.h"

namespace kelvo::batch {
namespace {

// The numbers the host keeps its socket at, and its children their archive at.
constexpr int kSocket = 3;
constexpr int kArchive = 4;
// A request's facts: the program's name, its controls, the path, the size, the patterns.
constexpr std::size_t kMostRequestBytes = 1 << 16;
// The status of a child that could not be started, or that threw.
constexpr int kFailedChild = platform::kBundledFailureStatus;

/// Returns the request's bytes: the archive's facts, each a frame.
std::string requestOf(const pkzip::OpenedArchive& archive) {
  std::string bytes;
  putFrame(bytes, archive.program);
  putFrame(bytes, std::to_string(static_cast<int>(archive.controls)));
  putFrame(bytes, archive.path);
  putFrame(bytes, std::to_string(archive.size));
  for (const std::string& pattern : archive.patterns) putFrame(bytes, pattern);
  return bytes;
}

/// Reads a request's facts into the archive; tells whether they were whole.
bool readRequest(std::string bytes, pkzip::OpenedArchive& archive) {
  std::string controls;
  std::string size;
  for (std::string* field : {&archive.program, &controls, &archive.path, &size})
    if (takeFrame(bytes, *field) != FrameRead::whole) return false;
  std::string pattern;
  while (!bytes.empty()) {
    if (takeFrame(bytes, pattern) != FrameRead::whole) return false;
    archive.patterns.push_back(pattern);
  }
  if (controls.empty() || size.empty() || size.size() > 20) return false;
  archive.controls = static_cast<C1Controls>(controls[0] - '0');
  archive.size = 0;
  for (char digit : size) {
    if (digit < '0' || digit > '9') return false;
    archive.size = archive.size * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return true;
}

/// Takes one request off the socket into bytes, and the archive and the
/// listing that came with it; tells whether a whole one came (false at the
/// socket's end).
bool receiveRequest(std::string& bytes, int (&descriptors)[2]) {
  // Received where nothing is written but the message: each page the host
  // writes after a fork is one the kernel copies for it.
  static char received[kMostRequestBytes];
  long got = receiveWithDescriptors(kSocket, received, sizeof received, descriptors);
  if (got <= 0) return false;
  bytes.assign(received, static_cast<std::size_t>(got));
  return true;
}

/// Places the descriptor at the number, closing where it was; tells whether it is there.
bool placeAt(int descriptor, int number) {
  if (descriptor == number) return true;
  if (dup3(descriptor, number, 0) != number) return false;
  close(descriptor);
  return true;
}

/// A host's child: its archive at the fixed number, the listing as standard
/// output, the socket gone; then the listing, and out at once.
[[noreturn]] void runChild(HostedListing list, pkzip::OpenedArchive& archive, int (&files)[2]) {
  close(kSocket);
  if (!placeAt(files[1], STDOUT_FILENO) || !placeAt(files[0], kArchive)) _exit(kFailedChild);
  archive.file = platform::File(kArchive);
  platform::runThenExit(listing::kArchiverName, [&] { return list(archive); });
}

/// The host's life: for each archive that comes, a child that lists it,
/// waited for, its wait status sent back; at the socket's end, out.
[[noreturn]] void serve(HostedListing list) {
  std::string bytes;
  int files[2];
  while (receiveRequest(bytes, files)) {
    pkzip::OpenedArchive archive;
    int status = W_EXITCODE(kFailedChild, 0);
    if (readRequest(bytes, archive)) {
      pid_t child = fork();
      if (child == 0) runChild(list, archive, files);
      if (child > 0) status = platform::waitForChild(child).value_or(status);
    }
    close(files[0]);
    close(files[1]);
    std::int32_t reply = status;
    if (!sendWithDescriptors(kSocket, {reinterpret_cast<const char*>(&reply), sizeof reply}, {}))
      break;
  }
  _exit(0);
}

/// Starts in the host: the socket at its number, nothing else of the worker's
/// but standard error, the confinement, then the service.
[[noreturn]] void startHost(int socket, HostedListing list) {
  signal(SIGPIPE, SIG_DFL);  // the children's, as an archiver's is
  if (!placeAt(socket, kSocket)) _exit(1);
  // Nothing of the worker's stays open here, confined or not: a lock it
  // held would be held for as long as the host lives.
  platform::closeDescriptors(kSocket + 1, ~0u);
  platform::keepOnlyTheFilesOf(kSocket);
  platform::enterHostSandbox(kArchive, kSocket);
  std::int32_t ready = 0;  // holding nothing of the worker's, and confined
  if (!sendWithDescriptors(kSocket, {reinterpret_cast<const char*>(&ready), sizeof ready}, {}))
    _exit(1);
  serve(list);
}

class EndedArchiver : public RunningArchiver {
 public:
  explicit EndedArchiver(int status) : status_(status) {}
  bool hasEnded() override { return true; }
  bool endsWithin(std::chrono::microseconds) override { return true; }
  void waitForEnd() override {}
  int wait() override { return status_; }

 private:
  int status_;
};

}  // namespace

/// A child of the host, running until the host's reply comes.
class ArchiverHost::Child : public RunningArchiver {
 public:
  explicit Child(ArchiverHost& host) : host_(host) {}
  ~Child() override { takeReply(nullptr); }
  bool hasEnded() override {
    timespec now{0, 0};
    return takeReply(&now);
  }
  bool endsWithin(std::chrono::microseconds time) override {
    // To the microsecond: a scan that has caught up with the listing looks
    // again this soon.
    timespec limit{static_cast<time_t>(time.count() / 1000000),
                   static_cast<long>(time.count() % 1000000) * 1000};
    return takeReply(&limit);
  }
  void waitForEnd() override { takeReply(nullptr); }
  int wait() override {
    takeReply(nullptr);
    if (!status_) throw RunFailure("the archiver's host ended while it listed");
    return platform::exitStatusOf(std::string(listing::kArchiverName), *status_);
  }

 private:
  /// Takes the host's reply if it comes within the time (none: however
  /// long); tells whether the child has ended. A host that ends is done with.
  bool takeReply(const timespec* time) {
    if (done_) return true;
    int socket = static_cast<int>(host_.socket_.handle());
    pollfd ready = {socket, POLLIN, 0};
    int seen;
    while ((seen = ppoll(&ready, 1, time, nullptr)) < 0 && errno == EINTR) {
    }
    if (seen == 0) return false;
    std::int32_t reply = 0;
    ssize_t got;
    while ((got = recv(socket, &reply, sizeof reply, 0)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof reply)) {
      status_ = reply;
    } else {
      host_.ended_ = true;
    }
    done_ = true;
    return true;
  }

  ArchiverHost& host_;
  bool done_ = false;
  std::optional<int> status_;
};

ArchiverHost::ArchiverHost(HostedListing list) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    throw RunFailure("cannot make a socket for the archiver", std::strerror(errno));
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    try {
      startHost(ends[1], list);
    } catch (...) {
    }
    _exit(1);  // nothing the host throws goes on as the worker
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    throw RunFailure("cannot start the archiver's host", std::strerror(errno));
  }
  socket_ = platform::File(ends[0]);
  id_ = child;
  // The worker goes on once the host is ready: until then it may hold
  // what the worker held, the lock on its folder among them.
  std::int32_t ready = -1;
  ssize_t got;
  while ((got = recv(ends[0], &ready, sizeof ready, 0)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof ready) || ready != 0) {
    socket_ = platform::File();
    platform::waitForChild(child);
    throw RunFailure("cannot start the archiver's host");
  }
}

ArchiverHost::~ArchiverHost() {
  socket_ = platform::File();  // at its socket's end the host ends
  platform::waitForChild(id_);
}

std::unique_ptr<RunningArchiver> ArchiverHost::list(pkzip::OpenedArchive& archive,
                                                    const platform::File& listing) {
  std::vector<int> files = {static_cast<int>(archive.file.handle()),
                            static_cast<int>(listing.handle())};
  if (ended_ ||
      !sendWithDescriptors(static_cast<int>(socket_.handle()), requestOf(archive), files)) {
    ended_ = true;
    throw RunFailure("the archiver's host has ended");
  }
  return std::make_unique<Child>(*this);
}

std::unique_ptr<RunningArchiver> endedArchiver(int status) {
  return std::make_unique<EndedArchiver>(status);
}

}  // namespace kelvo::batch
