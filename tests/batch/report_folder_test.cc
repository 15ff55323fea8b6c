// The report folder in a real folder under TMPDIR: reports placed whole,
// and what a stranger may plant in a folder open to all (FIFOs, links, a
// folder swapped for another) neither followed nor written through.
#include "batch/report_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/run_failure.h"

namespace kelvo::batch {
namespace {
namespace fs = std::filesystem;

bool noArchive(const platform::FileIdentity&) {
  return false;
}

/// Returns the identity of what stands at the path, a link itself.
platform::FileIdentity identityAt(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

/// What befalls the names of a folder from the watch's start: each event
/// "opened", "made", "written", "changed" (its times or links), "removed" or
/// "renamed in", in the order they came.
class FolderEvents {
 public:
  explicit FolderEvents(const std::string& folder)
      : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    constexpr std::uint32_t kWatched =
        IN_OPEN | IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_TO;
    EXPECT_GE(inotify_add_watch(watch_, folder.c_str(), kWatched), 0) << folder;
  }
  ~FolderEvents() { close(watch_); }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  /// Returns the events of that name so far.
  std::vector<std::string> of(const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        seen_.emplace_back(buffer + at + sizeof event, whatOf(event.mask));
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    std::vector<std::string> events;
    for (const auto& [named, what] : seen_)
      if (named == name) events.push_back(what);
    return events;
  }

 private:
  static std::string whatOf(std::uint32_t mask) {
    if (mask & IN_OPEN) return "opened";
    if (mask & IN_CREATE) return "made";
    if (mask & IN_MODIFY) return "written";
    if (mask & IN_ATTRIB) return "changed";
    if (mask & IN_DELETE) return "removed";
    return "renamed in";
  }

  int watch_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

/// Returns a report longer than one read of a file standing at its name.
std::string largeReport() {
  std::string bytes;
  for (int line = 0; bytes.size() < 200'000; ++line) bytes += "line " + std::to_string(line) + "\n";
  return bytes;
}

class ReportFolderTest : public ::testing::Test {
 protected:
  ReportFolderTest() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-report-folder-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directory(outside());
  }
  ~ReportFolderTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string out() const { return root_ + "/out"; }
  std::string outside() const { return root_ + "/outside"; }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  static bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }
  static fs::file_type typeOf(const std::string& path) { return fs::symlink_status(path).type(); }

  /// Returns every path under the test's folder, relative to it, links not followed.
  std::vector<std::string> everything() const {
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
      paths.push_back(fs::relative(entry.path(), root_).string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  /// Returns the failure's text of placing a report, or "" when it was placed.
  static std::string failureOfPlacing(const ReportFolder& folder, const std::string& relative,
                                      const std::string& stale = "",
                                      const ReportFolder::ArchiveTest& isArchive = noArchive) {
    try {
      folder.place(relative, "report", stale, isArchive);
      return "";
    } catch (const RunFailure& failure) {
      return failure.what();
    }
  }

  std::string root_;
};

TEST_F(ReportFolderTest, PlacesAReportWholeAndReplacesIt) {
  mode_t had = umask(027);
  ReportFolder folder(out() + "/made/");  // made, with the folder above it
  folder.place("a/b/x.zip.txt", std::string("first\0\r\n", 8), "", noArchive);
  EXPECT_EQ(read(out() + "/made/a/b/x.zip.txt"), std::string("first\0\r\n", 8));
  folder.place("./a//b/x.zip.txt", "second", "", noArchive);
  umask(had);
  EXPECT_EQ(read(out() + "/made/a/b/x.zip.txt"), "second");
  EXPECT_EQ(everything(), (std::vector<std::string>{"out", "out/made", "out/made/a", "out/made/a/b",
                                                    "out/made/a/b/x.zip.txt", "outside"}));
  EXPECT_EQ(fs::status(out() + "/made/a").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(out() + "/made/a/b/x.zip.txt").permissions(), fs::perms(0640));
}

TEST_F(ReportFolderTest, RefusesAPathThatLeadsOutOfTheFolder) {
  ReportFolder folder(out());
  for (const char* relative : {"../x.txt", "a/../../x.txt", "/x.txt", "a/", "a/.", "a/..", ""}) {
    EXPECT_EQ(failureOfPlacing(folder, relative),
              out() + "/" + relative + ": not a path of a file inside the output folder")
        << relative;
  }
  EXPECT_EQ(failureOfPlacing(folder, "x.txt", "x.txt"),
            out() + "/x.txt: the stale report's name is not a name beside it");
  EXPECT_EQ(failureOfPlacing(folder, "x.txt", "../x.err"),
            out() + "/x.txt: the stale report's name is not a name beside it");
  EXPECT_EQ(everything(), (std::vector<std::string>{"out", "outside"}));
}

// A stranger's file on the way to the report: never followed, never opened
// (a FIFO would block), and the report refused.
TEST_F(ReportFolderTest, RefusesALinkOrAnyFileButAFolderOnTheWay) {
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> plant;
    std::string reason;
  };
  std::string outsideFolder = outside();
  const std::vector<Planted> plantings = {
      {"link to a folder",
       [&](const std::string& at) { fs::create_directory_symlink(outsideFolder, at); },
       ": is a symbolic link"},
      {"FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); },
       ": not a folder"},
      {"plain file", [](const std::string& at) { write(at, "planted"); }, ": not a folder"},
  };
  for (const Planted& planted : plantings) {
    ReportFolder folder(out());
    planted.plant(out() + "/sub");
    EXPECT_EQ(failureOfPlacing(folder, "sub/deeper/x.zip.txt"), out() + "/sub" + planted.reason)
        << planted.what;
    EXPECT_TRUE(fs::is_empty(outside())) << planted.what;
    fs::remove(out() + "/sub");
    EXPECT_EQ(everything(), (std::vector<std::string>{"out", "outside"})) << planted.what;
  }
}

// A stranger's file at the report's name: the name is taken over, and what
// it stood for (a FIFO's reader, a link's or a hard link's other file) gets
// no byte.
TEST_F(ReportFolderTest, TakesOverWhatStandsAtTheReportsNameWithoutWritingThroughIt) {
  std::string target = out() + "/x.zip.txt";
  std::string victim = outside() + "/victim";
  ReportFolder folder(out());
  for (const char* planting : {"FIFO", "link", "hard link"}) {
    write(victim, "victim");
    int reader = -1;
    if (std::string(planting) == "FIFO") {
      ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
      // A reader of its own, so that a write through the FIFO shows instead of blocking.
      reader = open(target.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else if (std::string(planting) == "link") {
      fs::create_symlink(victim, target);
    } else {
      fs::create_hard_link(victim, target);
    }
    folder.place("x.zip.txt", "report", "", noArchive);
    EXPECT_EQ(typeOf(target), fs::file_type::regular) << planting;
    EXPECT_EQ(read(target), "report") << planting;
    EXPECT_EQ(read(victim), "victim") << planting;
    if (reader >= 0) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0);
      close(reader);
    }
    EXPECT_EQ(everything(),
              (std::vector<std::string>{"out", "out/x.zip.txt", "outside", "outside/victim"}))
        << planting;
    fs::remove(target);
  }
}

// A report an earlier batch left with the same bytes stays as it was, its
// times those of the batch that wrote it; the stale reason beside it goes.
TEST_F(ReportFolderTest, LeavesAnUnchangedReportUntouched) {
  std::string target = out() + "/x.zip.txt";
  for (const std::string& bytes : {std::string("report"), largeReport()}) {
    ReportFolder folder(out());
    folder.place("x.zip.txt", bytes, "", noArchive);
    const timespec times[2] = {{946'684'800, 0}, {946'684'800, 0}};  // 2000-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    write(out() + "/x.zip.err", "stale");
    struct stat before;
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    FolderEvents events(out());
    folder.place("x.zip.txt", bytes, "x.zip.err", noArchive);
    std::vector<std::string> seen = events.of("x.zip.txt");
    struct stat after;
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << bytes.size();
    EXPECT_EQ(after.st_mtim.tv_sec, 946'684'800) << bytes.size();
    EXPECT_EQ(after.st_mtim.tv_nsec, 0) << bytes.size();
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << bytes.size();
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << bytes.size();
    EXPECT_EQ(seen, std::vector<std::string>{"opened"}) << bytes.size();
    EXPECT_EQ(events.of("x.zip.err"), std::vector<std::string>{"removed"}) << bytes.size();
    EXPECT_EQ(read(target), bytes);
    EXPECT_EQ(everything(), (std::vector<std::string>{"out", "out/x.zip.txt", "outside"}));
    fs::remove_all(out());
  }
}

// Anything else at the name goes in the one rename that puts the report
// there, with no moment between when neither stands at it: a report of other
// bytes, and files that hold the report's bytes but are not the batch's to
// keep, which are never opened (a FIFO would block) nor written through.
TEST_F(ReportFolderTest, ReplacesAnyOtherFileAtTheReportsNameInOneRename) {
  struct Standing {
    const char* what;
    std::string bytes;  // the report's
    std::function<void(const std::string&)> plant;
    bool opened;              // for a look at its bytes
    bool onlyAsRoot = false;  // which alone can give a file to another
  };
  std::string large = largeReport();
  std::string victim = outside() + "/victim";
  const std::vector<Standing> standings = {
      {"other bytes", "report", [](const std::string& at) { write(at, "an older report"); }, false},
      {"other bytes of that size", "report", [](const std::string& at) { write(at, "REPORT"); },
       true},
      {"a large one, its last byte other", large,
       [&](const std::string& at) { write(at, large.substr(0, large.size() - 1) + "."); }, true},
      {"hard link", "report",
       [&](const std::string& at) {
         write(victim, "report");
         fs::create_hard_link(victim, at);
       },
       false},
      {"link", "report",
       [&](const std::string& at) {
         write(victim, "report");
         fs::create_symlink(victim, at);
       },
       false},
      {"FIFO", "", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }, false},
      {"a stranger's file", "report",
       [](const std::string& at) {
         write(at, "report");
         ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0) << std::strerror(errno);
       },
       false, true},
  };
  std::string target = out() + "/x.zip.txt";
  for (const Standing& standing : standings) {
    if (standing.onlyAsRoot && geteuid() != 0) continue;
    ReportFolder folder(out());
    standing.plant(target);
    platform::FileIdentity planted = identityAt(target);
    FolderEvents events(out());
    folder.place("x.zip.txt", standing.bytes, "", noArchive);
    std::vector<std::string> seen = events.of("x.zip.txt");
    // Before a read, which a FIFO left at the name would block.
    ASSERT_EQ(typeOf(target), fs::file_type::regular) << standing.what;
    EXPECT_EQ(read(target), standing.bytes) << standing.what;
    EXPECT_NE(identityAt(target), planted) << standing.what;
    std::vector<std::string> expected{"renamed in"};
    if (standing.opened) expected.insert(expected.begin(), "opened");
    EXPECT_EQ(seen, expected) << standing.what;
    std::vector<std::string> left{"out", "out/x.zip.txt", "outside"};
    if (fs::exists(victim)) left.push_back("outside/victim");
    EXPECT_EQ(everything(), left) << standing.what;
    if (fs::exists(victim)) {
      EXPECT_EQ(read(victim), "report") << standing.what;
      EXPECT_EQ(fs::hard_link_count(victim), 1u) << standing.what;
      fs::remove(victim);
    }
    fs::remove_all(out());
  }
}

// The other kind of report an earlier batch left goes, a plain file or a link
// itself; anything else a stranger may have planted there stays, and so does
// an archive of the batch, the report placed all the same.
TEST_F(ReportFolderTest, RemovesAStaleReportButNothingElseAtItsName) {
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool removed;
    bool isArchive = false;
  };
  std::string victim = outside() + "/victim";
  const std::vector<Planted> plantings = {
      {"plain file", [](const std::string& at) { write(at, "stale"); }, true},
      {"link", [&](const std::string& at) { fs::create_symlink(victim, at); }, true},
      {"hard link", [&](const std::string& at) { fs::create_hard_link(victim, at); }, true},
      {"FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }, false},
      {"folder", [](const std::string& at) { fs::create_directory(at); }, false},
      {"archive", [](const std::string& at) { write(at, "PK\5\6"); }, false, true},
  };
  std::string stale = out() + "/x.zip.err";
  for (const Planted& planted : plantings) {
    write(victim, "victim");
    ReportFolder folder(out());
    planted.plant(stale);
    platform::FileIdentity planting = identityAt(stale);
    auto isArchive = [&](const platform::FileIdentity& identity) {
      return planted.isArchive && identity == planting;
    };
    folder.place("x.zip.txt", "report", "x.zip.err", isArchive);
    EXPECT_EQ(read(out() + "/x.zip.txt"), "report") << planted.what;
    EXPECT_EQ(exists(stale), !planted.removed) << planted.what;
    if (planted.isArchive) {
      EXPECT_EQ(read(stale), "PK\5\6");
    }
    EXPECT_EQ(read(victim), "victim") << planted.what;
    fs::remove_all(out());
  }
}

TEST_F(ReportFolderTest, LeavesAnArchiveOrAFolderAtTheReportsNameAndFails) {
  std::string target = out() + "/x.zip.txt";
  std::string stale = out() + "/x.zip.err";
  ReportFolder folder(out());
  write(stale, "stale");
  write(target, "PK\5\6");
  platform::FileIdentity archive = identityAt(target);
  auto isArchive = [&](const platform::FileIdentity& identity) { return identity == archive; };
  EXPECT_EQ(failureOfPlacing(folder, "x.zip.txt", "x.zip.err", isArchive),
            target + ": is one of the archives; it is left as it is");
  EXPECT_EQ(read(target), "PK\5\6");
  EXPECT_EQ(read(stale), "stale");

  fs::remove(target);
  fs::create_directory(target);
  EXPECT_EQ(failureOfPlacing(folder, "x.zip.txt", "x.zip.err"), target + ": is a folder");
  EXPECT_EQ(typeOf(target), fs::file_type::directory);
  EXPECT_EQ(everything(),
            (std::vector<std::string>{"out", "out/x.zip.err", "out/x.zip.txt", "outside"}));
}

// The folder's path taken over after the start: the reports still go to
// the folder opened, none by way of the path.
TEST_F(ReportFolderTest, KeepsToTheFolderItOpenedWhenItsPathIsTakenOver) {
  ReportFolder folder(out());
  fs::rename(out(), out() + ".old");
  fs::create_directory(out());
  folder.place("a/x.zip.txt", "report", "x.zip.err", noArchive);
  EXPECT_EQ(read(out() + ".old/a/x.zip.txt"), "report");
  EXPECT_EQ(everything(), (std::vector<std::string>{"out", "out.old", "out.old/a",
                                                    "out.old/a/x.zip.txt", "outside"}));
}

TEST_F(ReportFolderTest, FailsToOpenWhatIsNoFolder) {
  write(out(), "planted");
  EXPECT_THROW(ReportFolder{out() + "/sub"}, RunFailure);
  try {
    ReportFolder folder(out());
    ADD_FAILURE() << "a plain file opened as the folder";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(std::string(failure.what()), out() + ": not a folder");
  }
}

}  // namespace
}  // namespace kelvo::batch
