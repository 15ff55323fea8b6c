#pragma once
// Where a batch puts an archive's report: beside the archive, or under a
// folder at the archive's path as given.
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::batch {

/// Returns the path of an archive's report, the archive's path and the
/// extension (".txt" or ".err"), beside the archive or, with a folder (a name
/// that is not empty, as the options require), under it at the path as given,
/// a leading "/" dropped; nothing when the path cannot stand under the folder
/// (a ".." part would lead out of it).
std::optional<std::string> reportPath(const std::string& archive,
                                      const std::optional<std::string>& outputDir,
                                      std::string_view extension);

/// Returns the name a worker writes a report under before it is renamed into
/// place: in the report's folder, named for the worker, so that the batch
/// can remove it when it has to stop the worker.
std::string temporaryReportPath(const std::string& reportPath, long workerId);

/// Returns the last part of a path, the name the archive is reached under.
std::string_view baseName(std::string_view path);

/// Returns the folder part of a path, "." when it has none.
std::string folderOf(const std::string& path);

}  // namespace kelvo::batch
