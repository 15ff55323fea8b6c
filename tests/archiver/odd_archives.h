#pragma once
// The odd and hostile archives that other writers make or an attacker
// crafts, built at test time, each with what kelvo reports or refuses:
// shared by the end-to-end test and the directory reader's own.
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/zip_builder.h"

namespace kelvo::test {

using pkzip::test::buildArchive;
using pkzip::test::RawArchive;
using pkzip::test::RawEntry;

inline RawEntry sized(const std::string& name, std::uint64_t size) {
  RawEntry entry;
  entry.name = name;
  entry.uncompressed = size;
  entry.compressed = size;
  return entry;
}

/// An archive of count entries of one byte each.
inline RawArchive manyEntries(std::size_t count) {
  RawArchive archive;
  for (std::size_t i = 0; i < count; ++i)
    archive.entries.push_back(sized("e" + std::to_string(i), 1));
  return archive;
}

/// An archive of the entries "one", "two", ... of 5 bytes each, changed as asked.
template <typename Change>
std::string fives(std::size_t count, Change change) {
  RawArchive archive;
  const char* names[] = {"one", "two", "three"};
  for (std::size_t i = 0; i < count; ++i) archive.entries.push_back(sized(names[i], 5));
  change(archive);
  return buildArchive(archive);
}

/// Replaces the first occurrence of a text in the bytes.
inline std::string patched(std::string bytes, const std::string& from, const std::string& to) {
  bytes.replace(bytes.find(from), from.size(), to);
  return bytes;
}

inline const std::string kZip64Record("PK\x06\x06", 4);
inline const std::string kZip64Locator("PK\x06\x07", 4);
inline const std::string kMarker("PK\x07\x08", 4);

struct OddCase {
  const char* what;
  std::string bytes;    // the archive, or empty for one that Info-ZIP made
  const char* archive;  // the name kelvo is given
  std::string size;     // the report's size, or empty for the error screen
  std::string err;      // what standard error holds, or empty for nothing
};

/// The bytes of another archive of two entries, 7 and 9 bytes, to stand in front.
inline std::string otherArchive() {
  RawArchive other;
  other.entries = {sized("first", 7), sized("second", 9)};
  return buildArchive(other);
}

/// Returns every odd archive with what kelvo must give for it.
inline std::vector<OddCase> oddArchives() {
  RawEntry huge = sized("huge", ~std::uint64_t{0});
  huge.zip64Sizes = true;
  RawEntry longOne = sized(std::string(40000, 'n'), 5);
  longOne.comment = std::string(40000, 'c');
  RawEntry controls = sized(std::string(10000, '\x1b'), 5);
  // Two entries behind ZIP64 end records that were not needed and a complete classic one.
  std::string bothEnds = fives(2, [](RawArchive& a) {
    a.zip64End = true;
    a.classicComplete = true;
  });
  std::vector<OddCase> cases = {
      {"65,536 entries, the 16-bit count wrapped to 0", buildArchive(manyEntries(65536)), "a.zip",
       "65536 bytes",
       "pkzip: a.zip: warning: the end record counts 0 entries, the central directory holds "
       "65536; all of them are listed\n"},
      {"100,000 entries without ZIP64", buildArchive(manyEntries(100000)), "a.zip", "100000 bytes",
       "pkzip: a.zip: warning: the end record counts 34464 entries, the central directory holds "
       "100000; all of them are listed\n"},
      {"a count that lies high", fives(2, [](RawArchive& a) { a.claimedCount = 7; }), "a.zip",
       "10 bytes",
       "pkzip: a.zip: warning: the end record counts 7 entries, the central directory holds 2; "
       "all of them are listed\n"},
      {"a count that lies low", fives(3, [](RawArchive& a) { a.claimedCount = 1; }), "a.zip",
       "15 bytes",
       "pkzip: a.zip: warning: the end record counts 1 entries, the central directory holds 3; "
       "all of them are listed\n"},
      {"a ZIP64 count of 2^62",
       fives(1,
             [](RawArchive& a) {
               a.zip64End = true;
               a.claimedCount = 1ull << 62;
             }),
       "a.zip", "5 bytes",
       "pkzip: a.zip: warning: the end record counts 4611686018427387904 entries, the central "
       "directory holds 1; all of them are listed\n"},
      {"a directory size that lies low",
       fives(1, [](RawArchive& a) { a.claimedDirectorySize = 46; }), "a.zip", "5 bytes",
       "pkzip: a.zip: warning: the end record gives the central directory 46 bytes, its entries "
       "take 49\n"},
      {"a directory size of 0 with an entry",
       fives(1, [](RawArchive& a) { a.claimedDirectorySize = 0; }), "a.zip", "5 bytes",
       "pkzip: a.zip: warning: the end record gives the central directory 0 bytes, its entries "
       "take 49\n"},
      {"a ZIP64 locator's signature at the end of the last name",
       fives(2,
             [](RawArchive& a) { a.entries.back().name += kZip64Locator + std::string(16, 'z'); }),
       "a.zip", "10 bytes", ""},
      {"ZIP64 signatures in the archive comment",
       fives(1,
             [](RawArchive& a) {
               a.comment =
                   kZip64Record + std::string(52, 'r') + kZip64Locator + std::string(16, 'l');
             }),
       "a.zip", "5 bytes", ""},
      {"ZIP64 records that were not needed", bothEnds, "a.zip", "10 bytes", ""},
      {"a damaged ZIP64 record beside a complete classic one",
       patched(bothEnds, kZip64Record, "XXXX"), "a.zip", "10 bytes",
       "pkzip: a.zip: warning: 76 bytes after the last entry of the central directory are "
       "ignored\n"},
      {"a damaged locator beside a complete classic record",
       patched(bothEnds, kZip64Locator + std::string(4, '\0'),
               kZip64Locator + std::string("\x09\0\0\0", 4)),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: 76 bytes after the last entry of the central directory are "
       "ignored\n"},
      {"a locator that names the wrong place beside a complete classic record",
       patched(bothEnds, kZip64Locator + std::string(4, '\0') + "b",
               kZip64Locator + std::string(4, '\0') + "\xff"),
       "a.zip", "10 bytes", ""},
      {"a damaged ZIP64 record that the classic one asks for",
       patched(fives(2, [](RawArchive& a) { a.zip64End = true; }), kZip64Record, "XXXX"), "a.zip",
       "", "pkzip: a.zip: corrupt ZIP64 end record\n"},
      {"the spanning marker, counted in the offsets",
       fives(2,
             [](RawArchive& a) {
               a.prefix = kMarker;
               a.prefixInOffsets = true;
             }),
       "a.zip", "10 bytes", ""},
      {"the spanning marker, not counted", fives(2, [](RawArchive& a) { a.prefix = kMarker; }),
       "a.zip", "10 bytes", ""},
      {"the spanning marker as zip -s writes it", "", "spanned.zip", "1000 bytes", ""},
      {"the last segment of a split archive, as zip -s writes it", "", "split.zip", "151000 bytes",
       "pkzip: split.zip: warning: the last segment of a split archive; the entries' data lies in "
       "the others\n"},
      {"the last segment of a split ZIP64 archive",
       fives(2,
             [](RawArchive& a) {
               a.zip64End = true;
               a.disk = 3;
             }),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: the last segment of a split archive; the entries' data lies in the "
       "others\n"},
      {"a split archive whose directory begins in an earlier segment",
       fives(2,
             [](RawArchive& a) {
               a.disk = 2;
               a.directoryDisk = 1;
             }),
       "a.zip", "",
       "pkzip: a.zip: split archive whose central directory begins in segment 2 of 3; join the "
       "segments into one archive first\n"},
      {"a name, an entry comment and an archive comment of 40,000 characters",
       fives(0,
             [&](RawArchive& a) {
               a.entries = {longOne};
               a.comment = std::string(40000, 'a');
             }),
       "a.zip", "5 bytes", ""},
      {"a name of 10,000 control bytes", fives(0, [&](RawArchive& a) { a.entries = {controls}; }),
       "a.zip", "5 bytes", ""},
      {"sizes that would wrap a 64-bit sum",
       fives(0,
             [&](RawArchive& a) {
               a.entries = {huge, huge};
             }),
       "a.zip", "3.689349E+19 bytes", ""},
  };
  std::string stray = pkzip::test::centralHeader(sized("stray", 1000));
  std::string forged = pkzip::test::centralHeader(sized("forged-entry", 1000));
  std::uint64_t fiveRecord = pkzip::test::centralHeader(sized("one", 5)).size();
  RawArchive wrappedZip64 = manyEntries(65537);
  wrappedZip64.zip64End = true;
  wrappedZip64.classicComplete = true;  // its 16-bit count cut to 1
  std::vector<OddCase> directories = {
      {"another archive in front, the offsets not adjusted",
       fives(2, [](RawArchive& a) { a.prefix = otherArchive(); }), "a.zip", "10 bytes", ""},
      {"another archive stored inside, the offsets pointing at its directory",
       fives(2,
             [](RawArchive& a) {
               a.prefix = "PK\x03\x04" + std::string(26, '\0') + otherArchive();
               a.claimedOffset = 30;
             }),
       "a.zip", "10 bytes", ""},
      {"a stray central record at the unadjusted offset",
       fives(2, [&](RawArchive& a) { a.prefix = stray + "no record here"; }), "a.zip", "10 bytes",
       ""},
      {"a central record between the directory and the end records",
       fives(2, [&](RawArchive& a) { a.between = stray; }), "a.zip", "",
       "pkzip: a.zip: inconsistent central directory (central records that its end record does "
       "not describe)\n"},
      {"a forged record that the size, the offset and the count agree on, before the directory",
       fives(2,
             [&](RawArchive& a) {
               a.prefix = forged;
               a.claimedOffset = 0;
               a.claimedDirectorySize = forged.size();
               a.claimedCount = 1;
             }),
       "a.zip", "",
       "pkzip: a.zip: inconsistent central directory (central records that its end record does "
       "not describe)\n"},
      {"a stub cut off, the offsets still counting it",
       fives(2, [](RawArchive& a) { a.claimedOffset = 5000; }), "a.zip", "10 bytes",
       "pkzip: a.zip: warning: its offsets count 5000 bytes in front of the archive that are not "
       "there\n"},
      {"an offset into the first record", fives(2, [](RawArchive& a) { a.claimedOffset = 10; }),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: its offsets count 10 bytes in front of the archive that are not "
       "there\n"},
      {"an offset past the first record",
       fives(3, [&](RawArchive& a) { a.claimedOffset = fiveRecord; }), "a.zip", "15 bytes",
       "pkzip: a.zip: warning: its offsets count " + std::to_string(fiveRecord) +
           " bytes in front of the archive that are not there\n"},
      {"a ZIP64 archive whose classic count is cut to 16 bits", buildArchive(wrappedZip64), "a.zip",
       "65537 bytes", ""},
  };
  cases.insert(cases.end(), directories.begin(), directories.end());
  return cases;
}

/// An archive that is refused, and the words its message holds.
struct BadCase {
  const char* what;
  std::string bytes;
  const char* message;
};

/// Returns archives that are refused, each with the words of its message.
inline std::vector<BadCase> badArchives() {
  RawEntry one;
  one.name = "one";
  auto archiveOf = [](std::vector<RawEntry> entries) {
    RawArchive archive;
    archive.entries = std::move(entries);
    return archive;
  };
  std::string good = buildArchive(archiveOf({one, one}));
  RawArchive cutShort = archiveOf({one, one});
  cutShort.claimedDirectorySize = 49 + 30;  // the second record's last 19 bytes gone
  std::string cut = buildArchive(cutShort);
  cut.erase(49 + 30, 19);
  auto changed = [&](auto change) {
    RawArchive archive = archiveOf({one});
    change(archive);
    return buildArchive(archive);
  };
  return {
      {"not a ZIP", "just some text, long enough to be searched for an end record", "not a ZIP"},
      {"an empty file", "", "not a ZIP"},
      {"a directory larger than the file",
       changed([](RawArchive& a) { a.claimedDirectorySize = 9999; }), "truncated"},
      {"a split archive's first segment", changed([](RawArchive& a) { a.directoryDisk = 1; }),
       "split"},
      {"a directory in a segment after the last", changed([](RawArchive& a) {
         a.disk = 1;
         a.directoryDisk = 3;
       }),
       "corrupt split archive (its central directory begins in segment 4, after the last one, "
       "segment 2)"},
      {"a split ZIP64 archive's directory begun earlier", changed([](RawArchive& a) {
         a.zip64End = true;
         a.disk = 2;
         a.directoryDisk = 0;
       }),
       "split"},
      {"a directory that runs into its end records",
       changed([](RawArchive& a) { a.claimedDirectorySize = 60; }), "runs into"},
      {"a record cut short by the end records", cut, "truncated entry"},
      {"the middle cut out", good.substr(0, 30) + good.substr(60), "truncated"},
  };
}

}  // namespace kelvo::test
