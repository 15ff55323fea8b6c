// kelvo-batch run as a user runs it: archives under long paths, in folders
// that cannot be written, among missing and damaged ones; the reports, the
// JSON lines, the progress line and the tally; a batch stopped by SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

// Starts the real kelvo-batch in a sandbox and checks its reports, JSON lines, standard error,
// exit status and leftovers. BatchTest lays down two good archives and a bad one in a deep folder
// and points TMPDIR into the sandbox, where expectNothingLeft can search it. Expected reports come
// from kelvoReport, which runs kelvo itself on the same archive, so both programs are held to the
// same text. The SIGTERM test spawns the process by hand, because it must watch and signal it
// while it runs.
extern char** environ;

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
constexpr int kNobody = 65534;

std::string sampleArchive() {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/samples/sample.zip", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

/// Returns what `kelvo NAME > report` writes, run from a folder where the
/// archive is linked in under that name.
std::string kelvoReport(const Sandbox& sandbox, const std::string& archive,
                        const std::string& name) {
  // A second sandbox keeps the link out of the folders under test. The link is needed because a
  // report is headed by the name given, and this way kelvo gets the bare name instead of a long
  // path.
  Sandbox beside;
  fs::create_symlink(archive, beside.work() + "/" + name);
  RunResult result = beside.run({name});
  EXPECT_EQ(result.status, 0) << result.err;
  (void)sandbox;
  return result.out;
}

/// Lets another user reach the sandbox's folders.
void openToOthers(const Sandbox& sandbox) {
  // Another user needs search permission on each folder along the way, not just on the last one.
  for (const std::string& folder : {sandbox.root(), sandbox.bin(), sandbox.work()})
    chmod(folder.c_str(), 0755);
}

/// Returns the entries of a folder whose names begin with the prefix.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  // The walk goes into subfolders and tests only the last part of each path, so folders count as
  // well as files.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(entry.path().string());
  }
  return found;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parts and their slashes add 214 characters to the work folder's path, which passes the
    // 200 asserted below wherever the sandbox lies, while each part stays within the usual limit
    // of 255 for one name.
    deep_ = sandbox_.work() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
            std::string(60, 'f') + "/" + std::string(30, 'g');
    fs::create_directories(deep_);
    ASSERT_GT(deep_.size(), 200u);
    sandbox_.writeFile(deep_ + "/one.zip", sampleArchive());
    sandbox_.writeFile(deep_ + "/Two words.zip", sampleArchive());
    // These 16 bytes are fewer than the 22 of the smallest ZIP end record, hence the "too short"
    // expected in the reason.
    sandbox_.writeFile(deep_ + "/bad.zip", "not a zip at all");
    temporary_ = sandbox_.root() + "/tmp";
    fs::create_directory(temporary_);
    // The umask cuts the mode a folder is created with, so it is set again here; the batch may run
    // as another user and must be able to write in it.
    chmod(temporary_.c_str(), 0777);
  }

  /// Runs kelvo-batch in the work folder, with TMPDIR in the sandbox.
  RunResult batch(const std::vector<std::string>& arguments, Output output = Output::pipe) {
    return sandbox_.run(arguments, output, {"TMPDIR=" + temporary_}, KELVO_BATCH_BINARY);
  }

  // Looks in two places: the temporary folder must be empty, and no name with the batch's prefix
  // may remain anywhere in the sandbox, since reports are written outside the temporary folder
  // too.
  void expectNothingLeft() {
    EXPECT_TRUE(fs::is_empty(temporary_)) << "a temporary folder was left";
    EXPECT_TRUE(entriesStartingWith(sandbox_.root(), ".kelvo-batch-").empty());
  }

  Sandbox sandbox_;
  std::string deep_;
  std::string temporary_;
};

