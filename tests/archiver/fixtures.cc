/*
 * Makes a temporary folder on the first call, fills it by running make_archives.py, and hands
 * later calls the same path.
 */
#include "archiver/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kelvo::test {

const std::string& madeArchives() {
  // A throw leaves the static unset, so the next call runs the lambda again.
  static const std::string folder = [] {
    char pattern[] = "/tmp/kelvo-archives-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::string command = std::string("python3 '") + KELVO_SOURCE_DIR +
                          "/tests/archiver/make_archives.py' '" + pattern + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_archives.py failed");
    return std::string(pattern);
  }();
  return folder;
}

}  // namespace kelvo::test
