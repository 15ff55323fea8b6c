// The summary report: seven labelled lines between two empty ones, then the banner.
#include "report/report.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "numtext/numtext.h"
#include "screens/screens.h"

namespace kelvo {
namespace {

// Turns a scan's findings and the command tail into coloured text on the console. The flags and
// the size become text first, then the lines are written from top to bottom. Each write takes the
// colour set last, so a colour change must stay ahead of the text it is for.
constexpr TextColour kLabelColour = TextColour::yellow;
constexpr TextColour kValueColour = TextColour::lightCyan;

/// Writes a yellow label followed by its light cyan value and a line end.
void writeLabelledLine(Console& console, std::string_view label, std::string_view value) {
  console.setTextColour(kLabelColour);
  console.writeText(label);
  console.setTextColour(kValueColour);
  console.writeLine(value);
}

}  // namespace

std::string sizeText(float uncompressedSize) {
  // The trimmed text is copied into a string of its own, so the result refers to no temporary.
  return std::string(withoutBlanks(singleToText(uncompressedSize))) + " bytes";
}

std::string_view answerFor(float flag) {
  // Minus zero also gives "No", and a NaN gives "Yes". Both texts are literals, so the view stays
  // valid.
  return flag != 0.0f ? "Yes" : "No";
}

void writeSummaryReport(Console& console, const ArchiveFindings& findings,
                        std::string_view commandTail) {
  std::string_view label = answerFor(findings.labelStored);
  std::string_view subdirs = answerFor(findings.subdirsStored);
  std::string_view maximum = answerFor(findings.maxCompression);
  std::string_view fileId = answerFor(findings.fileIdInArchive);
  std::string size = sizeText(findings.uncompressedSize);

  console.setTextColour(kLabelColour);
  console.writeLine("");
  // Every label is filled with dots to 20 characters, which lines the values up.
  console.writeText("Zipfile.............");
  console.setTextColour(kValueColour);
  console.writeLine(commandTail);
  console.setTextColour(kLabelColour);
  console.writeText("Created by..........");
  console.setTextColour(kValueColour);
  // The value is written in two parts: a creator of "2.04" shows as "PKZip v. 2.04". scanListing
  // does not reset createdBy, so without a creator line the caller's earlier value appears.
  console.writeText("PKZip v. ");
  console.writeLine(findings.createdBy);
  writeLabelledLine(console, "Uncompressed Size...", size);
  writeLabelledLine(console, "Label ($) stored....", label);
  writeLabelledLine(console, "Subdirs (d) stored..", subdirs);
  writeLabelledLine(console, "Max compression.....", maximum);
  writeLabelledLine(console, "File Id in archive..", fileId);
  console.writeLine("");
  console.setTextColour(TextColour::lightBlue);
  console.writeLine(kBannerLine);
  console.setTextColour(TextColour::lightGrey);
}

}  // namespace kelvo
