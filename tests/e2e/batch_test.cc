// kelvo-batch run as a user runs it: archives under long paths, in folders
// that cannot be written, among missing and damaged ones; the reports, the
// JSON lines, the progress line and the tally; a batch stopped by SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "archiver/odd_archives.h"
#include "e2e/e2e_support.h"

// Drives the batch program as a child process and judges it by its exit status, its two output
// streams and the files it leaves. For each test the fixture builds a fresh sandbox with a deeply
// nested archive folder and a private temporary folder. Most runs go through one helper, while
// tests that must hold a pipe open or send a signal spawn the program themselves. Expected reports
// come from running Kelvo itself in a second sandbox, so a replaced archiver or changed user in
// the first does not touch them. Permissions, planted files and archiver scripts must be in place
// before the run, and the check for leftovers comes after it.
extern char** environ;

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
// The user id a run switches to when the tests run as root, since permission bits do not hold root
// back.
constexpr int kNobody = 65534;

// Reads the whole sample as raw bytes. A sample that cannot be opened gives an empty string and no
// failure here, so the trouble shows later, in the reports.
std::string sampleArchive() {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/samples/sample.zip", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

/// Returns what `kelvo NAME > report` writes, run from a folder where the
/// archive is linked in under that name.
std::string kelvoReport(const Sandbox& sandbox, const std::string& archive,
                        const std::string& name) {
  // The link gives the archive the bare name that the batch's report carries, and the separate
  // sandbox keeps the caller's user and archiver settings out of the reference run.
  Sandbox beside;
  fs::create_symlink(archive, beside.work() + "/" + name);
  RunResult result = beside.run({name});
  // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns void.
  // After a failure the output is still returned and compared.
  EXPECT_EQ(result.status, 0) << result.err;
  (void)sandbox;
  return result.out;
}

/// Lets another user reach the sandbox's folders.
void openToOthers(const Sandbox& sandbox) {
  // 0755 lets others enter and list the three folders but not write there, so a test that switches
  // user must open its output folder separately.
  for (const std::string& folder : {sandbox.root(), sandbox.bin(), sandbox.work()})
    chmod(folder.c_str(), 0755);
}

/// Returns the entries of a folder whose names begin with the prefix.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix) {
  // The walk covers subfolders but does not follow links to folders, and it throws if the folder
  // is missing. Only the last part of a path is matched, folders count as entries too, and the
  // order of the results is unspecified.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(entry.path().string());
  }
  return found;
}

// GoogleTest makes a new object of this class for each test, so no test sees the files or
// permissions of another. The helpers rely on SetUp having filled deep_ and temporary_.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The four names give 3 * 60 + 30 = 210 characters and their slashes 4 more, so the path
    // passes 200 however short the sandbox's own path is, while each name stays below the usual
    // limit of 255 bytes.
    deep_ = sandbox_.work() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
            std::string(60, 'f') + "/" + std::string(30, 'g');
    fs::create_directories(deep_);
    ASSERT_GT(deep_.size(), 200u);
    sandbox_.writeFile(deep_ + "/one.zip", sampleArchive());
    sandbox_.writeFile(deep_ + "/Two words.zip", sampleArchive());
    // These 16 bytes are fewer than the 22 that a ZIP end record takes, which is why the reasons
    // expected for bad.zip say "too short".
    sandbox_.writeFile(deep_ + "/bad.zip", "not a zip at all");
    temporary_ = sandbox_.root() + "/tmp";
    fs::create_directory(temporary_);
    // The mode given at creation is cut by the umask, so it is set again here. A batch run as
    // another user must be able to make its temporary folder inside.
    chmod(temporary_.c_str(), 0777);
  }

  /// Runs kelvo-batch in the work folder, with TMPDIR in the sandbox.
  RunResult batch(const std::vector<std::string>& arguments, Output output = Output::pipe) {
    // TMPDIR points into the sandbox so that expectNothingLeft can see what a run leaves there.
    // The last argument replaces the program that the sandbox runs by default, which is Kelvo.
    return sandbox_.run(arguments, output, {"TMPDIR=" + temporary_}, KELVO_BATCH_BINARY);
  }

  // Call this once the batch has ended, since a running one may still own such entries. The prefix
  // search covers the whole sandbox, including output folders and the folders beside the archives,
  // so a test that plants files with this prefix must remove them first.
  void expectNothingLeft() {
    EXPECT_TRUE(fs::is_empty(temporary_)) << "a temporary folder was left";
    EXPECT_TRUE(entriesStartingWith(sandbox_.root(), ".kelvo-batch-").empty());
  }

  Sandbox sandbox_;
  // An absolute path, so with an output folder given, the report of one.zip lands at that folder's
  // path with this whole path appended, as in out + deep_ + "/one.zip.txt".
  std::string deep_;
  std::string temporary_;
};

