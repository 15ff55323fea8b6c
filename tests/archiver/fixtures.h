#pragma once
// The test archives that Info-ZIP zip and Python's zipfile made at build
// time (make_archives.py); tests copy them into their own folders.
#include <string>

namespace kelvo::test {

/// Returns the folder that holds them.
inline std::string madeArchives() {
  return KELVO_FIXTURES;
}

}  // namespace kelvo::test
