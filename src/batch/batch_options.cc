// kelvo-batch's command line, read by the C library's getopt_long: short
// options that may be joined (-0j4), long ones with "=" or the next word and
// shortened to any prefix that names one, "--" before names that begin with "-".
// getopt prints nothing itself: its failures become RunFailure, in its own
// words, so that the batch writes them, escaped, like every other byte.
#include "batch/batch_options.h"

#include <getopt.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"

namespace kelvo::batch {
namespace {

/// getopt's codes for the long options, apart from the letters, so that a
/// failure's optopt tells "--jobs" from "-j".
enum LongCode : int { jobsCode = 256, outputCode, jsonCode, nullCode, helpCode, versionCode };

/// The long options, in the order an ambiguous prefix lists them.
const option kLongOptions[] = {
    {"jobs", required_argument, nullptr, jobsCode},
    {"output", required_argument, nullptr, outputCode},
    {"json", no_argument, nullptr, jsonCode},
    {"null", no_argument, nullptr, nullCode},
    {"help", no_argument, nullptr, helpCode},
    {"version", no_argument, nullptr, versionCode},
    {nullptr, 0, nullptr, 0},
};

/// "-": a name comes back as code 1 where it stands, so options after names
/// are read too, whatever POSIXLY_CORRECT says; ":": a missing value comes
/// back as ':', not as '?' like an unknown letter, and getopt prints nothing.
constexpr const char* kShortOptions = "-:0hj:o:";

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

/// Returns the name of the long option of a code, with its "--".
std::string longNameOf(int code) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == code) return std::string("--") + o->name;
  return {};
}

/// Returns getopt's words for a long option it found none or several of.
std::string unknownLongOption(std::string_view word) {
  std::string_view typed = word.substr(2, word.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (!std::string_view(o->name).starts_with(typed)) continue;
    ++matches;
    possibilities += " '--" + std::string(o->name) + "'";
  }
  if (matches > 1)
    return "option '" + std::string(word) + "' is ambiguous; possibilities:" + possibilities;
  return "unrecognized option '" + std::string(word) + "'";
}

/// Returns getopt's words for the failure it returned `code` for; `word` is
/// the one it last took whole, a long option's own.
std::string failureOf(int code, int letter, std::string_view word) {
  bool isLong = letter >= jobsCode;
  if (code == ':' && isLong) return "option '" + longNameOf(letter) + "' requires an argument";
  if (code == ':')
    return std::string("option requires an argument -- '") + static_cast<char>(letter) + "'";
  if (isLong) return "option '" + longNameOf(letter) + "' doesn't allow an argument";
  if (letter != 0) return std::string("invalid option -- '") + static_cast<char>(letter) + "'";
  return unknownLongOption(word);
}

/// Takes one option, or a name, that getopt returned as `code`; throws
/// RunFailure on a failure it returned; `word` is the one it last took whole.
void takeOption(int code, std::string_view word, BatchOptions& options) {
  switch (code) {
    case 1:
      options.archives.emplace_back(optarg);
      break;
    case 'j':
    case jobsCode:
      options.jobs = jobsOf(optarg);
      break;
    case 'o':
    case outputCode:
      options.outputDir = optarg;
      break;
    case jsonCode:
      options.json = true;
      break;
    case '0':
    case nullCode:
      options.nullSeparated = true;
      break;
    case 'h':
    case helpCode:
      options.action = BatchOptions::Action::help;
      break;
    case versionCode:
      options.action = BatchOptions::Action::version;
      break;
    default:
      throw RunFailure(failureOf(code, optopt, word));
  }
}

}  // namespace

BatchOptions readBatchOptions(const std::vector<std::string>& arguments) {
  // A copy, with the program's name before it: getopt may write into its words.
  std::vector<std::string> words{"kelvo-batch"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The arguments came from main's argc, so their count fits an int.
  int argc = static_cast<int>(words.size());
  // 0, not 1: glibc then starts afresh, forgetting its place in a word of
  // short options that an earlier call stopped in.
  optind = 0;
  opterr = 0;  // as the ':' already does, for a C library that honours only this
  BatchOptions options;
  for (int code;
       (code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;)
    takeOption(code, argv[optind - 1], options);
  for (int at = optind; at < argc; ++at) options.archives.emplace_back(argv[at]);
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