// Two workers share four archives, yet the lines must follow the order of the arguments. A report
// goes to a .txt file and a refusal's reason to a .err file.
TEST_F(BatchTest, ReportsMatchKelvosFromAFolderThatCannotBeWrittenAndTheJsonReadsBack) {
  std::string out = sandbox_.root() + "/out";
  fs::create_directory(out);
  // The batch may run as another user here and must be able to create the report folders in this
  // one, whatever the umask took away.
  chmod(out.c_str(), 0777);
  if (geteuid() == 0) {  // as root, only another user meets the folder's permissions
    openToOthers(sandbox_);
    sandbox_.runAs(kNobody);
  }
  // Takes write permission from deep_ and its parents, stopping short of the work folder itself.
  // The archives were written in SetUp, before this, as nothing can be added afterwards.
  for (fs::path at = deep_; at != sandbox_.work(); at = at.parent_path()) chmod(at.c_str(), 0555);
  std::vector<std::string> archives = {deep_ + "/one.zip", deep_ + "/missing.zip",
                                       deep_ + "/Two words.zip", deep_ + "/bad.zip"};
  RunResult result =
      batch({"--json", "-j", "2", "-o", out, archives[0], archives[1], archives[2], archives[3]});
  EXPECT_EQ(result.status, 1) << result.err;  // refused archives, no failed run
  EXPECT_TRUE(result.err.starts_with("4 archives: 2 reported, 2 refused, 0 failed, "))
      << result.err;
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/one.zip.txt"),
            kelvoReport(sandbox_, deep_ + "/one.zip", "one.zip"));
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/Two words.zip.txt"),
            kelvoReport(sandbox_, deep_ + "/Two words.zip", "Two words.zip"));
  // The reason file holds the archiver's line and then Kelvo's, each with its line end. In the
  // JSON and tab-separated output the same two are joined by "; " to stay on one line.
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/bad.zip.err"),
            "pkzip: bad.zip: not a ZIP archive (too short)\n"
            "kelvo: pkzip could not list bad.zip (status 1)\n");
  EXPECT_EQ(sandbox_.readFile(out + deep_ + "/missing.zip.err"),
            "pkzip: missing.zip: no such file\n"
            "kelvo: pkzip could not list missing.zip (status 1)\n");
  EXPECT_FALSE(sandbox_.exists(out + deep_ + "/bad.zip.txt"));
  // Write permission has to come back, because without it an ordinary user could not delete what
  // these folders hold when the sandbox is cleared.
  for (fs::path at = deep_; at != sandbox_.work(); at = at.parent_path()) chmod(at.c_str(), 0755);
  // Read back as a consumer would, with Python's json; the order is the one given.
  sandbox_.writeFile(sandbox_.root() + "/lines.json", result.out);
  // The script indexes 'reason' directly, so the key must be present even for a reported archive,
  // where it is null. The other details are read with get and print None when a refused archive's
  // record has no such key.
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
  // For one.zip the first None is the null reason, followed by creator version, size, label,
  // subdirs, maximum compression, file id and byte count. A refused archive prints its reason and
  // then None seven times, once for each of those details.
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

TEST_F(BatchTest, WithoutAnOutputFolderOnlyLinesAreWrittenAndAReadOnlyFolderServes) {
  if (geteuid() == 0) {
    openToOthers(sandbox_);
    sandbox_.runAs(kNobody);
  }
  // Must be written before the loop below makes the work folder read-only. Its leading dash would
  // have it read as options unless it follows "--" or has a folder in front.
  sandbox_.writeFile("-lead.zip", sampleArchive());
  // This loop stops at the sandbox root, not at the work folder, so the folder the batch runs in
  // is read-only as well.
  for (fs::path at = deep_; at != sandbox_.root(); at = at.parent_path()) chmod(at.c_str(), 0555);
  RunResult result = batch({deep_ + "/one.zip", deep_ + "/bad.zip", "--", "-lead.zip"});
  // Shortening the path as text would give "-lead.zip" and succeed. The system has to pass through
  // "sub", which does not exist, so the archive cannot be reached.
  RunResult json = batch({"--json", "sub/../-lead.zip"});
  for (fs::path at = deep_; at != sandbox_.root(); at = at.parent_path()) chmod(at.c_str(), 0755);
  EXPECT_EQ(result.status, 1) << result.err;
  // The columns are archive, outcome, creator version, size, label, subdirs, maximum compression,
  // file id and bytes, with yes and no for the JSON booleans. A refused archive has its reason as
  // the third and last column.
  EXPECT_EQ(result.out, deep_ + "/one.zip\treported\t3.0\t9540 bytes\tno\tyes\tyes\tyes\t9540\n" +
                            deep_ +
                            "/bad.zip\trefused\tpkzip: bad.zip: not a ZIP archive (too short); "
                            "kelvo: pkzip could not list bad.zip (status 1)\n"
                            "-lead.zip\treported\t3.0\t9540 bytes\tno\tyes\tyes\tyes\t9540\n");
  EXPECT_TRUE(result.err.starts_with("3 archives: 2 reported, 1 refused, 0 failed, "))
      << result.err;
  EXPECT_EQ(json.status, 2) << json.err;  // no folder "sub": a failure, not a refusal
  // Nothing was written beside the archives, nor in the folder the batch ran in.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox_.work()))
    if (!entry.is_directory()) files.push_back(entry.path().filename().string());
  // A folder is walked in no fixed order. Sorting goes by byte value, which puts '-' first and the
  // capital T before the small letters.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"-lead.zip", "Two words.zip", "bad.zip", "one.zip"}));
  expectNothingLeft();
}

