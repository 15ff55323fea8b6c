// The archiver's own rules: host names, method names, kinds and patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ios>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archiver/name_pattern.h"
#include "archiver/technical_listing.h"
#include "doubles/memory.h"

namespace pkzip {
namespace {

using kelvo::test::MemoryOutput;

/// Returns the "Compression Method:" values of a listing of the entries.
std::vector<std::string> methodLines(const std::vector<Entry>& entries) {
  // The view is taken only after finish(), when no more bytes are added to the output it looks
  // into. A value starts at 20, the length of "Compression Method: ", so a line of 26 characters
  // gives the six of "Stored". Empty lines are stepped over, so one value per entry comes back in
  // the entries' order.
  MemoryOutput output;
  ListingWriter writer(output);
  for (const Entry& entry : entries) writer.writeEntry(entry);
  writer.finish();
  std::vector<std::string> values;
  std::string_view text = output.bytes;
  for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos;
       text.remove_prefix(end + 2))
    if (text.starts_with("Compression Method: ")) values.emplace_back(text.substr(20, end - 20));
  return values;
}

TEST(ListingRulesTest, OnlyMaximumDeflationEndsInX) {
  std::vector<Entry> entries;
  for (int method = 0; method < 300; ++method) {
    for (std::uint16_t flags = 0; flags < 8; ++flags) {
      Entry entry;
      entry.method = static_cast<std::uint16_t>(method);
      entry.flags = flags;
      entries.push_back(entry);
    }
  }
  std::vector<std::string> methods = methodLines(entries);
  ASSERT_EQ(methods.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bool maximum =
        (entries[i].method == 8 || entries[i].method == 9) && ((entries[i].flags >> 1) & 3) == 1;
    EXPECT_EQ(methods[i].ends_with('X') || methods[i].ends_with('x'), maximum) << methods[i];
  }
  EXPECT_EQ(methods[8 * 8 + 0], "Deflated N");
  EXPECT_EQ(methods[8 * 8 + 2], "Deflated X");
  EXPECT_EQ(methods[8 * 8 + 4], "Deflated F");
  EXPECT_EQ(methods[8 * 8 + 6], "Deflated S");
  EXPECT_EQ(methods[9 * 8 + 3], "Deflate64 X");
  EXPECT_EQ(methods[0], "Stored");
  EXPECT_EQ(methods[250 * 8], "Unknown (250)");
}

// Each method that has a name, by its exact text, and the numbers between them as unknown.
TEST(ListingRulesTest, EachNamedMethodHasItsOwnText) {
  // Methods 8 and 9 show "N" here because these entries leave their flags alone. The unnamed
  // numbers sit directly beside named ones, such as 11 between 10 and 12, so a lookup that is off
  // by one place fails.
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {0, "Stored"},
      {1, "Shrunk"},
      {2, "Reduced (factor 1)"},
      {3, "Reduced (factor 2)"},
      {4, "Reduced (factor 3)"},
      {5, "Reduced (factor 4)"},
      {6, "Imploded"},
      {7, "Tokenized"},
      {8, "Deflated N"},
      {9, "Deflate64 N"},
      {10, "PKWARE DCL Imploded"},
      {11, "Unknown (11)"},
      {12, "BZIP2"},
      {13, "Unknown (13)"},
      {14, "LZMA"},
      {15, "Unknown (15)"},
      {16, "IBM z/OS CMPSC"},
      {17, "Unknown (17)"},
      {18, "IBM TERSE"},
      {19, "IBM LZ77"},
      {20, "Unknown (20)"},
      {92, "Unknown (92)"},
      {93, "Zstandard"},
      {94, "MP3"},
      {95, "XZ"},
      {96, "JPEG"},
      {97, "WavPack"},
      {98, "PPMd"},
      {99, "AES encrypted"},
      {100, "Unknown (100)"},
      {65535, "Unknown (65535)"},
  };
  std::vector<Entry> entries;
  std::vector<std::string> expected;
  for (const auto& [method, text] : cases) {
    entries.emplace_back().method = method;
    expected.emplace_back(text);
  }
  EXPECT_EQ(methodLines(entries), expected);
}

