// Report placement: plain path arithmetic, with no call to the system.
#include "batch/placement.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::batch {

std::optional<std::string> reportPath(std::string_view archive, std::string_view extension) {
  std::string report = std::string(archive) + std::string(extension);
  std::string_view rest = report;
  std::string path;
  // Rebuilds the path from its kept parts: /data/./a.rar with .txt gives data/a.rar.txt. The last
  // part sets at to one past the size, which ends the loop.
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t stop = rest.find('/', at);
    if (stop == std::string_view::npos) stop = rest.size();
    std::string_view part = rest.substr(at, stop - at);
    // The extension is already attached, so a final ".." with .txt is the plain name "...txt" and
    // passes.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") path += (path.empty() ? "" : "/") + std::string(part);
    at = stop + 1;
  }
  return path;
}

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // The substr below would give an empty path for /a.rar.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace kelvo::batch
