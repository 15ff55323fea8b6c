#pragma once
// The folder a batch writes its reports under, held open from the start: a
// folder others may write is safe to write reports into, since every step is
// taken from a folder held open and no link in it is followed. POSIX only.
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kelvo::batch {

/// The folder a batch writes its reports under, held open from the start, so
/// that whatever becomes of its path, every report goes into it.
class ReportFolder {
 public:
  /// Tells whether a file is one of the archives of the batch, which no report may take the place
  /// of.
  using ArchiveTest = std::function<bool(const platform::FileIdentity&)>;

  /// Opens the folder at the path, links followed as for any path given,
  /// making it (mode 0777 less the umask) and those above it where missing;
  /// throws RunFailure.
  explicit ReportFolder(const std::string& path);

  /// Writes the bytes whole as the file at the relative path (no leading "/"
  /// nor ".." part; "" and "." parts stand for the folder they are in),
  /// making the folders on the way (mode 0777 less the umask), and then
  /// removes the file of the name `staleName` beside it, the other kind of
  /// report an earlier batch left, where one stands ("" for none). A file
  /// there that holds the bytes already (a plain file of the batch's user,
  /// with no other name) is left untouched; anything else there but a folder
  /// is replaced in one rename, a link itself. Refuses a link or anything but
  /// a folder on the way, and a report in the place of a folder or of a file
  /// `isAnArchiveGiven` names; a stale file that is no plain file or link, or
  /// is an archive, is left where it is, no failure. Leaves nothing of its
  /// own behind when it fails; throws RunFailure naming the report's path.
  void place(std::string_view relativePath, std::string_view bytes, std::string_view staleName,
             const ArchiveTest& isAnArchiveGiven) const;

  /// Returns the folder's descriptor, for a child process to close.
  int descriptor() const { return static_cast<int>(folder_.handle()); }

 private:
  std::string path_;  // as given, for the reasons of failures
  platform::File folder_;
  // The temporary names: the system's source of randomness seeds them once,
  // since a draw from it can take some 20 us where it is the processor's own
  // instruction, and a name takes eight. Their files are made only where no
  // file stands, so a name guessed is a name taken, never a file written
  // through.
  mutable std::mt19937_64 names_;
};

}  // namespace kelvo::batch
