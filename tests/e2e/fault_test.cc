// Faults a user or a script can meet: what each one sees, and that nothing
// of theirs is lost or touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "archiver/zip_builder.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

constexpr int kNobody = 65534;

TEST(FaultTest, AClosedPipeOnStandardOutputIsAFailureNotASignal) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  for (const auto& arguments : {std::vector<std::string>{}, {"a.zip"}}) {
    RunResult result = sandbox.run(arguments, Output::closedPipe);
    EXPECT_EQ(result.status, 1);  // not 128 + SIGPIPE
    EXPECT_EQ(result.err, "kelvo: cannot write standard output: Broken pipe\n");
  }
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(FaultTest, ADirectoryThatCannotBeWrittenEndsOnTheErrorScreen) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  // As root, only another user meets the folder's permissions.
  if (geteuid() == 0) {
    chmod(sandbox.root().c_str(), 0755);
    chmod(sandbox.bin().c_str(), 0755);
    sandbox.runAs(kNobody);
  }
  chmod(sandbox.work().c_str(), 0555);
  RunResult result = sandbox.run({"a.zip"});
  EXPECT_EQ(result.out, kErrorScreen);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "kelvo: 6193temp.dat: Permission denied\n");
  EXPECT_TRUE(sandbox.recordedArguments().empty());  // the archiver never ran
}

TEST(FaultTest, AListingNameThatIsNotAPlainFileIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    void (*make)(const Sandbox&);
    const char* reason;
  };
  const Case cases[] = {
      {"a directory",
       [](const Sandbox& s) {
         std::filesystem::create_directory(s.work() + "/6193temp.dat");
         s.writeFile("6193temp.dat/inside", "kept");
       },
       "6193temp.dat: is a directory"},
      {"a dangling symbolic link",
       [](const Sandbox& s) {
         ASSERT_EQ(symlink((s.root() + "/nowhere").c_str(), (s.work() + "/6193temp.dat").c_str()),
                   0);
       },
       "6193temp.dat: is a symbolic link"},
      {"a FIFO", [](const Sandbox& s) { mkfifo((s.work() + "/6193temp.dat").c_str(), 0644); },
       "6193temp.dat: not a regular file"},
      {"a hard link to a file elsewhere",
       [](const Sandbox& s) {
         s.writeFile(s.root() + "/elsewhere", "kept");
         ASSERT_EQ(link((s.root() + "/elsewhere").c_str(), (s.work() + "/6193temp.dat").c_str()),
                   0);
       },
       "6193temp.dat: has other names (hard links)"},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.recordingArchiver();
    c.make(sandbox);
    RunResult result = sandbox.run({"a.zip"});  // a FIFO without reader must not block here
    EXPECT_EQ(result.out, kErrorScreen) << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.err, std::string("kelvo: ") + c.reason + "\n") << c.what;
    EXPECT_TRUE(sandbox.recordedArguments().empty()) << c.what;
    EXPECT_TRUE(sandbox.exists("6193temp.dat")) << c.what;
    EXPECT_FALSE(sandbox.exists(sandbox.root() + "/nowhere")) << c.what;
  }
  Sandbox kept;
  kept.recordingArchiver();
  kept.writeFile(kept.root() + "/elsewhere", "kept");
  ASSERT_EQ(link((kept.root() + "/elsewhere").c_str(), (kept.work() + "/6193temp.dat").c_str()), 0);
  kept.run({"a.zip"});
  EXPECT_EQ(kept.readFile(kept.root() + "/elsewhere"), "kept");
}

