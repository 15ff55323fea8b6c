#pragma once
// The bundled archiver's entry points: what kelvo-pkzip does when it is run,
// what Kelvo runs in a child of its own when no pkzip is on PATH, and that
// run in two steps for a host whose children are confined from their start:
// the archive opened first, then listed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"

namespace pkzip {

/// Runs "pkzip -vt ARCHIVE [PATTERN...]" (the first word its name): the
/// listing on standard output, messages on standard error; returns the exit status.
int runArchiver(const std::vector<std::string>& command);

/// An archive to list, opened by the open step of a run.
struct OpenedArchive {
  std::string program;                ///< the name its messages begin with
  kelvo::C1Controls controls{};       ///< how its messages write C1 controls
  std::string path;                   ///< the archive's path, as the listing names it
  std::vector<std::string> patterns;  ///< the entry patterns of the command line
  kelvo::platform::File file;         ///< the archive, open for reading
  std::uint64_t size = 0;             ///< the archive's size when it was opened
};

/// What the open step of a run leaves: the archive to list, or the exit
/// status of a run that ended there.
struct OpenStep {
  std::optional<OpenedArchive> archive;
  int status = 0;
};

/// Takes the open step of a run of the command whose standard output is
/// `output`, in the folder held: reads the command line and opens the
/// archive, writing on standard error what such a run writes before it
/// reads the archive. Returns nothing for a command that asks for no
/// listing (the help, the version, a usage line), which a run answers alone.
std::optional<OpenStep> openForListing(const std::vector<std::string>& command,
                                       const kelvo::platform::File& folder,
                                       const kelvo::platform::File& output);

/// Lists an archive that the open step opened on standard output, a file,
/// in a process confined already; returns the exit status, as a run does.
int listOpened(OpenedArchive& archive);

}  // namespace pkzip
