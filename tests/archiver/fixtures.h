#pragma once
// The test archives made by Info-ZIP zip and Python's zipfile, made once per test run.
#include <string>

namespace kelvo::test {

/// Returns the folder that holds the archives make_archives.py made.
const std::string& madeArchives();

}  // namespace kelvo::test
