// pkzip -vt ARCHIVE [PATTERN...]: a technical listing of a ZIP archive's
// entries, the archiver Kelvo falls back to when none is on PATH.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/name_pattern.h"
#include "archiver/standard_output.h"
#include "archiver/technical_listing.h"
#include "archiver/zip_directory.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

int usage() {
  std::fputs("usage: pkzip -vt ARCHIVE [ENTRY PATTERN...]\n", stderr);
  return kUsageStatus;
}

/// Returns the archive's path: the name given, or the name with ".zip" when
/// that is missing and the name has no extension.
std::string archivePath(const std::string& name) {
  std::error_code ignored;
  std::filesystem::path path(name);
  if (!std::filesystem::exists(path, ignored) && !path.has_extension()) return name + ".zip";
  return name;
}

/// Tells whether an entry is one the patterns ask for; no pattern asks for all.
bool wanted(std::string_view name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& pattern : patterns)
    if (pkzip::matchesPattern(name, pattern)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() < 2 || arguments[0] != "-vt") return usage();
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i].starts_with('-')) return usage();
  std::string path = archivePath(arguments[1]);
  std::vector<std::string> patterns(arguments.begin() + 2, arguments.end());
  try {
    pkzip::CentralDirectory directory(path);
    pkzip::ListingWriter listing(pkzip::binaryStandardOutput());
    listing.writeHeader(path, directory.summary());
    pkzip::Entry entry;
    while (directory.next(entry))
      if (wanted(entry.name, patterns)) listing.writeEntry(entry);
    listing.finish();
  } catch (const pkzip::ArchiveError& error) {
    std::fprintf(stderr, "pkzip: %s\n", error.what());
    return kFailureStatus;
  }
  return 0;
}
