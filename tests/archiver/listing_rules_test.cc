// The archiver's own rules: host names, method names, kinds and patterns.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "archiver/name_pattern.h"
#include "archiver/technical_listing.h"

namespace pkzip {
namespace {

TEST(ListingRulesTest, EveryHostNameFillsSixCharacters) {
  for (int host = 0; host < 256; ++host)
    EXPECT_EQ(hostName(static_cast<std::uint16_t>(host << 8)).size(), 6u) << host;
  EXPECT_EQ(hostName(0x0014), "MS-DOS");
  EXPECT_EQ(hostName(0x031E), "Unix  ");
  EXPECT_EQ(hostName(0x0B14), "NTFS  ");
}

/// Returns the "Compression Method:" values of a listing of the entries.
std::vector<std::string> methodLines(const std::vector<Entry>& entries) {
  std::FILE* file = std::tmpfile();
  ListingWriter writer(file);
  for (const Entry& entry : entries) writer.writeEntry(entry);
  writer.finish();
  std::rewind(file);
  std::vector<std::string> values;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string_view text(line);
    if (text.starts_with("Compression Method: "))
      values.emplace_back(text.substr(20, text.size() - 22));  // without CR LF
  }
  std::fclose(file);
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
    char last = methods[i].back();
    EXPECT_EQ(last == 'X' || last == 'x', maximum) << methods[i];
  }
  EXPECT_EQ(methods[8 * 8 + 0], "Deflated N");
  EXPECT_EQ(methods[8 * 8 + 2], "Deflated X");
  EXPECT_EQ(methods[8 * 8 + 4], "Deflated F");
  EXPECT_EQ(methods[8 * 8 + 6], "Deflated S");
  EXPECT_EQ(methods[9 * 8 + 3], "Deflate64 X");
  EXPECT_EQ(methods[0], "Stored");
  EXPECT_EQ(methods[250 * 8], "Unknown (250)");
}

TEST(ListingRulesTest, DirectoriesAndVolumeLabelsAreKnownByTheirMarks) {
  struct Case {
    std::uint16_t madeBy;
    std::uint32_t external;
    std::string_view name;
    bool directory, label;
  };
  const Case cases[] = {
      {0x0014, 0x10, "DOCS", true, false},        // MS-DOS directory attribute
      {0x031E, 0x41ED0000, "docs", true, false},  // Unix directory mode
      {0x0014, 0x00, "docs/", true, false},       // the name alone
      {0x0014, 0x08, "LABEL", false, true},       // MS-DOS volume label
      {0x031E, 0x81A40000, "file", false, false},
      {0x0014, 0x41ED0020, "file", false, false},  // a Unix mode means nothing on MS-DOS
  };
  for (const Case& c : cases) {
    Entry entry;
    entry.versionMadeBy = c.madeBy;
    entry.externalAttributes = c.external;
    entry.name = c.name;
    EXPECT_EQ(isDirectory(entry), c.directory) << c.name;
    EXPECT_EQ(isVolumeLabel(entry), c.label) << c.name;
  }
}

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
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

}  // namespace
}  // namespace pkzip
