// What Kelvo's documents say it does, checked by running it: the Debian
// package's Description, the README and kelvo(1) give the same figures for
// sizes, the README shows the sample's report, and each example command of
// the manual page and the README runs as written and does what its words say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

/// The documents whose words are checked, relative to the source tree.
const std::vector<std::string> kDocuments = {"debian/control", "README.md", "man/kelvo.1.in"};

std::string sourceFile(const Sandbox& sandbox, const std::string& relative) {
  return sandbox.readFile(std::string(KELVO_SOURCE_DIR) + "/" + relative);
}

/// Writes ARCHIVE, deflated by Python's zipfile, with an entry of zeros of
/// each size, in the order given (the order Kelvo sums them in).
void writeZeros(const Sandbox& sandbox, const std::string& archive,
                const std::vector<std::string>& sizes) {
  sandbox.writeFile("zeros.py",
                    "import sys, zipfile\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    for i, size in enumerate(sys.argv[2:]):\n"
                    "        with z.open('zeros%d.bin' % i, 'w') as f:\n"
                    "            left = int(size)\n"
                    "            while left:\n"
                    "                n = min(left, 1 << 20)\n"
                    "                f.write(bytes(n))\n"
                    "                left -= n\n");
  std::vector<std::string> arguments = {sandbox.work() + "/zeros.py", archive};
  arguments.insert(arguments.end(), sizes.begin(), sizes.end());
  RunResult made = sandbox.run(arguments, Output::pipe, {}, "/usr/bin/python3");
  ASSERT_EQ(made.status, 0) << made.err;
}

/// Returns the size line kelvo writes for the archive.
std::string sizeLineOf(const Sandbox& sandbox, const std::string& archive) {
  RunResult report = sandbox.run({archive});
  EXPECT_EQ(report.status, 0) << report.err;
  std::smatch line;
  if (!std::regex_search(report.out, line, std::regex("Uncompressed Size\\.\\.\\.([^\r]*)\r\n")))
    return "no size line in:\n" + report.out;
  return line[1].str();
}

TEST(DocumentationTest, EachSizeFigureIsTheOneKelvoWritesForEntriesOfThatSize) {
  Sandbox sandbox;
  // The figure may follow its words on the next line, and be set in bold
  // (.BR) or as code.
  std::regex figure(R"(([0-9][0-9,]*)\s+bytes\s+show\s+as\s+(?:\.BR\s+|`)?([0-9][0-9.E+]*[0-9]))");
  std::map<std::string, std::string> written;  // bytes, as digits alone -> kelvo's size line
  for (const std::string& document : kDocuments) {
    std::string text = sourceFile(sandbox, document);
    auto begin = std::sregex_iterator(text.begin(), text.end(), figure);
    EXPECT_NE(begin, std::sregex_iterator()) << "no figure for a size in " << document;
    for (auto said = begin; said != std::sregex_iterator(); ++said) {
      std::string bytes = (*said)[1].str();
      std::erase(bytes, ',');
      if (!written.contains(bytes)) {
        writeZeros(sandbox, "sized.zip", {bytes});
        written[bytes] = sizeLineOf(sandbox, "sized.zip");
      }
      EXPECT_EQ(written[bytes], (*said)[2].str() + " bytes") << document << ": " << (*said)[0];
    }
  }
}

TEST(DocumentationTest, TheSumIsExactUpTo16777216BytesAndRoundedBeyond) {
  Sandbox sandbox;
  for (const std::string& document : kDocuments)
    EXPECT_TRUE(
        std::regex_search(sourceFile(sandbox, document),
                          std::regex(R"(exact\s+up\s+to\s+16,777,216[^.]*rounded\s+beyond)")))
        << document << " no longer says so";
  std::vector<std::string> oneByteEach(1000, "1");
  struct Case {
    std::vector<std::string> sizes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"9999998", "1"}, "9999999 bytes"},
      {{"16777215", "1"}, "1.677722E+07 bytes"},
      // 16,778,216 bytes in all, 1.677822E+07 if it were exact: each byte
      // added to 2^24 in single precision rounds back to 2^24.
      {[&] {
         std::vector<std::string> sizes = {"16777216"};
         sizes.insert(sizes.end(), oneByteEach.begin(), oneByteEach.end());
         return sizes;
       }(),
       "1.677722E+07 bytes"},
  };
  for (const Case& c : cases) {
    writeZeros(sandbox, "summed.zip", c.sizes);
    EXPECT_EQ(sizeLineOf(sandbox, "summed.zip"), c.shown) << c.sizes.size() << " entries";
  }
}

