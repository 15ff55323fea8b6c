// End to end in the user's character set: the report's archive line
// upper-cases a-z, except that in a double-byte set (Shift_JIS, GBK, Big5) a
// trail byte in a-z stays, being part of a character; from kelvo, on a
// terminal and redirected, and in kelvo-batch's report alike.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

/// A locale, an archive name in its set's bytes, and the archive line that
/// shows it redirected and on a terminal.
struct ArchiveLineCase {
  const char* label;
  MadeLocale locale;  ///< made with localedef, unless it has no source (every C library has it)
  std::size_t firstCharacterBytes;  ///< the name's first character, as the set reads it
  std::string name;
  std::string shown;
  std::string onTerminal;
};

void PrintTo(const ArchiveLineCase& c, std::ostream* out) {
  *out << c.label;
}

// ファイルｱ in Shift_JIS: フ is 83h 74h ("t"), ル 83h 8Bh, and ｱ B1h alone, a
// character of one byte that a letter may follow.
const std::string kShiftJis = "\x83\x74\x83\x40\x83\x43\x83\x8b\xb1";
// 測試檔 in GBK and GB18030: 9Ch 79h ("y"), D4h 87h, 99h 6Eh ("n").
const std::string kGbk = "\x9c\x79\xd4\x87\x99\x6e";
// 大家 in Big5 and Big5-HKSCS: A4h 6Ah ("j"), AEh 61h ("a").
const std::string kBig5 = "\xa4\x6a\xae\x61";
// ファイル in UTF-8.
const std::string kUtf8 = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab";
// The Shift_JIS bytes with every a-z upper-cased, as a single-byte set has
// them (サァイルｱ in Shift_JIS); and as a terminal there shows them, each of
// 80h-9Fh a C1 control.
const std::string kShiftJisBytewise = "\x83\x54\x83\x40\x83\x43\x83\x8b\xb1";
const std::string kShiftJisAsControls = "?T?@?C??\xb1";

const ArchiveLineCase kCases[] = {
    {"ShiftJis",
     {"ja_JP.SJIS", "ja_JP", "SHIFT_JIS"},
     2,
     kShiftJis + "b.zip",
     kShiftJis + "B.ZIP",
     kShiftJis + "B.ZIP"},
    {"Gbk", {"zh_CN.GBK", "zh_CN", "GBK"}, 2, kGbk + ".zip", kGbk + ".ZIP", kGbk + ".ZIP"},
    {"Gb18030",
     {"zh_CN.GB18030", "zh_CN", "GB18030"},
     2,
     kGbk + ".zip",
     kGbk + ".ZIP",
     kGbk + ".ZIP"},
    {"Big5", {"zh_TW.BIG5", "zh_TW", "BIG5"}, 2, kBig5 + "x.zip", kBig5 + "X.ZIP", kBig5 + "X.ZIP"},
    {"Big5Hkscs",
     {"zh_HK.BIG5-HKSCS", "zh_HK", "BIG5-HKSCS"},
     2,
     kBig5 + ".zip",
     kBig5 + ".ZIP",
     kBig5 + ".ZIP"},
    // In UTF-8 and in single-byte sets every byte of a-z is a letter, those
    // of the Shift_JIS bytes among them, as ever.
    {"Utf8",
     {"C.UTF-8", nullptr, nullptr},
     3,
     kUtf8 + kShiftJis + ".zip",
     kUtf8 + kShiftJisBytewise + ".ZIP",
     kUtf8 + kShiftJisAsControls + ".ZIP"},
    {"Latin1",
     {"fr_FR.ISO-8859-1", "fr_FR", "ISO-8859-1"},
     1,
     kShiftJis + ".zip",
     kShiftJisBytewise + ".ZIP",
     kShiftJisAsControls + ".ZIP"},
    {"C",
     {"C", nullptr, nullptr},
     1,
     kShiftJis + ".zip",
     kShiftJisBytewise + ".ZIP",
     kShiftJisAsControls + ".ZIP"},
};

class ArchiveLineTest : public ::testing::TestWithParam<ArchiveLineCase> {};

TEST_P(ArchiveLineTest, UpperCasesTheLettersOfTheNameAsTheSetReadsIt) {
  const ArchiveLineCase& c = GetParam();
  Sandbox sandbox;
  std::string locales = sandbox.root() + "/locales";
  fs::create_directory(locales);
  if (c.locale.source != nullptr && !makeLocale(locales, c.locale, c.name, c.firstCharacterBytes))
    GTEST_SKIP() << "localedef cannot make a locale " << c.locale.name << " that works here";
  // C is always there, C.UTF-8 not on every system (nor under every emulator).
  bool builtIn = c.locale.source == nullptr;
  if (builtIn && std::string_view(c.locale.name) != "C" &&
      !localeWorks(c.locale.name, c.name, c.firstCharacterBytes))
    GTEST_SKIP() << "the C library here has no locale " << c.locale.name;
  std::string temporary = sandbox.root() + "/tmp";
  fs::create_directory(temporary);
  const std::vector<std::string> environment = {
      "LOCPATH=" + locales, std::string("LC_ALL=") + c.locale.name, "TMPDIR=" + temporary};
  fs::copy_file(std::string(KELVO_SOURCE_DIR) + "/samples/sample.zip",
                sandbox.work() + "/" + c.name);
  const std::string report = expectedReport(c.shown, "3.0", "9540 bytes",
                                            {.subdirs = true, .maximum = true, .fileId = true});

  RunResult redirected = sandbox.run({c.name}, Output::pipe, environment);
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(redirected.out, report);

  RunResult shown = sandbox.run({c.name}, Output::terminal, environment);
  // The terminal makes the line end CR CR LF.
  EXPECT_NE(shown.out.find("\x1b[96m" + c.onTerminal + "\r\r\n"), std::string::npos) << shown.out;

  RunResult batch =
      sandbox.run({"-o", "reports", c.name}, Output::pipe, environment, KELVO_BATCH_BINARY);
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(sandbox.readFile("reports/" + c.name + ".txt"), report);
}

INSTANTIATE_TEST_SUITE_P(CharacterSets, ArchiveLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArchiveLineCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kelvo::test
