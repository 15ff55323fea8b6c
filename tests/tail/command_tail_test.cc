// The command tail: the rules that derive it from the arguments.
#include "tail/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Runs rows of arguments through readCommandTail and compares the joined text and the word list
// separately, because only the text is upper-cased.
struct TailCase {
  std::vector<std::string> arguments;
  std::string text;
  std::vector<std::string> words;
};

TEST(CommandTailTest, FollowsTheTailRules) {
  // A CR ends the whole tail, not just its argument: "a.zip\rb" then "c" gives "A.ZIP" and one
  // word. Arguments of blanks alone vanish, but a tab counts as content. Byte E9h stays as it is,
  // since only ASCII letters are raised.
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
    EXPECT_EQ(tail.words, c.words) << c.text;
  }
}

}  // namespace
}  // namespace kelvo
