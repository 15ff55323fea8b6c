#include "driver/driver.h"

#include "report/report.h"
#include "scan/scan.h"
#include "text/text.h"

namespace kelvo {
namespace {

/// Captures, scans and reports on the archive the tail names.
void performSummaryRun(const CommandTail& tail, Console& console) {
  ArchiverCommand command = buildArchiverCommand(tail);
  console.flush();  // what is already shown comes before anything the archiver says
  WrittenListing written = runThroughShell(command);
  ListingFile listing = openListing(written);
  ArchiveFindings findings;
  scanListing(listing, findings);
  releaseListing(listing, written);
  writeSummaryReport(console, findings, tail.text);
}

}  // namespace

CommandTail readCommandTail(const std::vector<std::string>& arguments) {
  CommandTail tail;
  std::string joined;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) joined += ' ';
    std::size_t cut = argument.find_first_of(std::string_view("\r\0", 2));
    joined.append(argument, 0, cut);
    std::string word = argument.substr(0, cut);
    // Words of blanks alone before the first real one are skipped, as their blanks are.
    bool leadingBlanks = tail.words.empty() && word.find_first_not_of(' ') == std::string::npos;
    if (!leadingBlanks) tail.words.push_back(std::move(word));
    if (cut != std::string::npos) break;
  }
  std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  tail.text = upperCasedText(std::string_view(joined).substr(start));
  return tail;
}

void showUsageScreen(Console& console) {
  console.setTextColour(15);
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
  console.setTextColour(9);
  console.writeLine(kBannerLine);
  console.setTextColour(7);
}

int showErrorScreen(Console& console, const RunFailure& failure) {
  console.writeReason(failure.what());
  try {
    console.setTextColour(12);
    console.writeLine("");
    console.writeLine("Error: File Not Found or Disk Error");
    console.setTextColour(7);
    console.flush();
  } catch (const RunFailure& second) {
    // Not trapped again: the reason goes to standard error unless it was the first one.
    if (std::string_view(second.what()) != failure.what()) console.writeReason(second.what());
  }
  return 1;
}

int endRun(Console& console, int status) {
  console.flush();
  return status;
}

int runKelvo(const std::vector<std::string>& arguments, Console& console) {
  try {
    CommandTail tail = readCommandTail(arguments);
    if (tail.text.empty()) {
      showUsageScreen(console);
    } else {
      performSummaryRun(tail, console);
    }
    return endRun(console, 0);
  } catch (const RunFailure& failure) {
    return showErrorScreen(console, failure);
  }
}

}  // namespace kelvo