/// Returns the lines up to the first empty one, without their CR LF.
std::vector<std::string> linesOfBlock(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos && end != 0;
       text.remove_prefix(end + 2))
    lines.emplace_back(text.substr(0, end));
  return lines;
}

/// Returns the listing lines of one entry, without their CR LF, written for
/// an output whose controls are those given.
std::vector<std::string> entryLines(const Entry& entry,
                                    kelvo::C1Controls c1 = kelvo::C1Controls::none) {
  MemoryOutput output;
  ListingWriter writer(output, c1);
  writer.writeEntry(entry);
  writer.finish();
  return linesOfBlock(output.bytes);
}

/// Returns the header lines of an archive of that path and comment.
std::vector<std::string> headerLines(const std::string& path, const std::string& comment,
                                     kelvo::C1Controls c1) {
  MemoryOutput output;
  ListingWriter writer(output, c1);
  ArchiveSummary summary;
  summary.comment = comment;
  writer.writeHeader(path, summary);
  writer.finish();
  return linesOfBlock(output.bytes);
}

TEST(ListingRulesTest, EveryHostNameFillsSixCharacters) {
  for (int host = 0; host < 256; ++host) {
    Entry entry;
    entry.versionMadeBy = static_cast<std::uint16_t>(host << 8 | 30);
    std::string line = entryLines(entry).at(1);
    EXPECT_EQ(line.size(), std::string("Created by: MS-DOS 3.0").size()) << host;
    EXPECT_TRUE(line.starts_with("Created by: ") && line.ends_with(" 3.0")) << line;
  }
  // Each host by its number, as Info-ZIP numbers 10 to 12 (TOPS-20, NTFS,
  // QDOS) where PKWARE's note has NTFS, MVS and VSE.
  const std::pair<std::uint16_t, const char*> hosts[] = {
      {0x0014, "MS-DOS 2.0"}, {0x0114, "Amiga  2.0"}, {0x0214, "VMS    2.0"},
      {0x031E, "Unix   3.0"}, {0x0414, "VM/CMS 2.0"}, {0x0514, "Atari  2.0"},
      {0x0614, "OS/2   2.0"}, {0x0714, "Mac    2.0"}, {0x0814, "Z-Sys  2.0"},
      {0x0914, "CP/M   2.0"}, {0x0A14, "TOPS20 2.0"}, {0x0B14, "NTFS   2.0"},
      {0x0C14, "QDOS   2.0"}, {0x0D14, "Acorn  2.0"}, {0x0E14, "VFAT   2.0"},
      {0x0F14, "MVS    2.0"}, {0x1014, "BeOS   2.0"}, {0x1114, "Tandem 2.0"},
      {0x1214, "OS/400 2.0"}, {0x1314, "OS X   2.0"}, {0x1414, "Other  2.0"},
      {0xFF14, "Other  2.0"}};
  for (const auto& [madeBy, shown] : hosts) {
    Entry entry;
    entry.versionMadeBy = madeBy;
    EXPECT_EQ(entryLines(entry).at(1), std::string("Created by: ") + shown);
  }
}

