// The summary report's texts, colours and order.
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "console/string_sink.h"
#include "screens/screens.h"

namespace kelvo {
namespace {

using test::StringSink;

TEST(ReportTest, SizeTextIsTrimmedAndEndsInBytes) {
  // The digits are those the number writing tests expect, without the blank that stands before a
  // number that is not negative: " 65536" gives "65536 bytes", while -5 keeps its sign. From ten
  // million on, the exponent form stays in the size text.
  const std::pair<float, const char*> cases[] = {{0, "0 bytes"},
                                                 {65536, "65536 bytes"},
                                                 {9999999, "9999999 bytes"},
                                                 {10000000, "1E+07 bytes"},
                                                 {16777216, "1.677722E+07 bytes"},
                                                 {-5, "-5 bytes"}};
  for (auto [size, text] : cases) EXPECT_EQ(sizeText(size), text);
}

// Negative zero compares equal to zero, so it reads "No"; 0.5 would read "No" too if the flag were
// cut to a whole number first.
TEST(ReportTest, AnyFlagThatIsNotZeroReadsYes) {
  EXPECT_EQ(answerFor(0.0f), "No");
  EXPECT_EQ(answerFor(-0.0f), "No");
  EXPECT_EQ(answerFor(1.0f), "Yes");
  EXPECT_EQ(answerFor(0.5f), "Yes");
}

TEST(ReportTest, ColoursComeInTheTabledOrder) {
  StringSink sink;
  Console console(ConsoleMode::colourTerminal, sink);
  ArchiveFindings findings;
  findings.createdBy = "2.04";
  findings.uncompressedSize = 1234;
  // The one flag set here, so "Yes" must appear on the Subdirs line alone; the other three answers
  // rest on the defaults of the findings.
  findings.subdirsStored = 1;
  writeSummaryReport(console, findings, "A.ZIP");
  console.flush();
  // Bright yellow for labels and bright cyan for answers; the banner's 94 is bright blue, and 0
  // resets the colours at the end.
  const std::string y = "\x1b[93m", c = "\x1b[96m";
  EXPECT_EQ(sink.bytes_,
            y + "\r\nZipfile............." + c + "A.ZIP\r\n" + y + "Created by.........." + c +
                "PKZip v. 2.04\r\n" + y + "Uncompressed Size..." + c + "1234 bytes\r\n" + y +
                "Label ($) stored...." + c + "No\r\n" + y + "Subdirs (d) stored.." + c + "Yes\r\n" +
                y + "Max compression....." + c + "No\r\n" + y + "File Id in archive.." + c +
                "No\r\n\r\n\x1b[94m" + std::string(kBannerLine) + "\r\n\x1b[0m");
}

}  // namespace
}  // namespace kelvo
