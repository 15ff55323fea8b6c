// Report placement: plain path arithmetic, with no call to the system.
#include "batch/placement.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::batch {

// Works out by text alone where a report, its temporary file and its folder lie. Under an output
// folder, an archive "/data/a.rar" with ".txt" and folder "out" gives "out/data/a.rar.txt".
std::optional<std::string> reportPath(const std::string& archive,
                                      const std::optional<std::string>& outputDir,
                                      std::string_view extension) {
  std::string report = archive + std::string(extension);
  if (!outputDir) return report;
  std::string_view rest = report;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t stop = rest.find('/', at);
    if (stop == std::string_view::npos) stop = rest.size();
    // Whole parts are compared, so "a..b" passes while "x/../b" is refused.
    if (rest.substr(at, stop - at) == "..") return std::nullopt;
    at = stop + 1;
  }
  std::string folder = *outputDir;
  if (folder.back() != '/') folder += '/';
  return folder + std::string(rest);
}

std::string temporaryReportPath(const std::string& reportPath, long workerId) {
  std::string folder = folderOf(reportPath);
  // In the report's own folder, so the rename into place stays within one file system.
  return folder + "/.kelvo-batch-" + std::to_string(workerId) + ".tmp";
}

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // "a.rar" gives "." and "/a.rar" gives "/", the two ends of makeFoldersFor's climb.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace kelvo::batch