// A raw tab in a name would add a column to the line and a raw escape could recolour a terminal,
// so both must come out as visible text: the tab as \x09 and the escape as \x1B.
TEST_F(BatchTest, ALineNamesEveryControlAsStandardErrorDoes) {
  std::string name = "a\tb\x1b[31m.zip";
  sandbox_.writeFile(name, "not a zip");
  RunResult result = batch({name});
  EXPECT_EQ(result.out,
            "a\\x09b\\x1B[31m.zip\trefused\tpkzip: a\\x09b\\x1B[31m.zip: not a ZIP archive (too "
            "short); kelvo: pkzip could not list a\\x09b\\x1B[31m.zip (status 1)\n");
}

TEST_F(BatchTest, ReportsUnderTheOutputFolderTakeThePlaceOfNoArchiveGiven) {
  // Archives named as another's report or reason would be, given with it.
  for (const char* name : {"a.zip", "a.zip.txt", "b.zip", "b.zip.err"})
    sandbox_.writeFile(name, sampleArchive());
  sandbox_.writeFile("b.zip", "not a zip");
  // With the work folder as output folder, the report of a.zip would be a.zip.txt and the reason
  // for b.zip would be b.zip.err, both of them archives in this same batch. Neither may be
  // overwritten, so a.zip and b.zip fail, and b.zip is counted as failed although it is no ZIP.
  RunResult result = batch({"-j1", "-o", ".", "a.zip", "a.zip.txt", "b.zip", "b.zip.err"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(sandbox_.readFile("a.zip.txt"), sampleArchive());
  EXPECT_EQ(sandbox_.readFile("b.zip.err"), sampleArchive());
  // The archives with the odd names are reported as usual, with .txt added to the full name.
  EXPECT_EQ(sandbox_.readFile("a.zip.txt.txt"),
            kelvoReport(sandbox_, sandbox_.work() + "/a.zip.txt", "a.zip.txt"));
  EXPECT_EQ(sandbox_.readFile("b.zip.err.txt"),
            kelvoReport(sandbox_, sandbox_.work() + "/b.zip.err", "b.zip.err"));
  EXPECT_TRUE(result.err.starts_with("4 archives: 2 reported, 0 refused, 2 failed, "))
      << result.err;
  expectNothingLeft();
}

TEST_F(BatchTest, AnEarlierReasonGoesWhenTheReportComesAndPlantedFilesAreNeverFollowed) {
  std::string out = sandbox_.root() + "/out";
  std::string outside = sandbox_.root() + "/outside";
  fs::create_directories(outside);
  sandbox_.writeFile(outside + "/kept", "kept");
  sandbox_.writeFile("x.zip", "not yet a zip");
  sandbox_.writeFile("sub/y.zip", sampleArchive());
  sandbox_.writeFile("fifo.zip", sampleArchive());
  sandbox_.writeFile("linked.zip", sampleArchive());
  // The output folder does not exist yet; the batch creates it. This run leaves x.zip.err behind,
  // the stale reason that the second run has to remove.
  RunResult first = batch({"-o", out, "x.zip"});
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_TRUE(sandbox_.exists(out + "/x.zip.err"));
  sandbox_.writeFile("x.zip", sampleArchive());
  // Planted where the batch writes: a FIFO as a report, a hard link to a
  // file outside as a stale reason, a link out of the folder as a folder.
  ASSERT_EQ(mkfifo((out + "/fifo.zip.txt").c_str(), 0666), 0);
  fs::create_hard_link(outside + "/kept", out + "/linked.zip.err");
  fs::create_directory_symlink(outside, out + "/sub");
  // Opening the FIFO to write would block without a reader, and truncating the hard link would
  // empty the outside file. Both names must be replaced or removed instead. The linked folder
  // cannot be replaced that way, so sub/y.zip is the one failure and the status is 2.
  RunResult second = batch({"-o", out, "x.zip", "fifo.zip", "linked.zip", "sub/y.zip"});
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_EQ(sandbox_.readFile(out + "/x.zip.txt"),
            kelvoReport(sandbox_, sandbox_.work() + "/x.zip", "x.zip"));
  EXPECT_FALSE(sandbox_.exists(out + "/x.zip.err"));
  EXPECT_EQ(sandbox_.readFile(out + "/fifo.zip.txt"),
            kelvoReport(sandbox_, sandbox_.work() + "/fifo.zip", "fifo.zip"));
  EXPECT_EQ(sandbox_.readFile(out + "/linked.zip.txt"),
            kelvoReport(sandbox_, sandbox_.work() + "/linked.zip", "linked.zip"));
  EXPECT_EQ(sandbox_.readFile(outside + "/kept"), "kept");
  EXPECT_FALSE(sandbox_.exists(outside + "/y.zip.txt"));
  EXPECT_TRUE(second.err.starts_with("4 archives: 3 reported, 0 refused, 1 failed, "))
      << second.err;
  expectNothingLeft();
}

TEST_F(BatchTest, AnEarlierBatchsReportOfTheSameBytesIsLeftAsItWasAndAChangedOneReplaced) {
  std::string out = sandbox_.root() + "/out";
  for (const char* name : {"same.zip", "edited.zip"}) sandbox_.writeFile(name, sampleArchive());
  sandbox_.writeFile("now.zip", "not yet a zip");
  RunResult first = batch({"-j1", "-o", out, "same.zip", "edited.zip", "now.zip"});
  EXPECT_EQ(first.status, 1) << first.err;
  const timespec times[2] = {{946'684'800, 0}, {946'684'800, 0}};  // 2000-01-01
  // This call itself moves the change time to now, so it has to come before the lstat that records
  // the times to compare with.
  ASSERT_EQ(utimensat(AT_FDCWD, (out + "/same.zip.txt").c_str(), times, 0), 0);
  std::string edited = sandbox_.readFile(out + "/edited.zip.txt");
  // Changes one character and keeps the length, so comparing sizes would miss the edit; the
  // contents have to be compared. The choice between two characters makes the new one differ from
  // the old.
  edited[0] = edited[0] == '#' ? '%' : '#';
  sandbox_.writeFile(out + "/edited.zip.txt", edited);
  sandbox_.writeFile("now.zip", sampleArchive());
  struct stat same, before;
  ASSERT_EQ(lstat((out + "/same.zip.txt").c_str(), &same), 0);
  ASSERT_EQ(lstat((out + "/edited.zip.txt").c_str(), &before), 0);
  RunResult second = batch({"-j1", "-o", out, "same.zip", "edited.zip", "now.zip"});
  EXPECT_EQ(second.status, 0) << second.err;
  for (const char* name : {"same.zip", "edited.zip", "now.zip"})
    EXPECT_EQ(sandbox_.readFile(out + "/" + name + ".txt"),
              kelvoReport(sandbox_, sandbox_.work() + "/" + name, name));
  struct stat kept, after;
  ASSERT_EQ(lstat((out + "/same.zip.txt").c_str(), &kept), 0);
  ASSERT_EQ(lstat((out + "/edited.zip.txt").c_str(), &after), 0);
  // The same inode shows that the file was not replaced. The change time cannot be set to a chosen
  // value by a program, so finding it equal to the nanosecond also rules out a rewrite whose
  // modification time was put back.
  EXPECT_EQ(kept.st_ino, same.st_ino);
  EXPECT_EQ(kept.st_mtim.tv_sec, 946'684'800);
  EXPECT_EQ(kept.st_ctim.tv_sec, same.st_ctim.tv_sec);
  EXPECT_EQ(kept.st_ctim.tv_nsec, same.st_ctim.tv_nsec);
  // A new inode shows that the changed report was replaced by another file, not rewritten in
  // place. A reader that has the old one open keeps its content.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_FALSE(sandbox_.exists(out + "/now.zip.err"));
  expectNothingLeft();
}

TEST_F(BatchTest, FilesPlantedWhereAReportCouldBeWrittenFirstAreNeitherOpenedNorRemoved) {
  // While its archive is listed, the stand-in plants a FIFO and a hard link to
  // a file outside at the name its worker's report would take first if that
  // name were known in advance. The batch must neither wait on the FIFO nor
  // write through the link, and must leave both where they are.
  std::string out = sandbox_.root() + "/out";
  std::string outside = sandbox_.root() + "/outside";
  fs::create_directories(outside);
  sandbox_.writeFile(outside + "/kept", "kept");
  // The script takes the archive's name from its second argument: fifo.zip gives the folder
  // out/fifo, where that report belongs. It creates the folder in case the batch has not yet,
  // plants its file under a name built from its parent's process id, then becomes the real
  // archiver with the same arguments.
  sandbox_.standInArchiver("at='" + out + "/'$(basename \"$2\" .zip)\nmkdir -p \"$at\"\n" +
                           "case $2 in fifo.zip) mkfifo \"$at/.kelvo-batch-$PPID.tmp\";;\n"
                           "  linked.zip) ln '" +
                           outside +
                           "/kept' \"$at/.kelvo-batch-$PPID.tmp\";;\n"
                           "esac\nexec '" +
                           std::string(PKZIP_BINARY) + "' \"$@\"");
  sandbox_.writeFile("fifo/fifo.zip", sampleArchive());
  sandbox_.writeFile("linked/linked.zip", sampleArchive());
  // timeout(1) ends a batch that waits for a reader of the FIFO forever.
  RunResult result = sandbox_.run(
      {"20", KELVO_BATCH_BINARY, "-j1", "-o", out, "fifo/fifo.zip", "linked/linked.zip"},
      Output::pipe, {"TMPDIR=" + temporary_}, "/usr/bin/timeout");
  // timeout exits with 124 when the time runs out, so a status of 0 also shows that the batch
  // ended by itself within 20 seconds.
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char* name : {"fifo/fifo.zip", "linked/linked.zip"}) {
    EXPECT_EQ(sandbox_.readFile(out + "/" + name + ".txt"),
              kelvoReport(sandbox_, sandbox_.work() + "/" + name, fs::path(name).filename()));
  }
  EXPECT_EQ(sandbox_.readFile(outside + "/kept"), "kept");
  // The one entry is the planted file. Two would mean that the batch left its own unfinished file,
  // none that it removed what it had not made.
  EXPECT_EQ(entriesStartingWith(out + "/fifo", ".kelvo-batch-").size(), 1u);
  EXPECT_EQ(entriesStartingWith(out + "/linked", ".kelvo-batch-").size(), 1u);
  EXPECT_EQ(fs::hard_link_count(outside + "/kept"), 2u) << "the planted link was removed";
  // The planted files carry the prefix that expectNothingLeft searches for, so they have to go
  // before it is called.
  fs::remove_all(out);
  expectNothingLeft();
}

TEST_F(BatchTest, AnOutputFolderSwappedWhileTheBatchRunsChangesNothing) {
  // While b.zip is listed, the output folder is moved away and a link out of
  // the sandbox's reach takes its name: the batch keeps to the folder it holds.
  std::string out = sandbox_.root() + "/out";
  std::string outside = sandbox_.root() + "/outside";
  fs::create_directories(outside);
  // The move stays within the sandbox root, so the folder keeps its identity under the new name
  // and an open descriptor still leads to it. For a.zip and c.zip the test is false and the script
  // goes straight to the real archiver.
  sandbox_.standInArchiver("[ \"$2\" = b.zip ] && mv '" + out + "' '" + out + ".moved' && ln -s '" +
                           outside + "' '" + out + "'\nexec '" + std::string(PKZIP_BINARY) +
                           "' \"$@\"");
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) sandbox_.writeFile(name, sampleArchive());
  RunResult result = batch({"-j1", "-o", out, "a.zip", "b.zip", "c.zip"});
  EXPECT_EQ(result.status, 0) << result.err;
  // With one worker the swap falls in the middle of the batch, yet the three reports are expected
  // together in the moved folder, including that of c.zip, which is listed after the swap.
  for (const char* name : {"a.zip", "b.zip", "c.zip"})
    EXPECT_EQ(sandbox_.readFile(out + ".moved/" + name + ".txt"),
              kelvoReport(sandbox_, sandbox_.work() + "/" + name, name));
  EXPECT_TRUE(fs::is_empty(outside)) << "a report went where the folder's name now leads";
  expectNothingLeft();
}

