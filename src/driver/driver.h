#pragma once
// The command driver: Kelvo's one control flow and its one failure trap.
#include <string>
#include <vector>

#include "capture/capture_system.h"
#include "console/console.h"

namespace kelvo {

/// Runs Kelvo on the arguments that follow the program's name: the usage
/// screen, the help or version text for "--help" or "--version" alone, or
/// the summary run, or the error screen after any failure; returns the exit
/// status. The listing is captured through the system given (tests give one of memory).
int runKelvo(const std::vector<std::string>& arguments, Console& console,
             CaptureSystem& system = realCaptureSystem());

}  // namespace kelvo
