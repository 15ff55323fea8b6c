// The directory reader on archives built in memory.
#include "archiver/zip_directory.h"

#include <gtest/gtest.h>

#include "archiver/zip_builder.h"

namespace pkzip {
namespace {

test::RawEntry named(const char* name) {
  test::RawEntry entry;
  entry.name = name;
  return entry;
}

/// Returns the names of every entry the reader finds, and its warnings.
std::pair<std::vector<std::string>, std::vector<std::string>> read(const std::string& bytes) {
  MemoryBytes archive(bytes);
  CentralDirectory directory(archive, "a.zip");
  std::vector<std::string> names;
  Entry entry;
  while (directory.next(entry)) names.emplace_back(entry.name);
  return {names, directory.warnings()};
}

TEST(ZipDirectoryTest, EveryRecordIsReadWhateverTheCountSays) {
  test::RawArchive archive;
  for (const char* name : {"one", "two", "three"}) archive.entries.push_back(named(name));
  EXPECT_EQ(read(test::buildArchive(archive)).first,
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(read(test::buildArchive(archive)).second.empty());
  archive.claimedCount = 1;
  auto [names, warnings] = read(test::buildArchive(archive));
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(warnings, (std::vector<std::string>{"the end record counts 1 entries, the central "
                                                "directory holds 3; all of them are listed"}));
}

TEST(ZipDirectoryTest, ARecordCutShortIsAnError) {
  test::RawArchive archive;
  archive.entries.push_back(named("one"));
  archive.claimedDirectorySize = 40;  // less than a record's fixed part
  std::string bytes = test::buildArchive(archive);
  bytes.erase(40, 9);
  MemoryBytes source(bytes);
  CentralDirectory directory(source, "a.zip");
  Entry entry;
  EXPECT_THROW(directory.next(entry), ArchiveError);
}

}  // namespace
}  // namespace pkzip
