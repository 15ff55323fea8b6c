#pragma once
// The summary report: the findings as seven labelled lines and the banner.
#include <string>
#include <string_view>

#include "console/console.h"
#include "findings/findings.h"

namespace kelvo {

/// Returns the size line's value: the total as number text, trimmed, then " bytes".
std::string sizeText(float uncompressedSize);

/// Returns "Yes" for a flag that is not 0, else "No".
std::string_view answerFor(float flag);

/// Writes the report on the findings and the command tail, leaving light grey set.
void writeSummaryReport(Console& console, const ArchiveFindings& findings,
                        std::string_view commandTail);

}  // namespace kelvo
