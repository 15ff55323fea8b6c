// The archiver host in a child of the test: its children list as the
// archiver does, reach nothing but their archive, their listing and
// standard error, and one that is killed, or a host that ends, fails only
// the archive it was on.
#include "batch/archiver_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/fixtures.h"
#include "base/run_failure.h"
#include "e2e/e2e_support.h"

namespace kelvo::batch {
namespace {

/// What a child tries that it must not be able to do, one letter each on
/// its listing: r a descriptor received on the host's socket, w a write to
/// that socket, o a file opened, s a socket made; ". " for each refused.
int tryEscaping(pkzip::OpenedArchive& archive) {
  std::string found;
  char byte = 0;
  msghdr message = {};
  iovec part = {&byte, 1};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  found += recvmsg(3, &message, MSG_DONTWAIT) >= 0 ? "r" : ".";
  found += write(3, "x", 1) >= 0 ? "w" : ".";
  found += open("/etc/passwd", O_RDONLY) >= 0 ? "o" : ".";
  found += socket(AF_UNIX, SOCK_STREAM, 0) >= 0 ? "s" : ".";
  char first[2] = {};
  bool read = pread(static_cast<int>(archive.file.handle()), first, 2, 0) == 2;
  found += read ? std::string(first, 2) : "??";
  return write(STDOUT_FILENO, found.data(), found.size()) == static_cast<ssize_t>(found.size()) ? 0
                                                                                                : 3;
}

/// Lists any archive but killed.zip, whose listing goes to a pipe with no
/// reader: the child is killed by SIGPIPE, which no confinement can refuse.
int listOrWrite(pkzip::OpenedArchive& archive) {
  if (archive.path != "killed.zip") return pkzip::listOpened(archive);
  for (;;) {
    if (write(STDOUT_FILENO, "x", 1) != 1) return 3;
  }
}

/// Keeps the child busy for some seconds, so that its host can be ended
/// while it lists; then it ends by itself.
int keepBusy(pkzip::OpenedArchive&) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
  }
  return 0;
}

/// Returns the processes this test's process has started.
std::vector<pid_t> childrenOfThisProcess() {
  std::ifstream file("/proc/self/task/" + std::to_string(getpid()) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; file >> child;) children.push_back(child);
  return children;
}

class ArchiverHostTest : public ::testing::Test {
 protected:
  ArchiverHostTest() { sandbox_.writeFile("sample.zip", sample()); }