/// Returns what cat -A shows as the bytes it stands for: ^M is CR, and $
/// ends each line.
std::string uncatted(const std::string& shown) {
  std::string bytes;
  std::size_t start = 0;
  for (std::size_t end; (end = shown.find("$\n", start)) != std::string::npos; start = end + 2) {
    std::string line = shown.substr(start, end - start);
    if (line.ends_with("^M")) line.replace(line.size() - 2, 2, "\r");
    bytes += line + "\n";
  }
  return bytes;
}

TEST(DocumentationTest, TheReadmeShowsTheSamplesReportByteForByte) {
  Sandbox sandbox;
  const std::string command = "$ kelvo sample.zip > summary.txt; cat -A summary.txt\n";
  std::string readme = sourceFile(sandbox, "README.md");
  std::size_t start = readme.find(command);
  ASSERT_NE(start, std::string::npos) << "the README no longer shows the sample's report";
  start += command.size();
  std::string shown = readme.substr(start, readme.find("```", start) - start);
  sandbox.writeFile("sample.zip", sourceFile(sandbox, "samples/sample.zip"));
  RunResult report = sandbox.run({"sample.zip"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out, uncatted(shown));
}

/// Returns the example blocks of a manual page as a shell reads them.
std::string manualExamples(const std::string& page) {
  std::string examples;
  bool inside = false;
  std::size_t start = 0;
  for (std::size_t end; (end = page.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = page.substr(start, end - start);
    if (line == ".EX" || line == ".EE") {
      inside = line == ".EX";
      continue;
    }
    if (!inside) continue;
    for (auto [escape, character] : {std::pair{"\\-", "-"}, {"\\(aq", "'"}})
      for (std::size_t at; (at = line.find(escape)) != std::string::npos;)
        line.replace(at, std::string(escape).size(), character);
    examples += line + "\n";
  }
  return examples;
}

/// Returns every path under the folder, to see that a run wrote nothing there.
std::vector<std::string> filesUnder(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

/// kelvo-batch's lines for the two archives under uploads/, in sorted order.
const std::vector<std::string> kUploadsLines = {
    "uploads/game.zip\treported\t3.0\t9540 bytes\tno\tyes\tyes\tyes\t9540",
    "uploads/more/other.zip\treported\t3.0\t9540 bytes\tno\tyes\tyes\tyes\t9540"};
const Stored kSampleStored = {false, true, true, true};

/// An example as a document writes it, with what it must do. The run is in
/// a folder holding backup.zip, upload.zip and uploads/ with game.zip and
/// more/other.zip, copies of the sample (or, where damaged, files that are
/// no archives); /srv/ stands for that folder.
struct Example {
  const char* document;
  const char* line;
  bool damaged;
  void (*check)(const Sandbox& sandbox, const RunResult& run);
};

const Example kExamples[] = {
    {"man/kelvo.1.in", "kelvo backup.zip", false,
     [](const Sandbox&, const RunResult& run) {
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(run.out, expectedReport("BACKUP.ZIP", "3.0", "9540 bytes", kSampleStored));
     }},
    {"man/kelvo.1.in", "kelvo backup.zip '*.txt'", false,
     [](const Sandbox&, const RunResult& run) {
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(run.out, expectedReport("BACKUP.ZIP *.TXT", "3.0", "16 bytes"));
     }},
    {"man/kelvo.1.in", "kelvo /srv/uploads/game.zip > summary.txt || echo \"no summary\"", false,
     [](const Sandbox& sandbox, const RunResult& run) {
       EXPECT_EQ(run.out, "");
       EXPECT_EQ(sandbox.readFile("summary.txt"),
                 expectedReport("UPLOADS/GAME.ZIP", "3.0", "9540 bytes", kSampleStored));
     }},
    {"man/kelvo.1.in", "kelvo /srv/uploads/game.zip > summary.txt || echo \"no summary\"", true,
     [](const Sandbox&, const RunResult& run) { EXPECT_EQ(run.out, "no summary\n"); }},
    {"man/kelvo.1.in", "find /srv/uploads -name '*.zip' -print0 | kelvo-batch -0", false,
     [](const Sandbox&, const RunResult& run) {
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(sortedLines(run.out), kUploadsLines);
     }},
    {"README.md", "kelvo upload.zip > summary.txt || echo \"upload.zip: no summary\" >&2", false,
     [](const Sandbox& sandbox, const RunResult& run) {
       EXPECT_EQ(run.err, "");
       EXPECT_EQ(sandbox.readFile("summary.txt"),
                 expectedReport("UPLOAD.ZIP", "3.0", "9540 bytes", kSampleStored));
     }},
    {"README.md", "kelvo upload.zip > summary.txt || echo \"upload.zip: no summary\" >&2", true,
     [](const Sandbox&, const RunResult& run) {
       EXPECT_EQ(run.out, "");
       EXPECT_TRUE(run.err.ends_with("\nupload.zip: no summary\n")) << run.err;
     }},
    {"README.md", "find /srv/uploads -name '*.zip' -print0 | kelvo-batch -0 > summaries.tsv", false,
     [](const Sandbox& sandbox, const RunResult& run) {
       EXPECT_EQ(run.status, 0) << run.err;
       EXPECT_EQ(sortedLines(sandbox.readFile("summaries.tsv")), kUploadsLines);
     }},
    {"README.md",
     "find /srv/uploads -name '*.zip' | kelvo-batch -o /srv/reports --json > summaries.jsonl",
     false,
     [](const Sandbox& sandbox, const RunResult& run) {
       EXPECT_EQ(run.status, 0) << run.err;
       std::vector<std::string> lines = sortedLines(sandbox.readFile("summaries.jsonl"));
       ASSERT_EQ(lines.size(), 2u);
       EXPECT_TRUE(lines[0].starts_with(R"({"archive":"uploads/game.zip","outcome":"reported",)"))
           << lines[0];
       EXPECT_TRUE(
           lines[1].starts_with(R"({"archive":"uploads/more/other.zip","outcome":"reported",)"))
           << lines[1];
       // Each report as kelvo writes it from the archive's folder.
       EXPECT_EQ(sandbox.readFile("reports/uploads/game.zip.txt"),
                 expectedReport("GAME.ZIP", "3.0", "9540 bytes", kSampleStored));
       EXPECT_EQ(sandbox.readFile("reports/uploads/more/other.zip.txt"),
                 expectedReport("OTHER.ZIP", "3.0", "9540 bytes", kSampleStored));
     }},
};

TEST(DocumentationTest, EachExampleRunsAsWrittenAndWritesNothingBesideTheArchives) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(std::string(example.document) + ": " + example.line +
                 (example.damaged ? " (damaged)" : ""));
    Sandbox sandbox;
    std::string text = sourceFile(sandbox, example.document);
    if (std::string(example.document).starts_with("man/")) text = manualExamples(text);
    EXPECT_NE(text.find(example.line), std::string::npos) << "not in " << example.document;
    std::string archive = example.damaged ? std::string("not a ZIP archive\n")
                                          : sourceFile(sandbox, "samples/sample.zip");
    for (const char* name :
         {"backup.zip", "upload.zip", "uploads/game.zip", "uploads/more/other.zip"})
      sandbox.writeFile(name, archive);
    std::vector<std::string> before = filesUnder(sandbox.work() + "/uploads");
    std::string line = example.line;
    for (std::size_t at; (at = line.find("/srv/")) != std::string::npos;) line.erase(at, 5);
    // Kelvo's folder and kelvo-batch's first on PATH, as where they are installed.
    std::string programs = fs::path(KELVO_BINARY).parent_path().string() + ":" +
                           fs::path(KELVO_BATCH_BINARY).parent_path().string();
    RunResult run =
        sandbox.run({"-c", line}, Output::pipe,
                    {"PATH=" + programs + ":" + sandbox.bin() + ":/usr/bin:/bin"}, "/bin/sh");
    example.check(sandbox, run);
    EXPECT_EQ(filesUnder(sandbox.work() + "/uploads"), before);
  }
}

}  // namespace
}  // namespace kelvo::test
