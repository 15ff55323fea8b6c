// The Windows rules, tested on every system.
#include "platform/windows_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tail/command_tail.h"

namespace kelvo::platform {
namespace {

TEST(WindowsRulesTest, TheTailIsWhatFollowsTheProgramsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"kelvo backup.zip", " backup.zip"},
      {"kelvo.exe  a.zip  b.txt  ", "  a.zip  b.txt  "},
      {"\"C:\\Program Files\\Kelvo\\kelvo.exe\" a&b.zip", " a&b.zip"},
      {"\"C:\\odd\"name.exe x", "name.exe x"},
      {"kelvo\ta.zip", "\ta.zip"},
      {"kelvo", ""},
      {"\"kelvo", ""},
      {"kelvo \"my file.zip\" ^|>", " \"my file.zip\" ^|>"},
  };
  for (auto [line, after] : cases) EXPECT_EQ(textAfterProgramName(line), after) << line;
}

TEST(WindowsRulesTest, ARawTailFollowsTheTailRules) {
  // The raw text is one word: upper-cased for the report, as typed for the archiver.
  CommandTail tail = readCommandTail({std::string(textAfterProgramName("kelvo  a.zip x&y|z\r"))});
  EXPECT_EQ(tail.text, "A.ZIP X&Y|Z");
  EXPECT_EQ(tail.words, (std::vector<std::string>{"  a.zip x&y|z"}));
  EXPECT_TRUE(readCommandTail({std::string(textAfterProgramName("kelvo.exe   "))}).text.empty());
}

TEST(WindowsRulesTest, PcColoursMapOneToOneOntoConsoleAttributes) {
  const std::uint16_t original = 0x1E;  // yellow on blue
  for (int colour = 0; colour < 16; ++colour) {
    std::uint16_t attribute = consoleAttributeFor(colour, original);
    if (colour == 7) {
      EXPECT_EQ(attribute, original);
    } else {
      EXPECT_EQ(attribute, 0x10 | colour) << colour;
    }
  }
  EXPECT_EQ(consoleAttributeFor(12, 0x07), 0x0C);  // light red: red and intensity
  EXPECT_EQ(consoleAttributeFor(9, 0x07), 0x09);   // light blue
}

}  // namespace
}  // namespace kelvo::platform
