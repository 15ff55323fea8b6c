// End to end on a pseudo-terminal: no control from an archive name or a
// pattern reaches it, from kelvo or from its archiver, on either stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/fixtures.h"
#include "archiver/zip_builder.h"
#include "console/console.h"
#include "e2e/e2e_support.h"

namespace kelvo::test {
namespace {

/// Removes kelvo's own colour codes and line ends (CR LF, which the terminal
/// may make CR CR LF) from what the terminal received.
std::string withoutOwnCodes(std::string shown) {
  auto removeAll = [&](std::string_view text, std::string_view by) {
    for (std::size_t at; (at = shown.find(text)) != std::string::npos;)
      shown.replace(at, text.size(), by);
  };
  for (int colour = 0; colour < 16; ++colour)
    removeAll(ansiColourCode(static_cast<TextColour>(colour)), "");
  removeAll("\r\r\n", "\n");
  removeAll("\r\n", "\n");
  return shown;
}

/// Fails when a control byte of any kind stands in what the terminal received.
void expectNoControls(const std::string& shown, const std::string& what) {
  std::string rest = withoutOwnCodes(shown);
  for (char c : std::string("\x1b\x07\r\x9b\x85\x90", 6))
    EXPECT_EQ(rest.find(c), std::string::npos)
        << what << ": byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << rest;
}

TEST(HostileTerminalTest, NoControlFromANameOrPatternReachesTheTerminal) {
  // ESC and a title sequence, BEL, CR, CSI as one byte, as UTF-8 and inside
  // ill-formed UTF-8 (an overlong form, a surrogate, a value past U+10FFFF).
  const std::string hostile =
      "e\x1b]0;owned\x07\r\x9b"
      "31m\xc2\x9b"
      "32m\x90\xe0\x82\x9b"
      "33m\xed\xa0\x9b"
      "34m\xf4\x90\x80\x9b"
      "35m";
  Sandbox sandbox;
  std::filesystem::copy(madeArchives() + "/plain_a.zip", sandbox.work() + "/" + hostile + ".zip");
  std::filesystem::copy(madeArchives() + "/plain_a.zip", sandbox.work() + "/plain.zip");
  const std::vector<std::vector<std::string>> runs = {
      {hostile + ".zip"},              // a report that shows the name
      {"missing" + hostile + ".zip"},  // the archiver and kelvo name it in their reasons
      {"plain.zip", hostile},          // a pattern that matches nothing
  };
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    for (const auto& arguments : runs) {
      RunResult result = sandbox.run(arguments, Output::terminalBoth, {locale});
      expectNoControls(result.out, std::string(locale) + " " + arguments.back());
      EXPECT_NE(result.out.find("owned"), std::string::npos) << result.out;
    }
  }
}

// The archiver's listing on a terminal: names of C1 controls alone, with no
// C0 control beside them, are escaped as the locale's set writes them; the
// same listing into a file keeps their bytes for the scan.
TEST(HostileTerminalTest, TheArchiversListingEscapesC1ControlsForATerminalOnly) {
  struct Case {
    const char* locale;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"LC_ALL=C", "a\x9b[31m", "a\\x9B[31m"},
      {"LC_ALL=C.UTF-8", "a\xc2\x9b[31m", "a\\xC2\\x9B[31m"},
  };
  Sandbox sandbox;
  for (const Case& c : cases) {
    if (std::string_view(c.locale) == "LC_ALL=C.UTF-8" && !localeWorks("C.UTF-8", "\xc3\xa9", 2)) {
      std::printf("skipped %s: the C library here has no such locale\n", c.locale);
      continue;
    }
    pkzip::test::RawArchive archive = pkzip::test::archiveOf({pkzip::test::entryNamed(c.name, 1)});
    sandbox.writeFile("named.zip", pkzip::test::buildArchive(archive));
    RunResult shown = sandbox.run({"-vt", "named.zip"}, Output::terminal, {c.locale}, PKZIP_BINARY);
    EXPECT_NE(shown.out.find("FileName: " + c.shown + "\r"), std::string::npos)
        << c.locale << shown.out;
    expectNoControls(shown.out, c.locale);
    RunResult kept = sandbox.run({"-vt", "named.zip"}, Output::pipe, {c.locale}, PKZIP_BINARY);
    EXPECT_NE(kept.out.find("FileName: " + c.name + "\r\n"), std::string::npos)
        << c.locale << kept.out;
  }
}