// Holds at most 199 characters; snprintf cuts anything longer, and the comparison with the listing
// would then fail. The longest text built here, the "Modified:" line, stays well below that.
std::string printed(const char* format, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Versions, dates, times, modes and CRCs, every 16-bit value of each,
// against the same fields as printf writes them.
TEST(ListingRulesTest, FixedFieldsAgreeWithPrintfForEveryValue) {
  // One counter drives all the fields. Multiplying by the odd number 40503 and keeping 16 bits
  // only reorders the values, so dosTime still takes each 16-bit value once, but paired with a
  // different date. The CRC's odd factor likewise gives each round its own value.
  for (unsigned value = 0; value < 0x10000; ++value) {
    Entry entry;
    entry.versionMadeBy = static_cast<std::uint16_t>(0x0300 | (value & 0xFF));  // Unix
    entry.versionNeeded = static_cast<std::uint16_t>(value);
    entry.dosDate = static_cast<std::uint16_t>(value);
    entry.dosTime = static_cast<std::uint16_t>(value * 40503u);
    entry.crc32 = value * 2654435761u;
    entry.externalAttributes = value << 16;
    // The top four bits choose the type letter, and the nine low bits the permissions from bit 8
    // down. Bit 8 has the remainder 2 and gives "r", bit 7 "w" and bit 6 "x", so 0x41ED becomes
    // drwxr-xr-x. The bits between them do not show.
    std::string mode(1, (value & 0xF000) == 0x4000 ? 'd' : (value & 0xF000) == 0xA000 ? 'l' : '-');
    for (int bit = 8; bit >= 0; --bit) mode += (value >> bit & 1) != 0 ? "xwr"[bit % 3] : '-';
    // Dates and times are expected as their bits stand, even where no such day exists: value 0
    // gives 1980-00-00, and 0x0021 gives 1980-01-01. Of versionNeeded only the low byte shows,
    // though all 16 bits are set.
    unsigned made = value & 0xFF, needed = value & 0xFF, time = entry.dosTime;
    std::vector<std::string> expected = {
        "FileName: ",
        printed("Created by: Unix   %u.%u", made / 10, made % 10),
        "Compression Method: Stored",
        "Uncompressed Size: 0",
        "Attributes: " + mode + ((value & 0xF000) == 0x4000 ? " D" : " F"),
        printed("Modified: %04u-%02u-%02u %02u:%02u:%02u  CRC-32: %08x  Compressed: 0  Needs: "
                "%u.%u",
                1980 + (value >> 9), (value >> 5) & 15, value & 31, time >> 11, (time >> 5) & 63,
                (time & 31) * 2, entry.crc32, needed / 10, needed % 10)};
    ASSERT_EQ(entryLines(entry), expected) << value;
  }
}

// Off Unix, the MS-DOS attributes: each letter on its own bit, whatever a
// Unix mode in the high half says.
TEST(ListingRulesTest, EachMsDosAttributeLetterStandsForItsOwnBit) {
  struct Case {
    std::uint16_t madeBy;
    std::uint32_t external;
    std::string_view attributes;
  };
  const Case cases[] = {
      {0x0014, 0x00, "---- F"},        // none
      {0x0014, 0x01, "r--- F"},        // read-only
      {0x0014, 0x02, "-h-- F"},        // hidden
      {0x0014, 0x04, "--s- F"},        // system
      {0x0014, 0x20, "---a F"},        // archive
      {0x0014, 0x27, "rhsa F"},        // all four
      {0x0014, 0xFFFFFFC0, "---- F"},  // no other bit gives a letter
      {0x0014, 0x81A40026, "-hsa F"},  // a Unix mode beside them
      {0x0014, 0x10, "---- D"},        // directory
      {0x0014, 0x08, "---- V"},        // volume label
      {0x0B14, 0x21, "r--a F"},        // NTFS keeps them too
  };
  // The letters r, h, s and a stand for 0x01, 0x02, 0x04 and 0x20. 0x81A40026 has the low byte
  // 0x26, which is 0x02, 0x04 and 0x20 together, hence "-hsa".
  for (const Case& c : cases) {
    Entry entry;
    entry.versionMadeBy = c.madeBy;
    entry.externalAttributes = c.external;
    EXPECT_EQ(entryLines(entry).at(4), "Attributes: " + std::string(c.attributes))
        << std::hex << c.madeBy << " " << c.external;
  }
}

// Each byte value at each place of names of lengths around the eight bytes
// looked at in a step: C0 controls and DEL become \xNN, every other byte
// stays as it is.
TEST(ListingRulesTest, EveryControlInANameIsEscapedWhereverItStands) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t length : {1, 7, 8, 9, 16, 19}) {
      for (std::size_t place = 0; place < length; ++place) {
        std::string name(length, 'n');
        name[place] = static_cast<char>(byte);
        std::string expected = name;
        if (byte < 0x20 || byte == 0x7F) expected.replace(place, 1, printed("\\x%02X", byte));
        Entry entry;
        entry.name = name;
        ASSERT_EQ(entryLines(entry).at(0), "FileName: " + expected)
            << byte << " at " << place << " of " << length;
      }
    }
  }
}

