#include "screens/screens.h"

namespace kelvo {

void showUsageScreen(Console& console) {
  console.setTextColour(TextColour::brightWhite);
  console.writeLine("");
  console.writeLine("Syntax :");
  console.writeLine("");
  console.writeLine("           kelvo [drive][path][filename]");
  console.writeLine("");
  console.writeLine("Example:");
  console.writeLine("");
  console.writeLine("           kelvo backup.zip");
  console.writeLine("           kelvo c:\\temps\\oldstuff.zip");
  console.writeLine("");
  console.setTextColour(TextColour::lightBlue);
  console.writeLine(kBannerLine);
  console.setTextColour(TextColour::lightGrey);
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
