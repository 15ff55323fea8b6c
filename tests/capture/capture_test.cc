// Listing capture's ordering rules, on a system of memory: the listing is
// deleted only after a whole run, never when it was replaced, and the lock on
// the directory is held until it is deleted.
#include "capture/capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/memory_capture_system.h"
#include "scan/scan.h"

namespace kelvo {
namespace {

using test::MemoryCaptureSystem;

/// Runs capture as the driver does: start, open, scan, release; returns the
/// failure's reason, or empty text after a whole run.
std::string captureRun(MemoryCaptureSystem& system, std::vector<std::string> words = {"a.zip"}) {
  ListingCapture capture(readCommandTail(words), system);
  try {
    capture.startArchiver();
    ArchiveFindings findings;
    scanListing(capture.openListing(), findings);
    capture.releaseListing();
  } catch (const RunFailure& failure) {
    return failure.what();
  }
  return "";
}

TEST(CaptureTest, AWholeRunDeletesTheListingUnderTheLock) {
  MemoryCaptureSystem system;
  system.listing = "Uncompressed Size: 5\r\n";
  EXPECT_EQ(captureRun(system), "");
  EXPECT_EQ(system.log, (std::vector<std::string>{"lock", "start", "open", "wait", "open", "close",
                                                  "close", "remove", "unlock"}));
}

TEST(CaptureTest, AFailedArchiverLeavesTheListing) {
  struct Case {
    const char* what;
    int status;
    bool killed;
    const char* reason;
  };
  const Case cases[] = {
      {"a failure", 1, false, "pkzip could not list a.zip (status 1)"},
      {"no entry matched", 11, false,
       "pkzip found no entry in a.zip that matches the patterns (status 11)"},
      {"killed", 0, true, "pkzip was killed by signal 9"},
  };
  for (const Case& c : cases) {
    MemoryCaptureSystem system;
    system.exitStatus = c.status;
    system.killed = c.killed;
    EXPECT_EQ(captureRun(system), c.reason) << c.what;
    EXPECT_FALSE(system.happened("remove")) << c.what;
    EXPECT_TRUE(system.happened("unlock")) << c.what;  // at the end of the run, not before
  }
}

TEST(CaptureTest, AListingReplacedWhileTheArchiverRanIsNeitherReadNorDeleted) {
  MemoryCaptureSystem atOpen;
  atOpen.listingAtOpen = 2;
  EXPECT_EQ(captureRun(atOpen), "6193temp.dat: replaced while the archiver ran");
  EXPECT_FALSE(atOpen.happened("remove"));
  MemoryCaptureSystem atRelease;
  atRelease.listingAtRelease = 2;
  EXPECT_EQ(captureRun(atRelease), "6193temp.dat: replaced while the archiver ran");
  EXPECT_FALSE(atRelease.happened("remove"));
}

TEST(CaptureTest, TheLockIsHeldUntilTheListingIsDeleted) {
  MemoryCaptureSystem system;
  ASSERT_EQ(captureRun(system), "");
  EXPECT_TRUE(system.before("lock", "start"));
  EXPECT_TRUE(system.before("remove", "unlock"));
}

TEST(CaptureTest, AListingThatIsTheArchiveStopsTheRunBeforeTheArchiverStarts) {
  for (const char* path : {"a.zip", "a.zip.zip"}) {
    MemoryCaptureSystem system;
    system.existing = {{"6193temp.dat", 7}, {path, 7}};
    EXPECT_EQ(captureRun(system, {"a.zip"}), std::string("6193temp.dat is the same file as ") +
                                                 path +
                                                 ", the archive to list; it is left as it is");
    EXPECT_FALSE(system.happened("start")) << path;
  }
  MemoryCaptureSystem stale;  // a listing that is no archive of the run is replaced
  stale.existing = {{"6193temp.dat", 7}, {"a.zip", 8}};
  EXPECT_EQ(captureRun(stale), "");
  MemoryCaptureSystem pattern;  // the words after the archive are patterns, no files
  pattern.existing = {{"6193temp.dat", 7}, {"a.zip", 8}, {"p", 7}, {"p.zip", 7}};
  EXPECT_EQ(captureRun(pattern, {"a.zip", "p"}), "");
  EXPECT_TRUE(pattern.happened("start"));
}

TEST(CaptureTest, ATooLongCommandLineTouchesNothing) {
  MemoryCaptureSystem system;
  EXPECT_EQ(captureRun(system, {std::string(100, 'a')}),
            "the command line is too long (the archive name and its arguments may hold 99 "
            "characters)");
  EXPECT_TRUE(system.log.empty());
}

TEST(CaptureTest, OnOneProcessorTheScanWaitsForTheArchiver) {
  for (unsigned processors : {1u, 2u}) {
    MemoryCaptureSystem system;
    system.processors = processors;
    ASSERT_EQ(captureRun(system), "");
    EXPECT_EQ(system.before("wait", "open"), processors == 1) << processors;
  }
}

TEST(CaptureTest, TheArchiverCommandLineIsTheClassicOne) {
  CommandTail tail = readCommandTail({"backup.zip", "*.TXT"});
  ArchiverCommand command = buildArchiverCommand(tail);
  EXPECT_EQ(command.line, "pkzip -vt BACKUP.ZIP *.TXT > 6193temp.dat");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"pkzip", "-vt", "backup.zip", "*.TXT"}));
}

}  // namespace
}  // namespace kelvo