TEST_F(BatchTest, AWorkerThatEndsFailsItsArchiveAloneAndItsArchiverWithIt) {
  // The stand-in ends the worker that started it on ends.zip and then hangs;
  // by then that worker holds b.zip too, which its successor must take.
  sandbox_.standInArchiver("[ \"$2\" = ends.zip ] && { kill -KILL $PPID; exec sleep 60; }\nexec '" +
                           std::string(PKZIP_BINARY) + "' \"$@\"");
  for (const char* name : {"a.zip", "ends.zip", "b.zip", "c.zip"})
    sandbox_.writeFile(name, sampleArchive());
  std::string out = sandbox_.root() + "/out";
  auto started = std::chrono::steady_clock::now();
  RunResult result = batch({"--json", "-j1", "-o", out, "a.zip", "ends.zip", "b.zip", "c.zip"});
  // The abandoned archiver sleeps for 60 seconds, so a batch that waited for it could not finish
  // within 30.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
      << "the batch waited for the archiver of a worker that had ended";
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("4 archives: 3 reported, 0 refused, 1 failed, "))
      << result.err;
  // The leading line end shows that a line comes before this one, and the text runs on into
  // b.zip's, so the failed archive keeps its place in the given order. The reason is the batch's
  // own, which is why the .err file below names kelvo-batch.
  EXPECT_NE(result.out.find("\n{\"archive\":\"ends.zip\",\"outcome\":\"failed\","
                            "\"reason\":\"its worker ended by signal 9\"}\n{\"archive\":\"b.zip\","
                            "\"outcome\":\"reported\""),
            std::string::npos)
      << result.out;
  EXPECT_EQ(sandbox_.readFile(out + "/ends.zip.err"),
            "kelvo-batch: its worker ended by signal 9\n");
  for (const char* name : {"a.zip", "b.zip", "c.zip"})
    EXPECT_EQ(sandbox_.readFile(out + "/" + name + ".txt"),
              kelvoReport(sandbox_, sandbox_.work() + "/" + name, name));
  expectNothingLeft();
}

