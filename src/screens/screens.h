#pragma once
// The two fixed screens, usage and error, and the banner line that the
// usage screen shares with the report.
#include <string_view>

#include "base/run_failure.h"
#include "console/console.h"

namespace kelvo {

/// The last line of the report and of the usage screen.
inline constexpr std::string_view kBannerLine = "Kelvo 2.0  A Kelvo project tool, free to share";

/// Writes the usage screen, leaving light grey set.
void showUsageScreen(Console& console);

/// Writes the help text: the usage screen's lines, plain, and the options.
void showHelp(Console& console);

/// Writes the version line, "kelvo" and the version.
void showVersion(Console& console);

/// Writes the failure's reason on standard error and the error screen below
/// whatever is shown; a second failure while it is written is not trapped
/// again, only told.
void showErrorScreen(Console& console, const RunFailure& failure);

}  // namespace kelvo
