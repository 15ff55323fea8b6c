#pragma once
// What listing capture asks of the system: the archiver's program, the lock
// on the current directory, the listing file and the archiver's process.
// The real one calls the platform layer; tests put one of memory in its place.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelvo {

/// The lock on the current directory, held until it is released.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
  /// Lets it go; throws RunFailure when the system reports an error.
  virtual void release() = 0;
};

/// The listing file, open for reading.
class OpenListing {
 public:
  virtual ~OpenListing() = default;
  /// Reads up to size bytes; returns how many, 0 at the end; throws RunFailure.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  /// Returns which file it is.
  virtual platform::FileIdentity identity() = 0;
  /// Closes it; throws RunFailure.
  virtual void close() = 0;
};

/// The archiver, once started; waited for, if it has not been, when it goes.
class RunningArchiver {
 public:
  virtual ~RunningArchiver() = default;
  /// Tells whether it has ended, without waiting.
  virtual bool hasEnded() = 0;
  /// Waits until it ends or the time has passed; tells whether it has ended.
  virtual bool endsWithin(std::chrono::microseconds time) = 0;
  /// Waits for it to end, however it ends.
  virtual void waitForEnd() = 0;
  /// Waits for it to end; returns its exit status; throws RunFailure when it was killed.
  virtual int wait() = 0;
};

/// The archiver started, and the listing file it writes.
struct StartedArchiver {
  std::unique_ptr<RunningArchiver> archiver;
  platform::FileIdentity listing;
};

class CaptureSystem {
 public:
  virtual ~CaptureSystem() = default;
  /// Returns the path of a program of that name on PATH, or nothing.
  virtual std::optional<std::string> findOnPath(const std::string& name) = 0;
  /// Takes the lock on the current directory, waiting for another run's; throws RunFailure.
  virtual std::unique_ptr<DirectoryLock> lockCurrentDirectory() = 0;
  /// Returns which file a path names, links followed, or nothing.
  virtual std::optional<platform::FileIdentity> identityOfPath(const std::string& path) = 0;
  /// Creates the listing file (a plain file of one name, emptied) and starts
  /// the archiver writing into it: the program at the path, or the bundled
  /// one where there is none, in the folder held (the current one when none
  /// is given); throws RunFailure.
  virtual StartedArchiver startArchiver(const std::optional<std::string>& program,
                                        const std::vector<std::string>& arguments,
                                        const std::string& listingName,
                                        const platform::File* folder) = 0;
  /// Opens the listing file for reading, at its first byte; throws RunFailure.
  virtual std::unique_ptr<OpenListing> openPlainFileForReading(const std::string& name) = 0;
  /// Deletes the file; throws RunFailure.
  virtual void removeFile(const std::string& name) = 0;
  /// Returns how many processors the run may use.
  virtual unsigned usableProcessors() = 0;
};

/// Returns the system itself, through the platform layer, the bundled
/// archiver being the one given (tests give one that fails).
std::unique_ptr<CaptureSystem> systemCapture(platform::BundledMain bundledArchiver);

/// Returns the system itself, with Kelvo's bundled archiver.
CaptureSystem& realCaptureSystem();

/// Starts the archiver as that system does once the listing file is made,
/// writing into the open file given: the program at the path, or Kelvo's
/// bundled one where there is none, in the folder held (the current one when
/// none is given); throws RunFailure.
std::unique_ptr<RunningArchiver> startArchiverWriting(const std::optional<std::string>& program,
                                                      const std::vector<std::string>& arguments,
                                                      const platform::File& output,
                                                      const platform::File* folder);

}  // namespace kelvo
