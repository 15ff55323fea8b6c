#pragma once
// Where a batch puts an archive's report under its output folder: at the
// archive's path as given.
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::batch {

/// Returns the path of an archive's report under the output folder: the
/// archive's path as given with the extension (".txt" or ".err"), without
/// its empty and "." parts (a leading "/" among them); nothing when a ".."
/// part would lead out of the folder.
std::optional<std::string> reportPath(std::string_view archive, std::string_view extension);

/// Returns the last part of a path, the name the archive is reached under.
std::string_view baseName(std::string_view path);

/// Returns the folder part of a path, "." when it has none.
std::string folderOf(const std::string& path);

}  // namespace kelvo::batch
