// Every fuzzing seed and every finding kept as a regression fixture, replayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_targets.h"

namespace kelvo::fuzz {
namespace {

namespace fs = std::filesystem;

/// Calls the target on every file in the fuzz folders named; returns how many.
int replay(std::initializer_list<const char*> folders,
           void (*target)(const std::uint8_t*, std::size_t)) {
  int count = 0;
  for (const char* folder : folders) {
    fs::path path = fs::path(KELVO_SOURCE_DIR) / "fuzz" / folder;
    if (!fs::exists(path)) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(path)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      std::string data = bytes.str();
      target(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      ++count;
    }
  }
  return count;
}

TEST(FuzzRegressionsTest, NumberReadingSurvivesEveryKeptInput) {
  EXPECT_GT(replay({"corpus/read_number", "regressions/read_number"}, readNumberOnce), 0);
}

TEST(FuzzRegressionsTest, TheScanAgreesWithItselfOnEveryKeptInput) {
  EXPECT_GT(replay({"corpus/scan", "regressions/scan"}, scanListingOnce), 0);
}

TEST(FuzzRegressionsTest, TheArchiverSurvivesEveryKeptInput) {
  EXPECT_GT(replay({"regressions/archive"}, listArchiveOnce), 0);
}

}  // namespace
}  // namespace kelvo::fuzz
