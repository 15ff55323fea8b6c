// The directory reader on archives built in memory.
#include "archiver/central_directory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archiver/odd_archives.h"
#include "archiver/technical_listing.h"
#include "archiver/zip_builder.h"
#include "doubles/memory.h"

namespace pkzip {
namespace {

using kelvo::test::MemoryBytes;

/// Returns the names of every entry the reader finds, and its warnings.
std::pair<std::vector<std::string>, std::vector<std::string>> read(const std::string& bytes) {
  // The reader gets its bytes from memory and "a.zip" merely as the name for its messages, so no
  // file is needed.
  MemoryBytes archive(bytes);
  CentralDirectory directory(archive, "a.zip");
  std::vector<std::string> names;
  // One Entry is filled again by each call of next, so each name goes into a string of its own
  // before the next call.
  Entry entry;
  while (directory.next(entry)) names.emplace_back(entry.name);
  return {names, directory.warnings()};
}

TEST(CentralDirectoryTest, EveryRecordIsReadWhateverTheCountSays) {
  test::RawArchive archive;
  for (const char* name : {"one", "two", "three"})
    archive.entries.push_back(test::entryNamed(name));
  EXPECT_EQ(read(test::buildArchive(archive)).first,
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(read(test::buildArchive(archive)).second.empty());
  // Only the count in the end record is made wrong; the three records stay. The reader must go by
  // the records and report the difference as a warning, not as an error.
  archive.claimedCount = 1;
  auto [names, warnings] = read(test::buildArchive(archive));
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(warnings, (std::vector<std::string>{"the end record counts 1 entries, the central "
                                                "directory holds 3; all of them are listed"}));
}

TEST(CentralDirectoryTest, ARecordCutShortIsAnError) {
  test::RawArchive archive;
  archive.entries.push_back(test::entryNamed("one"));
  archive.claimedDirectorySize = 40;  // less than a record's fixed part
  std::string bytes = test::buildArchive(archive);
  // The record for "one" is 46 fixed bytes and a 3-byte name, 49 in all. Removing 9 leaves the 40
  // that the end record claims, so the directory's size agrees and only the record itself is too
  // short.
  bytes.erase(40, 9);
  EXPECT_THROW(read(bytes), ArchiveError);
}

TEST(CentralDirectoryTest, TheDirectoryThatFitsTheEndRecordsIsListedAndNothingOutsideIt) {
  test::RawArchive three;
  for (const char* name : {"one", "two", "three"}) three.entries.push_back(test::entryNamed(name));
  test::RawArchive other;
  for (const char* name : {"first", "second"}) other.entries.push_back(test::entryNamed(name));
  std::string stray = test::centralHeader(test::entryNamed("stray"));
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing; what they need
    // comes in as parameters.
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
         // The two settings belong together: the prefix moves the directory, and the flag makes
         // the stored offsets count it, unlike in the cases above.
         a.prefix = o;
         a.prefixInOffsets = true;
       }},
      {"an offset past the first record",
       [](test::RawArchive& a, const std::string&, const std::string&) {
         // Claims that the directory starts at the second record. The reader must still list
         // "one", which lies before the claimed offset.
         a.claimedOffset = test::centralHeader(test::entryNamed("one")).size();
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
      // The bounds are half-open: a record may begin at the directory's start but not at its end.
      // This catches an entry taken from the prefix even if its name looked right.
      EXPECT_GE(entry.recordAt, directory.directoryStart()) << c.what;
      EXPECT_LT(entry.recordAt, directory.directoryEnd()) << c.what;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"})) << c.what;
    // The start is where the prefix ends, whatever the offset in the end record says; without a
    // prefix it is 0.
    EXPECT_EQ(directory.directoryStart(), archive.prefix.size()) << c.what;
  }
}

/// What the reader makes of an archive: its listing's header, warnings and
/// total, or its refusal.
struct Reading {
  std::string header;  ///< after its first line, up to the empty line
  std::vector<std::string> warnings;
  std::uint64_t total = 0;
  std::string refusal;
};

// Takes the same path as a listing, but turns an ArchiveError into text, so that callers can
// compare refusals like any other result. On a refusal, fields set before the error keep their
// values, so refusal is the one to check first.
Reading readInMemory(const std::string& bytes) {
  Reading reading;
  try {
    // The reader is built inside the try because its constructor may already refuse the archive.
    MemoryBytes archive(bytes);
    CentralDirectory directory(archive, "a.zip");
    kelvo::test::MemoryOutput listed;
    ListingWriter listing(listed);
    listing.writeHeader("a.zip", directory.summary());
    // The listing is finished before its bytes are examined below.
    listing.finish();
    std::size_t firstLine = listed.bytes.find("\r\n") + 2;
    // Cuts from behind the first CR LF through the CR LF of the last header line: "A\r\nB\r\n\r\n"
    // gives "B\r\n". The first line is left out, and the empty line is not included.
    reading.header = listed.bytes.substr(firstLine, listed.bytes.find("\r\n\r\n") + 2 - firstLine);
    Entry entry;
    while (directory.next(entry)) reading.total += entry.uncompressedSize;
    reading.warnings = directory.warnings();
  } catch (const ArchiveError& error) {
    reading.refusal = error.what();
  }
  return reading;
}

/// Returns the archiver's lines on standard error ("pkzip: NAME: MESSAGE"),
/// each without its program's name.
std::vector<std::string> messagesIn(const std::string& err) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = err.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("pkzip: ")) << line;
    // Cuts behind the first ": ", which ends the program's name, so "pkzip: a.zip: warning: x"
    // becomes "a.zip: warning: x", the form that the reader itself uses.
    lines.push_back(line.substr(line.find(": ") + 2));
  }
  return lines;
}

