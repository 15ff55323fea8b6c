// The search of PATH for the archiver: which folders are looked in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"

namespace kelvo::platform {
namespace {

TEST(PathSearchTest, TheCurrentFolderIsNeverSearched) {
  // An empty entry and "." both mean the current folder, where the archives lie.
  const PathRules posix{':', '/', "", {""}};
  EXPECT_EQ(programCandidates("/usr/bin::.:/bin:", "pkzip", posix),
            (std::vector<std::string>{"/usr/bin/pkzip", "/bin/pkzip"}));
  EXPECT_EQ(programCandidates("", "pkzip", posix), std::vector<std::string>{});
  EXPECT_EQ(programCandidates("./bin:..", "pkzip", posix),
            (std::vector<std::string>{"./bin/pkzip", "../pkzip"}));
  const PathRules windows{';', '\\', "", {".exe", ".com"}};
  EXPECT_EQ(programCandidates("C:\\bin;;.", "pkzip", windows),
            (std::vector<std::string>{"C:\\bin\\pkzip.exe", "C:\\bin\\pkzip.com"}));
}

}  // namespace
}  // namespace kelvo::platform