  static std::string sample() {
    std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/samples/sample.zip", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  /// Has a child of the host list the sample under the name into the
  /// listing; returns it running.
  std::unique_ptr<RunningArchiver> startListing(ArchiverHost& host, const std::string& name,
                                                const platform::File& listing) {
    pkzip::OpenedArchive archive;
    archive.program = "pkzip";
    archive.path = name;
    archive.file = platform::File(open((sandbox_.work() + "/sample.zip").c_str(), O_RDONLY));
    archive.size = sample().size();
    return host.list(archive, listing);
  }

  /// Lists the sample under the name in a child of the host; returns its
  /// exit status and leaves its listing in `listed`.
  int listSample(ArchiverHost& host, const std::string& name, std::string& listed) {
    std::string listingPath = sandbox_.work() + "/listing";
    platform::File listing(open(listingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    int status = startListing(host, name, listing)->wait();
    listed = sandbox_.readFile(listingPath);
    return status;
  }

  test::Sandbox sandbox_;
};

TEST_F(ArchiverHostTest, AChildListsAsTheArchiverDoes) {
  ArchiverHost host;
  std::string listed;
  EXPECT_EQ(listSample(host, "sample.zip", listed), 0);
  test::RunResult archiver =
      sandbox_.run({"-vt", "sample.zip"}, test::Output::pipe, {}, PKZIP_BINARY);
  EXPECT_EQ(listed, archiver.out);
  std::string again;
  EXPECT_EQ(listSample(host, "sample.zip", again), 0);  // the host serves on
  EXPECT_EQ(again, listed);
}

TEST_F(ArchiverHostTest, TheHostHoldsNothingOfTheProcessThatStartedIt) {
  // A worker forks its host while it holds the lock on its folder: a host
  // that kept the lock's descriptor would keep the worker from its next run.
  std::string path = sandbox_.work() + "/locked";
  int held = open(path.c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ArchiverHost host;
  close(held);
  int again = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0) << "the host holds the lock";
  close(again);
}

TEST_F(ArchiverHostTest, EveryFixtureIsListedAsTheCommandListsItWithItsMessagesAndStatus) {
  // The open step in the worker and the listing in the host's child, against
  // the command on the same name: hostile and damaged archives, a missing
  // one, a folder, a name the tried extension completes, a pattern.
  std::filesystem::copy(test::madeArchives(), sandbox_.work(),
                        std::filesystem::copy_options::recursive);
  std::vector<std::vector<std::string>> commands;
  for (const auto& file : std::filesystem::directory_iterator(sandbox_.work()))
    if (file.path().extension() == ".zip") commands.push_back({"-vt", file.path().filename()});
  ASSERT_GE(commands.size(), 10u);
  std::filesystem::create_directory(sandbox_.work() + "/folder.zip");
  commands.insert(commands.end(), {{"-vt", "missing.zip"},
                                   {"-vt", "folder.zip"},
                                   {"-vt", "sample"},
                                   {"-vt", "sample.zip", "*.DIZ", "none*"}});
  std::string err = sandbox_.root() + "/err";
  std::string listingPath = sandbox_.root() + "/listing";
  test::StandardErrorInFile redirected(err);
  ArchiverHost host;  // its children write the standard error it was started with
  platform::File folder(open(sandbox_.work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::vector<std::string>& words : commands) {
    test::RunResult command = sandbox_.run(words, test::Output::pipe, {}, PKZIP_BINARY);
    ASSERT_EQ(ftruncate(STDERR_FILENO, 0), 0);
    ASSERT_EQ(lseek(STDERR_FILENO, 0, SEEK_SET), 0);
    int status;
    {
      platform::File listing(open(listingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      std::vector<std::string> run = {"pkzip"};
      run.insert(run.end(), words.begin(), words.end());
      std::optional<pkzip::OpenStep> step = pkzip::openForListing(run, folder, listing);
      ASSERT_TRUE(step) << words[1];
      status = step->archive ? host.list(*step->archive, listing)->wait() : step->status;
    }
    EXPECT_EQ(status, command.status) << words[1];
    EXPECT_EQ(sandbox_.readFile(listingPath), command.out) << words[1];
    EXPECT_EQ(sandbox_.readFile(err), command.err) << words[1];
  }
}

TEST_F(ArchiverHostTest, AChildReachesNothingButItsArchiveAndItsListing) {
  ArchiverHost host(tryEscaping);
  std::string listed;
  EXPECT_EQ(listSample(host, "sample.zip", listed), 0);
  if (test::sandboxRefused()) {
    EXPECT_TRUE(listed.ends_with("PK")) << listed;
    return;
  }
  EXPECT_EQ(listed, "....PK");
}

TEST_F(ArchiverHostTest, AKilledChildFailsItsArchiveAloneAndTheHostServesOn) {
  ArchiverHost host(listOrWrite);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  platform::File reading(ends[0]);
  platform::File writing(ends[1]);
  reading.close();
  std::unique_ptr<RunningArchiver> killed = startListing(host, "killed.zip", writing);
  try {
    killed->wait();
    ADD_FAILURE() << "a killed child was taken for a listing";
  } catch (const RunFailure& failure) {
    EXPECT_STREQ(failure.what(), "pkzip was killed by signal 13");
  }
  EXPECT_TRUE(host.serves());
  std::string listed;
  EXPECT_EQ(listSample(host, "sample.zip", listed), 0);
  EXPECT_TRUE(listed.starts_with("Archive: sample.zip\r\n")) << listed;
}

TEST_F(ArchiverHostTest, AHostThatEndsFailsItsArchiveWithAReasonAndServesNoMore) {
  ArchiverHost host(keepBusy);
  platform::File listing(open((sandbox_.work() + "/listing").c_str(), O_WRONLY | O_CREAT, 0600));
  std::unique_ptr<RunningArchiver> busy = startListing(host, "sample.zip", listing);
  std::vector<pid_t> hosts = childrenOfThisProcess();
  ASSERT_EQ(hosts.size(), 1u);
  kill(hosts[0], SIGKILL);
  try {
    busy->wait();
    ADD_FAILURE() << "an archive was taken for listed by a host that ended";
  } catch (const RunFailure& failure) {
    EXPECT_STREQ(failure.what(), "the archiver's host ended while it listed");
  }
  EXPECT_FALSE(host.serves());
  EXPECT_THROW(startListing(host, "sample.zip", listing), RunFailure);
  ArchiverHost next;  // the one a worker starts in its place
  std::string listed;
  EXPECT_EQ(listSample(next, "sample.zip", listed), 0);
}

}  // namespace
}  // namespace kelvo::batch
