// The bundled archiver started as Kelvo starts it, in a child of the running
// program: its listing is the installed command's, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archiver/archiver.h"
#include "archiver/fixtures.h"
#include "base/run_failure.h"
#include "capture/capture_system.h"
#include "console/string_sink.h"
#include "driver/driver.h"
#include "e2e/e2e_support.h"
#include "platform/platform.h"

namespace kelvo::test {
namespace {

TEST(BundledChildTest, TheChildListsEveryFixtureAsTheCommandDoes) {
  Sandbox sandbox;
  std::filesystem::copy(madeArchives(), sandbox.work(), std::filesystem::copy_options::recursive);
  int listed = 0;
  for (const auto& file : std::filesystem::directory_iterator(sandbox.work())) {
    if (file.path().extension() != ".zip") continue;
    std::string archive = file.path().string();
    RunResult command = sandbox.run({"-vt", archive}, Output::pipe, {}, PKZIP_BINARY);
    std::string listing = sandbox.root() + "/child-listing";
    std::filesystem::remove(listing);
    int status;
    {
      platform::File output = platform::createPrivateOutput(listing);
      platform::Process child =
          platform::startBundled("pkzip", pkzip::runArchiver, {"pkzip", "-vt", archive}, output);
      status = child.wait();
    }
    EXPECT_EQ(status, command.status) << archive;
    EXPECT_EQ(sandbox.readFile(listing), command.out) << archive;
    ++listed;
  }
  EXPECT_GE(listed, 10);
}

/// Bundled programs that fail by an exception, as a parser might under
/// hostile bytes: memory that ran out, and a failure of the platform layer.
int runsOutOfMemory(const std::vector<std::string>&) {
  throw std::bad_alloc();
}
int failsInThePlatform(const std::vector<std::string>&) {
  throw RunFailure("cannot close a file", "Input/output error");
}

TEST(BundledChildTest, AnExceptionEndsTheChildThereWithOneLine) {
  Sandbox sandbox;
  for (platform::BundledMain run : {runsOutOfMemory, failsInThePlatform}) {
    std::string listing = sandbox.root() + "/child-listing";
    std::string err = sandbox.root() + "/child-err";
    int status;
    {
      StandardErrorInFile redirected(err);
      platform::File output = platform::createPrivateOutput(listing);
      status = platform::startBundled("pkzip", run, {"pkzip", "-vt", "a.zip"}, output).wait();
    }
    EXPECT_EQ(status, platform::kBundledFailureStatus);
    EXPECT_EQ(sandbox.readFile(err), "pkzip: stopped by an error of its own\n");
    EXPECT_EQ(sandbox.readFile(listing), "");
  }
}

/// Closes one of this process's descriptors while it lives, then gives it back.
class ClosedInThisProcess {
 public:
  explicit ClosedInThisProcess(int descriptor) : descriptor_(descriptor), saved_(dup(descriptor)) {
    close(descriptor_);
  }
  ~ClosedInThisProcess() {
    dup2(saved_, descriptor_);
    close(saved_);
  }
  ClosedInThisProcess(const ClosedInThisProcess&) = delete;
  ClosedInThisProcess& operator=(const ClosedInThisProcess&) = delete;

 private:
  int descriptor_;
  int saved_;
};

// A program that starts the child with standard input or standard error
// closed (Kelvo's own guard leaves none so): the child lists as the command
// does, its messages lost rather than written anywhere else.
TEST(BundledChildTest, TheChildListsAsTheCommandDoesWithAStandardStreamClosed) {
  Sandbox sandbox;
  std::string archive = sandbox.work() + "/mixed.zip";
  std::filesystem::copy(madeArchives() + "/python_mixed.zip", archive);
  std::string kept = sandbox.readFile(archive);
  std::vector<std::string> arguments{"pkzip", "-vt", archive, "*.txt", "none"};
  RunResult command =
      sandbox.run({arguments.begin() + 1, arguments.end()}, Output::pipe, {}, PKZIP_BINARY);
  ASSERT_EQ(command.status, 11) << command.err;
  for (int descriptor : {STDIN_FILENO, STDERR_FILENO}) {
    std::string listing = sandbox.root() + "/child-listing";
    std::string err = sandbox.root() + "/child-err";
    std::filesystem::remove(listing);
    int status;
    {
      StandardErrorInFile redirected(err);
      platform::File output = platform::createPrivateOutput(listing);
      platform::Process child;
      {
        ClosedInThisProcess closed(descriptor);
        child = platform::startBundled("pkzip", pkzip::runArchiver, arguments, output);
      }
      status = child.wait();
    }
    EXPECT_EQ(status, command.status) << descriptor;
    EXPECT_EQ(sandbox.readFile(listing), command.out) << descriptor;
    EXPECT_EQ(sandbox.readFile(err), descriptor == STDERR_FILENO ? "" : command.err) << descriptor;
    EXPECT_EQ(sandbox.readFile(archive), kept) << descriptor;
  }
}

// Through Kelvo's own run: had the exception left the child's frame, the
// child would go on in Kelvo's trap and in this test, and say so twice.
TEST(BundledChildTest, KelvoReportsAnArchiverThatThrewAsFailedAndKeepsTheListing) {
  for (platform::BundledMain run : {runsOutOfMemory, failsInThePlatform}) {
    Sandbox sandbox;
    sandbox.writeFile("a.zip", "not read");
    std::string previous = std::filesystem::current_path().string();
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::filesystem::current_path(sandbox.work());
    setenv("PATH", sandbox.bin().c_str(), 1);  // no pkzip there: the bundled one runs
    std::string err = sandbox.root() + "/kelvo-err";
    std::string went = sandbox.root() + "/went-on";
    int status;
    StringSink sink;
    {
      StandardErrorInFile redirected(err);
      Console console(ConsoleMode::redirected, sink);
      std::unique_ptr<CaptureSystem> system = systemCapture(run);
      status = runKelvo({"a.zip"}, console, *system);
      std::ofstream(went, std::ios::app) << getpid() << "\n";
    }
    setenv("PATH", path.c_str(), 1);
    std::filesystem::current_path(previous);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sink.bytes_, kErrorScreen);
    EXPECT_EQ(sink.errors_, "kelvo: pkzip could not list a.zip (status 70)\n");
    EXPECT_EQ(sandbox.readFile(err), "pkzip: stopped by an error of its own\n");
    EXPECT_EQ(sandbox.readFile(went), std::to_string(getpid()) + "\n");
    EXPECT_TRUE(sandbox.exists("6193temp.dat"));
  }
}

}  // namespace
}  // namespace kelvo::test
