// Every fuzzing seed and every finding kept as a regression fixture, replayed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "fuzz/fuzz_targets.h"

namespace kelvo::fuzz {
namespace {

namespace fs = std::filesystem;

/// Calls the target on every input in each fuzz folder named (dot files,
/// such as a placeholder, are none); fails for a folder that holds no input.
void replay(std::initializer_list<const char*> folders,
            void (*target)(const std::uint8_t*, std::size_t)) {
  for (const char* folder : folders) {
    fs::path path = fs::path(KELVO_SOURCE_DIR) / "fuzz" / folder;
    int inputs = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(path)) {
      if (file.path().filename().string().starts_with(".")) continue;
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      std::string data = bytes.str();
      target(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      ++inputs;
    }
    EXPECT_GT(inputs, 0) << folder << " holds no input";
  }
}

TEST(FuzzRegressionsTest, NumberReadingSurvivesEveryKeptInput) {
  replay({"corpus/read_number", "regressions/read_number"}, readNumberOnce);
}

TEST(FuzzRegressionsTest, TheScanAgreesWithItselfOnEveryKeptInput) {
  replay({"corpus/scan", "regressions/scan"}, scanListingOnce);
}

TEST(FuzzRegressionsTest, TheArchiverSurvivesEveryKeptInput) {
  replay({"regressions/archive"}, listArchiveOnce);
}

}  // namespace
}  // namespace kelvo::fuzz