TEST_F(BatchTest, ReportsMatchKelvosFromAFolderThatCannotBeWrittenAndTheJsonReadsBack) {
  std::string out = sandbox_.root() + "/out";
  fs::create_directory(out);
  chmod(out.c_str(), 0777);
  if (geteuid() == 0) {  // as root, only another user meets the folder's permissions
    openToOthers(sandbox_);
    sandbox_.runAs(kNobody);
  }
  // Closes the four folders from the deepest up to, but not including, the work folder. The run
  // can then succeed only if it writes nothing beside the archives.
  for (fs::path at = deep_; at != sandbox_.work(); at = at.parent_path()) chmod(at.c_str(), 0555);
  std::vector<std::string> archives = {deep_ + "/one.zip", deep_ + "/missing.zip",
                                       deep_ + "/Two words.zip", deep_ + "/bad.zip"};
  RunResult result =
      batch({"--json", "-j", "2", "-o", out, archives[0], archives[1], archives[2], archives[3]});
  EXPECT_EQ(result.status, 1) << result.err;  // refused archives, no failed run
  EXPECT_TRUE(result.err.starts_with("4 archives: 2 reported, 2 refused, 0 failed, "))
      << result.err;
  // The archive's absolute path is repeated below the output folder, so archives of the same name
  // from different folders do not share a report.
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/one.zip.txt"),
            kelvoReport(sandbox_, deep_ + "/one.zip", "one.zip"));
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/Two words.zip.txt"),
            kelvoReport(sandbox_, deep_ + "/Two words.zip", "Two words.zip"));
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/bad.zip.err"),
            "pkzip: bad.zip: not a ZIP archive (too short)\n"
            "kelvo: pkzip could not list bad.zip (status 1)\n");
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/missing.zip.err"),
            "pkzip: missing.zip: no such file\n"
            "kelvo: pkzip could not list missing.zip (status 1)\n");
  EXPECT_FALSE(sandbox_.exists(out + deep_ + "/bad.zip.txt"));
  // Write permission is given back because nothing inside a folder can be deleted without it.
  for (fs::path at = deep_; at != sandbox_.work(); at = at.parent_path()) chmod(at.c_str(), 0755);
  // Read back as a consumer would, with Python's json; the order is the one given.
  sandbox_.writeFile(sandbox_.root() + "/lines.json", result.out);
  // Indexing fails on a line without archive, outcome or reason, while get prints None for the
  // keys that a refused archive does not have. Only the base name is printed, as the sandbox's
  // path differs from run to run.
  sandbox_.writeFile(
      sandbox_.root() + "/read.py",
      "import json, os, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    print(os.path.basename(o['archive']), o['outcome'], o['reason'],\n"
      "          o.get('created_by'), o.get('size'), o.get('label'), o.get('subdirs'),\n"
      "          o.get('max_compression'), o.get('file_id'), o.get('bytes'))\n");
  RunResult read = sandbox_.run({sandbox_.root() + "/read.py", sandbox_.root() + "/lines.json"},
                                Output::pipe, {}, "/usr/bin/python3");
  // The two lines of a .err file come back joined by "; " in one reason, and a reported archive
  // has a null reason, printed as None.
  EXPECT_EQ(read.out,
            "one.zip reported None 3.0 9540 bytes False True True True 9540\n"
            "missing.zip refused pkzip: missing.zip: no such file; kelvo: pkzip could not list "
            "missing.zip (status 1) None None None None None None None\n"
            "Two words.zip reported None 3.0 9540 bytes False True True True 9540\n"
            "bad.zip refused pkzip: bad.zip: not a ZIP archive (too short); kelvo: pkzip could not "
            "list bad.zip (status 1) None None None None None None None\n")
      << read.err;
  expectNothingLeft();
}

TEST_F(BatchTest, AReportThatCannotBeWrittenIsAFailureOfItsArchiveNamed) {
  if (geteuid() == 0) {
    openToOthers(sandbox_);
    sandbox_.runAs(kNobody);
  }
  chmod(deep_.c_str(), 0555);
  RunResult result = batch({"--json", deep_ + "/one.zip"});
  chmod(deep_.c_str(), 0755);
  // A report that cannot be written is a failed run, status 2, unlike a refused archive, which
  // gives 1.
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("\"outcome\":\"failed\",\"reason\":\"cannot write " + deep_ +
                            "/one.zip.txt: Permission denied\""),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.err.starts_with("1 archives: 0 reported, 0 refused, 1 failed, "))
      << result.err;
  expectNothingLeft();
}

