#pragma once
// The command tail: what follows the program's name, as the report shows it
// and as the archiver gets it.
#include <string>
#include <vector>

#include "base/text.h"

namespace kelvo {

/// What the user asked for: the command tail (upper-cased, shown in the
/// report and checked against the limit) and the arguments as typed.
struct CommandTail {
  std::string text;
  std::vector<std::string> words;
};

/// Returns the command tail of the arguments that follow the program's name:
/// joined with single blanks, leading blanks skipped, cut at the first CR or
/// NUL, a-z upper-cased where each is a character of its own in the user's
/// character set (c1 tells which kind it is); the words keep their letter case.
CommandTail readCommandTail(const std::vector<std::string>& arguments,
                            C1Controls c1 = C1Controls::singleBytes);

}  // namespace kelvo
