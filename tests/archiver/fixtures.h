#pragma once
// The test archives that Info-ZIP zip and Python's zipfile made at build
// time (make_archives.py); tests copy them into their own folders.
#include <fstream>
#include <string>

namespace kelvo::test {

/// Returns the folder that holds them.
inline std::string madeArchives() {
  return KELVO_FIXTURES;
}

/// Returns the version that Info-ZIP zip records as its own in the archives
/// it made, such as "3.0": the creator the listing and the report show.
inline std::string infoZipVersion() {
  std::ifstream file(madeArchives() + "/infozip_version");
  std::string version;
  std::getline(file, version);
  return version;
}

}  // namespace kelvo::test
