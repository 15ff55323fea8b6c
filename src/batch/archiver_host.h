#pragma once
// A worker's archiver host: a process confined from its start that lists
// each archive in a child it forks, so that a worker builds the confinement
// once and each archive costs only a small process's fork. The worker takes
// the archiver's open step itself and hands the host the open archive and
// the listing file. POSIX only.
#include <memory>

#include "archiver/archiver.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace kelvo::batch {

/// What a host's child does with its archive: lists it on standard output;
/// returns the exit status.
using HostedListing = int (*)(pkzip::OpenedArchive& archive);

/// The archiver host of a worker, and the socket it takes archives on.
class ArchiverHost {
 public:
  /// Starts the host: a fork of this process that keeps standard error and
  /// its end of the socket alone, and confines itself before it takes an
  /// archive; its children run `list`. Throws RunFailure.
  explicit ArchiverHost(HostedListing list = pkzip::listOpened);
  /// Lets the host end, and waits for it.
  ~ArchiverHost();
  ArchiverHost(const ArchiverHost&) = delete;
  ArchiverHost& operator=(const ArchiverHost&) = delete;

  /// Tells whether the host still takes archives.
  bool serves() const { return !ended_; }
  /// Has a child of the host list the archive into the listing file; returns
  /// the child, running, to be waited for before the next. Throws RunFailure
  /// when the host has ended.
  std::unique_ptr<RunningArchiver> list(pkzip::OpenedArchive& archive,
                                        const platform::File& listing);

 private:
  class Child;
  platform::File socket_;
  long id_ = -1;
  bool ended_ = false;
};

/// Returns an archiver that has ended already with the status, as the open
/// step of a run that ended there leaves it.
std::unique_ptr<RunningArchiver> endedArchiver(int status);

}  // namespace kelvo::batch
