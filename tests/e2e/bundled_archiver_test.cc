// End to end: kelvo on real archives with its bundled archiver, no stand-in on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archiver/fixtures.h"
#include "archiver/zip_builder.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

// Runs kelvo with its real archiver on prepared archives and on ones built in the test, and
// compares the whole output with expectedReport, which is given the heading, the version, the size
// text and the flags. Failures are told by the fixed error screen, status 1 and the reason on
// standard error. The listing file shows the outcome as well: it is gone after a report and stays
// after a failure.
struct ReportCase {
  const char* archive;
  std::string expected;
};

TEST(BundledArchiverTest, KelvoSummarisesRealArchives) {
  Sandbox sandbox;
  std::filesystem::copy(madeArchives(), sandbox.work(), std::filesystem::copy_options::recursive);
  const ReportCase cases[] = {
      {"infozip_max.zip", expectedReport("INFOZIP_MAX.ZIP", infoZipVersion(), "3345 bytes",
                                         {.subdirs = true, .maximum = true})},
      {"infozip_normal.zip", expectedReport("INFOZIP_NORMAL.ZIP", infoZipVersion(), "3345 bytes")},
      {"python_mixed.zip",
       expectedReport("PYTHON_MIXED.ZIP", "2.0", "106 bytes", {.label = true, .fileId = true})},
      {"empty.zip", expectedReport("EMPTY.ZIP", "", "0 bytes")},
      {"encrypted.zip", expectedReport("ENCRYPTED.ZIP", infoZipVersion(), "1000 bytes")},
      {"descriptor.zip", expectedReport("DESCRIPTOR.ZIP", infoZipVersion(), "1000 bytes")},
      {"sfx_plain.zip", expectedReport("SFX_PLAIN.ZIP", infoZipVersion(), "1000 bytes")},
      {"hostile_names.zip", expectedReport("HOSTILE_NAMES.ZIP", "2.0", "3 bytes")},
      {"many.zip", expectedReport("MANY.ZIP", "2.0", "0 bytes")},
      {"python_mixed",
       expectedReport("PYTHON_MIXED", "2.0", "106 bytes", {.label = true, .fileId = true})},
  };
  for (const ReportCase& c : cases) {
    RunResult result = sandbox.run({c.archive});
    EXPECT_EQ(result.status, 0) << c.archive << ": " << result.err;
    EXPECT_EQ(result.out, c.expected) << c.archive;
    EXPECT_FALSE(sandbox.exists("6193temp.dat"));
  }
}

TEST(BundledArchiverTest, SizesPastFourGibibytesReachTheTotal) {
  pkzip::test::RawEntry big;
  big.name = "huge.bin";
  // One size already exceeds the 4,294,967,295 that a 32-bit field can hold, so it needs the ZIP64
  // form. The two entries add up to 10,000,000,000, which the report writes as 1E+10.
  big.uncompressed = 5'000'000'000;
  big.zip64Sizes = true;
  pkzip::test::RawArchive archive;
  archive.entries = {big, big};
  archive.zip64End = true;
  Sandbox sandbox;
  sandbox.writeFile("big.zip", pkzip::test::buildArchive(archive));
  RunResult result = sandbox.run({"big.zip"});
  EXPECT_EQ(result.out, expectedReport("BIG.ZIP", "2.0", "1E+10 bytes"));
}

TEST(BundledArchiverTest, AMissingOrBrokenArchiveIsAFailureNotAnEmptyReport) {
  Sandbox sandbox;
  // With more than the 22 bytes of an end record, this text gets past a check of length and must
  // be refused because no such record is found.
  sandbox.writeFile("broken.zip", "not a zip at all, but long enough to look for an end record");
  for (const char* name : {"missing.zip", "broken.zip"}) {
    RunResult result = sandbox.run({name});
    EXPECT_EQ(result.out, kErrorScreen) << name;
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_NE(result.err.find(std::string("pkzip: ") + name), std::string::npos) << result.err;
    EXPECT_TRUE(sandbox.exists("6193temp.dat"));  // left for a look, as after any failure
  }
}

TEST(BundledArchiverTest, PatternsChooseTheEntriesAndOneThatMatchesNothingFails) {
  Sandbox sandbox;
  std::filesystem::copy(madeArchives() + "/python_mixed.zip", sandbox.work() + "/mixed.zip");
  RunResult some = sandbox.run({"mixed.zip", "*ed.txt"});
  EXPECT_EQ(some.status, 0) << some.err;
  // Only the entries that match are counted: 30 bytes of the archive's 106, and its label and file
  // id no longer show. The heading repeats the pattern in capitals after the name.
  EXPECT_EQ(some.out, expectedReport("MIXED.ZIP *ED.TXT", "2.0", "30 bytes"));
  EXPECT_EQ(some.err, "");

  RunResult none = sandbox.run({"mixed.zip", "*.none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, kErrorScreen);
  EXPECT_TRUE(none.err.starts_with("pkzip: mixed.zip: no entry matches *.none\nkelvo: "))
      << none.err;
  // Status 11 has a wording of its own, apart from the "could not list" of other failures.
  EXPECT_TRUE(none.err.ends_with(
      "\nkelvo: pkzip found no entry in mixed.zip that matches the patterns (status 11)\n"))
      << none.err;
}

}  // namespace
}  // namespace kelvo::test
