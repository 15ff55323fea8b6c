// One batch spread over several machines with GNU parallel, as the README
// runs it: a stand-in ssh runs each "host"'s kelvo-batch here, on names that
// hold blanks, quotes, a newline, a leading dash and a byte that is not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archiver/fixtures.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

/// The README's command line, with the stand-in ssh and three hosts.
constexpr std::string_view kRecipe =
    "find . -name '*.zip' -print0 | parallel --will-cite --pipe --recend '\\0' --block 1k "
    "--round-robin -j1 --ssh fake-ssh -S host1,host2,host3 'kelvo-batch -0 --json; [ $? -le 1 ]'";
constexpr std::size_t kBlock = 1000;  // --block 1k
const std::vector<std::string> kHosts = {"host1", "host2", "host3"};

/// Stands in for ssh. GNU parallel runs `ssh HOST -- exec perl -X -e SCRIPT
/// HEX...`, whose words a real ssh joins with blanks for the remote's shell.
/// Each run's output is kept in ran/HOST.PID under ROOT; on a host's PATH
/// come the built kelvo-batch's folder (BATCH) and the host's folder under
/// hosts/. A host with a file "down" there cannot be reached; its input is
/// taken first, as ssh may have: parallel writing to a closed pipe would die
/// of SIGPIPE midway, at a moment of its own.
constexpr std::string_view kFakeSsh = R"(#!/bin/sh
host=$1
[ "$2" = -- ] || { echo "fake-ssh: unexpected arguments: $*" >&2; exit 255; }
shift 2
if [ -e ROOT/hosts/"$host"/down ]; then
  cat > /dev/null
  echo "ssh: connect to host $host port 22: Connection refused" >&2
  exit 255
fi
out=ROOT/ran/"$host.$$"
PATH=BATCH:ROOT/hosts/"$host:$PATH" sh -c "$*" > "$out"
status=$?
cat "$out"
exit $status
)";

/// Returns the bytes of the sample archive.
std::string sampleArchive() {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/samples/sample.zip", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

/// Replaces every occurrence of the word.
void replaceAll(std::string& text, std::string_view word, const std::string& by) {
  for (std::size_t at; (at = text.find(word)) != std::string::npos;)
    text.replace(at, word.size(), by);
}

/// Returns the lines of the text, each without its newline.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

/// Returns the values in order, to compare as a multiset.
std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

/// Returns the path a JSON line names, its escapes undone: \u00XX, and
/// \udcXX for a byte that is not UTF-8, are both the byte XX.
std::string archiveOf(const std::string& line) {
  const std::string key = "{\"archive\":\"";
  if (!line.starts_with(key)) {
    ADD_FAILURE() << "not a JSON line of kelvo-batch: " << line;
    return "";
  }
  std::string path;
  for (std::size_t i = key.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      path += line[i];
    } else if (line.at(++i) == 'u') {
      path += static_cast<char>(std::stoi(line.substr(i + 3, 2), nullptr, 16));
      i += 4;
    } else {
      path += line[i];  // \" or \\ .
    }
  }
  return path;
}

/// Returns the line of the archive among the lines, or nothing.
std::string lineOf(const std::vector<std::string>& lines, const std::string& archive) {
  for (const std::string& line : lines)
    if (archiveOf(line) == archive) return line;
  return "";
}

class BatchParallelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(sandbox_.root() + "/tmp");
    fs::create_directories(sandbox_.root() + "/ran");
    for (const std::string& host : kHosts) fs::create_directories(hostFolder(host));
    // parallel's files, and the shell its remote side runs, are the sandbox's.
    environment_ = {"TMPDIR=" + sandbox_.root() + "/tmp",
                    "PARALLEL_HOME=" + sandbox_.root() + "/parallel", "PARALLEL=", "SHELL=/bin/sh"};
    RunResult version = sh("parallel --will-cite --version");
    if (!version.out.starts_with("GNU parallel"))
      GTEST_SKIP() << "GNU parallel is not installed (tools/install-deps installs it)";
    std::string fakeSsh(kFakeSsh);
    replaceAll(fakeSsh, "ROOT", "'" + sandbox_.root() + "'");
    replaceAll(fakeSsh, "BATCH", "'" + fs::path(KELVO_BATCH_BINARY).parent_path().string() + "'");
    writeExecutable(sandbox_.bin() + "/fake-ssh", fakeSsh);

    std::string sample = sampleArchive();
    fs::create_directory(sandbox_.work() + "/dir");
    for (const char* name : {"sample.zip", "two words.zip", "it's \"quoted\".zip", "-lead.zip",
                             "dir/-x.zip", "new\nline.zip", "caf\xe9.zip"})
      addArchive(name, sample);
    addArchive("x.zip", "garbage, not a ZIP archive");
    fs::create_directory(sandbox_.work() + "/made");
    for (const auto& entry : fs::directory_iterator(madeArchives()))
      if (entry.is_regular_file() && entry.path().extension() == ".zip")
        addArchive("made/" + entry.path().filename().string(),
                   sandbox_.readFile(entry.path().string()));
    // Long names, so that the names fill enough blocks to reach every host.
    std::string padding(200, 'p');
    fs::create_directory(sandbox_.work() + "/" + padding);
    for (int i = 0; i < 30; ++i) addArchive(padding + "/copy" + std::to_string(i) + ".zip", sample);
    std::size_t bytes = 0;
    for (const std::string& name : names_) bytes += name.size() + 1;
    // parallel cuts a chunk at the end of the last name within about a block.
    ASSERT_GE(bytes, 6 * kBlock) << "too few names to fill a block for each host";
  }

  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(sandbox_.root() + "/tmp")) << "parallel or kelvo-batch left a file";
  }

  /// Returns the folder that comes first on the host's PATH.
  std::string hostFolder(const std::string& host) const {
    return sandbox_.root() + "/hosts/" + host;
  }

  /// Writes a file that may be run.
  void writeExecutable(const std::string& path, const std::string& bytes) const {
    sandbox_.writeFile(path, bytes);
    chmod(path.c_str(), 0755);
  }

  /// Writes the archive under the work folder and expects it as find names it.
  void addArchive(const std::string& name, const std::string& bytes) {
    sandbox_.writeFile(name, bytes);
    names_.push_back("./" + name);
  }

  /// Runs the command with /bin/sh in the work folder.
  RunResult sh(const std::string& command) const {
    return sandbox_.run({"-c", command}, Output::pipe, environment_, "/bin/sh");
  }

  /// Returns the JSON lines of each run, by host.
  std::map<std::string, std::vector<std::vector<std::string>>> runsByHost() const {
    std::map<std::string, std::vector<std::vector<std::string>>> runs;
    for (const auto& entry : fs::directory_iterator(sandbox_.root() + "/ran"))
      runs[entry.path().stem().string()].push_back(
          linesOf(sandbox_.readFile(entry.path().string())));
    return runs;
  }

  Sandbox sandbox_;
  std::vector<std::string> environment_;
  std::vector<std::string> names_;  ///< as find writes them
};

