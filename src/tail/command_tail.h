#pragma once
// The command tail: what follows the program's name, as the report shows it
// and as the archiver gets it.
#include <string>
#include <vector>

namespace kelvo {

/// What the user asked for: the command tail (upper-cased, shown in the
/// report and checked against the limit) and the arguments as typed.
struct CommandTail {
  std::string text;
  std::vector<std::string> words;
};

/// Returns the command tail of the arguments that follow the program's name:
/// joined with single blanks, leading blanks skipped, cut at the first CR or
/// NUL, a-z upper-cased; the words keep their letter case.
CommandTail readCommandTail(const std::vector<std::string>& arguments);

}  // namespace kelvo
