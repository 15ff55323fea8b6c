#pragma once
// The command driver: Kelvo's one control flow and its one failure trap.
#include <string>
#include <vector>

#include "capture/capture.h"
#include "console/console.h"
#include "driver/run_failure.h"

namespace kelvo {

/// Returns the command tail of the arguments that follow the program's name:
/// joined with single blanks, leading blanks skipped, cut at the first CR or
/// NUL, a-z upper-cased; the words keep their letter case.
CommandTail readCommandTail(const std::vector<std::string>& arguments);

/// Writes the usage screen.
void showUsageScreen(Console& console);

/// Writes the error screen, and the reasons on standard error; returns exit status 1.
int showErrorScreen(Console& console, const RunFailure& failure);

/// Writes what the console still holds; returns the exit status it was given.
int endRun(Console& console, int status);

/// Runs Kelvo on the arguments that follow the program's name; returns the exit status.
int runKelvo(const std::vector<std::string>& arguments, Console& console);

}  // namespace kelvo
