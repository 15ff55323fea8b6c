// An archive's outcome: between worker and batch, and as a JSON line.
#include "batch/outcome.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "batch/placement.h"
#include "batch/summarise.h"

namespace kelvo::batch {
namespace {

using namespace std::string_literals;

// The reason holds ':' and digits, the marks that frames are made of, so it survives only if
// fields are split by their lengths and not by searching. Two flags are set and two left false, to
// show a flag that changes places.
TEST(OutcomeTest, AnOutcomeComesBackAsItWasSent) {
  ArchiveOutcome sent;
  sent.kind = ArchiveOutcome::Kind::reported;
  sent.createdBy = "3.0";
  sent.size = "9540 bytes";
  sent.subdirs = true;
  sent.fileId = true;
  sent.bytes = "9540";
  sent.reason = "a:b\n12:"s;
  std::optional<ArchiveOutcome> back = decodeOutcome(encodeOutcome(sent));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, sent.kind);
  EXPECT_EQ(back->reason, sent.reason);
  EXPECT_EQ(back->createdBy, sent.createdBy);
  EXPECT_EQ(back->size, sent.size);
  EXPECT_EQ(back->bytes, sent.bytes);
  EXPECT_FALSE(back->label);
  EXPECT_TRUE(back->subdirs);
  EXPECT_FALSE(back->maxCompression);
  EXPECT_TRUE(back->fileId);
  std::string bytes = encodeOutcome(sent);
  // The encoding must be used up exactly: one byte too few or one too many gives no outcome, not a
  // partly filled one.
  EXPECT_FALSE(decodeOutcome(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(decodeOutcome(bytes + "x"));
  EXPECT_FALSE(decodeOutcome(""));
}

// A frame is a decimal length, ':' and that many bytes. In "3:a:b5:defgh" the 3 takes "a:b", colon
// included, and leaves "5:defgh" for the next call.
TEST(FrameTest, AFrameIsTakenWholeOffTheFront) {
  struct Case {
    std::string received;
    std::string payload;
    std::string rest;
  };
  const Case cases[] = {
      {"5:hello", "hello", ""},
      {"0:", "", ""},
      {"0:0:", "", "0:"},
      {"3:a:b5:defgh", "a:b", "5:defgh"},
      {"0000000003:abcx", "abc", "x"},  // ten digits
      {"2:\0\n"s, "\0\n"s, ""},
  };
  for (const Case& c : cases) {
    std::string received = c.received;
    // Filled beforehand so that an empty frame is seen to clear the payload, not just to leave it
    // alone.
    std::string payload = "stale";
    EXPECT_EQ(takeFrame(received, payload), FrameRead::whole) << c.received;
    EXPECT_EQ(payload, c.payload) << c.received;
    EXPECT_EQ(received, c.rest) << c.received;
  }
}

TEST(FrameTest, FramesPutInARowAreTakenInTurn) {
  std::string received;
  putFrame(received, "12:ab");
  putFrame(received, "");
  putFrame(received, std::string(1234, 'x'));
  // "5:12:ab" is seven characters, "0:" makes nine, and the tenth is the first digit of "1234:".
  EXPECT_EQ(received.substr(0, 10), "5:12:ab0:1");
  std::string payload;
  ASSERT_EQ(takeFrame(received, payload), FrameRead::whole);
  EXPECT_EQ(payload, "12:ab");
  ASSERT_EQ(takeFrame(received, payload), FrameRead::whole);
  EXPECT_EQ(payload, "");
  ASSERT_EQ(takeFrame(received, payload), FrameRead::whole);
  EXPECT_EQ(payload, std::string(1234, 'x'));
  EXPECT_EQ(received, "");
  // An empty buffer means that more is awaited, not that the bytes are bad.
  EXPECT_EQ(takeFrame(received, payload), FrameRead::partial);
}

// Bytes may arrive split at any point, so a partial read must change neither buffer nor payload,
// and the caller can append and try again. The payload looks like a frame itself: a cut after
// "11:10:" must not take the inner length for the outer.
TEST(FrameTest, AFrameCutAnywhereWaitsForTheRest) {
  std::string frame;
  putFrame(frame, "10:a:b\0cdef"s);
  ASSERT_EQ(frame, "11:10:a:b\0cdef"s);
  for (std::size_t cut = 0; cut < frame.size(); ++cut) {
    std::string received = frame.substr(0, cut);
    std::string payload = "stale";
    EXPECT_EQ(takeFrame(received, payload), FrameRead::partial) << cut;
    EXPECT_EQ(received, frame.substr(0, cut)) << cut;
    EXPECT_EQ(payload, "stale") << cut;
  }
  // Ten digits may still be followed by their ':', and a length equal to the bound is allowed, so
  // both wait.
  for (std::string received : {"0000000001"s, std::to_string(kMostFrameBytes) + ":"}) {
    std::string payload;
    EXPECT_EQ(takeFrame(received, payload), FrameRead::partial) << received;
  }
}

// Bad input is reported as soon as it is certain, without waiting for a ':' that may never come.
// "4294967297" has ten digits and passes the digit limit, so the bound has to catch it: cut to 32
// bits it would be 1, and "a" would be taken as a payload.
TEST(FrameTest, BytesThatCannotStartAFrameAreBadAndLeftAsTheyAre) {
  const std::string cases[] = {
      "x:",
      ":",
      ":5:hello",
      "-1:",
      "+1:x",
      " 1:x",
      "1x:",
      "\0"s,
      "00000000001:x",                            // eleven digits
      "12345678901",                              // eleven digits, no ':' yet
      std::to_string(kMostFrameBytes + 1) + ":",  // past the bound
      std::to_string(kMostFrameBytes * 10),       // past it before its ':'
      "4294967297:abcd",                          // 2^32 + 1, 1 in 32 bits
      "18446744073709551617:x",                   // 2^64 + 1
  };
  for (const std::string& bad : cases) {
    // With a good frame behind the bad bytes, the result must stay bad: nothing is skipped to find
    // the next frame.
    for (std::string received : {bad, bad + "5:hello"}) {
      std::string payload = "stale";
      EXPECT_EQ(takeFrame(received, payload), FrameRead::bad) << received;
      EXPECT_EQ(payload, "stale") << received;
      EXPECT_TRUE(received.starts_with(bad)) << received;
    }
  }
}

// Puts each bad front at each of the five framed fields in turn. With k = 2 and "x:" the bytes are
// "000001:a1:bx:c1:d1:e", where two good fields come before the bad one.
TEST(OutcomeTest, AnOutcomeWithABadFieldIsNoOutcome) {
  const std::string badFronts[] = {
      "x:", ":", "-1:", "00000000001:", std::to_string(kMostFrameBytes + 1) + ":"};
  for (std::size_t k = 0; k < 5; ++k) {
    for (const std::string& badFront : badFronts) {
      std::string bytes = "00000";
      for (std::size_t i = 0; i < 5; ++i) bytes += (i == k ? badFront : "1:") + "abcde"[i];
      EXPECT_FALSE(decodeOutcome(bytes)) << bytes;
    }
  }
  // Shows that the same layout with good lengths is accepted, so the refusals above come from the
  // bad front alone.
  EXPECT_TRUE(decodeOutcome("000001:a1:b1:c1:d1:e"));
  EXPECT_TRUE(decodeOutcome("000000000000001:a1:b1:c1:d1:e"));  // a ten-digit length
}

TEST(OutcomeTest, JsonStringsKeepUtf8AndEscapeControlsAndStrayBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.zip", R"("plain.zip")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\x01\n\x1b\x7f", R"("\u0001\u000a\u001b\u007f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u0080\\u009f\xc2\xa0\""},  // C1 controls, then NBSP
      {"\xff", R"("\udcff")"},
      {"\xc0\x80", R"("\udcc0\udc80")"},                      // overlong
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // a surrogate
      {"\xe2\x82", R"("\udce2\udc82")"},                      // cut short
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // past U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},           // U+10FFFF
      {"\xf9\x80\x80\x80", R"("\udcf9\udc80\udc80\udc80")"},  // no lead byte past F4
      {"\xfc\x8f\xbf\xbf", R"("\udcfc\udc8f\udcbf\udcbf")"},
      {"\xc3"
       "A",
       R"("\udcc3A")"},  // a lead byte, then no continuation
      {"\xe2(\xa1", R"("\udce2(\udca1")"},
      {"\xc3\xc3\xa9", "\"\\udcc3\xc3\xa9\""},      // a lead byte where one continues
      {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},         // U+D7FF, just below the surrogates
      {"\xed\xbf\xbf", R"("\udced\udcbf\udcbf")"},  // U+DFFF, the last surrogate
      {"\xee\x80\x80", "\"\xee\x80\x80\""},         // U+E000, just past them
      {"\0"s, R"("\u0000")"},
  };
  for (const auto& [bytes, json] : cases) EXPECT_EQ(jsonString(bytes), json) << json;
}

TEST(OutcomeTest, AJsonLineHasEveryKeyOfItsOutcome) {
  ArchiveOutcome reported;
  reported.kind = ArchiveOutcome::Kind::reported;
  reported.createdBy = "2.04";
  reported.size = "1.82133E+08 bytes";
  reported.label = true;
  reported.maxCompression = true;
  // The exact total is kept as text beside the rounded size and is quoted in the JSON, so a reader
  // that holds numbers as doubles loses no digits.
  reported.bytes = "182133193";
  EXPECT_EQ(jsonLine("a.zip", reported),
            R"({"archive":"a.zip","outcome":"reported","reason":null,"created_by":"2.04",)"
            R"("size":"1.82133E+08 bytes","label":true,"subdirs":false,"max_compression":true,)"
            R"("file_id":false,"bytes":"182133193"})");
  // An unknown total is null, not an empty string. The brace in the search also pins "bytes" as
  // the last key.
  reported.bytes.clear();
  EXPECT_NE(jsonLine("a.zip", reported).find(R"("bytes":null})"), std::string::npos);
  ArchiveOutcome refused;
  refused.kind = ArchiveOutcome::Kind::refused;
  refused.reason = "pkzip: b.zip: no such file";
  EXPECT_EQ(jsonLine("b.zip", refused),
            R"({"archive":"b.zip","outcome":"refused","reason":"pkzip: b.zip: no such file"})");
  // A default outcome is a failure with an empty reason, which is written as "" and not as null.
  EXPECT_EQ(jsonLine("c.zip", ArchiveOutcome{}),
            R"({"archive":"c.zip","outcome":"failed","reason":""})");
}

// The total counts only on a line that begins with "Total: ", so an entry whose name contains
// those words gives nothing.
TEST(OutcomeTest, TheTotalIsReadFromTheListingsLastLine) {
  EXPECT_EQ(
      totalBytesOf("x\r\n\r\nTotal: 2 entries, 9540 bytes uncompressed, 412 bytes compressed\r\n"),
      "9540");
  EXPECT_EQ(totalBytesOf("\r\nTotal: 1 entry, 0 bytes uncompressed, 0 bytes compressed\r\n"), "0");
  // This is 2^64, one more than 64 bits can hold, so the digits have to be copied as text.
  EXPECT_EQ(totalBytesOf("\r\nTotal: 1 entry, 18446744073709551616 bytes uncompressed, 0 "
                         "bytes compressed\r\n"),
            "18446744073709551616");
  EXPECT_EQ(totalBytesOf("FileName: Total: 5 bytes uncompressed\r\n"), "");
  EXPECT_EQ(totalBytesOf(""), "");
}

// Columns are separated by tabs, so a tab in a path must be escaped or it would shift the columns
// after it. The four yes/no columns are label, subdirs, max compression and file id, in that
// order.
TEST(OutcomeTest, APlainLineHasThePathTheOutcomeAndTheFactsOrTheReasonEscaped) {
  ArchiveOutcome reported;
  reported.kind = ArchiveOutcome::Kind::reported;
  reported.createdBy = "2.04";
  reported.size = "1.821332E+08 bytes";
  reported.label = true;
  reported.fileId = true;
  reported.bytes = "182133193";
  EXPECT_EQ(plainLine("up/a\tb.zip", reported, C1Controls::singleBytes),
            "up/a\\x09b.zip\treported\t2.04\t1.821332E+08 bytes\tyes\tno\tno\tyes\t182133193");
  reported.bytes.clear();
  EXPECT_TRUE(plainLine("a.zip", reported, C1Controls::singleBytes).ends_with("\tyes\t-"));
  ArchiveOutcome refused;
  refused.kind = ArchiveOutcome::Kind::refused;
  refused.reason = "pkzip: \x1b]0;x\x07.zip: no such file";
  // Both the path and the reason are escaped, since the reason repeats the archive's name and
  // could carry the same terminal sequence.
  EXPECT_EQ(plainLine("\x1b]0;x\x07.zip", refused, C1Controls::singleBytes),
            "\\x1B]0;x\\x07.zip\trefused\tpkzip: \\x1B]0;x\\x07.zip: no such file");
  // U+009B is a control made of two bytes in UTF-8, and both are escaped. The tab stays although
  // the reason is empty.
  EXPECT_EQ(plainLine("c\xc2\x9b.zip", ArchiveOutcome{}, C1Controls::utf8),
            "c\\xC2\\x9B.zip\tfailed\t");
}

// joinedLines puts "; " between lines, drops the blank ones in front and leaves control bytes for
// a later step to escape. escapedLines keeps the line structure, ends the last line if it has no
// end, and escapes a lone \r, which is no line end.
TEST(OutcomeTest, AReasonsLinesLoseTheirLineEndsAndKeepNoControl) {
  const struct {
    std::string text, joined, escaped;
  } cases[] = {
      {"pkzip: a.zip: no such file\nkelvo: could not\n",
       "pkzip: a.zip: no such file; kelvo: could not",
       "pkzip: a.zip: no such file\nkelvo: could not\n"},
      {"one\r\ntwo", "one; two", "one\ntwo\n"},  // CR LF, and no line end at the last
      {"\n\nlast\n", "last", "\n\nlast\n"},
      {"a\x1b[2Jb\rc\n", "a\x1b[2Jb\rc", "a\\x1B[2Jb\\x0Dc\n"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinedLines(c.text), c.joined) << c.text;
    EXPECT_EQ(escapedLines(c.text, C1Controls::singleBytes), c.escaped) << c.text;
  }
}

// ListingEnd sees the listing in pieces, and the total must not depend on where they are cut. The
// listing is 4763 bytes long, so 5000 hands it over in one call, while 1 splits every word and
// line end.
TEST(OutcomeTest, TheTotalIsFoundHoweverTheListingComes) {
  std::string listing;
  for (int i = 0; i < 200; ++i) listing += "FileName: entry" + std::to_string(i) + ".txt\r\n";
  listing += "\r\nTotal: 200 entries, 4294967296 bytes uncompressed, 7 bytes compressed\r\n";
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{1023},
                            std::size_t{1024}, std::size_t{5000}}) {
    ListingEnd end;
    for (std::size_t at = 0; at < listing.size(); at += piece)
      end.seen(std::string_view(listing).substr(at, piece));
    EXPECT_EQ(totalBytesOf(end.kept()), "4294967296") << piece;
  }
}

// Leading slashes, "." and empty parts are dropped, which makes an absolute path relative to the
// output folder. Paths that climb out by ".." give none, but "..a.zip" is an ordinary name. The
// suffix is added to the whole name, so a report and its .err sit side by side.
TEST(PlacementTest, AReportGoesUnderTheOutputFolderAtTheArchivesPath) {
  EXPECT_EQ(reportPath("a.zip", ".txt"), "a.zip.txt");
  EXPECT_EQ(reportPath("/srv/u/a.zip", ".err"), "srv/u/a.zip.err");
  EXPECT_EQ(reportPath("//srv/./u//a.zip", ".txt"), "srv/u/a.zip.txt");
  EXPECT_EQ(reportPath("./-x.zip", ".txt"), "-x.zip.txt");
  EXPECT_EQ(reportPath("../a.zip", ".txt"), std::nullopt);
  EXPECT_EQ(reportPath("u/../../a.zip", ".txt"), std::nullopt);
  EXPECT_EQ(reportPath("u/..a.zip", ".txt"), "u/..a.zip.txt");
  EXPECT_EQ(baseName("/srv/u/a.zip"), "a.zip");
  EXPECT_EQ(baseName("a.zip"), "a.zip");
  // The root keeps its slash; an empty string would not name a folder.
  EXPECT_EQ(folderOf("/a.zip"), "/");
}

}  // namespace
}  // namespace kelvo::batch
