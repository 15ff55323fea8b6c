#pragma once
// The summary report: the findings as seven labelled lines and the banner.
#include <string>
#include <string_view>

#include "console/console.h"
#include "scan/scan.h"

namespace kelvo {

/// The last line of the report and of the usage screen.
inline constexpr std::string_view kBannerLine = "Kelvo 2.0  A Kelvo project tool, free to share";

/// Returns the size line's value: the total as number text, trimmed, then " bytes".
std::string sizeText(float uncompressedSize);

/// Returns "Yes" for a flag that is not 0, else "No".
std::string_view answerFor(float flag);

/// Writes the report on the findings and the command tail, leaving colour 7 set.
void writeSummaryReport(Console& console, const ArchiveFindings& findings,
                        std::string_view commandTail);

}  // namespace kelvo
