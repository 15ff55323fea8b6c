// The bundled archiver started as Kelvo starts it, in a child of the running
// program: its listing is the installed command's, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "archiver/archiver.h"
#include "archiver/fixtures.h"
#include "e2e/e2e_support.h"
#include "platform/platform.h"

namespace kelvo::test {
namespace {

TEST(BundledChildTest, TheChildListsEveryFixtureAsTheCommandDoes) {
  Sandbox sandbox;
  std::filesystem::copy(madeArchives(), sandbox.work(), std::filesystem::copy_options::recursive);
  int listed = 0;
  for (const auto& file : std::filesystem::directory_iterator(sandbox.work())) {
    if (file.path().extension() != ".zip") continue;
    std::string archive = file.path().string();
    RunResult command = sandbox.run({"-vt", archive}, Output::pipe, {}, PKZIP_BINARY);
    std::string listing = sandbox.root() + "/child-listing";
    std::filesystem::remove(listing);
    int status;
    {
      platform::File output = platform::createPrivateOutput(listing);
      platform::Process child =
          platform::startBundled("pkzip", pkzip::runArchiver, {"pkzip", "-vt", archive}, output);
      status = child.wait();
    }
    EXPECT_EQ(status, command.status) << archive;
    EXPECT_EQ(sandbox.readFile(listing), command.out) << archive;
    ++listed;
  }
  EXPECT_GE(listed, 10);
}

}  // namespace
}  // namespace kelvo::test
