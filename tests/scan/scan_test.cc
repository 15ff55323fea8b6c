// The listing scan: the line rules, normalisation and the findings.
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "doubles/memory.h"

namespace kelvo {
namespace {

using test::MemoryListing;

// The two ways the scan reads lines: one call a line, and every line at once,
// where the plain lines are taken from the buffer without the general path.
enum class Reading { lineByLine, everyLine };
constexpr Reading kReadings[] = {Reading::lineByLine, Reading::everyLine};

const char* nameOf(Reading reading) {
  return reading == Reading::lineByLine ? "line by line" : "every line at once";
}

std::vector<std::string> linesOf(const std::string& bytes, std::size_t bufferSize,
                                 Reading reading = Reading::lineByLine,
                                 std::size_t piece = std::size_t{1} << 20) {
  MemoryListing source(bytes, piece);
  ListingReader reader(source, bufferSize);
  std::vector<std::string> lines;
  if (reading == Reading::everyLine) {
    reader.readEveryLine([&lines](std::string_view line) { lines.emplace_back(line); });
  } else {
    while (!reader.listingAtEnd()) lines.emplace_back(reader.readListingLine());
  }
  return lines;
}

using Lines = std::vector<std::string>;
using namespace std::string_literals;

struct LineCase {
  std::string bytes;
  Lines lines;
};

// Every buffer size from one byte up, so that each rule is also seen split
// across two reads: a CR ending one read and its LF starting the next, an LF
// and its CR parted the same way.
TEST(ListingReaderTest, LineRulesHoldWhateverTheBufferSize) {
  const LineCase cases[] = {
      {"", {}},
      {"\x1a", {}},
      {"\x1a"
       "Uncompressed Size: 5\r\n",
       {}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "\nb"}},
      {"\r\n", {""}},
      {"a\nb\nc", {"a\nb\nc"}},
      {"a\n\rb\rc", {"a\n\rb", "c"}},
      {"a\n\r\n", {"a\n\r\n"}},
      {"a\n\0\rb"s, {"a\n", "b"}},
      {"a\0b\0\r\n"s, {"ab"}},
      {"\0\0"s, {""}},
      {"\0\r\n\0"s, {"", ""}},
      {"a\x1a"
       "b\r\n",
       {"a"}},
      {"a\r\n\x1a"
       "b",
       {"a"}},
      {"a\r\x1a", {"a"}},
      {"\t\x80\xff\r\n", {"\t\x80\xff"}},
  };
  for (Reading reading : kReadings) {
    for (std::size_t bufferSize : {1, 2, 3, 5, 64}) {
      for (const LineCase& c : cases)
        EXPECT_EQ(linesOf(c.bytes, bufferSize, reading), c.lines)
            << '"' << c.bytes << "\" in " << bufferSize << ", " << nameOf(reading);
    }
  }
}

// The longest line is 32,767 characters, however it ends, however it lies in
// the reads and whichever path of the reader takes it: one more is a failure.
// A short line comes first, so that the long one is not the first of a read.
TEST(ListingReaderTest, ALineOfMoreThan32767CharactersIsAFailureNeverCut) {
  const std::string lead = "A\r\n";
  struct Shape {
    const char* what;
    std::string (*bytesOf)(std::size_t length);  // a line of `length` characters, then more
    std::string (*lineOf)(std::size_t length);   // that line as read
  };
  const Shape shapes[] = {
      {"CR LF", [](std::size_t n) { return std::string(n, 'x') + "\r\nUncompressed Size: 1\r\n"; },
       [](std::size_t n) { return std::string(n, 'x'); }},
      {"CR", [](std::size_t n) { return std::string(n, 'x') + "\rA\r"; },
       [](std::size_t n) { return std::string(n, 'x'); }},
      {"1Ah", [](std::size_t n) { return std::string(n, 'x') + "\x1a" + "A\r\n"; },
       [](std::size_t n) { return std::string(n, 'x'); }},
      {"end of data", [](std::size_t n) { return std::string(n, 'x'); },
       [](std::size_t n) { return std::string(n, 'x'); }},
      {"NULs inside, dropped before the line is measured",
       [](std::size_t n) {
         return std::string(n / 2, 'x') + std::string(10, '\0') + std::string(n - n / 2, 'x') +
                "\r\n";
       },
       [](std::size_t n) { return std::string(n, 'x'); }},
      {"LF CR inside", [](std::size_t n) { return "\n\r" + std::string(n - 2, 'x') + "\r\n"; },
       [](std::size_t n) { return "\n\r" + std::string(n - 2, 'x'); }},
  };
  struct Layout {
    const char* what;
    std::size_t bufferSize;
    std::size_t piece;
  };
  const Layout layouts[] = {
      {"whole in one read", ListingReader::kDefaultBufferSize, std::size_t{1} << 20},
      {"in pieces of 7 bytes", 7, 7},
      {"its line end first in the second read", ListingReader::kDefaultBufferSize,
       lead.size() + 32767},
      {"its CR last in the first read", ListingReader::kDefaultBufferSize, lead.size() + 32768},
  };
  for (const Shape& shape : shapes) {
    for (const Layout& layout : layouts) {
      for (Reading reading : kReadings) {
        std::string where = std::string(shape.what) + ", " + layout.what + ", " + nameOf(reading);
        Lines lines =
            linesOf(lead + shape.bytesOf(32767), layout.bufferSize, reading, layout.piece);
        ASSERT_GE(lines.size(), 2u) << where;
        EXPECT_EQ(lines[1], shape.lineOf(32767)) << where;
        EXPECT_THROW(linesOf(lead + shape.bytesOf(32768), layout.bufferSize, reading, layout.piece),
                     RunFailure)
            << where;
      }
    }
  }
  // A listing with LF line ends is one line, and a failure once it grows too long.
  std::string lfOnly;
  while (lfOnly.size() < 40000) lfOnly += "Uncompressed Size: 5\n";
  for (Reading reading : kReadings) EXPECT_THROW(linesOf(lfOnly, 4096, reading), RunFailure);
}

/// The line rules one byte at a time, as plainly as they can be put: what
/// the reader's fast paths must agree with.
Lines referenceLinesOf(const std::string& bytes) {
  Lines lines;
  std::string line;
  bool open = false;  // a byte of the line has been taken, if only a NUL
  bool afterLineFeed = false;
  bool lineFeedSwallowed = false;  // the byte before was a CR that ended a line
  for (char c : bytes) {
    bool swallow = lineFeedSwallowed && c == '\n';
    lineFeedSwallowed = false;
    if (swallow) continue;
    if (c == '\x1a') break;
    if (c == '\r' && !afterLineFeed) {
      lines.push_back(line);
      line.clear();
      open = false;
      lineFeedSwallowed = true;
      continue;
    }
    open = true;
    afterLineFeed = c == '\n';
    if (c != '\0') line += c;
  }
  if (open) lines.push_back(line);
  return lines;
}

// Random listings of the bytes the rules care about, read through buffers of
// sizes around the reader's own blocks, against the plain rules.
TEST(ListingReaderTest, AgreesWithThePlainRulesOnRandomListings) {
  const char alphabet[] = {'a', 'a', 'a', ' ', '\r', '\r', '\n', '\n', '\0', '\x1a'};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(next() % 300, 'a');
    bool rare = round % 2 == 0;  // half the rounds keep NUL and 1Ah rare, so that lines run long
    for (char& c : bytes) {
      std::size_t pick = next() % (rare ? 80 : sizeof alphabet);
      c = pick < sizeof alphabet - 2 || !rare ? alphabet[pick % sizeof alphabet] : 'a';
    }
    Lines expected = referenceLinesOf(bytes);
    for (Reading reading : kReadings) {
      for (std::size_t bufferSize : {1, 7, 63, 64, 65, 127, 200, 4096})
        ASSERT_EQ(linesOf(bytes, bufferSize, reading), expected)
            << "round " << round << " in " << bufferSize << ", " << nameOf(reading);
    }
  }
}