TEST_F(BatchParallelTest, EveryNameIsSummarisedOnceAsOneBatchWouldAndEveryHostHasAShare) {
  RunResult alone =
      sh("find . -name '*.zip' -print0 | " + std::string(KELVO_BATCH_BINARY) + " -0 --json");
  ASSERT_EQ(alone.status, 1) << alone.err;  // x.zip refused
  RunResult spread = sh(std::string(kRecipe));
  EXPECT_EQ(spread.status, 0) << spread.err;  // a refused archive is no failure of the batch
  std::vector<std::string> lines = linesOf(spread.out);
  std::vector<std::string> archives;
  for (const std::string& line : lines) archives.push_back(archiveOf(line));
  EXPECT_EQ(sorted(archives), sorted(names_));
  EXPECT_EQ(sorted(lines), sorted(linesOf(alone.out)));
  EXPECT_NE(lineOf(lines, "./x.zip").find("\"outcome\":\"refused\",\"reason\":\"pkzip: x.zip: "),
            std::string::npos);

  // One kelvo-batch a host, each with a share of the names.
  std::map<std::string, std::vector<std::vector<std::string>>> runs = runsByHost();
  std::vector<std::string> fromHosts;
  for (const std::string& host : kHosts) {
    ASSERT_EQ(runs[host].size(), 1u) << host;
    EXPECT_FALSE(runs[host][0].empty()) << host << " summarised nothing";
    fromHosts.insert(fromHosts.end(), runs[host][0].begin(), runs[host][0].end());
  }
  EXPECT_EQ(runs.size(), kHosts.size());
  EXPECT_EQ(sorted(fromHosts), sorted(lines));
}

TEST_F(BatchParallelTest, NamesThatBeginWithADashAreReportedAsAnyOther) {
  RunResult spread = sh(std::string(kRecipe));
  EXPECT_EQ(spread.status, 0) << spread.err;
  std::vector<std::string> lines = linesOf(spread.out);
  std::string sample = lineOf(lines, "./sample.zip");
  ASSERT_NE(sample.find("\"outcome\":\"reported\""), std::string::npos) << sample;
  std::string facts = sample.substr(sample.find("\",\"outcome\""));
  for (const char* name : {"./-lead.zip", "./dir/-x.zip"})
    EXPECT_EQ(lineOf(lines, name), "{\"archive\":\"" + std::string(name) + facts);
}

struct FailingHost {
  const char* why;
  const char* file;  ///< written in host3's folder
  const char* bytes;
};

/// Names the case in gtest's messages.
void PrintTo(const FailingHost& host, std::ostream* out) {
  *out << host.why;
}

class BatchParallelFailureTest : public BatchParallelTest,
                                 public ::testing::WithParamInterface<FailingHost> {};

TEST_P(BatchParallelFailureTest, AHostThatFailsFailsTheBatch) {
  writeExecutable(hostFolder("host3") + "/" + GetParam().file, GetParam().bytes);
  RunResult spread = sh(std::string(kRecipe));
  EXPECT_NE(spread.status, 0) << spread.out;
  // The other hosts' names are reported all the same.
  std::map<std::string, std::vector<std::vector<std::string>>> runs = runsByHost();
  for (const char* host : {"host1", "host2"}) {
    ASSERT_EQ(runs[host].size(), 1u) << host;
    ASSERT_FALSE(runs[host][0].empty()) << host;
    for (const std::string& line : runs[host][0])
      EXPECT_NE(spread.out.find(line + "\n"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, BatchParallelFailureTest,
    ::testing::Values(
        // Its kelvo-batch fails every archive, with the status 2.
        FailingHost{"WhoseArchiverDies", "pkzip", "#!/bin/sh\nkill -KILL $$\n"},
        FailingHost{"ThatCannotBeReached", "down", ""}),
    [](const ::testing::TestParamInfo<FailingHost>& info) { return info.param.why; });

}  // namespace
}  // namespace kelvo::test
