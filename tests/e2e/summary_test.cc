// End to end: the whole job on a listing that a stand-in archiver writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

// Three entries whose sizes add up to 1000 + 234 + 0 = 1234. The report takes 2.04 from "MS-DOS
// 2.04g", without the letter.
const std::string kListing =
    "PKZIP-style technical listing\r\n"
    "FileName: README.TXT\r\n"
    "Created by: MS-DOS 2.04g\r\n"
    "Compression Method: DeflatN\r\n"
    "Uncompressed Size: 1000\r\n"
    "Attributes: --w-\r\n"
    "FileName: FILE_ID.DIZ\r\n"
    "Created by: MS-DOS 2.04g\r\n"
    "Compression Method: Deflated X\r\n"
    "Uncompressed Size: 234\r\n"
    "Attributes: --w-\r\n"
    "FileName: DOCS/\r\n"
    "Uncompressed Size: 0\r\n"
    "Attributes: D\r\n";

TEST(SummaryTest, TheReportIsExactWhenRedirected) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  sandbox.writeFile(sandbox.root() + "/listing", kListing);
  RunResult result = sandbox.run({"backup.zip"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expectedReport("BACKUP.ZIP", "2.04", "1234 bytes",
                                       {.subdirs = true, .maximum = true, .fileId = true}));
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(SummaryTest, AnArchiveLineOfSixtyOneCharactersBeginsANewLine) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // 60 and 61 lie on either side of the border, and 99 is the longest tail accepted.
  for (std::size_t length : {60, 61, 99}) {
    // ".zip" takes four of the characters, so the letters fill the rest.
    std::string name = std::string(length - 4, 'n') + ".zip";
    std::string shown = std::string(length - 4, 'N') + ".ZIP";
    RunResult result = sandbox.run({name});
    EXPECT_EQ(result.out, expectedReport(shown, "", "0 bytes"));
  }
}

TEST(SummaryTest, ATerminalSeesTheColoursInOrderAndIsResetAtTheEnd) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  sandbox.writeFile(sandbox.root() + "/listing", kListing);
  RunResult result = sandbox.run({"backup.zip"}, Output::terminal);
  EXPECT_EQ(result.status, 0);
  std::string colours;
  // Collects the number of each colour sequence: at + 2 skips the escape byte and the bracket, and
  // the text runs up to the next "m". With a sequence at 10 and its "m" at 14, the length is 14 -
  // 10 - 2 = 2, as in "93".
  for (std::size_t at = 0; (at = result.out.find("\x1b[", at)) != std::string::npos; ++at)
    colours += result.out.substr(at + 2, result.out.find('m', at) - at - 2) + " ";
  // Pairs of 93 and 96 come first, then 94, and the reset 0 must be last.
  EXPECT_EQ(colours, "93 96 93 96 93 96 93 96 93 96 93 96 93 96 94 0 ");
  EXPECT_TRUE(result.out.ends_with("\x1b[0m"));
  EXPECT_NE(result.out.find("\x1b[96mBACKUP.ZIP"), std::string::npos);
}

TEST(SummaryTest, AnArchiveNameCannotSendEscapesToATerminal) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // An escape byte followed by "]" begins a terminal command that sets the window title, and \x07
  // ends it.
  RunResult result = sandbox.run({"\x1b]0;owned\x07.zip"}, Output::terminal);
  // The report's own colours also begin with an escape byte, so the search includes the "]".
  EXPECT_EQ(result.out.find("\x1b]"), std::string::npos);
  EXPECT_NE(result.out.find("?]0;OWNED?.ZIP"), std::string::npos);
}

TEST(SummaryTest, AFailingScanShowsTheErrorScreenAndLeavesTheListing) {
  // The largest Single is about 3.4E38: 1E39 exceeds it alone, while 3E38 fits once but not when
  // added twice.
  const std::pair<const char*, std::string> cases[] = {
      {"a 40,000-character line", "FileName: " + std::string(40000, 'x') + "\r\n"},
      {"an overflowing size", "Uncompressed Size: 1E39\r\n"},
      {"a total past the largest Single", "Uncompressed Size: 3E38\r\nUncompressed Size: 3E38\r\n"},
  };
  for (const auto& [what, listing] : cases) {
    Sandbox sandbox;
    sandbox.recordingArchiver();
    sandbox.writeFile(sandbox.root() + "/listing", listing);
    RunResult result = sandbox.run({"a.zip"});
    EXPECT_EQ(result.out, kErrorScreen) << what;
    EXPECT_EQ(result.status, 1) << what;
    // The listing must survive byte for byte, not merely exist.
    EXPECT_EQ(sandbox.readFile("6193temp.dat"), listing) << what;
  }
}

}  // namespace
}  // namespace kelvo::test
