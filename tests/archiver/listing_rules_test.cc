// The archiver's own rules: host names, method names, kinds and patterns.
#include <gtest/gtest.h>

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

TEST(ListingRulesTest, OnlyMaximumDeflationEndsInX) {
  for (int method = 0; method < 256; ++method) {
    for (std::uint16_t flags = 0; flags < 8; ++flags) {
      Entry entry;
      entry.method = static_cast<std::uint16_t>(method);
      entry.flags = flags;
      std::string text = compressionMethodText(entry);
      bool maximum = (method == 8 || method == 9) && ((flags >> 1) & 3) == 1;
      EXPECT_EQ(text.back() == 'X' || text.back() == 'x', maximum) << method << " " << text;
    }
  }
  Entry deflated;
  deflated.method = 8;
  const std::pair<std::uint16_t, const char*> options[] = {{0, "Deflated N"},
                                                           {2, "Deflated X"},
                                                           {4, "Deflated F"},
                                                           {6, "Deflated S"},
                                                           {9, "Deflated N"}};
  for (auto [flags, text] : options) {
    deflated.flags = flags;
    EXPECT_EQ(compressionMethodText(deflated), text);
  }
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