// For a terminal the C1 controls of names, comments and the archive's path
// are escaped too, as the terminal's set writes them, however short the text
// and with no C0 control beside them; a file keeps their bytes.
TEST(ListingRulesTest, C1ControlsAreEscapedAsTheOutputsSetWritesThem) {
  using kelvo::C1Controls;
  struct Case {
    C1Controls c1;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {C1Controls::none, "a\x9bz", "a\x9bz"},
      {C1Controls::none, "\xc2\x9b", "\xc2\x9b"},
      {C1Controls::singleBytes, "a\x9bz", "a\\x9Bz"},
      {C1Controls::singleBytes, "\x85", "\\x85"},
      {C1Controls::singleBytes, "\xc2\x9b", "\xc2\\x9B"},  // C2h is a letter there
      {C1Controls::singleBytes, "\xa0\xff", "\xa0\xff"},
      {C1Controls::utf8, "a\xc2\x9bz", "a\\xC2\\x9Bz"},
      {C1Controls::utf8, "\x9b", "\\x9B"},  // a stray byte, outside any character
      {C1Controls::utf8, "\xc3\xa9\xc2\xa0", "\xc3\xa9\xc2\xa0"},  // e acute, no-break space
  };
  for (const Case& c : cases) {
    Entry entry;
    entry.name = c.text;
    entry.comment = c.text;
    std::vector<std::string> lines = entryLines(entry, c.c1);
    EXPECT_EQ(lines.front(), "FileName: " + c.shown) << c.shown;
    EXPECT_EQ(lines.back(), "File comment: " + c.shown) << c.shown;
    EXPECT_EQ(headerLines(c.text, c.text, c.c1),
              (std::vector<std::string>{"Archive: " + c.shown,
                                        "Archive entries: 0, central directory of 0 bytes",
                                        "Archive comment: " + c.shown}))
        << c.shown;
  }
}

// Any one of three marks makes a directory: the MS-DOS bit 0x10, a Unix directory mode under a
// Unix host, or a slash at the end of the name. The host decides how the attributes are read, so
// 0x41ED0020 on MS-DOS counts only for its low bits and stays a file.
TEST(ListingRulesTest, DirectoriesAndVolumeLabelsAreKnownByTheirMarks) {
  enum class Kind { file, directory, label };  // the Attributes line's last letter
  struct Case {
    std::uint16_t madeBy;
    std::uint32_t external;
    std::string_view name;
    Kind kind;
  };
  const Case cases[] = {
      {0x0014, 0x10, "DOCS", Kind::directory},        // MS-DOS directory attribute
      {0x031E, 0x41ED0000, "docs", Kind::directory},  // Unix directory mode
      {0x0014, 0x00, "docs/", Kind::directory},       // the name alone
      {0x0014, 0x08, "LABEL", Kind::label},           // MS-DOS volume label
      {0x031E, 0x81A40000, "file", Kind::file},
      {0x0014, 0x41ED0020, "file", Kind::file},  // a Unix mode means nothing on MS-DOS
  };
  for (const Case& c : cases) {
    Entry entry;
    entry.versionMadeBy = c.madeBy;
    entry.externalAttributes = c.external;
    entry.name = c.name;
    const char* mark = c.kind == Kind::directory ? " D" : c.kind == Kind::label ? " V" : " F";
    EXPECT_TRUE(entryLines(entry).at(4).ends_with(mark)) << c.name;
  }
}

// A pattern has to cover the whole name, so "a*c" fails on "abcabd", which ends in "d". The long
// run of a's against five starred a's and a "b" is a case where trying each split in turn would
// take a great many steps.
TEST(NamePatternTest, StarAndQuestionMarkIgnoringCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"readme.txt", "*.TXT", true},
      {"readme.txt", "*.txt", true},
      {"readme.txt", "*.doc", false},
      {"a/b/c.txt", "*c.txt", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "*", true},
      {"", "*", true},
      {"", "", true},
      {"abc", "", false},
      {"aXbXc", "a*b*c", true},
      {"abcabd", "*abd", true},
      {"abcabd", "a*c", false},
      {"FILE_ID.DIZ", "file_id.*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*b", false},
      {"abab", "*ab*ab", true},
      {"abab", "*ab*ab*", true},
      {"aba", "ab*ba", false},  // the first and last parts may not overlap
      {"abcd", "a**d", true},
      {"ab", "a??", false},
      {"xaab", "*a?b", true},
      {"aaab", "*aab", true},  // a literal found after a false start
      {"abcabcabd", "*abcabd", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NamePattern(c.pattern).matches(c.name), c.matches) << c.name << " ~ " << c.pattern;
}

