// The parts of the platform layer that are the same on every system.
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system.h"

namespace kelvo::platform {

// Looks up environment variables, searches PATH for programs and moves ownership of handles
// between File and Process objects. The search joins each folder with the suffixes that pathRules
// gives and returns the first candidate isRunnableFile accepts. In both classes a handle of -1
// means nothing is owned.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> programCandidates(std::string_view searchPath, std::string_view name,
                                           const PathRules& rules) {
  std::vector<std::string> candidates;
  // The <= lets the piece after the last separator be handled; start then becomes size + 1 and
  // ends the loop.
  for (std::size_t start = 0; start <= searchPath.size();) {
    std::size_t end = std::min(searchPath.find(rules.listSeparator, start), searchPath.size());
    std::string_view folder = searchPath.substr(start, end - start);
    start = end + 1;
    // Skips entries that mean the current directory: with ';' between entries, "C:\a;;.;C:\b"
    // yields candidates from C:\a and C:\b only.
    if (folder.empty() || folder == ".") continue;
    std::string stem = std::string(folder) + rules.folderSeparator + std::string(name);
    for (const std::string& suffix : rules.suffixes) candidates.push_back(stem + suffix);
  }
  return candidates;
}

std::optional<std::string> findOnPath(const std::string& name) {
  PathRules rules = pathRules();
  std::string searchPath = environmentValue("PATH").value_or(std::string(rules.unsetPath));
  for (const std::string& candidate : programCandidates(searchPath, name, rules))
    if (isRunnableFile(candidate)) return candidate;
  return std::nullopt;
}

File& File::operator=(File&& other) noexcept {
  // Without this test, self-assignment would close the handle and then keep it.
  if (this != &other) {
    if (isOpen()) closeHandle(handle_);
    handle_ = other.release();
  }
  return *this;
}

File::~File() {
  if (isOpen()) closeHandle(handle_);
}

std::intptr_t File::release() {
  std::intptr_t handle = handle_;
  handle_ = -1;
  return handle;
}

Process::Process(Process&& other) noexcept
    : handle_(other.handle_),
      path_(std::move(other.path_)),
      ended_(other.ended_),
      status_(other.status_) {
  other.handle_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Takes over the program held so far; its destructor, at the end of this block, deals with
    // that program after the new values are in place.
    Process old(std::move(*this));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    ended_ = other.ended_;
    status_ = other.status_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace kelvo::platform
