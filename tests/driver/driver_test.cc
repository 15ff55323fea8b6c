// The driver's run on a capture system of memory: which failure is the
// reason, and what reaches the console on each path.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "capture/memory_capture_system.h"
#include "console/string_sink.h"

namespace kelvo {
namespace {

// Runs the whole driver over a capture system in memory and checks status, screen and reason
// together, since different failures show the same screen and only the reason tells them apart. A
// test sets the listing and the exit status, calls runOn, then asks the system's log whether the
// listing was removed.
struct Outcome {
  int status;
  std::string shown;
  std::string reason;
};

Outcome runOn(test::MemoryCaptureSystem& system) {
  test::StringSink sink;
  Console console(ConsoleMode::redirected, sink);
  int status = runKelvo({"a.zip"}, console, system);
  // There is no flush here, so runKelvo must have handed on all its text by the time it returns.
  return {status, sink.bytes_, sink.errors_};
}

TEST(DriverTest, AFailedArchiverIsTheReasonWhateverTheScanMet) {
  struct Case {
    const char* what;
    const char* listing;
    int exitStatus;
    const char* reason;
  };
  // The first case has two faults at once, and status 3 must win over the size. The second keeps
  // that listing with status 0, so the size becomes the reason.
  const Case cases[] = {
      {"a size too large, the archiver failed", "Uncompressed Size: 1E99\r\n", 3,
       "kelvo: pkzip could not list a.zip (status 3)\n"},
      {"a size too large, the archiver fine", "Uncompressed Size: 1E99\r\n", 0,
       "kelvo: a size is too large\n"},
      {"a whole listing, the archiver failed", "Uncompressed Size: 5\r\n", 1,
       "kelvo: pkzip could not list a.zip (status 1)\n"},
  };
  for (const Case& c : cases) {
    test::MemoryCaptureSystem system;
    system.listing = c.listing;
    system.exitStatus = c.exitStatus;
    Outcome outcome = runOn(system);
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.shown, "\r\nError: File Not Found or Disk Error\r\n") << c.what;
    EXPECT_EQ(outcome.reason, c.reason) << c.what;
    EXPECT_FALSE(system.happened("remove")) << c.what;
  }
}

TEST(DriverTest, TheReportFollowsTheListingsDeletion) {
  test::MemoryCaptureSystem system;
  system.listing = "Created by: Unix   3.0\r\nUncompressed Size: 5\r\n";
  Outcome outcome = runOn(system);
  EXPECT_EQ(outcome.status, 0) << outcome.reason;
  EXPECT_TRUE(system.happened("remove"));
  EXPECT_NE(outcome.shown.find("Created by..........PKZip v. 3.0\r\n"), std::string::npos);
  EXPECT_NE(outcome.shown.find("Uncompressed Size...5 bytes\r\n"), std::string::npos);
  EXPECT_EQ(outcome.reason, "");
}

}  // namespace
}  // namespace kelvo