/// The backtracking matcher the linear one must agree with.
bool reference(std::string_view name, std::string_view pattern) {
  // A star either matches nothing and is dropped, or takes one character of the name and stays.
  // The empty checks come before name[0] and pattern[0] are read. The number of calls can grow
  // steeply with the stars, so it is meant for short inputs only.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*')
    return reference(name, pattern.substr(1)) ||
           (!name.empty() && reference(name.substr(1), pattern));
  if (name.empty()) return false;
  bool same = pattern[0] == '?' || kelvo::upperCased(pattern[0]) == kelvo::upperCased(name[0]);
  return same && reference(name.substr(1), pattern.substr(1));
}

TEST(NamePatternTest, AgreesWithBacktrackingOnRandomNamesAndPatterns) {
  // The fixed seed, with plain remainders instead of a library distribution, gives the same
  // strings on every run and platform, so a failure can be repeated.
  std::mt19937 random(11);
  auto text = [&](std::string_view alphabet, std::size_t most) {
    std::string result(random() % (most + 1), ' ');
    for (char& c : result) c = alphabet[random() % alphabet.size()];
    return result;
  };
  for (int round = 0; round < 20000; ++round) {
    // Names have 0 to 12 characters and patterns 0 to 8, both limits included, so empty ones come
    // up too. The small alphabets with both cases of "a" make real matches and near misses
    // frequent.
    std::string name = text("aAb", 12);
    std::string pattern = text("ab?*A", 8);
    EXPECT_EQ(NamePattern(pattern).matches(name), reference(name, pattern))
        << name << " ~ " << pattern;
  }
}

TEST(NamePatternTest, SegmentsLongerThanAWordOfBits) {
  // A part with "?" of more than 64 characters is searched across words.
  std::string part = std::string(70, 'a') + "?" + std::string(30, 'b');
  // The part is 101 characters long. Its 70 a's must be the last 70 of the 80 here, so that "?"
  // falls on the "x"; the match therefore starts at 12, after earlier starts have failed. With "c"
  // added it fails, as "y" follows the b's, and a run of 81 a's does not exist.
  std::string name = "zz" + std::string(80, 'a') + "x" + std::string(30, 'b') + "yy";
  EXPECT_TRUE(NamePattern("*" + part + "*").matches(name));
  EXPECT_FALSE(NamePattern("*" + part + "c*").matches(name));
  EXPECT_TRUE(NamePattern("*" + std::string(80, 'A') + "*").matches(name));
  EXPECT_FALSE(NamePattern("*" + std::string(81, 'a') + "*").matches(name));
}

TEST(WideTotalTest, WritesEveryTotalWithoutWrapping) {
  // The sums lie on both sides of 2^64: the largest 64-bit value plus 1 must give
  // 18446744073709551616 and not 0. Three of them plus 3 make exactly 3 * 2^64, where the low 64
  // bits are all zero. An empty list must still print one digit.
  const std::pair<std::vector<std::uint64_t>, const char*> cases[] = {
      {{}, "0"},
      {{7}, "7"},
      {{999'999'999, 1}, "1000000000"},
      {{~std::uint64_t{0}}, "18446744073709551615"},
      {{~std::uint64_t{0}, 1}, "18446744073709551616"},
      {{~std::uint64_t{0}, ~std::uint64_t{0}}, "36893488147419103230"},
      {{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, 3}, "55340232221128654848"},
  };
  for (const auto& [sizes, digits] : cases) {
    WideTotal total;
    for (std::uint64_t size : sizes) total.add(size);
    EXPECT_EQ(total.digits(), digits);
  }
  // The first addition fills the low 64 bits and each later one carries, 999 times in all.
  WideTotal thousand;  // carries into the high half again and again
  for (int i = 0; i < 1000; ++i) thousand.add(~std::uint64_t{0});
  EXPECT_EQ(thousand.digits(), "18446744073709551615000");
}

}  // namespace
}  // namespace pkzip
