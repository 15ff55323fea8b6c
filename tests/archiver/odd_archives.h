/*
 * Builds ZIP archives in memory whose records disagree with or imitate one another, and pairs each
 * with the output or the refusal expected for it. A builder fills a RawArchive with entries, a
 * lambda changes some of its fields, and buildArchive turns the result into bytes. Without a
 * prefix the directory starts at offset 0, so the expected numbers are plain sums: 46 bytes and
 * the name for a central record, 22 for the end record, 56 for a ZIP64 end record and 20 for its
 * locator. These sums stand as literals in the expected texts, so a changed name, comment or count
 * needs new ones. oddArchives joins its own cases with those of forgedDirectories and
 * endRecordShapes, while badArchives is a list apart.
 */
#pragma once
// The odd and hostile archives that other writers make or an attacker
// crafts, built at test time, each with what kelvo reports or refuses:
// shared by the end-to-end test and the directory reader's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/zip_builder.h"

namespace kelvo::test {

using pkzip::test::archiveOf;
using pkzip::test::buildArchive;
using pkzip::test::entryNamed;
using pkzip::test::RawArchive;
using pkzip::test::RawEntry;

/// An archive of count entries of one byte each.
inline RawArchive manyEntries(std::size_t count) {
  // The names run from "e0" upwards, so their digits count in the directory's size: 65,535 entries
  // take 65535 * 46 = 3014610 bytes and 382100 bytes of names, the 3396710 that a case below
  // expects.
  RawArchive archive;
  for (std::size_t i = 0; i < count; ++i)
    archive.entries.push_back(entryNamed("e" + std::to_string(i), 1));
  return archive;
}

/// An archive of the entries "one", "two", ... of 5 bytes each, changed as asked.
template <typename Change>
std::string fives(std::size_t count, Change change) {
  // The count may be at most 3, the number of names here; 0 is for a change that brings its own
  // entries. Records of "one" and "two" take 49 bytes, that of "three" 51, hence the directories
  // of 49, 98 and 149 bytes below.
  RawArchive archive;
  const char* names[] = {"one", "two", "three"};
  for (std::size_t i = 0; i < count; ++i) archive.entries.push_back(entryNamed(names[i], 5));
  // The change runs once the entries are in place, so it can reach entries.back(), though not
  // after a count of 0.
  change(archive);
  return buildArchive(archive);
}

/// Replaces the first occurrence of a text in the bytes.
inline std::string patched(std::string bytes, const std::string& from, const std::string& to) {
  // The text must occur: find would otherwise give npos, and replace throws std::out_of_range for
  // it. A replacement of the same length keeps every later offset as it was.
  bytes.replace(bytes.find(from), from.size(), to);
  return bytes;
}

// The signatures that begin a ZIP64 end record and its locator, and the marker that the spanning
// cases put in front. Cases use them both to plant look-alikes and to find the place to patch.
inline const std::string kZip64Record("PK\x06\x06", 4);
inline const std::string kZip64Locator("PK\x06\x07", 4);
inline const std::string kMarker("PK\x07\x08", 4);

// The cases fill this by position, so a field put in the middle would shift the texts of all of
// them. Most texts are strings too, and the compiler would not notice.
struct OddCase {
  const char* what;
  std::string bytes;            // the archive, or empty for one that Info-ZIP made
  const char* archive;          // the name kelvo is given
  std::string size;             // the report's size, or empty for the error screen
  std::string err;              // what standard error holds, or empty for nothing
  std::string header;           // the listing's header after its first line, where it is pinned
  // It comes last with a default, so that cases can leave it out. The archive without entries sets
  // it to empty, having no record to take a version from.
  std::string creator = "2.0";  // the report's creator version, where it is built here
};

/// The bytes of another archive of two entries, 7 and 9 bytes, to stand in front.
inline std::string otherArchive() {
  // The bytes come to 51 + 52 for the records and 22 for the end record, 125 in all, which is the
  // offset expected where this stands in front. Its sizes add up to 16, so listing the wrong
  // directory would not give the expected 10 bytes.
  RawArchive other;
  other.entries = {entryNamed("first", 7), entryNamed("second", 9)};
  return buildArchive(other);
}

/// Returns the archives whose forged records, at the recorded offset, before
/// or after the directory, or named by a ZIP64 locator, could pass for the
/// directory the end records describe; each with what must be listed.
inline std::vector<OddCase> forgedDirectories() {
  using pkzip::test::centralHeader;
  using pkzip::test::zip64EndRecord;
  RawArchive two = archiveOf({entryNamed("one", 5), entryNamed("two", 5)});
  // 98 bytes, with nothing of the end records. Its length serves below as the place where the
  // comment of the second record begins.
  std::string real = centralHeader(two.entries[0]) + centralHeader(two.entries[1]);
  // A volume label named FILE_ID.DIZ whose header and name stand just before
  // a directory, and whose comment runs over all of it but the last 57 bytes,
  // the end of a second record that holds no signature.
  RawArchive overlapped = archiveOf({entryNamed("one", 5), entryNamed("second-entry", 5)});
  // The size of 1000000000 makes a listing of the forged record show at once in the reported
  // total.
  RawEntry label = entryNamed("FILE_ID.DIZ", 1000000000);
  label.external = 0x08;
  std::size_t labelHead = 46 + label.name.size();
  // The label's head takes 46 + 11 = 57 bytes, so its comment is the first 50 bytes of the real
  // directory and the whole record is 107 bytes long, like that directory. It ends one byte into
  // the second real record, which starts at 57 + 49 = 106, so no signature follows it.
  label.comment = (centralHeader(overlapped.entries[0]) + centralHeader(overlapped.entries[1]))
                      .substr(0, 107 - labelHead);
  // Only the 57 bytes of header and name go in front; the real directory behind them supplies the
  // comment. With offset 0, count 1 and size 107 the end record then fits the forged record
  // exactly, yet a run that reaches up to the end records starts at 57.
  overlapped.prefix = centralHeader(label).substr(0, labelHead);
  overlapped.claimedOffset = 0;
  overlapped.claimedCount = 1;
  RawArchive strayCounted = two;
  // The offset 0 names the stray record, and the count 3 takes it in with the two real ones. Only
  // the size, 98 bytes back from the end records, leads to the directory that must be listed.
  strayCounted.prefix = centralHeader(entryNamed("stray", 1000));
  strayCounted.claimedOffset = 0;
  strayCounted.claimedCount = 3;
  RawArchive trailing = two;
  // 65535 nameless records and the one named below add 65536 to the 2 real ones, and 65538 cut to
  // 16 bits is 2 again. A check of the count modulo 65536 thus finds nothing wrong, and the
  // archive must be refused for the records behind the directory.
  for (int i = 0; i < 65535; ++i) trailing.between += centralHeader(entryNamed(""));
  trailing.between += centralHeader(entryNamed("forged-entry", 1000));
  // Three forged records of the real ones' size, and behind them a ZIP64 end
  // record that tells of them, in the first entry's data.
  RawArchive three =
      archiveOf({entryNamed("one", 5), entryNamed("two", 5), entryNamed("three", 5)});
  std::string forged;
  // The names are as long as the real ones, so both directories take 49 + 49 + 51 = 149 bytes.
  for (const char* name : {"eno", "owt", "eerht"}) forged += centralHeader(entryNamed(name, 1000));
  std::string localHeader = "PK\x03\x04" + std::string(26, '\0');
  // 30 + 149 = 179, where the planted ZIP64 end record starts, right behind the forged records.
  std::uint64_t planted = localHeader.size() + forged.size();
  // The offset it gives, 179 + 56 = 235, is the length of this prefix and so the start of the real
  // directory. Count, size and offset thus agree with the classic record; a reader would reach the
  // forged records by going back 149 bytes from where this record stands.
  three.prefix = localHeader + forged + zip64EndRecord(3, forged.size(), planted + 56);
  three.prefixInOffsets = true;
  three.zip64End = true;
  three.classicComplete = true;
  // The locator leads to the planted record instead of the one buildArchive writes behind the
  // directory.
  three.locatorNames = planted;
  RawArchive lookAlike = two;
  lookAlike.entries.back().comment = zip64EndRecord(2, 0, 0);
  lookAlike.zip64End = true;
  // Offset 98 is where the second record's header and name end and its comment starts. With the 56
  // bytes of that comment the directory takes 154 bytes.
  lookAlike.locatorNames = real.size();  // the second record's comment
  // Each call changes its own copy of the two entries, so no case sees the change of another.
  auto zip64 = [&](auto change) {
    RawArchive archive = two;
    archive.zip64End = true;
    change(archive);
    return buildArchive(archive);
  };
  // A record whose comment holds the start of another that runs on past it:
  // each alone agrees with the count, and no signature follows either.
  RawEntry inner = entryNamed("y");
  // The inner record takes 47 + 20 = 67 bytes. The outer one takes 47 + 50 = 97, its comment being
  // the inner header, the name and three of the z's.
  inner.comment = std::string(20, 'z');
  RawEntry outer = entryNamed("x");
  outer.comment = centralHeader(inner).substr(0, 50);
  RawArchive nested = archiveOf({inner});
  // The outer head lies at 0 to 47, the inner record at 47 to 114 and the dashes at 114 to 120.
  // The outer record ends at 97, among the z's, so neither run meets a signature after it.
  nested.prefix = centralHeader(outer).substr(0, 47);
  nested.between = "------";
  nested.claimedOffset = 0;
  // 73 = 67 + 6 leads back from the end records at 120 to the inner record at 47, while the offset
  // 0 names the outer one. Each claim backs another run, so neither can be preferred.
  nested.claimedDirectorySize = 73;
  const std::string inconsistent =
      "pkzip: a.zip: inconsistent central directory (central records that its end record does "
      "not describe)\n";
  return {
      {"a forged record at the recorded offset whose comment holds the directory's start",
       buildArchive(overlapped), "a.zip", "10 bytes",
       "pkzip: a.zip: warning: another central directory of 107 bytes, at the recorded offset and "
       "ending 57 bytes before the end records, is ignored\n"
       "pkzip: a.zip: warning: the end record counts 1 entries, the central directory holds 2; "
       "all of them are listed\n",
       "Archive entries: 1, central directory of 107 bytes\r\n"
       "Archive offset: 57 bytes in front of the archive (self-extractor)\r\n"},
      {"a stray record before the directory, named by the offset and counted by the count",
       buildArchive(strayCounted), "a.zip", "10 bytes",
       "pkzip: a.zip: warning: the end record counts 3 entries, the central directory holds 2; "
       "all of them are listed\n",
       "Archive entries: 3, central directory of 98 bytes\r\n"
       "Archive offset: 51 bytes in front of the archive (self-extractor)\r\n"},
      {"65,536 forged records after the directory, the 16-bit count agreeing once wrapped",
       buildArchive(trailing), "a.zip", "", inconsistent, ""},
      {"a ZIP64 end record planted behind a forged directory, named by the locator",
       buildArchive(three), "a.zip", "15 bytes", "",
       "Archive entries: 3, central directory of 149 bytes\r\n"},
      {"a look-alike ZIP64 end record in an entry comment, named by the locator",
       buildArchive(lookAlike), "a.zip", "10 bytes", "",
       "Archive entries: 2, central directory of 154 bytes, ZIP64\r\n"},
      {"a look-alike ZIP64 end record named by the locator of an archive that does not ask for "
       "ZIP64",
       zip64([&](RawArchive& a) {
         a.classicComplete = true;
         a.entries.back().comment = zip64EndRecord(2, 0, 0);
         // The gap keeps the real ZIP64 end record from standing right in front of its locator.
         // The 84 bytes of the warning are 56 for that record, 8 for the gap and 20 for the
         // locator.
         a.beforeLocator = "gap-gap-";
         a.locatorNames = real.size();
       }),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: 84 bytes after the last entry of the central directory are "
       "ignored\n",
       "Archive entries: 2, central directory of 154 bytes\r\n"},
      {"a ZIP64 end record that tells of another directory than the complete classic one",
       zip64([](RawArchive& a) {
         // The classic record asks for nothing and fits the directory, so the wrong ZIP64 count is
         // passed over without a warning.
         a.classicComplete = true;
         a.zip64Count = 7;
       }),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a ZIP64 offset 2^32 past the classic one in a small file", zip64([](RawArchive& a) {
         // The low 32 bits are 0, the same as the classic offset, so a comparison cut to 32 bits
         // would take the two records to agree.
         a.classicComplete = true;
         a.zip64Offset = std::uint64_t{1} << 32;
       }),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a ZIP64 size 2^32 past the classic one in a small file", zip64([&](RawArchive& a) {
         a.classicComplete = true;
         // Again the low 32 bits, here 98, equal the classic size.
         a.zip64Size = (std::uint64_t{1} << 32) + real.size();
       }),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a ZIP64 end record apart from its locator, which names it",
       zip64([](RawArchive& a) { a.beforeLocator = "gap-gap-"; }), "a.zip", "10 bytes", "",
       "Archive entries: 2, central directory of 98 bytes, ZIP64\r\n"},
      {"a ZIP64 end record with extensible data, which the classic record does not ask for",
       zip64([](RawArchive& a) {
         // Ten more bytes make the record longer than 56, so it does not start 56 bytes in front
         // of its locator.
         a.classicComplete = true;
         a.zip64Extensible = "extensible";
       }),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"two runs of records, one overlapping the other, each agreeing with the count alone",
       buildArchive(nested), "a.zip", "",
       "pkzip: a.zip: inconsistent central directory (two runs of central records agree alike "
       "with its end record)\n",
       ""},
  };
}