TEST_F(BatchTest, AListingIsNoFileOfTheRunFolderUnlessMemoryFilesAreRefused) {
  if (std::getenv("KELVO_EMULATED") != nullptr) GTEST_SKIP() << "not under an emulator";
  // The stand-in names what its worker's folder holds as it starts; the
  // launcher makes memfd_create fail as an older kernel would.
  std::string seen = sandbox_.root() + "/seen";
  // Lists the current folder of the process that started the archiver, hidden entries included.
  // Each run overwrites the list, so the check in the loop sees its own run.
  sandbox_.standInArchiver("ls -A /proc/$PPID/cwd > '" + seen + "'\nexec '" +
                           std::string(PKZIP_BINARY) + "' \"$@\"");
  // Installs a seccomp filter of four rules: load the number of the system call, compare it with
  // the given one, return the given error on a match, allow the call otherwise. A filter survives
  // exec and is inherited, so it holds for the batch and its children. Declaring argtypes matters
  // because ctypes would otherwise pass the filter's address as a C int and cut it short on a
  // 64-bit system.
  sandbox_.writeFile(
      sandbox_.root() + "/refuse.py",
      "import ctypes, os, struct, sys\n"
      "call, error = int(sys.argv[1]), int(sys.argv[2])\n"
      "rules = [(0x20, 0, 0, 0), (0x15, 0, 1, call), (0x06, 0, 0, 0x50000 | error),\n"
      "         (0x06, 0, 0, 0x7FFF0000)]\n"
      "code = ctypes.create_string_buffer(b''.join(struct.pack('HBBI', *r) for r in rules))\n"
      "class Program(ctypes.Structure):\n"
      "    _fields_ = [('size', ctypes.c_ushort), ('rules', ctypes.c_void_p)]\n"
      "program = Program(len(rules), ctypes.addressof(code))\n"
      "prctl = ctypes.CDLL(None, use_errno=True).prctl\n"
      "prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong,\n"
      "                  ctypes.c_ulong]\n"
      "if prctl(38, 1, None, 0, 0) or prctl(22, 2, ctypes.addressof(program), 0, 0):\n"
      "    sys.exit('no seccomp filter here')\n"
      "os.execv(sys.argv[3], sys.argv[3:])\n");
  std::string expected = kelvoReport(sandbox_, deep_ + "/one.zip", "one.zip");
  for (bool refused : {false, true}) {
    std::vector<std::string> command{KELVO_BATCH_BINARY, "-o", sandbox_.root() + "/out",
                                     deep_ + "/one.zip"};
    if (refused) {
      // The number of the call differs between architectures, so it is passed in from the system
      // headers instead of being written into the script.
      command.insert(command.begin(), {sandbox_.root() + "/refuse.py",
                                       std::to_string(SYS_memfd_create), std::to_string(ENOSYS)});
    }
    // batch() supplies the program itself, so the first element is dropped there. Under Python the
    // whole command is passed, as the script execs what follows its two numbers.
    RunResult result =
        refused ? sandbox_.run(command, Output::pipe, {"TMPDIR=" + temporary_}, "/usr/bin/python3")
                : batch({command.begin() + 1, command.end()});
    EXPECT_EQ(result.status, 0) << result.err;
    // With memory files available the folder is empty when the archiver starts. Once they are
    // refused, the listing needs a named file there.
    EXPECT_EQ(sandbox_.readFile(seen), refused ? "6193temp.dat\n" : "") << refused;
    EXPECT_EQ(sandbox_.readFile(sandbox_.root() + "/out" + deep_ + "/one.zip.txt"), expected);
    expectNothingLeft();
  }
}

