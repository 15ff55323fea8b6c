// The archiver's own rules: host names, method names, kinds and patterns.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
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
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*')
    return reference(name, pattern.substr(1)) ||
           (!name.empty() && reference(name.substr(1), pattern));
  if (name.empty()) return false;
  bool same = pattern[0] == '?' || kelvo::upperCased(pattern[0]) == kelvo::upperCased(name[0]);
  return same && reference(name.substr(1), pattern.substr(1));
}

TEST(NamePatternTest, AgreesWithBacktrackingOnRandomNamesAndPatterns) {
  std::mt19937 random(11);
  auto text = [&](std::string_view alphabet, std::size_t most) {
    std::string result(random() % (most + 1), ' ');
    for (char& c : result) c = alphabet[random() % alphabet.size()];
    return result;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string name = text("aAb", 12);
    std::string pattern = text("ab?*A", 8);
    EXPECT_EQ(NamePattern(pattern).matches(name), reference(name, pattern))
        << name << " ~ " << pattern;
  }
}

TEST(NamePatternTest, PartsLongerThanAWordOfBits) {
  // A part with "?" of more than 64 characters is searched across words.
  std::string part = std::string(70, 'a') + "?" + std::string(30, 'b');
  std::string name = "zz" + std::string(80, 'a') + "x" + std::string(30, 'b') + "yy";
  EXPECT_TRUE(NamePattern("*" + part + "*").matches(name));
  EXPECT_FALSE(NamePattern("*" + part + "c*").matches(name));
  EXPECT_TRUE(NamePattern("*" + std::string(80, 'A') + "*").matches(name));
  EXPECT_FALSE(NamePattern("*" + std::string(81, 'a') + "*").matches(name));
}

TEST(WideTotalTest, WritesEveryTotalWithoutWrapping) {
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
  WideTotal thousand;  // carries into the high half again and again
  for (int i = 0; i < 1000; ++i) thousand.add(~std::uint64_t{0});
  EXPECT_EQ(thousand.digits(), "18446744073709551615000");
}

}  // namespace
}  // namespace pkzip
