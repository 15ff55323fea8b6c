// The command tail, derived from the arguments by the classic rules.
#include "tail/command_tail.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace kelvo {

CommandTail readCommandTail(const std::vector<std::string>& arguments, C1Controls c1) {
  CommandTail tail;
  std::string joined;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) joined += ' ';
    std::size_t cut = argument.find_first_of(std::string_view("\r\0", 2));
    joined.append(argument, 0, cut);
    std::string word = argument.substr(0, cut);
    // Words of blanks alone before the first real one are skipped, as their blanks are.
    bool leadingBlanks = tail.words.empty() && word.find_first_not_of(' ') == std::string::npos;
    if (!leadingBlanks) tail.words.push_back(std::move(word));
    if (cut != std::string::npos) break;
  }
  std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  tail.text = upperCasedCharacters(std::string_view(joined).substr(start), c1);
  return tail;
}

}  // namespace kelvo
