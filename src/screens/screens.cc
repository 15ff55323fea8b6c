// The usage, help, version and error screens, and the banner line.
#include "screens/screens.h"

#include <string>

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

/// The options, each understood only as the whole command line.
constexpr std::string_view kOptionLines[] = {"Options, each alone on the command line:", "",
                                             "           kelvo --help       this text",
                                             "           kelvo --version    the version", ""};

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
  for (std::string_view line : kUsageLines) console.writeLine(line);
  for (std::string_view line : kOptionLines) console.writeLine(line);
  console.writeLine(kBannerLine);
}

void showVersion(Console& console) {
  console.writeLine("kelvo " + std::string(kVersion));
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