TEST_F(BatchTest, AWorkerThatEndsFailsItsArchiveAloneAndTheArchivesAfterItAreReported) {
  // The stand-in ends the worker that started it on ends.zip; by then that
  // worker holds b.zip too, which its successor must take.
  sandbox_.standInArchiver("[ \"$2\" = ends.zip ] && { kill -KILL $PPID; exit 1; }\nexec '" +
                           std::string(PKZIP_BINARY) + "' \"$@\"");
  for (const char* name : {"a.zip", "ends.zip", "b.zip", "c.zip"})
    sandbox_.writeFile(name, sampleArchive());
  // With -j1 there is a single worker, so no other could take over b.zip: a new one has to be
  // started after the kill.
  RunResult result = batch({"--json", "-j1", "a.zip", "ends.zip", "b.zip", "c.zip"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("4 archives: 3 reported, 0 refused, 1 failed, "))
      << result.err;
  // The match begins at a line end and spans two whole line starts, so it also proves that b.zip
  // comes directly after ends.zip although the worker changed in between.
  EXPECT_NE(result.out.find("\n{\"archive\":\"ends.zip\",\"outcome\":\"failed\","
                            "\"reason\":\"its worker ended by signal 9\"}\n{\"archive\":\"b.zip\","
                            "\"outcome\":\"reported\""),
            std::string::npos)
      << result.out;
  EXPECT_EQ(sandbox_.readFile("ends.zip.err"), "kelvo-batch: its worker ended by signal 9\n");
  for (const char* name : {"a.zip", "b.zip", "c.zip"})
    EXPECT_EQ(sandbox_.readFile(std::string(name) + ".txt"),
              kelvoReport(sandbox_, sandbox_.work() + "/" + name, name));
  expectNothingLeft();
}

TEST_F(BatchTest, NamesComeFromStandardInputAndReportsGoBesideTheArchives) {
  sandbox_.writeFile("names", deep_ + "/one.zip\n" + deep_ + "/bad.zip\n");
  // The redirection needs a shell, and with no archive among the arguments the names are read from
  // standard input.
  RunResult result = sandbox_.run({"-c", std::string(KELVO_BATCH_BINARY) + " < names"},
                                  Output::pipe, {"TMPDIR=" + temporary_}, "/bin/sh");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(sandbox_.exists(deep_ + "/one.zip.txt"));
  EXPECT_TRUE(sandbox_.exists(deep_ + "/bad.zip.err"));
  EXPECT_EQ(result.out, "");
  expectNothingLeft();
}

TEST_F(BatchTest, TheProgressLineIsDrawnOnATerminalAndNowhereElse) {
  RunResult onTerminal = batch({deep_ + "/one.zip", deep_ + "/bad.zip"}, Output::terminalBoth);
  EXPECT_NE(onTerminal.out.find(" of 2 done, "), std::string::npos) << onTerminal.out;
  // The carriage return and the erase code clear the progress line before the tally takes its
  // place.
  EXPECT_NE(onTerminal.out.find("\r\x1b[K2 archives: 1 reported, 1 refused, 0 failed, "),
            std::string::npos)
      << onTerminal.out;
  RunResult redirected = batch({deep_ + "/one.zip", deep_ + "/bad.zip"});
  EXPECT_TRUE(redirected.err.starts_with("2 archives: 1 reported, 1 refused, 0 failed, "))
      << redirected.err;
  EXPECT_EQ(redirected.err.find('\r'), std::string::npos);
  EXPECT_EQ(redirected.err.find("done"), std::string::npos);
}

TEST_F(BatchTest, AWrongCommandLineAndTheHelpSayWhichStatusIsWhich) {
  RunResult wrong = batch({"-x"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "kelvo-batch: unknown option -x\n");
  RunResult help = batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 every archive reported, 1 one refused"),
            std::string::npos);
}

TEST_F(BatchTest, AClosedStandardOutputEndsTheBatchAndLeavesNothingBehind) {
  RunResult result = batch({"--json", deep_ + "/one.zip", deep_ + "/bad.zip"}, Output::closedPipe);
  // A write to a closed pipe would by default kill the process with SIGPIPE; a status of 2 and a
  // message show that it got the error instead and ended in order.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "kelvo-batch: cannot write standard output: Broken pipe\n");
  expectNothingLeft();
}

TEST_F(BatchTest, SigtermEndsABatchAtOnceAndLeavesNothingBehind) {
  std::string many = sandbox_.root() + "/many";
  fs::create_directory(many);
  std::vector<std::string> names;
  std::string sample = sampleArchive();
  // A thousand archives for two workers leave plenty to do when the signal comes after some 20
  // reports.
  for (int i = 0; i < 1000; ++i) {
    names.push_back(many + "/a" + std::to_string(i) + ".zip");
    sandbox_.writeFile(names.back(), sample);
  }
  std::string expected = kelvoReport(sandbox_, names[0], "a0.zip");
  // Whatever the batch leaves running becomes this process's child, to be
  // seen; an emulator of user space has no subreaper to give.
  bool emulated = std::getenv("KELVO_EMULATED") != nullptr;
  if (!emulated) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  // The arrays only point into names and tmpdir, so neither may change before the spawn. The
  // environment holds just the two variables given below.
  std::vector<char*> argv{const_cast<char*>(KELVO_BATCH_BINARY), const_cast<char*>("-j2")};
  for (std::string& name : names) argv.push_back(name.data());
  argv.push_back(nullptr);
  std::string tmpdir = "TMPDIR=" + temporary_;
  std::vector<char*> envp{tmpdir.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t batchProcess;
  ASSERT_EQ(posix_spawn(&batchProcess, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The archives begin with "a" as their reports do, so they are subtracted: 1020 entries mean 20
  // reports.
  auto reports = [&] { return entriesStartingWith(many, "a").size() - names.size(); };
  // Waits at most 2000 times 5 ms, about ten seconds.
  for (int wait = 0; wait < 2000 && reports() < 20; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(reports(), 20u) << "the batch made too few reports to be stopped in the middle";
  kill(batchProcess, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(batchProcess, &status, 0), batchProcess);
  // 143 is 128 plus 15, the number of SIGTERM. It must be an ordinary exit, which a process killed
  // outright by the signal would not show.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  EXPECT_LT(reports(), names.size()) << "the batch ran to its end";
  if (!emulated) {
    // Killed ones are reaped here; none may still run.
    pid_t left = 0;
    // A positive result is a child just reaped and asks again at once, 0 means some still run and
    // waits 5 ms, and -1 means none is left. After 200 rounds the loop gives up with the last
    // answer.
    for (int wait = 0; wait < 200 && (left = waitpid(-1, &status, WNOHANG)) != -1; ++wait) {
      if (left == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(left, -1) << "a worker or an archiver was left running";
    // Orphans of later tests must not be handed to this process.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  expectNothingLeft();
  for (const std::string& report : entriesStartingWith(many, "a")) {
    if (!report.ends_with(".txt")) continue;
    std::string name(fs::path(report).stem().string());  // "a17.zip"
    std::string mine = expected;
    // All archives hold the same bytes, so only the name in the report differs. For "a17.zip" the
    // 7 characters less 5 leave the 2 digits "17", and "A0.ZIP" becomes "A17.ZIP".
    mine.replace(mine.find("A0.ZIP"), 6, "A" + name.substr(1, name.size() - 5) + ".ZIP");
    // A report found after the stop must be complete; a half-written one would differ here.
    EXPECT_EQ(sandbox_.readFile(report), mine) << report;
  }
}

}  // namespace
}  // namespace kelvo::test
