// The bundled archiver run as a program on real and hand-made archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archiver/fixtures.h"
#include "archiver/odd_archives.h"
#include "archiver/zip_builder.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

using pkzip::test::archiveOf;
using pkzip::test::buildArchive;
using pkzip::test::entryNamed;
using pkzip::test::RawArchive;
using pkzip::test::RawEntry;

/// Lists an archive in the sandbox with the bundled archiver.
RunResult list(const Sandbox& sandbox, const std::vector<std::string>& arguments) {
  // Every argument list starts with "-vt", so callers pass only the archive and any patterns after
  // it. Tests that need other options or another kind of output call Sandbox::run themselves.
  std::vector<std::string> all{"-vt"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return sandbox.run(all, Output::pipe, {}, PKZIP_BINARY);
}

// Splits at CR LF and drops the separators: "a\r\nb\r\n" gives "a" and "b". An empty listing gives
// no lines and passes the closing check, so the helpers also work on the output of a refused
// archive.
std::vector<std::string> linesOf(const std::string& listing) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The search sets end before the body or the step reads it. Stepping by 2 moves start past both
  // CR and LF.
  for (std::size_t end; (end = listing.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(listing.substr(start, end - start));
  // Bytes after the last CR LF are not returned as a line; they show up only here, as start
  // falling short of the size. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value.
  EXPECT_EQ(start, listing.size()) << "the listing does not end with CR LF";
  return lines;
}

/// Returns the values of every line that begins with the field, in order.
std::vector<std::string> valuesOf(const std::string& listing, const std::string& field) {
  // The field must stand at the start of the line and be followed by ": ", so indented fields such
  // as "  Compressed: " are not found. Tests look for those in the whole output.
  std::vector<std::string> values;
  for (const std::string& line : linesOf(listing))
    if (line.starts_with(field + ": ")) values.push_back(line.substr(field.size() + 2));
  return values;
}

// Gives the tests one shared sandbox with the made archives in it. Tests must treat these archives
// as read-only, since a change would reach each later test in the same process.
Sandbox& withArchives() {
  static Sandbox sandbox;
  // A function-local static runs its initializer once, so only the first call copies. Should the
  // copy throw, the static stays uninitialized and the next call tries again, over whatever files
  // were already there.
  static bool copied = [] {
    std::filesystem::copy(madeArchives(), sandbox.work(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    return true;
  }();
  (void)copied;
  return sandbox;
}

/// Returns a listing kept in the sources (listings/), CR LF and all.
std::string keptListing(const std::string& name) {
  // Binary mode keeps CR LF as stored, which a byte-for-byte comparison needs.
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/archiver/listings/" + name,
                     std::ios::binary);
  // A file that cannot be opened is reported by name, and the function then returns an empty
  // string, so the caller's comparison fails as well.
  EXPECT_TRUE(file) << name;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// make_archives.py fixes every input, so each archive lists the same
// everywhere; every field it shows was checked once against zipinfo -v.
TEST(ArchiverTest, EachMadeArchiveListsByteForByteAsKept) {
  // One stem names both the archive (".zip") and its kept listing (".txt"), so a new entry here
  // needs both files.
  for (const char* name :
       {"descriptor", "empty", "encrypted", "hostile_names", "infozip_max", "infozip_normal",
        "plain_a", "python_mixed", "sfx_adjusted", "sfx_plain", "spanned", "split"}) {
    RunResult result = list(withArchives(), {std::string(name) + ".zip"});
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(result.out, keptListing(std::string(name) + ".txt")) << name;
  }
}

// Names and sizes are sorted before they are compared, so this test does not depend on the order
// of entries in the directory.
TEST(ArchiverTest, ListsInfoZipArchivesEntryByEntry) {
  RunResult result = list(withArchives(), {"infozip_max.zip"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> names = valuesOf(result.out, "FileName");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "docs/", "docs/empty/", "docs/readme.txt"}));
  for (const std::string& creator : valuesOf(result.out, "Created by"))
    EXPECT_EQ(creator, "Unix   " + infoZipVersion());
  std::vector<std::string> sizes = valuesOf(result.out, "Uncompressed Size");
  std::sort(sizes.begin(), sizes.end());
  // The sort compares text, not numbers; for these four values both orders agree.
  EXPECT_EQ(sizes, (std::vector<std::string>{"0", "0", "1000", "2345"}));
  std::vector<std::string> methods = valuesOf(result.out, "Compression Method");
  // Two entries are deflated and two carry the directory attribute: the names ending in a slash
  // are "docs/" and "docs/empty/", which leaves two files.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Deflated X"), 2);
  std::vector<std::string> attributes = valuesOf(result.out, "Attributes");
  EXPECT_EQ(std::count_if(attributes.begin(), attributes.end(),
                          [](const std::string& a) { return a.ends_with(" D"); }),
            2);
}

TEST(ArchiverTest, ListsPythonArchivesWithTheirMethodsAndLabel) {
  RunResult result = list(withArchives(), {"python_mixed"});  // ".zip" is tried
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      valuesOf(result.out, "Compression Method"),
      (std::vector<std::string>{"Stored", "Deflated N", "BZIP2", "LZMA", "Stored", "Stored"}));
  std::vector<std::string> creators = valuesOf(result.out, "Created by");
  std::vector<std::string> attributes = valuesOf(result.out, "Attributes");
  // These are ASSERTs because back() on an empty vector below would be undefined behavior.
  ASSERT_EQ(creators.size(), 6u) << result.out;
  ASSERT_EQ(attributes.size(), 6u) << result.out;
  // The last entry is the label: it alone is checked for the "MS-DOS 2.0" creator and for an
  // attribute text ending in " V".
  EXPECT_EQ(creators.back(), "MS-DOS 2.0");
  EXPECT_TRUE(attributes.back().ends_with(" V"));
  // The comment holds a real CR LF followed by text shaped like a field. Escaped, it stays a
  // single line, so a search for "Uncompressed Size" cannot pick up the 999.
  EXPECT_EQ(valuesOf(result.out, "Archive comment"),
            (std::vector<std::string>{"archive comment\\x0D\\x0AUncompressed Size: 999"}));
}

// Case is ignored in both directions: the upper-case "*.TXT" finds lower-case names, and the
// lower-case "file_id.diz" finds an upper-case one. The archive has six entries, so one of them is
// left out.
TEST(ArchiverTest, PatternsChooseEntriesIgnoringCase) {
  RunResult result = list(withArchives(), {"python_mixed.zip", "*.TXT", "file_id.diz"});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(valuesOf(result.out, "FileName"),
            (std::vector<std::string>{"stored.txt", "deflated.txt", "bzip2.txt", "lzma.txt",
                                      "FILE_ID.DIZ"}));
}

// The first name carries a CR LF and then "Uncompressed Size: 9". If it were written raw, valuesOf
// would return a fourth size, so exactly three values of "1" show that the line was not forged.
TEST(ArchiverTest, NoByteOfANameOrCommentCanForgeALine) {
  RunResult result = list(withArchives(), {"hostile_names.zip"});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(valuesOf(result.out, "FileName"),
            (std::vector<std::string>{"x\\x0D\\x0AUncompressed Size: 9", "tab\\x09and\\x1A\\x7Fend",
                                      "commented"}));
  EXPECT_EQ(valuesOf(result.out, "Uncompressed Size"), (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_EQ(result.out.find('\x1a'), std::string::npos);
  // The cast matters where char is signed: a byte such as 0x9B would otherwise be negative and
  // count as below 0x20.
  for (const std::string& line : linesOf(result.out))
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
}

TEST(ArchiverTest, ArchivesAsUsersHaveThem) {
  struct Case {
    const char* archive;
    std::vector<std::string> sizes;
    const char* headerMark;  // a text the header holds
  };
  // The comma belongs to the mark: "Archive entries: 1," cannot match a count of 10 or 12.
  const Case cases[] = {
      {"empty.zip", {}, "Archive entries: 0,"},
      {"descriptor.zip", {"1000"}, "Archive entries: 1,"},
      {"encrypted.zip", {"1000"}, "Archive entries: 1,"},
      {"sfx_plain.zip", {"1000"}, "Archive offset: 4096 bytes"},
      {"sfx_adjusted.zip", {"1000"}, "Archive entries: 1,"},
  };
  // The ASSERT ends the whole test at the first archive that fails to list, so later cases are
  // then not run.
  for (const Case& c : cases) {
    RunResult result = list(withArchives(), {c.archive});
    ASSERT_EQ(result.status, 0) << c.archive << ": " << result.err;
    EXPECT_EQ(valuesOf(result.out, "Uncompressed Size"), c.sizes) << c.archive;
    EXPECT_NE(result.out.find(c.headerMark), std::string::npos) << c.archive;
  }
  // The line is indented, so it is sought in the whole output, up to its CR LF. The check after it
  // is the counterpart: an unencrypted archive must not mention encryption at all.
  EXPECT_NE(
      list(withArchives(), {"encrypted.zip"}).out.find("  Encryption: traditional PKWARE\r\n"),
      std::string::npos);
  EXPECT_EQ(list(withArchives(), {"plain_a.zip"}).out.find("Encryption"), std::string::npos);
}

// The plain end record counts entries in 16 bits, at most 65535, so 70000 entries can be stated
// only in the ZIP64 records.
TEST(ArchiverTest, ListsMoreThan65535EntriesThroughZip64) {
  RunResult result = list(withArchives(), {"many.zip"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(valuesOf(result.out, "FileName").size(), 70000u);
  EXPECT_NE(result.out.find("Archive entries: 70000, central directory of"), std::string::npos);
  EXPECT_NE(result.out.find(", ZIP64\r\n"), std::string::npos);
  // Too long to keep whole: its header and first entry, its last entry and total.
  std::string head = keptListing("many.head.txt");
  std::string tail = keptListing("many.tail.txt");
  // This must stop the test when it fails: with a listing shorter than the tail, the subtraction
  // below would wrap to a huge position and substr would throw. It also ensures that head and tail
  // are compared with separate parts of the listing.
  ASSERT_GE(result.out.size(), head.size() + tail.size());
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
}

TEST(ArchiverTest, HandMadeArchivesOfEveryKind) {
  // Both sizes exceed 4,294,967,295, the largest value of a 32-bit field, so they can be listed
  // correctly only from the ZIP64 values.
  RawEntry big = entryNamed("huge.bin");
  big.method = 8;
  big.flags = 2;
  big.compressed = 4'500'000'000;
  big.uncompressed = 5'000'000'000;
  big.zip64Sizes = true;
  RawEntry badExtra = entryNamed("odd.extra");
  // The explicit length is needed because the text contains zero bytes; built from the literal
  // alone, the string would end after its first byte. The entry must still be listed, with size 0
  // and method "Stored".
  badExtra.extra = std::string("\x01\x00\xff\x00", 4);
  RawEntry deflate64 = entryNamed("d64");
  deflate64.method = 9;
  // Flags 6 sets bits 1 and 2 and is expected as "S", while flags 2 above sets bit 1 alone and is
  // expected as "X".
  deflate64.flags = 6;
  RawArchive archive =
      archiveOf({big, entryNamed(std::string("a\0b\x1a", 4)), badExtra, deflate64});
  // The comment begins with the signature of an end record and lies nearer the file's end than the
  // real one. A reader that took the first signature found from the back would stop at the wrong
  // place.
  archive.comment = std::string("PK\x05\x06") + " a fake end record";
  archive.zip64End = true;
  Sandbox sandbox;
  sandbox.writeFile("hand.zip", buildArchive(archive));
  RunResult result = list(sandbox, {"hand.zip"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(valuesOf(result.out, "FileName"),
            (std::vector<std::string>{"huge.bin", "a\\x00b\\x1A", "odd.extra", "d64"}));
  EXPECT_EQ(valuesOf(result.out, "Uncompressed Size"),
            (std::vector<std::string>{"5000000000", "0", "0", "0"}));
  // The compressed size stands on an indented line with other fields, out of reach of valuesOf.
  EXPECT_NE(result.out.find("  Compressed: 4500000000  "), std::string::npos);
  EXPECT_EQ(valuesOf(result.out, "Compression Method"),
            (std::vector<std::string>{"Deflated X", "Stored", "Stored", "Deflate64 S"}));
}

TEST(ArchiverTest, AnArchiveLyingPastFourGibibytesInItsFileIsListed) {
  // Five GiB of hole in front (a sparse file): every position read is past 32 bits.
  RawEntry entry = entryNamed("far.txt");
  // A size unlike the default makes it plain that the listing comes from this record.
  entry.uncompressed = 77;
  RawArchive archive = archiveOf({entry});
  archive.zip64End = true;
  // The bytes are built before the hole exists, so the offsets inside them cannot count it. The
  // reader has to work out the shift itself and report it as the archive's offset.
  std::string bytes = buildArchive(archive);
  Sandbox sandbox;
  std::string path = sandbox.work() + "/far.zip";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // Seeking past the end and then writing leaves the hole. The shift is done in off_t because 5 <<
  // 30 is 5,368,709,120, too large for a 32-bit int.
  ASSERT_EQ(fseeko(file, off_t{5} << 30, SEEK_SET), 0);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Closing flushes the buffered bytes, so it has to come before the archiver opens the file.
  std::fclose(file);
  RunResult result = list(sandbox, {"far.zip"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(valuesOf(result.out, "Uncompressed Size"), (std::vector<std::string>{"77"}));
  EXPECT_NE(result.out.find("Archive offset: 5368709120 bytes"), std::string::npos);
}

TEST(ArchiverTest, ALongGapBeforeTheEndRecordsIsLookedIntoOnlyNearItsEnds) {
  // Five GiB of hole between the directory and its end records (a sparse
  // file): a record after the directory or before the end records is found
  // there, without reading what lies between.
  RawArchive archive = archiveOf({entryNamed("one", 5), entryNamed("two", 5)});
  std::string bytes = buildArchive(archive);
  // An end record without a comment takes 22 bytes; what comes before it here is the directory.
  std::size_t directorySize = bytes.size() - 22;
  std::string stray = pkzip::test::centralHeader(entryNamed("stray", 1000));
  struct Case {
    const char* what;
    std::string afterDirectory;
    std::string beforeEnd;
    int status;
    std::string err;
  };
  const off_t gap = off_t{5} << 30;
  // The two "--" bytes keep the stray record from touching the directory or the end record, so it
  // is found only by a search and not by looking at the exact boundary. An empty gap is merely
  // warned about, while a stray record makes the archive refused.
  const Case cases[] = {
      {"nothing in the gap", "", "", 0,
       "pkzip: gap.zip: warning: " + std::to_string(gap) +
           " bytes after the last entry of the central directory are ignored\n"},
      {"a record just after the directory", "--" + stray, "", 1,
       "pkzip: gap.zip: inconsistent central directory (central records that its end record "
       "does not describe)\n"},
      {"a record just before the end records", "", stray + "--", 1,
       "pkzip: gap.zip: inconsistent central directory (central records that its end record "
       "does not describe)\n"},
  };
  Sandbox sandbox;
  std::string path = sandbox.work() + "/gap.zip";
  for (const Case& c : cases) {
    // Mode "wb" empties the file, so nothing of the case before it remains.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, directorySize, file);
    std::fwrite(c.afterDirectory.data(), 1, c.afterDirectory.size(), file);
    // The end record's position does not depend on what is put into the gap, so the gap is exactly
    // 5 GiB in each case.
    off_t endAt = static_cast<off_t>(directorySize) + gap;
    // Steps back by the length of beforeEnd, so that its last byte lies directly before the end
    // record.
    ASSERT_EQ(fseeko(file, endAt - static_cast<off_t>(c.beforeEnd.size()), SEEK_SET), 0);
    std::fwrite(c.beforeEnd.data(), 1, c.beforeEnd.size(), file);
    std::fwrite(bytes.data() + directorySize, 1, bytes.size() - directorySize, file);
    std::fclose(file);
    RunResult result = list(sandbox, {"gap.zip"});
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    // A refused archive must list no names at all, not even the two sound entries in front of the
    // gap.
    std::vector<std::string> listed =
        c.status == 0 ? std::vector<std::string>{"one", "two"} : std::vector<std::string>{};
    EXPECT_EQ(valuesOf(result.out, "FileName"), listed) << c.what;
  }
}

TEST(ArchiverTest, BadInputGetsOneLineAndAFailureStatus) {
  // Each bad case brings its bytes and a part of the expected message. The message must start with
  // the program and archive names and end in the only line feed, so that one failure is one line.
  std::vector<BadCase> cases = badArchives();
  std::string good = buildArchive(archiveOf({entryNamed("one"), entryNamed("one")}));
  Sandbox sandbox;
  for (const BadCase& c : cases) {
    sandbox.writeFile("bad.zip", c.bytes);
    RunResult result = list(sandbox, {"bad.zip"});
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_TRUE(result.err.starts_with("pkzip: bad.zip: ")) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.what;
  }
  sandbox.writeFile("good.zip", good);
  // The archive itself is readable here and only the output fails, so the message is about the
  // listing and names no archive.
  RunResult full = sandbox.run({"-vt", "good.zip"}, Output::deviceFull, {}, PKZIP_BINARY);
  EXPECT_EQ(full.err, "pkzip: cannot write the listing: No space left on device\n");
  EXPECT_EQ(full.status, 1);
  // Closed, standard output would be the archive's descriptor: it is named as closed.
  RunResult closed = sandbox.run({"-vt", "good.zip"}, Output::closed, {}, PKZIP_BINARY);
  EXPECT_EQ(closed.err, "pkzip: cannot write standard output: it is closed\n");
  EXPECT_EQ(closed.status, 1);
  // The remaining cases fail before any archive is read. "missing" is reported as "missing.zip",
  // the name that was tried last.
  std::filesystem::create_directory(sandbox.work() + "/folder.zip");
  EXPECT_EQ(list(sandbox, {"folder.zip"}).err, "pkzip: folder.zip: is a directory\n");
  EXPECT_EQ(list(sandbox, {"missing"}).err, "pkzip: missing.zip: no such file\n");
  EXPECT_EQ(list(sandbox, {"missing.zip"}).status, 1);
}

// A caller may start the archiver with standard streams closed: the archive
// must not open on one of their numbers, which the confinement takes for its
// own, and neither the listing nor a message may reach the archive.
TEST(ArchiverTest, ClosedStandardStreamsLoseOnlyTheirOwnBytes) {
  // These are the descriptor numbers closed before the program starts: 0 for input, 1 for output
  // and 2 for errors.
  const std::vector<int> closedSets[] = {{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  const std::string archive = buildArchive(archiveOf({entryNamed("one"), entryNamed("two")}));
  // With standard output closed, both commands are expected to end in this same way, whatever they
  // would have listed.
  const RunResult refusal{"", "pkzip: cannot write standard output: it is closed\n", 1};
  Sandbox sandbox;
  sandbox.writeFile("a.zip", archive);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"-vt", "a.zip"}, {"-vt", "a.zip", "one", "none"}}) {
    // A run with all streams open serves as the model for the closed ones. The second command also
    // asks for "none", which matches nothing, so it yields a listing, a message and status 11
    // together.
    RunResult normal = sandbox.run(command, Output::pipe, {}, PKZIP_BINARY);
    ASSERT_EQ(normal.status, command.size() == 2 ? 0 : 11) << normal.err;
    for (const std::vector<int>& closed : closedSets) {
      auto isClosed = [&](int stream) { return std::ranges::count(closed, stream) != 0; };
      // The setting stays with the sandbox for later runs, so it is cleared right after this one;
      // otherwise the next command's normal run would start with closed streams too.
      sandbox.closeAtStart(closed);
      RunResult result = sandbox.run(command, Output::pipe, {}, PKZIP_BINARY);
      sandbox.closeAtStart({});
      // The order matters: the outcome is chosen by stream 1 first, then the message is blanked
      // for stream 2. With {1, 2} closed that leaves no output, no message and status 1; with {0,
      // 2} the normal output and status remain.
      RunResult expected = isClosed(1) ? refusal : normal;
      if (isClosed(2)) expected.err = "";
      std::string what = command.back() + " with";
      for (int stream : closed) what += " " + std::to_string(stream);
      what += " closed";
      EXPECT_EQ(result.out, expected.out) << what;
      EXPECT_EQ(result.err, expected.err) << what;
      EXPECT_EQ(result.status, expected.status) << what;
      // Had the archive opened on descriptor 1 or 2, output could have been written into it, so
      // its bytes are compared after each run.
      EXPECT_EQ(sandbox.readFile("a.zip"), archive) << what;
    }
  }
}

// The name given is the archive when it stands for a file, or has an
// extension; else ".zip" is tried. Only a regular file is read, links followed.
TEST(ArchiverTest, TheArchiveIsTheNameGivenOrTheNameWithZip) {
  Sandbox sandbox;
  std::string archive = buildArchive(archiveOf({entryNamed("one")}));
  sandbox.writeFile("plain", archive);
  std::filesystem::create_directory(sandbox.work() + "/dir.d");
  // A relative link target is resolved from the link's own directory, so this points at the file
  // written above.
  std::filesystem::create_symlink("plain", sandbox.work() + "/linked");
  // Opening a FIFO for reading normally blocks until a writer comes. None does here, so a program
  // that simply opened it would hang.
  ASSERT_EQ(mkfifo((sandbox.work() + "/fifo.zip").c_str(), 0600), 0);
  // Only a dot in the last part of the path counts, and a leading dot does not: "dir.d/file" and
  // ".hidden" both get ".zip", and so does "dir.d/.zip". A final dot counts as an extension, so
  // "trailing." is kept as it is.
  const std::pair<const char*, const char*> missing[] = {
      {"missing", "missing.zip"}, {"missing.dat", "missing.dat"},
      {".hidden", ".hidden.zip"}, {"dir.d/file", "dir.d/file.zip"},
      {"trailing.", "trailing."}, {"dir.d/.zip", "dir.d/.zip.zip"},
  };
  for (const auto& [given, tried] : missing)
    EXPECT_EQ(list(sandbox, {given}).err, std::string("pkzip: ") + tried + ": no such file\n")
        << given;
  // Neither name has an extension, but both stand for an existing file, so they are opened as
  // given.
  for (const char* name : {"plain", "linked"}) {
    RunResult result = list(sandbox, {name});
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(valuesOf(result.out, "FileName"), std::vector<std::string>{"one"}) << name;
  }
  EXPECT_EQ(list(sandbox, {"dir.d"}).err, "pkzip: dir.d: is a directory\n");
  EXPECT_EQ(list(sandbox, {"fifo"}).err, "pkzip: fifo.zip: not a regular file\n");
}

TEST(ArchiverTest, NoLineIsLongerThanTheScanHolds) {
  // "FileName: " takes 10 of the 32,767 characters; an escape takes 4 and is never split.
  RawEntry fits = entryNamed(std::string(32757, 'n'));
  RawEntry oneMore = entryNamed(std::string(32758, 'm'));
  RawEntry controls = entryNamed(std::string(10000, '\x1b'));
  controls.comment = std::string(40000, 'c');
  RawArchive archive = archiveOf({fits, oneMore, controls});
  // 65535 is the longest comment that the end record's 16-bit length can state.
  archive.comment = std::string(65535, 'a');
  Sandbox sandbox;
  sandbox.writeFile("long.zip", buildArchive(archive));
  RunResult result = list(sandbox, {"long.zip"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& line : linesOf(result.out)) EXPECT_LE(line.size(), 32767u);
  std::string escapes;
  // After the field name and the cut mark, 32767 - 10 - 8 = 32749 characters remain. That is room
  // for 8187 whole escapes, or 32748 characters, so this line ends one short of the limit.
  for (int i = 0; i < (32767 - 10 - 8) / 4; ++i) escapes += "\\x1B";
  EXPECT_EQ(valuesOf(result.out, "FileName"),
            (std::vector<std::string>{fits.name, std::string(32749, 'm') + "...[cut]",
                                      escapes + "...[cut]"}));
  // "File comment: " takes 14 characters and "Archive comment: " takes 17, which leaves 32745 and
  // 32742 characters of text before the mark.
  EXPECT_EQ(valuesOf(result.out, "File comment"),
            (std::vector<std::string>{std::string(32767 - 14 - 8, 'c') + "...[cut]"}));
  EXPECT_EQ(valuesOf(result.out, "Archive comment"),
            (std::vector<std::string>{std::string(32767 - 17 - 8, 'a') + "...[cut]"}));
}

TEST(ArchiverTest, TheTotalLineCannotWrap) {
  RawEntry huge = entryNamed("huge");
  // Each size is 2^64 - 1, or 18446744073709551615. Two of them make 36893488147419103230, where a
  // 64-bit sum would wrap to 18446744073709551614. The small entry adds nothing to either total.
  huge.uncompressed = huge.compressed = ~std::uint64_t{0};
  huge.zip64Sizes = true;
  RawArchive archive = archiveOf({huge, huge, entryNamed("small")});
  Sandbox sandbox;
  sandbox.writeFile("huge.zip", buildArchive(archive));
  RunResult result = list(sandbox, {"huge.zip"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(
      result.out.ends_with("\r\nTotal: 3 entries, 36893488147419103230 bytes uncompressed, "
                           "36893488147419103230 bytes compressed\r\n"))
      << result.out;
}

TEST(ArchiverTest, APatternThatMatchesNoEntryIsAFailureNamingIt) {
  struct Case {
    std::vector<std::string> patterns;
    int status;
    std::vector<std::string> names;
    std::string err;
  };
  // One unmatched pattern is enough for status 11, yet the entries that the other patterns match
  // are still listed. In the message, control bytes of the pattern are escaped, including 0x9B
  // from above the ASCII range.
  const Case cases[] = {
      {{"*.TXT"}, 0, {"stored.txt", "deflated.txt", "bzip2.txt", "lzma.txt"}, ""},
      {{"*.nothing"}, 11, {}, "pkzip: python_mixed.zip: no entry matches *.nothing\n"},
      {{"*.txt", "no\x1b[2Jne\x9b"},
       11,
       {"stored.txt", "deflated.txt", "bzip2.txt", "lzma.txt"},
       "pkzip: python_mixed.zip: no entry matches no\\x1B[2Jne\\x9B\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"python_mixed.zip"};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    RunResult result = list(withArchives(), arguments);
    EXPECT_EQ(result.status, c.status) << c.patterns.back();
    EXPECT_EQ(valuesOf(result.out, "FileName"), c.names) << c.patterns.back();
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(ArchiverTest, ControlsInAnArchiveNameAreEscapedOnStandardError) {
  // The name already ends in ".zip", so it is reported as given, with its escape, bell, carriage
  // return and 0x9B bytes written as visible text.
  RunResult result = list(withArchives(), {"a\x1b]0;x\x07\r\x9b.zip"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "pkzip: a\\x1B]0;x\\x07\\x0D\\x9B.zip: no such file\n");
}

TEST(ArchiverTest, HelpAndVersionAloneGoToStandardOutput) {
  Sandbox sandbox;
  RunResult help = sandbox.run({"--help"}, Output::pipe, {}, PKZIP_BINARY);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: pkzip -vt ARCHIVE [ENTRY PATTERN...]\nWrites"))
      << help.out;
  EXPECT_EQ(help.err, "");
  RunResult version = sandbox.run({"--version"}, Output::pipe, {}, PKZIP_BINARY);
  EXPECT_EQ(version.out, "pkzip 2.0\n");
  EXPECT_EQ(version.status, 0);
  // Next to "-vt", "--help" is no longer a request for help, and the run ends with the status of a
  // usage error.
  EXPECT_EQ(sandbox.run({"-vt", "--help"}, Output::pipe, {}, PKZIP_BINARY).status, 2);
}

TEST(ArchiverTest, OptionsOtherThanVtAreRefused) {
  Sandbox sandbox;
  // Covers no arguments, a missing archive, an unknown option, a missing "-vt", and extra options
  // before and after the archive. Status 2 sets these apart from 1 for an archive that cannot be
  // listed and 11 for an unmatched pattern.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{},
                                                                     {"-vt"},
                                                                     {"-x", "a.zip"},
                                                                     {"a.zip"},
                                                                     {"-vt", "-r", "a.zip"},
                                                                     {"-vt", "a.zip", "-d"}}) {
    RunResult result = sandbox.run(arguments, Output::pipe, {}, PKZIP_BINARY);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.starts_with("usage: pkzip -vt ARCHIVE")) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// The choice is made before the first entry is listed: however far into a
// large directory the damage lies, a refused archive lists nothing.
TEST(ArchiverTest, ARefusedArchiveWritesNoListingLine) {
  RawArchive archive = manyEntries(30000);
  // Measured on the last entry, so the size holds only for records whose names have as many
  // characters; the steps back from the end below rely on that.
  std::uint64_t recordSize = pkzip::test::centralHeader(archive.entries.back()).size();
  Sandbox sandbox;
  // One round has the directory at the start of the file and one has it behind a 32-byte stub, so
  // the check covers a shifted archive as well.
  for (const char* stub : {"", "a stub of thirty-two bytes.....\n"}) {
    archive.prefix = stub;
    std::string good = buildArchive(archive);
    // Every record of the last 20,000 takes as many bytes ("e10000" to "e29999").
    std::uint64_t last = good.size() - 22 - recordSize;
    // Damages the first record, the one 10000 before the last ("e19999") and the last one. The
    // final position is the hardest: 29999 sound records come before it, and still nothing may be
    // listed.
    for (std::uint64_t at :
         {std::uint64_t{archive.prefix.size()}, last - 10000 * recordSize, last}) {
      std::string damaged = good;
      // Four bytes replace four, so no other record moves and the end record still fits the
      // directory's size.
      damaged.replace(at, 4, "XXXX");  // the record's signature
      sandbox.writeFile("damaged.zip", damaged);
      RunResult result = list(sandbox, {"damaged.zip"});
      EXPECT_EQ(result.status, 1) << at << ": " << result.err;
      EXPECT_EQ(result.out, "") << at;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

TEST(ArchiverTest, DamagedArchivesNeverCrashOrHang) {
  RawEntry entry = entryNamed("name.txt");
  entry.uncompressed = 77;
  entry.comment = "c";
  RawArchive archive = archiveOf({entry, entry, entry});
  archive.comment = "zz";
  archive.zip64End = true;
  std::string good = buildArchive(archive);
  // The fixed seed gives the same sequence on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(5);
  Sandbox sandbox;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    if (round < 100) {
      // Rounds 0 to 99 keep that percentage of the archive, from an empty file up to 99 percent.
      // Multiplying before dividing matters, since round / 100 would be 0 in integers.
      bytes.resize(static_cast<std::size_t>(round) * bytes.size() / 100);  // every cut
    } else {
      // Overwrites up to four bytes; positions may repeat, and a new value may equal the old one.
      for (int flips = 0; flips < 4; ++flips)
        bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    sandbox.writeFile("damaged.zip", bytes);
    RunResult result = list(sandbox, {"damaged.zip"});
    // Either outcome is accepted because damage may hit a byte that does not matter to the
    // listing. Any other status fails the round.
    EXPECT_TRUE(result.status == 0 || result.status == 1) << round << ": " << result.status;
  }
}

}  // namespace
}  // namespace kelvo::test