/// A legacy multi-byte character set: the locale localedef makes of it, and
/// a name of whole characters in it, some with a byte of 80h-9Fh, that a
/// single-byte set would take for C1 controls.
struct LegacySet {
  MadeLocale locale;
  std::string name;
};

const LegacySet kLegacySets[] = {
    {{"zh_CN.GBK", "zh_CN", "GBK"}, "\x81\x80\x81\x40\xd6\xd0"},
    {{"ja_JP.SJIS", "ja_JP", "SHIFT_JIS"}, "\x93\xfa\x96\x7b\x8c\xea\x83\x65"},  // 日本語テ
    {{"ja_JP.EUC-JP", "ja_JP", "EUC-JP"}, "\xc6\xfc\xcb\xdc\x8e\xb1"},           // 日本ｱ
};

// The archiver reads its set's converter before it confines itself, so that
// its listing and its messages, written from within, show such names whole.
TEST(HostileTerminalTest, ALegacyMultiByteNameIsShownWholeAndItsControlsAreNot) {
  int tried = 0;
  for (const LegacySet& set : kLegacySets) {
    Sandbox sandbox;
    std::string locales = sandbox.root() + "/locales";
    std::filesystem::create_directory(locales);
    if (!makeLocale(locales, set.locale, set.name, 2)) {
      std::printf("skipped %s: localedef cannot make a locale of it that works here\n",
                  set.locale.name);
      continue;
    }
    ++tried;
    const std::string name = set.name + "\x1b[31m";
    const std::string escaped = set.name + "\\x1B[31m";
    const std::vector<std::string> locale = {"LOCPATH=" + locales,
                                             std::string("LC_ALL=") + set.locale.name};
    std::filesystem::copy(madeArchives() + "/plain_a.zip", sandbox.work() + "/" + name + ".zip");
    RunResult shown = sandbox.run({name + ".zip"}, Output::terminalBoth, locale);
    // The report shows the name's characters whole, a trail byte in a-z
    // (the Shift_JIS one's last) as it is.
    EXPECT_NE(shown.out.find(set.name + "?[31M.ZIP"), std::string::npos)
        << set.locale.name << shown.out;
    // A damaged archive: the archiver names it from within its confinement.
    sandbox.writeFile("d" + name + ".zip", "PK\x05\x06" + std::string(18, '\x01'));
    RunResult damaged = sandbox.run({"d" + name + ".zip"}, Output::terminalBoth, locale);
    EXPECT_NE(damaged.out.find("pkzip: d" + escaped + ".zip: "), std::string::npos)
        << set.locale.name << damaged.out;
    EXPECT_NE(damaged.out.find("kelvo: pkzip could not list d" + escaped + ".zip"),
              std::string::npos)
        << set.locale.name << damaged.out;
    // The archiver by hand lists an entry of that name on the terminal.
    pkzip::test::RawArchive archive = pkzip::test::archiveOf({pkzip::test::entryNamed(name, 1)});
    sandbox.writeFile("named.zip", pkzip::test::buildArchive(archive));
    RunResult listed =
        sandbox.run({"-vt", "named.zip"}, Output::terminalBoth, locale, PKZIP_BINARY);
    EXPECT_NE(listed.out.find("FileName: " + escaped + "\r"), std::string::npos)
        << set.locale.name << listed.out;
    // In a single-byte set the same bytes hold C1 controls.
    RunResult single =
        sandbox.run({"-vt", "named.zip"}, Output::terminalBoth, {"LC_ALL=C"}, PKZIP_BINARY);
    EXPECT_EQ(single.out.find("FileName: " + escaped), std::string::npos) << single.out;
  }
  if (tried == 0) GTEST_SKIP() << "localedef cannot make a legacy multi-byte locale here";
}

}  // namespace
}  // namespace kelvo::test
