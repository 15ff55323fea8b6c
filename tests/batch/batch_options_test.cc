// kelvo-batch's command line.
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_failure.h"

namespace kelvo::batch {
namespace {

// Each row is a command line without the program's name. In "-0j3" the 0 takes no value, so j is
// read next and the rest of the word, "3", is its value. A lone "-" counts as a name, and after
// "--" even "--json" does. "--js" is the shortest prefix for --json, since "--j" also fits --jobs.
TEST(BatchOptionsTest, ShortAndLongFormsAgree) {
  struct Case {
    std::vector<std::string> words;
    // 0 stands for no -j at all. It cannot be mistaken for a requested number, because a given 0
    // is refused.
    unsigned jobs;
    std::string output;
    bool json, null;
    std::vector<std::string> archives;
  };
  const Case cases[] = {
      {{}, 0, "", false, false, {}},
      {{"a.zip", "b.zip"}, 0, "", false, false, {"a.zip", "b.zip"}},
      {{"-j", "4", "-o", "out", "--json", "-0", "a.zip"}, 4, "out", true, true, {"a.zip"}},
      {{"--jobs=4", "--output=out", "--null", "a.zip"}, 4, "out", false, true, {"a.zip"}},
      {{"--jobs", "12", "--output", "out", "a.zip"}, 12, "out", false, false, {"a.zip"}},
      {{"-0j3", "-oout"}, 3, "out", false, true, {}},
      {{"-", "--", "-j", "--json"}, 0, "", false, false, {"-", "-j", "--json"}},
      // Options after names are read too, the names kept in their order.
      {{"a.zip", "--json", "-j", "2", "b.zip", "-0"}, 2, "", true, true, {"a.zip", "b.zip"}},
      // A value is the next word whatever it looks like; "--" after it ends the options.
      {{"-o", "--", "-j", "5", "--", "-0"}, 5, "--", false, false, {"-0"}},
      {{"", "a.zip"}, 0, "", false, false, {"", "a.zip"}},
      // A long option may be shortened to a prefix that names one.
      {{"--jso", "--out=out", "--jo", "7", "--nu", "a.zip"}, 7, "out", true, true, {"a.zip"}},
      {{"--o", "out", "--jobs=8", "--n", "--js"}, 8, "out", true, true, {}},
      // An option and its value as the last words.
      {{"a.zip", "-o", "out"}, 0, "out", false, false, {"a.zip"}},
      {{"a.zip", "--output", "out"}, 0, "out", false, false, {"a.zip"}},
      {{"a.zip", "-j", "6"}, 6, "", false, false, {"a.zip"}},
  };
  for (const Case& c : cases) {
    BatchOptions options = readBatchOptions(c.words);
    std::string where = ::testing::PrintToString(c.words);
    EXPECT_EQ(options.jobs, c.jobs) << where;
    // An absent folder and an empty one look alike here, which hides nothing: an empty value is
    // refused before any options are returned.
    EXPECT_EQ(options.outputDir.value_or(""), c.output) << where;
    EXPECT_EQ(options.json, c.json) << where;
    EXPECT_EQ(options.nullSeparated, c.null) << where;
    EXPECT_EQ(options.archives, c.archives) << where;
  }
  // For these the action is what counts. "--h" and "--v" are enough because each begins one long
  // option.
  EXPECT_EQ(readBatchOptions({"-h"}).action, BatchOptions::Action::help);
  EXPECT_EQ(readBatchOptions({"--help"}).action, BatchOptions::Action::help);
  EXPECT_EQ(readBatchOptions({"--version"}).action, BatchOptions::Action::version);
  EXPECT_EQ(readBatchOptions({"--h"}).action, BatchOptions::Action::help);
  EXPECT_EQ(readBatchOptions({"--v"}).action, BatchOptions::Action::version);
}

// Checks both edges of the range, 1 and 9999, and their refused neighbours 0 and 10000. Leading
// zeros are allowed, so "0004" is 4.
TEST(BatchOptionsTest, JobsAreFromOneTo9999InEveryForm) {
  struct Case {
    std::string value;
    unsigned jobs;  ///< 0: refused
  };
  // strtoul on its own would accept "+3", " 3" and "-1" and stop quietly after the 1 of "1x", so
  // these rows need a stricter reading than that.
  const Case cases[] = {
      {"1", 1},       {"9", 9},    {"10", 10}, {"999", 999}, {"1000", 1000}, {"5000", 5000},
      {"9999", 9999}, {"0004", 4}, {"0", 0},   {"0000", 0},  {"10000", 0},   {"99999", 0},
      {"", 0},        {"four", 0}, {"-1", 0},  {"1x", 0},    {"+3", 0},      {" 3", 0},
  };
  // An empty value means different things by form: "-j" + "" is a bare "-j" with its argument
  // missing, while "--jobs=" carries an empty value. Both must fail.
  for (const Case& c : cases) {
    // Each form with its value as the last words, where a value is easiest to miss.
    const std::vector<std::string> forms[] = {
        {"a.zip", "-j", c.value},       {"a.zip", "-j" + c.value},    {"a.zip", "-0j" + c.value},
        {"a.zip", "--jobs=" + c.value}, {"a.zip", "--jobs", c.value}, {"a.zip", "--jo", c.value},
    };
    for (const auto& words : forms) {
      std::string where = ::testing::PrintToString(words);
      // Just the type of the failure is checked, since the text differs between a missing argument
      // and a number out of range.
      if (c.jobs == 0) {
        EXPECT_THROW(readBatchOptions(words), RunFailure) << where;
        continue;
      }
      // An unexpected refusal is caught here so that it is reported with its words and the
      // remaining forms still run.
      try {
        EXPECT_EQ(readBatchOptions(words).jobs, c.jobs) << where;
      } catch (const RunFailure& failure) {
        ADD_FAILURE() << where << ": " << failure.what();
      }
    }
  }
}

TEST(BatchOptionsTest, AWrongCommandLineIsAFailureInGetoptsWords) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string range = "-j wants a number from 1 to 9999";
  // A shortened option is reported under its full name ("--jso=" as '--json'), but an ambiguous
  // one as it was typed, value included ('--j=3'). A bad value is reported under the short letter
  // in either form, so "--output=" speaks of -o.
  const Case cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"-0x4"}, "invalid option -- 'x'"},
      {{"a.zip", "-:"}, "invalid option -- ':'"},
      {{"--jsonx"}, "unrecognized option '--jsonx'"},
      {{"--foo=bar", "a.zip"}, "unrecognized option '--foo=bar'"},
      {{"--json=1"}, "option '--json' doesn't allow an argument"},
      {{"--jso="}, "option '--json' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--j"}, "option '--j' is ambiguous; possibilities: '--jobs' '--json'"},
      {{"--j=3", "a.zip"}, "option '--j=3' is ambiguous; possibilities: '--jobs' '--json'"},
      {{"-j"}, "option requires an argument -- 'j'"},
      {{"a.zip", "-0j"}, "option requires an argument -- 'j'"},
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"--jobs"}, "option '--jobs' requires an argument"},
      {{"a.zip", "--jo"}, "option '--jobs' requires an argument"},
      {{"--out"}, "option '--output' requires an argument"},
      {{"-j", "0"}, range},
      {{"-j", "four"}, range},
      {{"-j12345"}, range},
      {{"-o", ""}, "-o wants the name of a folder"},
      {{"--output="}, "-o wants the name of a folder"},
  };
  for (const Case& c : cases) {
    std::string where = ::testing::PrintToString(c.words);
    try {
      readBatchOptions(c.words);
      // Reached only when nothing was thrown, so a command line that is wrongly accepted cannot
      // pass unnoticed.
      ADD_FAILURE() << where << " was taken";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.what(), c.message) << where;
    }
  }
}

