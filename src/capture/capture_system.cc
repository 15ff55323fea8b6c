// The system itself behind capture's interface: each operation one or two
// calls of the platform layer.
#include "capture/capture_system.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archiver/archiver.h"
#include "base/run_failure.h"
#include "listing/listing_contract.h"

namespace kelvo {
namespace {

// Backs capture's interfaces with the platform layer. Three small adapters each own a platform
// handle moved into them: a lock file, a listing file and an archiver process. RealCaptureSystem
// makes them and hands them out as interface pointers, and its only state is the bundled
// archiver's entry point. Starting an archiver runs in a fixed order: create the output file, note
// its identity, start the process on it, then close this side's handle.
class LockFile : public DirectoryLock {
 public:
  explicit LockFile(platform::File file) : file_(std::move(file)) {}
  // Closing the file is the whole release; there is no separate unlock step.
  void release() override { file_.close(); }

 private:
  platform::File file_;
};

class ListingFile : public OpenListing {
 public:
  explicit ListingFile(platform::File file) : file_(std::move(file)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    try {
      return file_.read(buffer, size);
    } catch (const RunFailure& failure) {
      // Names the listing file in the message and carries over the system's reason from the
      // platform's failure. Only reads are reworded; a failure from close() passes through as it
      // is.
      throw RunFailure("cannot read the listing file", failure.systemReason());
    }
  }
  // Asked of the open file, not of a path, so the answer is about the file being read even if its
  // name has since come to mean another.
  platform::FileIdentity identity() override { return platform::identityOf(file_); }
  void close() override { file_.close(); }

 private:
  platform::File file_;
};

class ArchiverProcess : public RunningArchiver {
 public:
  explicit ArchiverProcess(platform::Process process) : process_(std::move(process)) {}
  bool hasEnded() override { return process_.hasEnded(); }
  bool endsWithin(std::chrono::microseconds time) override { return process_.endsWithin(time); }
  void waitForEnd() override { process_.waitForEnd(); }
  int wait() override { return process_.wait(); }

 private:
  platform::Process process_;
};

/// Starts the program at the path, or the bundled one given where there is
/// none, its standard output going to the file.
std::unique_ptr<RunningArchiver> startWriting(platform::BundledMain bundled,
                                              const std::optional<std::string>& program,
                                              const std::vector<std::string>& arguments,
                                              const platform::File& output,
                                              const platform::File* folder) {
  // Only a missing program selects the bundled one: an empty string still counts as a path and
  // goes to startProgram. When a program is given, bundled is not used.
  platform::Process process = program ? platform::startProgram(*program, arguments, output, folder)
                                      : platform::startBundled(std::string(listing::kArchiverName),
                                                               bundled, arguments, output, folder);
  return std::make_unique<ArchiverProcess>(std::move(process));
}

class RealCaptureSystem : public CaptureSystem {
 public:
  explicit RealCaptureSystem(platform::BundledMain bundled) : bundled_(bundled) {}
  std::optional<std::string> findOnPath(const std::string& name) override {
    return platform::findOnPath(name);
  }
  std::unique_ptr<DirectoryLock> lockCurrentDirectory() override {
    return std::make_unique<LockFile>(platform::lockCurrentDirectory());
  }
  std::optional<platform::FileIdentity> identityOfPath(const std::string& path) override {
    return platform::identityOfPath(path);
  }
  StartedArchiver startArchiver(const std::optional<std::string>& program,
                                const std::vector<std::string>& arguments,
                                const std::string& listingName,
                                const platform::File* folder) override {
    platform::File output = platform::createPrivateOutput(listingName);
    // Taken while the file is still open and before the archiver runs, so it identifies the very
    // file the archiver is given, whatever happens to the name later.
    platform::FileIdentity listing = platform::identityOf(output);
    std::unique_ptr<RunningArchiver> archiver =
        startWriting(bundled_, program, arguments, output, folder);
    // Must follow the start, which needs the open file. If closing throws, the archiver's owner is
    // destroyed on the way out and no StartedArchiver is returned.
    output.close();
    return {std::move(archiver), listing};
  }
  std::unique_ptr<OpenListing> openPlainFileForReading(const std::string& name) override {
    return std::make_unique<ListingFile>(platform::openPlainFileForReading(name));
  }
  void removeFile(const std::string& name) override { platform::removeFile(name); }
  unsigned usableProcessors() override { return platform::usableProcessors(); }

 private:
  platform::BundledMain bundled_;
};

}  // namespace

// Each call makes a separate system that the caller owns. The archiver given here runs only when
// startArchiver gets no program.
std::unique_ptr<CaptureSystem> systemCapture(platform::BundledMain bundledArchiver) {
  return std::make_unique<RealCaptureSystem>(bundledArchiver);
}

CaptureSystem& realCaptureSystem() {
  // Built on the first call and shared by every later one, so callers must not delete it.
  static RealCaptureSystem system(pkzip::runArchiver);
  return system;
}

// Unlike startArchiver, this neither creates nor closes the output: the file stays the caller's to
// close.
std::unique_ptr<RunningArchiver> startArchiverWriting(const std::optional<std::string>& program,
                                                      const std::vector<std::string>& arguments,
                                                      const platform::File& output,
                                                      const platform::File* folder) {
  return startWriting(pkzip::runArchiver, program, arguments, output, folder);
}

}  // namespace kelvo
