// kelvo-batch's command line.
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_failure.h"

namespace kelvo::batch {
namespace {

// Each row gives the words and all that must come of them; 0 jobs and an empty output mean that
// the option was not given. In "-0j3" a flag and an option with its value share one word. A lone
// "-" counts as an archive, while "--" is dropped and makes names of the words after it.
TEST(BatchOptionsTest, ShortAndLongFormsAgree) {
  struct Case {
    std::vector<std::string> words;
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
  };
  for (const Case& c : cases) {
    BatchOptions options = readBatchOptions(c.words);
    std::string where = ::testing::PrintToString(c.words);
    EXPECT_EQ(options.jobs, c.jobs) << where;
    // An absent folder reads as empty text here; the two can't be confused, as an empty name is
    // refused in the next test.
    EXPECT_EQ(options.outputDir.value_or(""), c.output) << where;
    EXPECT_EQ(options.json, c.json) << where;
    EXPECT_EQ(options.nullSeparated, c.null) << where;
    EXPECT_EQ(options.archives, c.archives) << where;
  }
  EXPECT_EQ(readBatchOptions({"-h"}).action, BatchOptions::Action::help);
  EXPECT_EQ(readBatchOptions({"--help"}).action, BatchOptions::Action::help);
  EXPECT_EQ(readBatchOptions({"--version"}).action, BatchOptions::Action::version);
}

TEST(BatchOptionsTest, AWrongCommandLineIsAFailure) {
  // Flags take no value and long names must match whole. A job count must be a number from 1 up to
  // some limit below 12345, and an output folder can't be empty.
  const std::vector<std::string> wrong[] = {
      {"-x"},      {"--jsonx"}, {"--json=1"}, {"-j"},     {"-j", "0"},   {"-j", "four"},
      {"-j12345"}, {"--jobs"},  {"-o"},       {"-o", ""}, {"--output="},
  };
  for (const auto& words : wrong)
    EXPECT_THROW(readBatchOptions(words), RunFailure) << ::testing::PrintToString(words);
}

TEST(BatchOptionsTest, NamesComeFromInputWithoutArchivesOrWithADash) {
  EXPECT_TRUE(namesFromInput(readBatchOptions({})));
  EXPECT_TRUE(namesFromInput(readBatchOptions({"--json", "-"})));
  EXPECT_FALSE(namesFromInput(readBatchOptions({"a.zip"})));
  // Only the newline separates names: the carriage return stays in the name, the empty line gives
  // none, and the last name needs no newline.
  EXPECT_EQ(namesOfList("a.zip\nb c.zip\r\n\nd.zip", false),
            (std::vector<std::string>{"a.zip", "b c.zip\r", "d.zip"}));
  // The length is given because the text holds NULs, at which a plain literal would end: 7 + 2 + 5
  // + 1 = 15 bytes. Here a newline is part of a name.
  EXPECT_EQ(namesOfList(std::string("a\nb.zip\0\0c.zip\0", 15), true),
            (std::vector<std::string>{"a\nb.zip", "c.zip"}));
}

}  // namespace
}  // namespace kelvo::batch