ArchiveFindings scanned(const std::string& listing, std::size_t bufferSize = 1 << 12) {
  MemoryListing source(listing, 5);
  ListingReader reader(source, bufferSize);
  ArchiveFindings findings;
  scanListing(reader, findings);
  return findings;
}

struct RuleCase {
  const char* what;
  std::string listing;
  std::string createdBy;
  float size;
  bool label, subdirs, maximum, fileId;
};

TEST(ScanTest, LineRulesFillTheFindings) {
  const RuleCase cases[] = {
      {"empty", "", "", 0, false, false, false, false},
      {"no prefixed line", "PKZIP listing\r\nnothing here\r\n", "", 0, false, false, false, false},
      {"creator of 11", "Created by: MS-DOS 2.04\r\n", "2.04", 0, false, false, false, false},
      {"creator of 20", "Created by:   abcdefghijklmnopqrst  \r\n", "HIJK", 0, false, false, false,
       false},
      {"creator of 9", "CREATED BY:MS-DOS 2.\r\n", "2.", 0, false, false, false, false},
      {"creator of 8", "created by: MS-DOS 2\r\n", "2", 0, false, false, false, false},
      {"creator of 7", "Created by: MS-DOS \r\n", "", 0, false, false, false, false},
      {"last creator decides", "Created by: MS-DOS 2.04\r\nCreated by: Unix\r\n", "", 0, false,
       false, false, false},
      {"creator upper-cased", "Created by: Unix   3.0b\r\n", "3.0B", 0, false, false, false, false},
      {"blank before colon", "Created by : MS-DOS 2.04\r\nUncompressed Size : 5\r\n", "", 0, false,
       false, false, false},
      {"tab in front", "\tUncompressed Size: 5\r\n", "", 0, false, false, false, false},
      {"blanks around", "   Uncompressed Size:   5   \r\n", "", 5, false, false, false, false},
      {"blanks in front only",
       "  Created by: MS-DOS 2.04\r\n Uncompressed Size: 5\r\n   Attributes: ---- D\r\n"
       " Compression Method: Deflated X\r\n  FileName: FILE_ID.DIZ\r\n",
       "2.04", 5, false, true, true, true},
      {"blanks behind only",
       "Created by: MS-DOS 2.04 \r\nUncompressed Size: 5  \r\nAttributes: ---- V \r\n"
       "Compression Method: Deflated X   \r\nFileName: FILE_ID.DIZ \r\n",
       "2.04", 5, true, false, true, true},
      {"sizes add", "Uncompressed Size: 5\r\nuncompressed size: 7 bytes\r\n", "", 12, false, false,
       false, false},
      {"size without value", "Uncompressed Size:\r\n", "", 0, false, false, false, false},
      {"label", "Attributes: ----V\r\n", "", 0, true, false, false, false},
      {"label lower case", "attributes: ----v\r\n", "", 0, true, false, false, false},
      {"directory", "Attributes: VD\r\n", "", 0, false, true, false, false},
      {"attributes prefix alone", "Attributes:\r\n", "", 0, false, false, false, false},
      {"maximum", "Compression Method: Deflated X\r\n", "", 0, false, false, true, false},
      {"maximum lower case", "compression method: deflated x\r\n", "", 0, false, false, true,
       false},
      {"not maximum", "Compression Method: Deflated N\r\n", "", 0, false, false, false, false},
      {"file id", "FileName:  file_id.diz  \r\n", "", 0, false, false, false, true},
      {"file id in a folder", "FileName: docs/FILE_ID.DIZ\r\n", "", 0, false, false, false, false},
      {"file id and more", "FileName: FILE_ID.DIZ.BAK\r\n", "", 0, false, false, false, false},
      {"flags only rise",
       "Attributes: V\r\nAttributes: A\r\nFileName: FILE_ID.DIZ\r\nFileName: X\r\n", "", 0, true,
       false, false, true},
      {"after 1Ah",
       "Uncompressed Size: 5\r\n\x1a"
       "Uncompressed Size: 7\r\nAttributes: V\r\n",
       "", 5, false, false, false, false},
      {"last line without end", "Attributes: D", "", 0, false, true, false, false},
      {"LF line ends hide all", "Uncompressed Size: 5\nAttributes: D\n", "", 5, false, false, false,
       false},
  };
  for (const RuleCase& c : cases) {
    ArchiveFindings f = scanned(c.listing);
    EXPECT_EQ(f.createdBy, c.createdBy) << c.what;
    EXPECT_EQ(f.uncompressedSize, c.size) << c.what;
    EXPECT_EQ(f.labelStored, c.label ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(f.subdirsStored, c.subdirs ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(f.maxCompression, c.maximum ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(f.fileIdInArchive, c.fileId ? 1.0f : 0.0f) << c.what;
  }
}

// Lines shorter than a prefix that they begin like, some ending in the
// letter its rule looks for: a header naming an archive "V" or "D" is no
// attributes line, and none of them is a failure.
TEST(ScanTest, ALineShorterThanAPrefixNeverBeginsWithIt) {
  const char* lines[] = {"Created b",      "created by",   "  Created by  ",   "Archive: V",
                         "Archive: D",     "Attribs: D",   "Attributes",       "Compression: X",
                         "Comment: ZIP X", "Uncompressed", "uncompressed Size"};
  for (const char* line : lines) {
    ArchiveFindings f;
    EXPECT_NO_THROW(f = scanned(std::string(line) + "\r\n")) << line;
    EXPECT_EQ(f.createdBy, "") << line;
    EXPECT_EQ(f.uncompressedSize, 0.0f) << line;
    EXPECT_EQ(f.labelStored + f.subdirsStored + f.maxCompression + f.fileIdInArchive, 0.0f) << line;
  }
}

TEST(ScanTest, SizesAreAddedAsSingles) {
  EXPECT_EQ(scanned("Uncompressed Size: 16777216\r\nUncompressed Size: 1\r\n").uncompressedSize,
            16777216.0f);
  EXPECT_EQ(scanned("Uncompressed Size: 16777217\r\n").uncompressedSize, 16777216.0f);
  EXPECT_EQ(scanned("Uncompressed Size: 16777216\r\nUncompressed Size: 3\r\n").uncompressedSize,
            16777220.0f);
  std::string many;
  for (int i = 0; i < 20; ++i) many += "Uncompressed Size: 1000000\r\n";
  EXPECT_EQ(scanned(many).uncompressedSize, 20000000.0f);
}

TEST(ScanTest, OverflowingSizesAndBadTypeMarksAreFailures) {
  EXPECT_THROW(scanned("Uncompressed Size: 1E39\r\n"), RunFailure);
  EXPECT_THROW(scanned("Uncompressed Size: 3E38\r\nUncompressed Size: 3E38\r\n"), RunFailure);
  EXPECT_THROW(scanned("Uncompressed Size: 1E309\r\n"), RunFailure);
  EXPECT_THROW(scanned("Uncompressed Size: 40000%\r\n"), RunFailure);
  EXPECT_EQ(scanned("Uncompressed Size: 1E-50\r\n").uncompressedSize, 0.0f);
}

TEST(ScanTest, ScanningStartsTheNumbersAtZero) {
  ArchiveFindings findings;
  findings.uncompressedSize = 9;
  findings.labelStored = 1;
  MemoryListing source("Uncompressed Size: 5\r\n");
  scanListing(source, findings);
  EXPECT_EQ(findings.uncompressedSize, 5.0f);
  EXPECT_EQ(findings.labelStored, 0.0f);
}

}  // namespace
}  // namespace kelvo