TEST_F(BatchTest, AListingPastTheFileSizeLimitFailsItsArchiveAndTheNextIsReported) {
  // The limit, 1 MiB, stops the archiver's listing of many.zip (4 MiB):
  // killed by SIGXFSZ, or told by the write where the signal is ignored.
  sandbox_.writeFile("many.zip", buildArchive(manyEntries(20000)));
  // Both the limit and an ignored signal pass through exec to the batch and its archiver. Python
  // ignores SIGXFSZ from its start, so the default action has to be restored explicitly for the
  // first case.
  sandbox_.writeFile(sandbox_.root() + "/limit.py",
                     "import os, resource, signal, sys\n"
                     "signal.signal(signal.SIGXFSZ, getattr(signal, sys.argv[1]))\n"
                     "resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))\n"
                     "os.execv(sys.argv[2], sys.argv[2:])\n");
  struct Case {
    const char* signal;
    int status;
    std::string line;
  };
  // The same limit ends in two outcomes. A killed archiver makes a failure with status 2, while
  // one that sees its write fail exits with 1 and makes a refusal with status 1. The signal's
  // number comes from the header because it differs between architectures.
  const Case cases[] = {
      {"SIG_DFL", 2, "failed\tkelvo: pkzip was killed by signal " + std::to_string(SIGXFSZ)},
      {"SIG_IGN", 1,
       "refused\tpkzip: cannot write the listing: File too large; kelvo: pkzip could not list "
       "many.zip (status 1)"},
  };
  for (const Case& c : cases) {
    RunResult result = sandbox_.run({sandbox_.root() + "/limit.py", c.signal, KELVO_BATCH_BINARY,
                                     "-j1", "many.zip", deep_ + "/one.zip"},
                                    Output::pipe, {"TMPDIR=" + temporary_}, "/usr/bin/python3");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "many.zip\t" + c.line + "\n" + deep_ +
                              "/one.zip\treported\t3.0\t9540 bytes\tno\tyes\tyes\tyes\t9540\n");
    expectNothingLeft();
  }
}

