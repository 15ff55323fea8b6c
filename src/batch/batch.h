#pragma once
// kelvo-batch: Kelvo's summary of many archives in one run, each in a worker
// process of its own, with a progress line, a tally and JSON lines.
#include <string>
#include <vector>

#include "base/text.h"

namespace kelvo::batch {

/// kelvo-batch's exit statuses.
inline constexpr int kAllReported = 0;
inline constexpr int kSomeRefused = 1;  ///< and none failed
inline constexpr int kSomeFailed = 2;   ///< a run could not be made, or the command line was wrong
inline constexpr int kReaderGone =
    141;  ///< standard output's reader went: as SIGPIPE ends a program

/// Runs kelvo-batch on the arguments after the program's name; returns the exit status.
int runBatch(const std::vector<std::string>& arguments, C1Controls c1);

}  // namespace kelvo::batch
