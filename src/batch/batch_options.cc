// kelvo-batch's command line: short options that may be joined (-0j4),
// long ones with "=" or the next word, "--" before names that begin with "-".
#include "batch/batch_options.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"

namespace kelvo::batch {
namespace {

/// Returns the number of workers a -j or --jobs value asks for; throws RunFailure.
unsigned jobsOf(std::string_view value) {
  unsigned jobs = 0;
  // Four digits at most keep the sum within 9999, so the multiplication below cannot overflow.
  // Leading zeros count towards the four: 0008 gives 8, but 00008 is refused.
  if (value.empty() || value.size() > 4) throw RunFailure("-j wants a number from 1 to 9999");
  for (char c : value) {
    if (c < '0' || c > '9') throw RunFailure("-j wants a number from 1 to 9999");
    jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
  // In the options 0 stands for "no number given", which runBatch replaces with the processor
  // count, so a typed 0 must not get through.
  if (jobs == 0) throw RunFailure("-j wants a number from 1 to 9999");
  return jobs;
}

/// Reads one long option, its value from "=" or the next word; returns the words it took.
std::size_t readLongOption(const std::vector<std::string>& words, std::size_t at,
                           BatchOptions& options) {
  std::string_view word = words[at];
  // Without "=", find returns npos and the name is the whole word, which makes hasValue false.
  // With "--jobs=", hasValue is true and the value is empty.
  std::string_view name = word.substr(0, word.find('='));
  bool hasValue = name.size() < word.size();
  // Sets used to 2 only when the value is the next word, so the caller steps over both: "--jobs=4"
  // takes one word, "--jobs 4" two. The next word is taken even if it begins with "-".
  auto value = [&](std::size_t& used) -> std::string {
    if (hasValue) return std::string(word.substr(name.size() + 1));
    if (at + 1 >= words.size()) throw RunFailure("option " + std::string(name) + " wants a value");
    used = 2;
    return words[at + 1];
  };
  std::size_t used = 1;
  if (name == "--jobs") {
    options.jobs = jobsOf(value(used));
  } else if (name == "--output") {
    options.outputDir = value(used);
  } else if (!hasValue && name == "--json") {
    options.json = true;
  } else if (!hasValue && name == "--null") {
    options.nullSeparated = true;
  } else if (!hasValue && name == "--help") {
    options.action = BatchOptions::Action::help;
  } else if (!hasValue && name == "--version") {
    options.action = BatchOptions::Action::version;
  } else {
    throw RunFailure("unknown option " + std::string(word));
  }
  return used;
}

/// Reads a word of short options; returns the words it took.
std::size_t readShortOptions(const std::vector<std::string>& words, std::size_t at,
                             BatchOptions& options) {
  std::string_view word = words[at];
  // A letter that wants a value ends the word, because the rest of it is that value: "-0j4" sets
  // nullSeparated and then 4 jobs, while in "-j40" the 0 is a digit.
  for (std::size_t i = 1; i < word.size(); ++i) {
    char letter = word[i];
    if (letter == '0') {
      options.nullSeparated = true;
    } else if (letter == 'h') {
      options.action = BatchOptions::Action::help;
    } else if (letter == 'j' || letter == 'o') {
      std::string value;
      std::size_t used = 1;
      if (i + 1 < word.size()) {
        value = std::string(word.substr(i + 1));
      } else if (at + 1 < words.size()) {
        value = words[at + 1];
        used = 2;
      } else {
        throw RunFailure(std::string("option -") + letter + " wants a value");
      }
      if (letter == 'j')
        options.jobs = jobsOf(value);
      else
        options.outputDir = value;
      return used;
    } else {
      throw RunFailure(std::string("unknown option -") + letter);
    }
  }
  return 1;
}

}  // namespace

BatchOptions readBatchOptions(const std::vector<std::string>& arguments) {
  BatchOptions options;
  bool namesOnly = false;
  for (std::size_t at = 0; at < arguments.size();) {
    const std::string& word = arguments[at];
    // The size test also guarantees that word[1] exists in the branches below. Names and options
    // may be mixed until "--" is met.
    if (namesOnly || word == "-" || word.size() < 2 || word[0] != '-') {
      options.archives.push_back(word);
      ++at;
    } else if (word == "--") {
      namesOnly = true;
      ++at;
    } else if (word[1] == '-') {
      at += readLongOption(arguments, at, options);
    } else {
      at += readShortOptions(arguments, at, options);
    }
  }
  // Reached by "--output=" or by an empty next word; an unset outputDir is a different case and
  // stays valid.
  if (options.outputDir && options.outputDir->empty())
    throw RunFailure("-o wants the name of a folder");
  return options;
}

bool namesFromInput(const BatchOptions& options) {
  // Beside other names, "-" is an ordinary archive name.
  return options.archives.empty() || (options.archives.size() == 1 && options.archives[0] == "-");
}

std::vector<std::string> namesOfList(const std::string& list, bool nullSeparated) {
  char end = nullSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t stop = list.find(end, at);
    // A last name without its end mark still counts. For "a\n\nb" the stops are 1, 2 and 4: a is
    // kept, the empty name is skipped, b is kept, and at becomes 5, which ends the loop.
    if (stop == std::string::npos) stop = list.size();
    if (stop > at) names.push_back(list.substr(at, stop - at));
    at = stop + 1;
  }
  return names;
}

}  // namespace kelvo::batch