TEST_F(BatchTest, AnArchiverOnPathHoldsOnlyWhatKelvosDoesAndCannotReachTheBatch) {
  // It names the descriptors it holds, writes what is no frame on every
  // other one it may find, and refuses the archive.
  sandbox_.standInArchiver(
      "for fd in 3 4 5 6 7 8 9 10 11 12; do (echo 'x:' >&$fd) 2>/dev/null; done\n"
      "echo \"holds $(ls /proc/self/fd | sort -n | tr '\\n' ' ')\" >&2; exit 3");
  sandbox_.writeFile("a.zip", sampleArchive());
  sandbox_.writeFile("b.zip", sampleArchive());
  // Kelvo run alone sets the standard: the batch's lines must show the same descriptors, so one
  // leaked by the batch would change the text and fail the comparison.
  RunResult alone = sandbox_.run({"a.zip"});
  std::string holds = alone.err.substr(0, alone.err.find('\n'));
  ASSERT_TRUE(holds.starts_with("holds 0 1 2 ")) << alone.err;
  RunResult result = batch({"-j1", "a.zip", "b.zip"});
  EXPECT_EQ(result.status, 1) << result.err;
  // After the first line this leaves "kelvo: pkzip could not list a.zip (status 3)". Cutting it at
  // the name gives a beginning that serves for both archives.
  std::string said = alone.err.substr(holds.size() + 1);  // Kelvo's line after the archiver's
  said = said.substr(0, said.find("a.zip"));
  std::string reason = "\trefused\t" + holds + "; " + said;
  EXPECT_EQ(result.out,
            "a.zip" + reason + "a.zip (status 3)\nb.zip" + reason + "b.zip (status 3)\n");
  expectNothingLeft();
}