TEST(BatchOptionsTest, EachReadingStartsAfresh) {
  // The first stops inside a word of short options, where getopt keeps its place.
  EXPECT_THROW(readBatchOptions({"-x0", "--json"}), RunFailure);
  BatchOptions options = readBatchOptions({"a.zip"});
  // The 0 of "-x0" was still unread when x failed. Were that place carried over, it could be taken
  // as -0 here.
  EXPECT_FALSE(options.nullSeparated);
  EXPECT_FALSE(options.json);
  EXPECT_EQ(options.archives, std::vector<std::string>{"a.zip"});
  // This follows a reading that succeeded, which must leave no position behind either.
  EXPECT_EQ(readBatchOptions({"b.zip", "-j3"}).jobs, 3u);
}

TEST(BatchOptionsTest, NamesComeFromInputWithoutArchivesOrWithADash) {
  EXPECT_TRUE(namesFromInput(readBatchOptions({})));
  EXPECT_TRUE(namesFromInput(readBatchOptions({"--json", "-"})));
  EXPECT_FALSE(namesFromInput(readBatchOptions({"a.zip"})));
  // Empty lines give no names, but the \r stays, since it is a legal byte in a file name.
  EXPECT_EQ(namesOfList("a.zip\nb c.zip\r\n\nd.zip", false),
            (std::vector<std::string>{"a.zip", "b c.zip\r", "d.zip"}));
  // The length 15 is spelled out because a string built from the bare literal would end at its
  // first \0. With \0 as separator, a newline is part of the name.
  EXPECT_EQ(namesOfList(std::string("a\nb.zip\0\0c.zip\0", 15), true),
            (std::vector<std::string>{"a\nb.zip", "c.zip"}));
}

}  // namespace
}  // namespace kelvo::batch
