#pragma once
// The command driver: Kelvo's one control flow and its one failure trap.
#include <string>
#include <vector>

#include "console/console.h"

namespace kelvo {

/// Runs Kelvo on the arguments that follow the program's name: the usage
/// screen, the help or version text for "--help" or "--version" alone, or
/// the summary run, or the error screen after any failure; returns the exit status.
int runKelvo(const std::vector<std::string>& arguments, Console& console);

}  // namespace kelvo
