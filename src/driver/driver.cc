// The command driver: the run sequence and its one trap.
#include "driver/driver.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "base/text.h"
#include "capture/capture.h"
#include "findings/findings.h"
#include "report/report.h"
#include "scan/scan.h"
#include "screens/screens.h"
#include "tail/command_tail.h"

namespace kelvo {
namespace {

/// Captures, scans and reports on the archive the tail names; returns what the scan found.
ArchiveFindings performSummaryRun(const CommandTail& tail, Console& console, CaptureSystem& system,
                                  ListingTap* tap) {
  ListingCapture capture(tail, system);
  console.flush();  // what is already shown comes before anything the archiver says
  capture.startArchiver();
  ArchiveFindings findings;
  try {
    ListingSource& listing = capture.openListing();
    if (tap) {
      TappedListing tapped(listing, *tap);
      scanListing(tapped, findings);
    } else {
      scanListing(listing, findings);
    }
  } catch (const RunFailure&) {
    capture.requireArchiverSucceeded();  // a failed archiver is the reason, not its listing
    throw;
  }
  capture.releaseListing();
  writeSummaryReport(console, findings, tail.text);
  return findings;
}

/// Tells whether the command line is that option word, alone.
bool isOnly(const CommandTail& tail, std::string_view option) {
  return tail.words.size() == 1 && withoutBlanks(tail.words.front()) == option;
}

/// Writes what the console still holds; returns the exit status it was given.
int endRun(Console& console, int status) {
  console.flush();
  return status;
}

}  // namespace

int runKelvo(const std::vector<std::string>& arguments, Console& console, CaptureSystem& system,
             RunRecord* record) {
  try {
    CommandTail tail = readCommandTail(arguments, console.c1Controls());
    if (tail.text.empty()) {
      showUsageScreen(console);
    } else if (isOnly(tail, "--help") || isOnly(tail, "-h")) {
      showHelp(console);
    } else if (isOnly(tail, "--version")) {
      showVersion(console);
    } else {
      ArchiveFindings findings =
          performSummaryRun(tail, console, system, record ? record->tap : nullptr);
      if (record) record->findings = findings;
    }
    return endRun(console, 0);
  } catch (const RunFailure& failure) {
    if (record) {
      record->findings.reset();
      record->archiverRefused = failure.archiverRefused();
    }
    showErrorScreen(console, failure);
    return 1;
  }
}

}  // namespace kelvo
