#pragma once
// The bundled archiver's one entry point: what kelvo-pkzip does when it is
// run, and what Kelvo runs in a child of its own when no pkzip is on PATH.
#include <string>
#include <vector>

namespace pkzip {

/// Runs "pkzip -vt ARCHIVE [PATTERN...]" (the first word its name): the
/// listing on standard output, messages on standard error; returns the exit status.
int runArchiver(const std::vector<std::string>& command);

}  // namespace pkzip