/// Returns the archives whose end records are odd in a way a reader must see
/// through: a record shaped inside another's extensible data, a classic
/// record that a right ZIP64 record outweighs, disk numbers that a single
/// file cannot have, bytes after the end record, a locator to check; each
/// with what must be listed.
inline std::vector<OddCase> endRecordShapes() {
  RawArchive two = archiveOf({entryNamed("one", 5), entryNamed("two", 5)});
  // Both names have three letters, so twice the first record's 49 bytes is the whole directory,
  // 98.
  std::uint64_t twoSize = pkzip::test::centralHeader(two.entries[0]).size() * 2;
  // A forged directory in the first entry's data, and a ZIP64 end record
  // that tells of it as the last 56 bytes of the real record's extensible data.
  RawEntry label = entryNamed("FILE_ID.DIZ", 1000000000);
  label.external = 0x08;
  std::string localHeader = "PK\x03\x04" + std::string(26, '\0');
  std::string planted = pkzip::test::centralHeader(label);
  RawArchive inRecord = two;
  // The forged record starts at 30, behind the local header, and takes 57 bytes; the look-alike
  // below gives exactly this count, size and offset.
  inRecord.prefix = localHeader + planted;
  inRecord.prefixInOffsets = true;
  inRecord.zip64End = true;
  // The look-alike ends where the real record ends, right in front of the locator. Going back a
  // fixed 56 bytes from the locator would therefore find it, while the place the locator names
  // holds the real one.
  inRecord.zip64Extensible =
      "extensible data " + pkzip::test::zip64EndRecord(1, planted.size(), localHeader.size());
  // The archive is taken by value, so inRecord and two stay as they are for the next case.
  auto changed = [](RawArchive archive, auto change) {
    change(archive);
    return buildArchive(archive);
  };
  auto zip64 = [&](auto change) {
    return changed(two, [&](RawArchive& a) {
      a.zip64End = true;
      change(a);
    });
  };
  const std::string corruptZip64 = "pkzip: a.zip: corrupt ZIP64 end record\n";
  const std::string plainHeader = "Archive entries: 2, central directory of 98 bytes\r\n";
  const std::string zip64Header = "Archive entries: 2, central directory of 98 bytes, ZIP64\r\n";
  // Expected where the classic record is complete but wrong and the ZIP64 one fits the directory.
  // In forgedDirectories the classic record fits instead, and there the ZIP64 one is dropped
  // without a word.
  const std::string zip64Fits =
      "pkzip: a.zip: warning: the end record tells of another central directory than the ZIP64 "
      "end record; the ZIP64 one, which fits, is listed\n";
  // Disk numbers count from 0 and messages count segments from 1, so directoryDisk 1 reads as
  // segment 2.
  const std::string singleFile =
      "pkzip: a.zip: warning: the end record places the central directory in segment 2 of a "
      "single file; the directory that fits in it is listed\n";
  std::vector<OddCase> cases = {
      {"a look-alike ZIP64 end record ending the real one's extensible data, every classic field "
       "asking for ZIP64",
       buildArchive(inRecord), "a.zip", "10 bytes", "", zip64Header},
      {"a look-alike ZIP64 end record ending the real one's extensible data, the classic count "
       "asking for ZIP64",
       changed(inRecord,
               [](RawArchive& a) {
                 a.classicComplete = true;
                 // All ones in a classic field means that the value is in the ZIP64 record. One
                 // such field is enough to ask for it, even with the others filled in.
                 a.classicCount = 0xFFFF;
               }),
       "a.zip", "10 bytes", "", zip64Header},
      {"a look-alike ZIP64 end record ending the real one's extensible data, a complete classic "
       "record",
       changed(inRecord, [](RawArchive& a) { a.classicComplete = true; }), "a.zip", "10 bytes", "",
       plainHeader},
      {"a right ZIP64 end record, the classic size 1 byte", zip64([](RawArchive& a) {
         a.classicComplete = true;
         // Going back 1 byte from the end of the directory reaches no record, whereas the ZIP64
         // size of 98 does.
         a.classicSize = 1;
       }),
       "a.zip", "10 bytes", zip64Fits, zip64Header},
      {"a right ZIP64 end record, the classic size 46 bytes too large", zip64([&](RawArchive& a) {
         a.classicComplete = true;
         // 98 + 46 = 144, more than all that stands in front of the end of the directory.
         a.classicSize = twoSize + 46;
       }),
       "a.zip", "10 bytes", zip64Fits, zip64Header},
      {"a right ZIP64 end record, the classic size 0", zip64([](RawArchive& a) {
         a.classicComplete = true;
         // A size of 0 is no request for ZIP64, and it describes an empty directory although the
         // count is 2.
         a.classicSize = 0;
       }),
       "a.zip", "10 bytes", zip64Fits, zip64Header},
      {"only the classic offset asking for ZIP64", zip64([](RawArchive& a) {
         a.classicComplete = true;
         a.classicOffset = 0xFFFFFFFF;
       }),
       "a.zip", "10 bytes", "", zip64Header},
      {"only the classic size asking for ZIP64", zip64([](RawArchive& a) {
         a.classicComplete = true;
         a.classicSize = 0xFFFFFFFF;
       }),
       "a.zip", "10 bytes", "", zip64Header},
      {"a single file whose end record places the directory on disk 1",
       changed(two, [](RawArchive& a) { a.directoryDisk = 1; }), "a.zip", "10 bytes", singleFile,
       plainHeader},
      {"a single file whose ZIP64 end record places the directory on disk 1",
       zip64([](RawArchive& a) { a.directoryDisk = 1; }), "a.zip", "10 bytes", singleFile,
       zip64Header},
      {"bytes after the end record",
       changed(two, [](RawArchive& a) { a.after = "appended after the end record"; }), "a.zip",
       "10 bytes", "", plainHeader},
      {"bytes after the end record and its comment",
       changed(two,
               [](RawArchive& a) {
                 a.comment = "a comment";
                 // The end record with its comment no longer ends at the end of the file, so the
                 // search for it may not insist on that.
                 a.after = std::string(1000, '\0');
               }),
       "a.zip", "10 bytes", "", plainHeader + "Archive comment: a comment\r\n"},
      {"an empty archive with ZIP64 end records",
       changed(archiveOf({}), [](RawArchive& a) { a.zip64End = true; }), "a.zip", "0 bytes", "",
       "Archive entries: 0, central directory of 0 bytes, ZIP64\r\n", ""},
      {"65,535 entries, no ZIP64 end records", buildArchive(manyEntries(65535)), "a.zip",
       "65535 bytes", "", "Archive entries: 65535, central directory of 3396710 bytes\r\n"},
      {"a locator that counts no segments", zip64([](RawArchive& a) { a.locatorDisks = 0; }),
       "a.zip", "10 bytes", "", zip64Header},
      {"a locator that counts two segments in a single file",
       zip64([](RawArchive& a) { a.locatorDisks = 2; }), "a.zip", "", corruptZip64, ""},
      {"a locator that names the segment after the last", zip64([](RawArchive& a) {
         // The locator counts one segment, which can only be number 0, while the archive says it
         // is number 1.
         a.disk = 1;
         a.locatorDisks = 1;
       }),
       "a.zip", "", corruptZip64, ""},
      {"a locator that names segment 2 of none", zip64([](RawArchive& a) {
         a.disk = 1;
         // A count of 0 is let pass for a single file, as in the case above, but not once the
         // archive says it is segment 2.
         a.locatorDisks = 0;
       }),
       "a.zip", "", corruptZip64, ""},
      {"a locator that names an earlier segment", zip64([](RawArchive& a) {
         a.disk = 3;
         // The ZIP64 end record would lie in segment 3, while the file at hand is segment 4, so it
         // cannot be read from here.
         a.locatorDisk = 2;
       }),
       "a.zip", "", corruptZip64, ""},
      {"a locator that names a place past the file",
       zip64([](RawArchive& a) { a.locatorNames = std::uint64_t{1} << 40; }), "a.zip", "10 bytes",
       "", zip64Header},
  };
  return cases;
}

