// End to end: kelvo and its bundled archiver on the odd and hostile archives
// that other writers make or an attacker crafts, each with the report or the
// failure it must give.
#include "archiver/odd_archives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archiver/fixtures.h"
#include "base/text.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

std::string report(const std::string& tail, const std::string& creator, const std::string& size) {
  return expectedReport(tail, creator, size);
}

TEST(OddArchivesTest, EveryEntryCountedAndEveryArchiveReadOrRefusedClearly) {
  Sandbox sandbox;
  std::filesystem::copy(madeArchives(), sandbox.work(), std::filesystem::copy_options::recursive);
  for (const OddCase& c : oddArchives()) {
    if (!c.bytes.empty()) sandbox.writeFile(c.archive, c.bytes);
    RunResult result = sandbox.run({c.archive});
    std::string tail = upperCasedText(c.archive);
    if (c.size.empty()) {
      EXPECT_EQ(result.out, kErrorScreen) << c.what;
      EXPECT_EQ(result.status, 1) << c.what;
      EXPECT_TRUE(result.err.starts_with(c.err)) << c.what << ": " << result.err;
      EXPECT_TRUE(result.err.ends_with("\nkelvo: pkzip could not list " + std::string(c.archive) +
                                       " (status 1)\n"))
          << c.what;
    } else {
      EXPECT_EQ(result.out, report(tail, c.bytes.empty() ? infoZipVersion() : c.creator, c.size))
          << c.what;
      EXPECT_EQ(result.status, 0) << c.what;
      EXPECT_EQ(result.err, c.err) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvo::test
