// End to end: the usage screen, the command tail as the archiver and the
// report see it, and the listing file's life, with a stand-in archiver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "archiver/fixtures.h"
#include "base/text.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

const std::string kNoFindings = "\r\n";  // a listing that tells nothing

TEST(SpineTest, NoArgumentOrOnlyBlanksGivesTheUsageScreen) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // The three command lines are no argument at all, one argument of blanks, and an empty argument
  // beside a blank one; none of them leaves anything but blanks in the tail.
  for (const auto& arguments : {std::vector<std::string>{}, {"   "}, {"", "  "}}) {
    RunResult result = sandbox.run(arguments);
    EXPECT_EQ(result.out, expectedUsage());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(sandbox.recordedArguments().empty());
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(SpineTest, UsageScreenInATerminalIsColouredAndEndsReset) {
  Sandbox sandbox;
  RunResult result = sandbox.run({}, Output::terminal);
  EXPECT_EQ(result.status, 0);
  std::string out = result.out;
  ASSERT_TRUE(out.starts_with("\x1b[97m")) << out;
  EXPECT_NE(out.find("\x1b[94mKelvo 2.0"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[0m")) << out;

  // NO_COLOR=1 must win even on a terminal, so the same run may not hold a single escape byte.
  RunResult plain = sandbox.run({}, Output::terminal, {"NO_COLOR=1"});
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}

// One command line with its two views: the text the report shows and the separate arguments the
// archiver receives.
struct TailCase {
  std::vector<std::string> arguments;
  std::string shown;                  // on the report's archive line
  std::vector<std::string> archiver;  // what the archiver was given after -vt
};

TEST(SpineTest, TheArchiverGetsTheArgumentsAsTypedAndTheReportTheTail) {
  const TailCase cases[] = {
      {{"backup.zip"}, "BACKUP.ZIP", {"backup.zip"}},
      {{"\t"}, "\t", {"\t"}},
      {{"  a.zip  b.txt  "}, "A.ZIP  B.TXT  ", {"  a.zip  b.txt  "}},
      {{"a.zip", "*.txt"}, "A.ZIP *.TXT", {"a.zip", "*.txt"}},
      {{"\xe9t\xe9.zip"}, "\xe9T\xe9.ZIP", {"\xe9t\xe9.zip"}},
      {{"a.zip;touch pwned"}, "A.ZIP;TOUCH PWNED", {"a.zip;touch pwned"}},
      {{"$(touch pwned)", "`touch pwned`|x>y"},
       "$(TOUCH PWNED) `TOUCH PWNED`|X>Y",
       {"$(touch pwned)", "`touch pwned`|x>y"}},
  };
  Sandbox sandbox;
  sandbox.recordingArchiver();
  sandbox.writeFile(sandbox.root() + "/listing", kNoFindings);
  for (const TailCase& c : cases) {
    RunResult result = sandbox.run(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expectedReport(c.shown, "", "0 bytes"));
    std::vector<std::string> expected{"-vt"};
    expected.insert(expected.end(), c.archiver.begin(), c.archiver.end());
    EXPECT_EQ(sandbox.recordedArguments(), expected);
    EXPECT_FALSE(sandbox.exists("6193temp.dat"));
    // Three of the command lines would create this file if a shell read them; its absence shows
    // that their special characters stayed plain text.
    EXPECT_FALSE(sandbox.exists("pwned"));
  }
}

TEST(SpineTest, NinetyNineCharactersRunTheArchiverAndAHundredDoNot) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // 95 letters and the four characters of ".zip" make 99, the longest tail that still runs.
  std::string name99 = std::string(95, 'a') + ".zip";
  RunResult fits = sandbox.run({name99});
  EXPECT_EQ(fits.status, 0);
  // The two recorded arguments are -vt and the name.
  EXPECT_EQ(sandbox.recordedArguments().size(), 2u);

  // The record of the run that fitted must go first, or the check for an empty record below would
  // read the old one.
  std::filesystem::remove(sandbox.root() + "/args");
  // One more letter makes 100 characters, which must fail before the archiver is started.
  RunResult tooLong = sandbox.run({name99 + "x"});
  EXPECT_EQ(tooLong.out, kErrorScreen);
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.err.find("too long"), std::string::npos);
  EXPECT_TRUE(sandbox.recordedArguments().empty());
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(SpineTest, NoArchiverInTheCurrentFolderIsRunThroughPath) {
  // An empty PATH entry and "." both name the current folder, where an uploaded file could stand.
  Sandbox sandbox;
  std::string planted = sandbox.work() + "/pkzip";
  sandbox.writeFile(planted, "#!/bin/sh\ntouch planted-ran\n");
  // Without the execute bit a search through PATH would pass over the script anyway, and the test
  // would succeed without proving anything.
  chmod(planted.c_str(), 0755);
  // The current folder is named by a leading empty entry, by a dot, and by a trailing empty entry.
  for (const char* path : {"PATH=:/usr/bin:/bin", "PATH=.:/usr/bin:/bin", "PATH=/usr/bin:/bin:"}) {
    RunResult result = sandbox.run({"missing.zip"}, Output::pipe, {path});
    EXPECT_FALSE(sandbox.exists("planted-ran")) << path;
    // The planted script prints nothing, so this message shows that another pkzip did run and
    // looked for the archive.
    EXPECT_NE(result.err.find("pkzip: missing.zip: no such file"), std::string::npos) << path;
  }
}

TEST(SpineTest, HelpAndVersionAloneAreOptionsAndAfterAnArchiveNamePatterns) {
  // Kelvo's own additions are plain lines, ended by LF alone.
  const std::string help =
      "usage: kelvo ARCHIVE [ENTRY PATTERN...]\n"
      "Prints a summary of a ZIP archive: the version of the program that created\n"
      "it, its total uncompressed size, and whether a volume label, directory\n"
      "entries, maximum-compression entries or an entry named FILE_ID.DIZ are stored.\n"
      "\n"
      "  ARCHIVE        the archive; .zip is tried when the name has no extension\n"
      "  ENTRY PATTERN  only the entries it matches (* and ?, letter case ignored);\n"
      "                 a pattern may not begin with -\n"
      "  -h, --help     this text, when it is the whole command line\n"
      "  --version      the version, when it is the whole command line\n"
      "\n"
      "Exit status: 0 the report (or this text) was written; 1 the error screen was\n"
      "written, its reason on standard error.\n"
      "See man kelvo.\n";
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // The std::string around the version text gives the three pairs one type, which a braced list in
  // a range-based for needs.
  for (auto [option, text] : {std::pair{"--help", help}, std::pair{"-h", help},
                              std::pair{"--version", std::string("kelvo 2.0\n")}}) {
    RunResult alone = sandbox.run({option});
    EXPECT_EQ(alone.out, text) << option;
    EXPECT_EQ(alone.status, 0) << option;
    EXPECT_EQ(alone.err, "") << option;
    EXPECT_TRUE(sandbox.recordedArguments().empty()) << option;  // nothing started
    EXPECT_FALSE(sandbox.exists("6193temp.dat")) << option;

    // Behind an archive name the same word is a pattern: "a.zip" and "-h" are shown as "A.ZIP -H"
    // and both reach the archiver unchanged.
    RunResult pattern = sandbox.run({"a.zip", option});
    EXPECT_EQ(pattern.out, expectedReport("A.ZIP " + upperCasedText(option), "", "0 bytes"));
    EXPECT_EQ(sandbox.recordedArguments(), (std::vector<std::string>{"-vt", "a.zip", option}));
    // The record is removed so that the next option's check that nothing was started does not see
    // this run's arguments.
    std::filesystem::remove(sandbox.root() + "/args");
  }
  // Any other spelling is an archive name, as the tail rules have it.
  sandbox.run({"--HELP"});
  EXPECT_EQ(sandbox.recordedArguments(), (std::vector<std::string>{"-vt", "--HELP"}));
}

TEST(SpineTest, AListingLeftByAFailedRunIsReplacedAndDeleted) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // The old listing names a different size on purpose: reading it would give 999 bytes and
  // appending to it 1004, where a fresh listing gives 5.
  sandbox.writeFile("6193temp.dat", "Uncompressed Size: 999\r\n");
  sandbox.writeFile(sandbox.root() + "/listing", "Uncompressed Size: 5\r\n");
  RunResult result = sandbox.run({"a.zip"});
  EXPECT_EQ(result.out, expectedReport("A.ZIP", "", "5 bytes"));
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

// A way for the archiver to fail, and what must remain of the listing afterwards.
struct FailureCase {
  const char* what;
  std::string archiver;  // the stand-in's body
  // Whether the name 6193temp.dat still exists after the run, whichever file it then names.
  bool listingStays;
};

TEST(SpineTest, ArchiverFailuresEndOnTheErrorScreenWithStatusOne) {
  const FailureCase cases[] = {
      {"non-zero exit", "echo 'no such archive' >&2; exit 3", true},
      {"killed by a signal", "kill -9 $$", true},
      {"listing deleted", "rm -f 6193temp.dat", false},
      {"listing replaced", "rm -f 6193temp.dat; echo x > 6193temp.dat", true},
  };
  for (const FailureCase& c : cases) {
    // A failed run can leave its listing behind, so a new sandbox keeps the cases apart.
    Sandbox sandbox;
    sandbox.standInArchiver(c.archiver);
    RunResult result = sandbox.run({"a.zip"});
    EXPECT_EQ(result.out, kErrorScreen) << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
    // The archiver's own messages may come first on standard error, so the reason is accepted at
    // the very start or at the start of a later line.
    EXPECT_TRUE(result.err.starts_with("kelvo: ") ||
                result.err.find("\nkelvo: ") != std::string::npos)
        << c.what << ": " << result.err;
    EXPECT_EQ(sandbox.exists("6193temp.dat"), c.listingStays) << c.what;
  }
}

TEST(SpineTest, TheScanFollowsTheListingUntilTheArchiverEnds) {
  // The scan meets the listing's end while the archiver still writes: it waits for more.
  Sandbox sandbox;
  // The pause splits the listing into two parts, and the last line has no line end, so it can be
  // taken as complete only once the archiver has ended.
  sandbox.standInArchiver(
      "printf 'Uncompressed Size: 5\\r\\n'; sleep 0.3\n"
      "printf 'Uncompressed Size: 7\\r\\nFileName: FILE_ID.DIZ'");
  RunResult result = sandbox.run({"a.zip"});
  // Both parts must count: 5 + 7 = 12 bytes, with FILE_ID.DIZ found in the unfinished last line. A
  // scan that stopped at the first end would report 5 bytes and no such entry.
  EXPECT_EQ(result.out, expectedReport("A.ZIP", "", "12 bytes", {.fileId = true}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(SpineTest, AFailedArchiverIsTheReasonEvenWhenItsListingCannotBeScanned) {
  // The scan fails on the size before the archiver has ended; the archiver's failure is told.
  Sandbox sandbox;
  sandbox.standInArchiver("printf 'Uncompressed Size: 1E99\\r\\n'; sleep 0.2; exit 3");
  RunResult result = sandbox.run({"a.zip"});
  EXPECT_EQ(result.out, kErrorScreen);
  EXPECT_EQ(result.status, 1);
  // Matching the end of standard error also proves that no message about the size follows the
  // archiver's failure.
  EXPECT_TRUE(result.err.ends_with("/pkzip could not list a.zip (status 3)\n")) << result.err;
  EXPECT_TRUE(sandbox.exists("6193temp.dat"));
}

TEST(SpineTest, AKelvoAloneRunsItsOwnArchiverInAChild) {
  Sandbox sandbox;
  // No archiver file beside it, none on PATH: the bundled one runs in a child.
  std::filesystem::create_directories(sandbox.root() + "/app/bin");
  std::string lonely = sandbox.root() + "/app/bin/kelvo";
  // The copy stands in a folder of its own, so no archiver can be found beside it.
  std::filesystem::copy_file(KELVO_BINARY, lonely);
  std::filesystem::copy(madeArchives() + "/plain_a.zip", sandbox.work() + "/a.zip");
  RunResult result = sandbox.run({"a.zip"}, Output::pipe, {}, lonely);
  EXPECT_EQ(result.out, expectedReport("A.ZIP", infoZipVersion(), "1000 bytes")) << result.err;
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(SpineTest, ASymbolicLinkedListingNameIsRefusedAndItsTargetKept) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  sandbox.writeFile(sandbox.root() + "/precious", "keep me");
  // The link must really exist before the run, otherwise the checks below would say nothing about
  // links; hence ASSERT.
  ASSERT_EQ(
      symlink((sandbox.root() + "/precious").c_str(), (sandbox.work() + "/6193temp.dat").c_str()),
      0);
  RunResult result = sandbox.run({"a.zip"});
  EXPECT_EQ(result.out, kErrorScreen);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("symbolic link"), std::string::npos) << result.err;
  // Opening the listing for writing through the link would have emptied this file.
  EXPECT_EQ(sandbox.readFile(sandbox.root() + "/precious"), "keep me");
  // The refusal comes before the archiver is started, so nothing is recorded.
  EXPECT_TRUE(sandbox.recordedArguments().empty());
}

TEST(SpineTest, UnwritableStandardOutputIsAFailureWithOneLineOnStandardError) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  for (Output output : {Output::deviceFull, Output::closed}) {
    // An empty command line tests the writing of the usage screen, and an archive name the writing
    // of the report.
    for (const auto& arguments : {std::vector<std::string>{}, {"a.zip"}}) {
      RunResult result = sandbox.run(arguments, output);
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(result.err.starts_with("kelvo: cannot write standard output")) << result.err;
      // Together with the check of the beginning, a single line end means that the failure is told
      // once and nothing else is added.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
  // The listing was deleted before the report could not be written.
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(SpineTest, OverlappingRunsInOneDirectoryDoNotMeet) {
  // qemu-user can deadlock when threads of one program fork at once.
  if (std::getenv("KELVO_EMULATED") != nullptr) GTEST_SKIP() << "not under an emulator";
  Sandbox sandbox;
  // Each archive's listing names its own size; the stand-in is slow, so an
  // unlocked second run would empty or delete the first one's listing.
  sandbox.standInArchiver(
      "printf 'Uncompressed Size: %s\\r\\n' \"${2%.zip}\"; sleep 0.3\n"
      "printf 'Uncompressed Size: 1\\r\\n'");
  // The async policy forces a thread of its own; with the default policy the call might wait until
  // get() and the two runs would not overlap.
  auto first = std::async(std::launch::async, [&] { return sandbox.run({"100.zip"}); });
  auto second = std::async(std::launch::async, [&] { return sandbox.run({"200.zip"}); });
  RunResult a = first.get();
  RunResult b = second.get();
  EXPECT_EQ(a.out, expectedReport("100.ZIP", "", "101 bytes")) << a.err;
  EXPECT_EQ(b.out, expectedReport("200.ZIP", "", "201 bytes")) << b.err;
  // This is checked after both results are in, because a run still going may rightly have a
  // listing there.
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

}  // namespace
}  // namespace kelvo::test
