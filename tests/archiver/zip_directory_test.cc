// The directory reader on archives built in memory.
#include "archiver/zip_directory.h"

#include <gtest/gtest.h>

#include "archiver/zip_builder.h"
#include "doubles/memory.h"

namespace pkzip {
namespace {

using kelvo::test::MemoryBytes;

// Makes an entry of no data whose fields other than the name keep the defaults. Its central record
// takes 46 fixed bytes and the name, so "one" makes 49 bytes; the sizes below rest on this.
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
  // The warnings are taken after the last entry, so one raised while reading is among them.
  return {names, directory.warnings()};
}

TEST(ZipDirectoryTest, EveryRecordIsReadWhateverTheCountSays) {
  test::RawArchive archive;
  for (const char* name : {"one", "two", "three"}) archive.entries.push_back(named(name));
  EXPECT_EQ(read(test::buildArchive(archive)).first,
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(read(test::buildArchive(archive)).second.empty());
  // Only the count is false here: the size and offset still fit, so all three records are found
  // and the mismatch is a warning, not an error.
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
  // The record is 49 bytes long. Taking out bytes 40 to 48 leaves 40, just what the end record
  // claims, so the size agrees with the file and only the record itself is incomplete.
  bytes.erase(40, 9);
  EXPECT_THROW(read(bytes), ArchiveError);
}

TEST(ZipDirectoryTest, TheDirectoryThatFitsTheEndRecordsIsListedAndNothingOutsideIt) {
  test::RawArchive three;
  for (const char* name : {"one", "two", "three"}) three.entries.push_back(named(name));
  test::RawArchive other;
  for (const char* name : {"first", "second"}) other.entries.push_back(named(name));
  std::string stray = test::centralHeader(named("stray"));
  struct Case {
    const char* what;
    // A lambda that captures nothing converts to this plain function pointer, so the bytes a case
    // needs come in as arguments.
    void (*change)(test::RawArchive&, const std::string& other, const std::string& stray);
  };
  const Case cases[] = {
      {"as written", [](test::RawArchive&, const std::string&, const std::string&) {}},
      {"another archive in front, offsets not adjusted",
       [](test::RawArchive& a, const std::string& o, const std::string&) { a.prefix = o; }},
      {"a stray record at the unadjusted offset",
       [](test::RawArchive& a, const std::string&, const std::string& s) { a.prefix = s + "xx"; }},
      {"a stub in front that the offsets count",
       [](test::RawArchive& a, const std::string& o, const std::string&) {
         a.prefix = o;
         a.prefixInOffsets = true;
       }},
      {"an offset past the first record",
       [](test::RawArchive& a, const std::string&, const std::string&) {
         // The offset is 49, where "two" begins. The directory takes 149 bytes and ends where the
         // end record starts, so counting its size back from there gives 0, and "one" must still
         // be listed.
         a.claimedOffset = test::centralHeader(named("one")).size();
       }},
  };
  for (const Case& c : cases) {
    test::RawArchive archive = three;
    c.change(archive, test::buildArchive(other), stray);
    std::string bytes = test::buildArchive(archive);
    MemoryBytes source(bytes);
    CentralDirectory directory(source, "a.zip");
    std::vector<std::string> names;
    Entry entry;
    while (directory.next(entry)) {
      names.emplace_back(entry.name);
      // Positions count from the first byte of the file, prefix included, and the end is
      // exclusive. With the other archive in front, the directory starts at 125 although the end
      // record says 0.
      EXPECT_GE(entry.recordAt, directory.directoryStart()) << c.what;
      EXPECT_LT(entry.recordAt, directory.directoryEnd()) << c.what;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"})) << c.what;
    EXPECT_EQ(directory.directoryStart(), archive.prefix.size()) << c.what;
  }
}

}  // namespace
}  // namespace pkzip
