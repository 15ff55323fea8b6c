// The usage, help, version and error screens, and the banner line.
#include "screens/screens.h"

#include <string>
#include <string_view>

#include "base/version.h"

namespace kelvo {

namespace {

/// The usage screen's lines between its first empty line and the banner.
constexpr std::string_view kUsageLines[] = {"Syntax :",
                                            "",
                                            "           kelvo [drive][path][filename]",
                                            "",
                                            "Example:",
                                            "",
                                            "           kelvo backup.zip",
                                            "           kelvo c:\\temps\\oldstuff.zip",
                                            ""};

/// The help: how kelvo is called, the entry patterns, the options and the
/// exit statuses, each line plain.
constexpr std::string_view kHelpLines[] = {
    "usage: kelvo ARCHIVE [ENTRY PATTERN...]",
    "Prints a summary of a ZIP archive: the version of the program that created",
    "it, its total uncompressed size, and whether a volume label, directory",
    "entries, maximum-compression entries or an entry named FILE_ID.DIZ are stored.",
    "",
    "  ARCHIVE        the archive; .zip is tried when the name has no extension",
    "  ENTRY PATTERN  only the entries it matches (* and ?, letter case ignored);",
    "                 a pattern may not begin with -",
    "  -h, --help     this text, when it is the whole command line",
    "  --version      the version, when it is the whole command line",
    "",
    "Exit status: 0 the report (or this text) was written; 1 the error screen was",
    "written, its reason on standard error.",
    "See man kelvo."};

}  // namespace

void showUsageScreen(Console& console) {
  console.setTextColour(TextColour::brightWhite);
  console.writeLine("");
  for (std::string_view line : kUsageLines) console.writeLine(line);
  console.setTextColour(TextColour::lightBlue);
  console.writeLine(kBannerLine);
  console.setTextColour(TextColour::lightGrey);
}

void showHelp(Console& console) {
  for (std::string_view line : kHelpLines) console.writePlainLine(line);
}

void showVersion(Console& console) {
  console.writePlainLine("kelvo " + std::string(kVersion));
}

void showErrorScreen(Console& console, const RunFailure& failure) {
  console.writeReason(failure.what());
  try {
    console.setTextColour(TextColour::lightRed);
    console.writeLine("");
    console.writeLine("Error: File Not Found or Disk Error");
    console.setTextColour(TextColour::lightGrey);
    console.flush();
  } catch (const RunFailure& second) {
    // Not trapped again: the reason goes to standard error unless it was the first one.
    if (std::string_view(second.what()) != failure.what()) console.writeReason(second.what());
  }
}

}  // namespace kelvo