TEST_F(BatchTest, NamesFromStandardInputAreBegunAsTheyCome) {
  // The names come through a pipe this test holds open: the first line must
  // come while the second name has not been written.
  int names[2];
  int lines[2];
  ASSERT_EQ(pipe(names), 0);
  ASSERT_EQ(pipe(lines), 0);
  std::string tmpdir = "TMPDIR=" + temporary_;
  // The shell changes into deep_, passed as $0, and then execs the batch, passed as $1. Because of
  // the exec, the process id from posix_spawn is the batch's own, so a kill or wait reaches it and
  // not a shell.
  std::vector<char*> argv{const_cast<char*>("/bin/sh"),
                          const_cast<char*>("-c"),
                          const_cast<char*>("cd \"$0\" && exec \"$1\" --json"),
                          deep_.data(),
                          const_cast<char*>(KELVO_BATCH_BINARY),
                          nullptr};
  std::vector<char*> envp{tmpdir.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, names[0], 0);
  posix_spawn_file_actions_adddup2(&actions, lines[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child must not keep the writing end of its own standard input, or it would never see the
  // end of the names after this test closes its copy.
  posix_spawn_file_actions_addclose(&actions, names[1]);
  posix_spawn_file_actions_addclose(&actions, lines[0]);
  pid_t batchProcess;
  ASSERT_EQ(posix_spawn(&batchProcess, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the ends that the child uses. If it kept lines[1] open, reading to the end
  // of the output below would never finish.
  close(names[0]);
  close(lines[1]);
  ASSERT_EQ(write(names[1], "one.zip\n", 8), 8);
  // A batch that waits for the end of its input would never write: give up
  // on it, rather than waiting with it.
  pollfd ready{lines[0], POLLIN, 0};
  // A batch that ends without writing also wakes poll, as the pipe hangs up. The line read below
  // is then empty and fails its check.
  if (poll(&ready, 1, 60000) != 1) {
    kill(batchProcess, SIGKILL);
    waitpid(batchProcess, nullptr, 0);
    close(names[1]);
    close(lines[0]);
    FAIL() << "no line came while standard input stayed open";
  }
  std::string first;
  // Read byte by byte so that nothing after the first line end is taken; what follows belongs to
  // the second line.
  char c;
  while (read(lines[0], &c, 1) == 1 && c != '\n') first += c;
  EXPECT_TRUE(first.starts_with("{\"archive\":\"one.zip\",\"outcome\":\"reported\"")) << first;
  ASSERT_EQ(write(names[1], "bad.zip", 7), 7);  // the last name needs no line end
  // The closing marks the end of the names. The output is then read to its end before the wait, so
  // the batch cannot block on a full pipe while this test waits for it.
  close(names[1]);
  std::string rest;
  while (read(lines[0], &c, 1) == 1) rest += c;
  close(lines[0]);
  int status = 0;
  ASSERT_EQ(waitpid(batchProcess, &status, 0), batchProcess);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(rest.starts_with("{\"archive\":\"bad.zip\",\"outcome\":\"refused\"")) << rest;
  expectNothingLeft();
}

TEST_F(BatchTest, TheProgressLineIsDrawnOnATerminalAndNowhereElse) {
  RunResult onTerminal = batch({deep_ + "/one.zip", deep_ + "/bad.zip"}, Output::terminalBoth);
  EXPECT_NE(onTerminal.out.find(" of 2 done, "), std::string::npos) << onTerminal.out;
  // The carriage return and erase sequence clear the progress line, so the tally takes its place
  // on the terminal.
  EXPECT_NE(onTerminal.out.find("\r\x1b[K2 archives: 1 reported, 1 refused, 0 failed, "),
            std::string::npos)
      << onTerminal.out;
  // Called without batch(), which sets TMPDIR alone. A dumb terminal cannot be counted on to
  // understand escape sequences, so none may appear, though the tally still does.
  RunResult dumb = sandbox_.run({deep_ + "/one.zip"}, Output::terminalBoth,
                                {"TMPDIR=" + temporary_, "TERM=dumb"}, KELVO_BATCH_BINARY);
  EXPECT_EQ(dumb.out.find('\x1b'), std::string::npos) << dumb.out;
  EXPECT_NE(dumb.out.find("1 archive: 1 reported, 0 refused, 0 failed, "), std::string::npos)
      << dumb.out;
  RunResult redirected = batch({deep_ + "/one.zip", deep_ + "/bad.zip"});
  EXPECT_TRUE(redirected.err.starts_with("2 archives: 1 reported, 1 refused, 0 failed, "))
      << redirected.err;
  EXPECT_EQ(redirected.err.find('\r'), std::string::npos);
  EXPECT_EQ(redirected.err.find("done"), std::string::npos);
}

TEST_F(BatchTest, AWrongCommandLineAndTheHelpSayWhichStatusIsWhich) {
  RunResult wrong = batch({"-x"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "kelvo-batch: invalid option -- 'x'\n");
  // The C library's reader says nothing itself: the batch writes its words, escaped.
  RunResult control = batch({"a.zip", "--\x1b]0;x\a"});
  EXPECT_EQ(control.status, 2);
  EXPECT_EQ(control.err, "kelvo-batch: unrecognized option '--\\x1B]0;x\\x07'\n");
  RunResult help = batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 every archive"), std::string::npos);
}

TEST_F(BatchTest, AReaderThatGoesEndsTheBatchQuietlyAndLeavesNothingBehind) {
  RunResult result = batch({"--json", deep_ + "/one.zip", deep_ + "/bad.zip"}, Output::closedPipe);
  // 141 is 128 plus 13, the number of SIGPIPE, the status a shell gives for a program ended by
  // that signal.
  EXPECT_EQ(result.status, 141);
  EXPECT_EQ(result.err, "");
  RunResult help = batch({"--help"}, Output::closedPipe);
  EXPECT_EQ(help.status, 141);
  EXPECT_EQ(help.err, "");
  expectNothingLeft();
}

TEST_F(BatchTest, SigtermEndsABatchAtOnceAndLeavesNothingBehind) {
  std::string many = sandbox_.root() + "/many";
  fs::create_directory(many);
  std::vector<std::string> names;
  std::string sample = sampleArchive();
  // A thousand archives give the batch enough work to be still busy when the first twenty reports
  // have been seen.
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
  std::string out = sandbox_.root() + "/out";
  std::vector<char*> argv{const_cast<char*>(KELVO_BATCH_BINARY), const_cast<char*>("-j2"),
                          const_cast<char*>("-o"), out.data()};
  // argv points into the strings of names, so the vector must not grow or change until the spawn
  // is done.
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
  // The folder is checked first because the search throws on a missing one, and the batch needs a
  // moment to create it. Unfinished files begin with a dot and are not counted.
  auto reports = [&] {
    return fs::exists(out + many) ? entriesStartingWith(out + many, "a").size() : 0;
  };
  // Waits at most about 10 seconds, 2000 rounds of 5 ms, so a stuck batch fails the test instead
  // of hanging it.
  for (int wait = 0; wait < 2000 && reports() < 20; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(reports(), 20u) << "the batch made too few reports to be stopped in the middle";
  kill(batchProcess, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(batchProcess, &status, 0), batchProcess);
  // 143 is 128 plus 15, the number of SIGTERM. The batch must exit with it, not be killed by the
  // signal, since a process killed outright could not clear its temporary files.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  EXPECT_LT(reports(), names.size()) << "the batch ran to its end";
  if (!emulated) {
    // Killed ones are reaped here; none may still run.
    pid_t left = 0;
    // waitpid returns a process id for a child it reaped, 0 while children remain but none has
    // ended, and -1 once there are none. Only the 0 case sleeps, so stragglers get about one
    // second, 200 rounds of 5 ms.
    for (int wait = 0; wait < 200 && (left = waitpid(-1, &status, WNOHANG)) != -1; ++wait) {
      if (left == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(left, -1) << "a worker or an archiver was left running";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  expectNothingLeft();
  EXPECT_EQ(entriesStartingWith(many, "a").size(), names.size()) << "a file beside the archives";
  for (const std::string& report : entriesStartingWith(out + many, "a")) {
    if (!report.ends_with(".txt")) continue;
    std::string name(fs::path(report).stem().string());  // "a17.zip"
    std::string mine = expected;
    // The report shows the archive's name in capitals. For "a17.zip", seven characters long,
    // substr(1, 2) gives "17", so "A0.ZIP" becomes "A17.ZIP" in a copy of the expected report.
    mine.replace(mine.find("A0.ZIP"), 6, "A" + name.substr(1, name.size() - 5) + ".ZIP");
    // A report present under its final name must be complete even though the batch was stopped
    // midway; a half-written one would differ here.
    EXPECT_EQ(sandbox_.readFile(report), mine) << report;
  }
}

}  // namespace
}  // namespace kelvo::test