TEST(FaultTest, AnArchiveThatIsTheListingFileIsRefusedAndKeepsItsBytes) {
  pkzip::test::RawArchive one;
  one.entries.resize(1);
  one.entries[0].name = "one";
  std::string archive = pkzip::test::buildArchive(one);
  struct Case {
    const char* given;  // what kelvo is given
    const char* link;   // a symbolic link to the listing file, made first, or null
    const char* named;  // the path the reason names
  };
  const Case cases[] = {
      {"6193temp.dat", nullptr, "6193temp.dat"},
      {"./6193temp.dat", nullptr, "./6193temp.dat"},
      {"link.zip", "link.zip", "link.zip"},
      {"link", "link.zip", "link.zip"},  // the archiver tries the name with .zip
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.writeFile("6193temp.dat", archive);
    if (c.link != nullptr) {
      ASSERT_EQ(symlink("6193temp.dat", (sandbox.work() + "/" + c.link).c_str()), 0);
    }
    RunResult result = sandbox.run({c.given});
    EXPECT_EQ(result.out, kErrorScreen) << c.given;
    EXPECT_EQ(result.status, 1) << c.given;
    EXPECT_EQ(result.err, std::string("kelvo: 6193temp.dat is the same file as ") + c.named +
                              ", the archive to list; it is left as it is\n")
        << c.given;
    EXPECT_EQ(sandbox.readFile("6193temp.dat"), archive) << c.given;
  }
  // A stale listing that is no archive of this run is replaced, then deleted.
  Sandbox stale;
  stale.writeFile("6193temp.dat", archive);
  stale.writeFile("a.zip", archive);
  RunResult result = stale.run({"a.zip"});
  EXPECT_EQ(result.out, expectedReport("A.ZIP", "2.0", "0 bytes")) << result.err;
  EXPECT_FALSE(stale.exists("6193temp.dat"));
  // A pattern that names the listing is no archive: the run goes on, and fails for the pattern.
  Sandbox pattern;
  pattern.writeFile("6193temp.dat", "x");
  pattern.writeFile("a.zip", archive);
  result = pattern.run({"a.zip", "6193temp.dat"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(
      "kelvo: pkzip found no entry in a.zip that matches the patterns (status 11)\n"))
      << result.err;
  // A link that leads to the listing only once kelvo has made it: the archiver refuses it.
  Sandbox late;
  ASSERT_EQ(symlink("6193temp.dat", (late.work() + "/late.zip").c_str()), 0);
  result = late.run({"late.zip"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with(
      "pkzip: late.zip: is the file standard output writes to; it is left as it is\n"))
      << result.err;
}

TEST(FaultTest, AnArchiverPrintingGarbageGivesAReportOrAFailureNeverACrash) {
  std::mt19937 random(6);
  for (int round = 0; round < 5; ++round) {
    std::string garbage(100000, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    Sandbox sandbox;
    sandbox.recordingArchiver();
    sandbox.writeFile(sandbox.root() + "/listing", garbage);
    RunResult result = sandbox.run({"a.zip"});
    EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status;
    EXPECT_EQ(sandbox.exists("6193temp.dat"), result.status == 1);
  }
}

TEST(FaultTest, AListingOf300MegabytesIsScannedWhole) {
  Sandbox sandbox;
  // Ten million lines of thirty bytes, each size 1.
  sandbox.standInArchiver("yes 'Uncompressed Size:         1\r' | head -n 10000000");
  RunResult result = sandbox.run({"big.zip"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expectedReport("BIG.ZIP", "", "1E+07 bytes"));
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(FaultTest, AListingPastFourGibibytesIsScannedWhole) {
  // Four GiB and a little of hole (NUL bytes, which the scan drops) between two sizes: the
  // second lies past every 32-bit offset.
  Sandbox sandbox;
  sandbox.standInArchiver(
      "printf 'Uncompressed Size: 5\\r\\n'\ntruncate -s 4097M /dev/stdout\n"
      "printf 'Uncompressed Size: 7\\r\\n' >>/dev/stdout");
  RunResult result = sandbox.run({"far.zip"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expectedReport("FAR.ZIP", "", "12 bytes"));
}

TEST(FaultTest, FiftyRunsAtOnceInOneDirectoryEachReportTheirOwnArchive) {
  // qemu-user can deadlock when many threads of one program fork at once.
  if (std::getenv("KELVO_EMULATED") != nullptr) GTEST_SKIP() << "not under an emulator";
  Sandbox sandbox;
  constexpr int kRuns = 50;
  for (int i = 0; i < kRuns; ++i) {
    pkzip::test::RawEntry entry;
    entry.name = "file" + std::to_string(i);
    entry.uncompressed = 1000 + static_cast<std::uint64_t>(i);
    pkzip::test::RawArchive archive;
    archive.entries = {entry};
    sandbox.writeFile("a" + std::to_string(i) + ".zip", pkzip::test::buildArchive(archive));
  }
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::async(std::launch::async,
                              [&, i] { return sandbox.run({"a" + std::to_string(i) + ".zip"}); }));
  for (int i = 0; i < kRuns; ++i) {
    RunResult result = runs[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(result.out, expectedReport("A" + std::to_string(i) + ".ZIP", "2.0",
                                         std::to_string(1000 + i) + " bytes"))
        << result.err;
  }
  EXPECT_FALSE(sandbox.exists("6193temp.dat"));
}

TEST(FaultTest, ManyWordsAreTooLongForTheCommandLine) {
  Sandbox sandbox;
  sandbox.recordingArchiver();
  for (std::size_t words : {150, 1000}) {
    RunResult result = sandbox.run(std::vector<std::string>(words, "word"));
    EXPECT_EQ(result.out, kErrorScreen) << words;
    EXPECT_EQ(result.status, 1) << words;
    EXPECT_EQ(result.err,
              "kelvo: the command line is too long (the archive name and its arguments may hold "
              "99 characters)\n")
        << words;
    EXPECT_TRUE(sandbox.recordedArguments().empty()) << words;
    EXPECT_FALSE(sandbox.exists("6193temp.dat")) << words;
  }
}

TEST(FaultTest, EscapeSequencesInArgumentsReachTheFileAsTheyAre) {
  // Redirected output keeps every byte; the terminal case is in the summary tests.
  Sandbox sandbox;
  sandbox.recordingArchiver();
  std::string name = "\x1b[2J\x1b]0;title\x07\xe9.zip";
  RunResult result = sandbox.run({name});
  EXPECT_EQ(result.out, expectedReport("\x1b[2J\x1b]0;TITLE\x07\xe9.ZIP", "", "0 bytes"));
  EXPECT_EQ(sandbox.recordedArguments(), (std::vector<std::string>{"-vt", name}));
}

}  // namespace
}  // namespace kelvo::test
