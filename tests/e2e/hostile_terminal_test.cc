// End to end on a pseudo-terminal: no control from an archive name or a
// pattern reaches it, from kelvo or from its archiver, on either stream.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>

#include "archiver/fixtures.h"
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

/// Tells whether the C library here reads a GBK character in that locale of
/// the folder (a cross-built one may lack the set's converter).
bool gbkLocaleWorks(const std::string& folder, const char* locale) {
  setenv("LOCPATH", folder.c_str(), 1);
  std::mbstate_t state{};
  wchar_t wide;
  bool works = std::setlocale(LC_CTYPE, locale) != nullptr &&
               std::mbrtowc(&wide, "\x81\x40", 2, &state) == 2;
  std::setlocale(LC_CTYPE, "C");
  unsetenv("LOCPATH");
  return works;
}

TEST(HostileTerminalTest, ALegacyMultiByteNameIsShownWholeAndItsControlsAreNot) {
  Sandbox sandbox;
  std::string locales = sandbox.root() + "/locales";
  std::filesystem::create_directory(locales);
  std::string make = "localedef -i zh_CN -f GBK " + locales + "/zh_CN.GBK >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || !gbkLocaleWorks(locales, "zh_CN.GBK"))
    GTEST_SKIP() << "localedef cannot make a GBK locale that works here";
  // Three GBK characters, two of them with a byte of 80h-9Fh, then ESC.
  const std::string name = "\x81\x80\x81\x40\xd6\xd0\x1b[31m";
  std::filesystem::copy(madeArchives() + "/plain_a.zip", sandbox.work() + "/" + name + ".zip");
  const std::vector<std::string> gbk = {"LOCPATH=" + locales, "LC_ALL=zh_CN.GBK"};
  RunResult shown = sandbox.run({name + ".zip"}, Output::terminalBoth, gbk);
  EXPECT_NE(shown.out.find("\x81\x80\x81\x40\xd6\xd0?[31M.ZIP"), std::string::npos) << shown.out;
  RunResult missing = sandbox.run({"no" + name + ".zip"}, Output::terminalBoth, gbk);
  EXPECT_NE(missing.out.find("no\x81\x80\x81\x40\xd6\xd0\\x1B[31m.zip"), std::string::npos)
      << missing.out;
  // In a single-byte set the same bytes are C1 controls.
  RunResult single = sandbox.run({name + ".zip"}, Output::terminalBoth, {"LC_ALL=C"});
  EXPECT_NE(single.out.find("??@\xd6\xd0?[31M.ZIP"), std::string::npos) << single.out;
}

}  // namespace
}  // namespace kelvo::test