TEST(CentralDirectoryTest, EveryOddArchiveIsReadOrRefusedInProcessAsTheProgramDoes) {
  const std::string warningMark = "a.zip: warning: ";
  for (const kelvo::test::OddCase& c : kelvo::test::oddArchives()) {
    if (c.bytes.empty()) continue;  // a file that Info-ZIP made: the end-to-end test has it
    Reading reading = readInMemory(c.bytes);
    std::vector<std::string> messages = messagesIn(c.err);
    // An empty size marks a case that must be refused. The refusal must then be the only message,
    // with no warning beside it.
    if (c.size.empty()) {
      EXPECT_EQ(std::vector<std::string>{reading.refusal}, messages) << c.what;
      continue;
    }
    EXPECT_EQ(reading.refusal, "") << c.what;
    std::vector<std::string> warnings;
    for (const std::string& message : messages) {
      EXPECT_TRUE(message.starts_with(warningMark)) << message;
      warnings.push_back(message.substr(warningMark.size()));
    }
    EXPECT_EQ(reading.warnings, warnings) << c.what;
    EXPECT_EQ(reading.header, c.header) << c.what;
    // Takes the text before the first space, or all of it if there is none. The total is compared
    // only when that text is purely digits.
    std::string digits = c.size.substr(0, c.size.find(' '));
    if (digits.find_first_not_of("0123456789") == std::string::npos) {
      EXPECT_EQ(std::to_string(reading.total), digits) << c.what;
    }
  }
}

TEST(CentralDirectoryTest, AnArchiveThatChangesWhileItIsListedIsRefusedAtTheChange) {
  // More records than the cursor's buffer holds, so that the last ones are
  // read from the file a second time, after the choice.
  std::string built = test::buildArchive(kelvo::test::manyEntries(10000));
  std::size_t record = test::centralHeader(test::entryNamed("e9999", 1)).size();
  std::size_t directoryEnd = built.size() - 22;
  std::size_t last = directoryEnd - record;
  std::size_t beforeLast = last - test::centralHeader(test::entryNamed("e9998", 1)).size();
  // Guards the test's own premise: if the last two records fitted into the buffer's reach from the
  // start, the change might go unnoticed and the test would prove nothing.
  ASSERT_GT(beforeLast, DirectoryCursor::kLargestBuffer);
  struct Case {
    const char* what;
    std::size_t at;  // where a record's field is overwritten
    std::string bytes;
    std::uint64_t listed;  // the entries read before the refusal
  };
  auto le16 = [](std::size_t value) {
    std::string out;
    test::put16(out, value);
    return out;
  };
  // Offset 32 in a central record holds the 16-bit length of its comment. In the third case the
  // grown record ends at last + record - 10, which leaves 10 bytes, too few for another record.
  // That record itself is still read, so 9999 entries come before the refusal in each case.
  const Case cases[] = {
      {"the last record's signature gone", last, "XXXX", 9999},
      {"the last record's comment grown past the directory", last + 32, le16(100), 9999},
      {"the record before the last grown to end 10 bytes before the directory's end",
       beforeLast + 32, le16(record - 10), 9999},
  };
  for (const Case& c : cases) {
    std::string bytes = built;
    MemoryBytes source(bytes);
    // The reader makes its choice on the intact bytes here. The change comes only afterwards and
    // keeps the length, so it can be noticed only while entries are read.
    CentralDirectory directory(source, "a.zip");
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    Entry entry;
    // Declared outside the try so that the count survives the exception.
    std::uint64_t listed = 0;
    try {
      while (directory.next(entry)) ++listed;
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const ArchiveError& error) {
      EXPECT_STREQ(error.what(), "a.zip: the archive changed while it was read") << c.what;
    }
    EXPECT_EQ(listed, c.listed) << c.what;
  }
}

TEST(CentralDirectoryTest, EveryBadArchiveIsRefusedInProcess) {
  for (const kelvo::test::BadCase& c : kelvo::test::badArchives()) {
    Reading reading = readInMemory(c.bytes);
    // Looks for the same message parts as the run of the whole program does; only the prefix
    // differs, since the reader does not add the program's name.
    EXPECT_NE(reading.refusal.find(c.message), std::string::npos)
        << c.what << ": " << reading.refusal;
    EXPECT_TRUE(reading.refusal.starts_with("a.zip: ")) << c.what;
  }
}

}  // namespace
}  // namespace pkzip