/// Returns every odd archive with what kelvo must give for it.
inline std::vector<OddCase> oddArchives() {
  // The largest 64-bit size, twice over, gives 36893488147419103230, the 3.689349E+19 of the
  // report. A 64-bit sum would wrap to 18446744073709551614.
  RawEntry huge = entryNamed("huge", ~std::uint64_t{0});
  // The sizes go into a ZIP64 extra field of 4 + 16 bytes, so a record takes 46 + 4 + 20 = 70
  // bytes and the two take 140.
  huge.zip64Sizes = true;
  // Name and comment each fit their 16-bit length fields, but the record of 80046 bytes is longer
  // than 65535.
  RawEntry longOne = entryNamed(std::string(40000, 'n'), 5);
  longOne.comment = std::string(40000, 'c');
  // An escape byte is shown as four characters, so this name grows to 40,000 in the listing.
  RawEntry controls = entryNamed(std::string(10000, '\x1b'), 5);
  // Two entries behind ZIP64 end records that were not needed and a complete classic one.
  std::string bothEnds = fives(2, [](RawArchive& a) {
    // The directory ends at 98, where the ZIP64 end record starts, and 98 is the letter b: the low
    // byte of the offset in the locator. The case with the wrong place searches for that b, so
    // other entry names would make patched throw. Where a damaged part is no longer recognised,
    // the 56 + 20 bytes of both records make the 76 that the warning counts.
    a.zip64End = true;
    a.classicComplete = true;
  });
  // The 16-bit count is taken modulo 65536, so 100,000 entries are recorded as 100000 - 65536 =
  // 34464. The header repeats what the end record claims, even where it is wrong, while the size
  // is the sum over the entries really found.
  std::vector<OddCase> cases = {
      {"65,536 entries, the 16-bit count wrapped to 0", buildArchive(manyEntries(65536)), "a.zip",
       "65536 bytes",
       "pkzip: a.zip: warning: the end record counts 0 entries, the central directory holds "
       "65536; all of them are listed\n",
       "Archive entries: 0, central directory of 3396762 bytes\r\n"},
      {"100,000 entries without ZIP64", buildArchive(manyEntries(100000)), "a.zip", "100000 bytes",
       "pkzip: a.zip: warning: the end record counts 34464 entries, the central directory holds "
       "100000; all of them are listed\n",
       "Archive entries: 34464, central directory of 5188890 bytes\r\n"},
      {"a count that lies high", fives(2, [](RawArchive& a) { a.claimedCount = 7; }), "a.zip",
       "10 bytes",
       "pkzip: a.zip: warning: the end record counts 7 entries, the central directory holds 2; "
       "all of them are listed\n",
       "Archive entries: 7, central directory of 98 bytes\r\n"},
      {"a count that lies low", fives(3, [](RawArchive& a) { a.claimedCount = 1; }), "a.zip",
       "15 bytes",
       "pkzip: a.zip: warning: the end record counts 1 entries, the central directory holds 3; "
       "all of them are listed\n",
       "Archive entries: 1, central directory of 149 bytes\r\n"},
      {"a ZIP64 count of 2^62",
       fives(1,
             [](RawArchive& a) {
               a.zip64End = true;
               // No memory may be reserved by this count, and 46 bytes for each of so many entries
               // would overflow 64 bits.
               a.claimedCount = 1ull << 62;
             }),
       "a.zip", "5 bytes",
       "pkzip: a.zip: warning: the end record counts 4611686018427387904 entries, the central "
       "directory holds 1; all of them are listed\n",
       "Archive entries: 4611686018427387904, central directory of 49 bytes, ZIP64\r\n"},
      {"a directory size that lies low",
       fives(1, [](RawArchive& a) { a.claimedDirectorySize = 46; }), "a.zip", "5 bytes",
       "pkzip: a.zip: warning: the end record gives the central directory 46 bytes, its entries "
       "take 49\n",
       "Archive entries: 1, central directory of 46 bytes\r\n"},
      {"a directory size of 0 with an entry",
       fives(1, [](RawArchive& a) { a.claimedDirectorySize = 0; }), "a.zip", "5 bytes",
       "pkzip: a.zip: warning: the end record gives the central directory 0 bytes, its entries "
       "take 49\n",
       "Archive entries: 1, central directory of 0 bytes\r\n"},
      {"a ZIP64 locator's signature at the end of the last name",
       fives(2,
             [](RawArchive& a) { a.entries.back().name += kZip64Locator + std::string(16, 'z'); }),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 118 bytes\r\n"},
      {"ZIP64 signatures in the archive comment",
       fives(1,
             [](RawArchive& a) {
               a.comment =
                   kZip64Record + std::string(52, 'r') + kZip64Locator + std::string(16, 'l');
             }),
       "a.zip", "5 bytes", "",
       "Archive entries: 1, central directory of 49 bytes\r\n"
       "Archive comment: "
       "PK\\x06\\x06rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrPK\\x06\\x07lllllllllllllll"
       "l\r\n"},
      {"ZIP64 records that were not needed", bothEnds, "a.zip", "10 bytes", "",
       "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a damaged ZIP64 record beside a complete classic one",
       patched(bothEnds, kZip64Record, "XXXX"), "a.zip", "10 bytes",
       "pkzip: a.zip: warning: 76 bytes after the last entry of the central directory are "
       "ignored\n",
       "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a damaged locator beside a complete classic record",
       patched(bothEnds, kZip64Locator + std::string(4, '\0'),
               kZip64Locator + std::string("\x09\0\0\0", 4)),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: 76 bytes after the last entry of the central directory are "
       "ignored\n",
       "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a locator that names the wrong place beside a complete classic record",
       patched(bothEnds, kZip64Locator + std::string(4, '\0') + "b",
               kZip64Locator + std::string(4, '\0') + "\xff"),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"a damaged ZIP64 record that the classic one asks for",
       patched(fives(2, [](RawArchive& a) { a.zip64End = true; }), kZip64Record, "XXXX"), "a.zip",
       "", "pkzip: a.zip: corrupt ZIP64 end record\n", ""},
      {"the spanning marker, counted in the offsets",
       fives(2,
             [](RawArchive& a) {
               a.prefix = kMarker;
               // With the marker counted the offsets are right as they stand, so no line about an
               // archive offset is expected; the next case leaves it uncounted and gets one of 4
               // bytes.
               a.prefixInOffsets = true;
             }),
       "a.zip", "10 bytes", "", "Archive entries: 2, central directory of 98 bytes\r\n"},
      {"the spanning marker, not counted", fives(2, [](RawArchive& a) { a.prefix = kMarker; }),
       "a.zip", "10 bytes", "",
       "Archive entries: 2, central directory of 98 bytes\r\n"
       "Archive offset: 4 bytes in front of the archive (self-extractor)\r\n"},
      {"the spanning marker as zip -s writes it", "", "spanned.zip", "1000 bytes", "", ""},
      {"the last segment of a split archive, as zip -s writes it", "", "split.zip", "151000 bytes",
       "pkzip: split.zip: warning: the last segment of a split archive; the entries' data lies in "
       "the others\n",
       ""},
      {"the last segment of a split ZIP64 archive",
       fives(2,
             [](RawArchive& a) {
               a.zip64End = true;
               // Segment 4 is the last, and the directory lies whole in it, so the entries can be
               // listed though their data is elsewhere.
               a.disk = 3;
             }),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: the last segment of a split archive; the entries' data lies in the "
       "others\n",
       "Archive entries: 2, central directory of 98 bytes, ZIP64\r\n"},
      {"a split archive whose directory begins in an earlier segment",
       fives(2,
             [](RawArchive& a) {
               a.disk = 2;
               // Disk 1 of a last disk 2 reads as segment 2 of 3. The start of the directory is
               // not in this file, so the archive is refused, not listed in part.
               a.directoryDisk = 1;
             }),
       "a.zip", "",
       "pkzip: a.zip: split archive whose central directory begins in segment 2 of 3; join the "
       "segments into one archive first\n",
       ""},
      {"a name, an entry comment and an archive comment of 40,000 characters",
       fives(0,
             [&](RawArchive& a) {
               a.entries = {longOne};
               // The listing cuts the comment line to 32767 characters before its CR LF: 17 for
               // "Archive comment: ", 32742 of the comment and 8 for "...[cut]".
               a.comment = std::string(40000, 'a');
             }),
       "a.zip", "5 bytes", "",
       "Archive entries: 1, central directory of 80046 bytes\r\nArchive comment: " +
           std::string(32742, 'a') + "...[cut]\r\n"},
      {"a name of 10,000 control bytes", fives(0, [&](RawArchive& a) { a.entries = {controls}; }),
       "a.zip", "5 bytes", "", "Archive entries: 1, central directory of 10046 bytes\r\n"},
      {"sizes that would wrap a 64-bit sum",
       fives(0,
             [&](RawArchive& a) {
               a.entries = {huge, huge};
             }),
       "a.zip", "3.689349E+19 bytes", "", "Archive entries: 2, central directory of 140 bytes\r\n"},
  };
  // 51 bytes; with the 14 of "no record here" they make the offset of 65 expected below.
  std::string stray = pkzip::test::centralHeader(entryNamed("stray", 1000));
  std::string forged = pkzip::test::centralHeader(entryNamed("forged-entry", 1000));
  // 49 bytes, so this offset falls on the signature of the second record. Finding a record there
  // is not enough to start the listing from it, since the size still leads to the first of the
  // three.
  std::uint64_t fiveRecord = pkzip::test::centralHeader(entryNamed("one", 5)).size();
  RawArchive wrappedZip64 = manyEntries(65537);
  wrappedZip64.zip64End = true;
  // The count 65537 cut to 16 bits is 1. Offset and size are right and the count matches the low
  // bits, so the ZIP64 record is used and no warning is due.
  wrappedZip64.classicComplete = true;  // its 16-bit count cut to 1
  std::vector<OddCase> directories = {
      {"another archive in front, the offsets not adjusted",
       fives(2, [](RawArchive& a) { a.prefix = otherArchive(); }), "a.zip", "10 bytes", "",
       "Archive entries: 2, central directory of 98 bytes\r\n"
       "Archive offset: 125 bytes in front of the archive (self-extractor)\r\n"},
      {"another archive stored inside, the offsets pointing at its directory",
       fives(2,
             [](RawArchive& a) {
               a.prefix = "PK\x03\x04" + std::string(26, '\0') + otherArchive();
               // The prefix takes 30 + 125 = 155 bytes, and offset 30 is the first record of the
               // stored archive. The listing must start from the outer directory at 155, which
               // makes the reported offset 155 - 30 = 125.
               a.claimedOffset = 30;
             }),
       "a.zip", "10 bytes", "",
       "Archive entries: 2, central directory of 98 bytes\r\n"
       "Archive offset: 125 bytes in front of the archive (self-extractor)\r\n"},
      {"a stray central record at the unadjusted offset",
       fives(2, [&](RawArchive& a) { a.prefix = stray + "no record here"; }), "a.zip", "10 bytes",
       "",
       "Archive entries: 2, central directory of 98 bytes\r\n"
       "Archive offset: 65 bytes in front of the archive (self-extractor)\r\n"},
      {"a central record after bytes that are none, before the end records",
       fives(2, [&](RawArchive& a) { a.between = "-------" + stray; }), "a.zip", "",
       "pkzip: a.zip: inconsistent central directory (central records that its end record does "
       "not describe)\n",
       ""},
      {"a central record between the directory and the end records",
       fives(2, [&](RawArchive& a) { a.between = stray; }), "a.zip", "",
       "pkzip: a.zip: inconsistent central directory (central records that its end record does "
       "not describe)\n",
       ""},
      {"a forged record that the size, the offset and the count agree on, before the directory",
       fives(2,
             [&](RawArchive& a) {
               // The forged record fills the bytes 0 to 58, just as offset, size and count say.
               // What gives it away are the 98 bytes of real records between it and the end
               // records, which nothing describes.
               a.prefix = forged;
               a.claimedOffset = 0;
               a.claimedDirectorySize = forged.size();
               a.claimedCount = 1;
             }),
       "a.zip", "",
       "pkzip: a.zip: inconsistent central directory (central records that its end record does "
       "not describe)\n",
       ""},
      {"a stub cut off, the offsets still counting it",
       fives(2, [](RawArchive& a) { a.claimedOffset = 5000; }), "a.zip", "10 bytes",
       "pkzip: a.zip: warning: its offsets count 5000 bytes in front of the archive that are not "
       "there\n",
       "Archive entries: 2, central directory of 98 bytes\r\n"
       "Archive offset: 5000 bytes missing in front of the archive (its offsets count them)\r\n"},
      {"an offset into the first record", fives(2, [](RawArchive& a) { a.claimedOffset = 10; }),
       "a.zip", "10 bytes",
       "pkzip: a.zip: warning: its offsets count 10 bytes in front of the archive that are not "
       "there\n",
       "Archive entries: 2, central directory of 98 bytes\r\n"
       "Archive offset: 10 bytes missing in front of the archive (its offsets count them)\r\n"},
      {"an offset past the first record",
       fives(3, [&](RawArchive& a) { a.claimedOffset = fiveRecord; }), "a.zip", "15 bytes",
       "pkzip: a.zip: warning: its offsets count " + std::to_string(fiveRecord) +
           " bytes in front of the archive that are not there\n",
       "Archive entries: 3, central directory of 149 bytes\r\n"
       "Archive offset: 49 bytes missing in front of the archive (its offsets count them)\r\n"},
      {"a ZIP64 archive whose classic count is cut to 16 bits", buildArchive(wrappedZip64), "a.zip",
       "65537 bytes", "", "Archive entries: 65537, central directory of 3396814 bytes, ZIP64\r\n"},
  };
  cases.insert(cases.end(), directories.begin(), directories.end());
  std::vector<OddCase> forgeries = forgedDirectories();
  cases.insert(cases.end(), forgeries.begin(), forgeries.end());
  std::vector<OddCase> shapes = endRecordShapes();
  cases.insert(cases.end(), shapes.begin(), shapes.end());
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
  RawEntry one = entryNamed("one");
  // 98 bytes of records and 22 of end record. The last case takes out the bytes 30 to 59, which
  // leaves 68 in front of an end record that still tells of 98.
  std::string good = buildArchive(archiveOf({one, one}));
  RawArchive cutShort = archiveOf({one, one});
  // The size given is 79, just what is left after the cut, so the end record agrees with the file.
  // Only reading the second record shows that its name and part of its header are missing.
  cutShort.claimedDirectorySize = 49 + 30;  // the second record's last 19 bytes gone
  std::string cut = buildArchive(cutShort);
  // Erasing after the build moves the end record up to 79 while its fields stay as written.
  cut.erase(49 + 30, 19);
  // A fresh archive with one record of 49 bytes for each case. A claimed size of 60 stays inside
  // the file of 71 bytes but runs past the directory, whereas 9999 leaves the file, hence the
  // different messages.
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
      {"a single file's directory placed in segment 2, not where its size says",
       changed([](RawArchive& a) {
         a.directoryDisk = 1;
         // 46 bytes back from the end records is the middle of the 49-byte record. With no
         // directory where the size says, the disk number is not excused as it is in
         // endRecordShapes, where the size is right.
         a.claimedDirectorySize = 46;
       }),
       "corrupt split archive (its central directory begins in segment 2, after the last one, "
       "segment 1)"},
      {"a directory in a segment after the last", changed([](RawArchive& a) {
         a.disk = 1;
         // Disk 3 reads as segment 4, and the last disk 1 as segment 2.
         a.directoryDisk = 3;
       }),
       "corrupt split archive (its central directory begins in segment 4, after the last one, "
       "segment 2)"},
      {"a split ZIP64 archive's directory begun earlier", changed([](RawArchive& a) {
         a.zip64End = true;
         a.disk = 2;
         // The directory begins in segment 1 of 3, so ZIP64 end records do not spare a split
         // archive the refusal.
         a.directoryDisk = 0;
       }),
       "split"},
      {"a directory that runs into its end records",
       changed([](RawArchive& a) { a.claimedDirectorySize = 60; }), "runs into"},
      {"a record cut short by the end records", cut, "truncated entry"},
      {"a record cut to its signature by the end records", changed([](RawArchive& a) {
         a.between = "PK\x01\x02";
         // The size takes in the four stray bytes, so reading goes on to a signature with none of
         // the other 42 header bytes before the end records.
         a.claimedDirectorySize = 49 + 4;
       }),
       "corrupt central directory (truncated entry)"},
      {"a directory larger than the file, its offset at no record", changed([](RawArchive& a) {
         a.claimedOffset = 5;
         // Neither offset 5, inside the record, nor the size leads to a directory. The message is
         // about the size that leaves the file.
         a.claimedDirectorySize = 9999;
       }),
       "truncated archive (the central directory lies outside the file)"},
      {"the middle cut out", good.substr(0, 30) + good.substr(60), "truncated"},
  };
}

}  // namespace kelvo::test
