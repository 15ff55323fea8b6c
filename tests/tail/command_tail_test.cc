#include "tail/command_tail.h"

#include <gtest/gtest.h>

#include "capture/capture.h"

namespace kelvo {
namespace {

struct TailCase {
  std::vector<std::string> arguments;
  std::string text;
  std::vector<std::string> words;
};

TEST(CommandTailTest, FollowsTheTailRules) {
  const TailCase cases[] = {
      {{}, "", {}},
      {{"   "}, "", {}},
      {{"", " "}, "", {}},
      {{"backup.zip"}, "BACKUP.ZIP", {"backup.zip"}},
      {{"\t"}, "\t", {"\t"}},
      {{"  a.zip  b.txt  "}, "A.ZIP  B.TXT  ", {"  a.zip  b.txt  "}},
      {{"a.zip", "b.txt"}, "A.ZIP B.TXT", {"a.zip", "b.txt"}},
      {{" ", "x.zip"}, "X.ZIP", {"x.zip"}},
      {{"\xe9t\xe9.zip"}, "\xe9T\xe9.ZIP", {"\xe9t\xe9.zip"}},
      {{"a.zip\rb", "c"}, "A.ZIP", {"a.zip"}},
      {{"\r"}, "", {}},
      {{"[]{}~`@_"}, "[]{}~`@_", {"[]{}~`@_"}},
  };
  for (const TailCase& c : cases) {
    CommandTail tail = readCommandTail(c.arguments);
    EXPECT_EQ(tail.text, c.text);
    if (!c.text.empty()) {
      EXPECT_EQ(tail.words, c.words) << c.text;
    }
  }
}

TEST(CommandTailTest, ArchiverCommandLineIsTheClassicOne) {
  CommandTail tail = readCommandTail({"backup.zip", "*.TXT"});
  ArchiverCommand command = buildArchiverCommand(tail);
  EXPECT_EQ(command.line, "pkzip -vt BACKUP.ZIP *.TXT > 6193temp.dat");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"pkzip", "-vt", "backup.zip", "*.TXT"}));
}

}  // namespace
}  // namespace kelvo
