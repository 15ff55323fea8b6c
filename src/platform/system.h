#pragma once
// The few calls each system makes its own way, behind the parts of the
// platform layer that are written once (platform.cc).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

/// How a system spells a program search path and the programs in it.
struct PathRules {
  char listSeparator;                 ///< between the folders of PATH
  char folderSeparator;               ///< between a folder and a name
  std::string_view unsetPath;         ///< what is searched when PATH is unset
  std::vector<std::string> suffixes;  ///< the names a program may have, after its own
};

/// Returns this system's rules.
PathRules pathRules();

/// Returns the paths at which a program of that name may stand, in the order
/// of the search path; empty folders and ".", which mean the current folder
/// where an uploaded file could stand, are skipped.
std::vector<std::string> programCandidates(std::string_view searchPath, std::string_view name,
                                           const PathRules& rules);

/// Tells whether a path names a file this system can start as a program.
bool isRunnableFile(const std::string& path);

/// Closes a file's handle, ignoring failure.
void closeHandle(std::intptr_t handle);

}  // namespace kelvo::platform
