// Console writing: the new-line rule, the colours, the terminal filter.
#include "console/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/run_failure.h"
#include "console/string_sink.h"

namespace kelvo {
namespace {

using test::StringSink;

// Feeds texts and colours to a Console over an in-memory sink and compares the exact bytes that
// come out, which pins the line rule, the colour codes and the control filter. Tests that need no
// more than a mode pass their steps to written, which builds a fresh Console and sink, runs the
// steps and flushes before it looks. Tests of a C1 setting, the error text or a failed write build
// their own Console, and the last free functions are checked by tables of cases.
class FailingSink : public ConsoleSink {
 public:
  void put(std::string_view) override { throw RunFailure("disk full"); }
  void setColour(TextColour) override {}
  void putError(std::string_view) override {}
};

// Takes a plain function pointer, so the lambdas passed in cannot capture and spell out their
// texts again. The flush has to come before the sink is read, because the Console may still hold
// bytes back.
std::string written(ConsoleMode mode, void (*steps)(Console&)) {
  StringSink sink;
  Console console(mode, sink);
  steps(console);
  console.flush();
  return sink.bytes_;
}

TEST(ConsoleTest, LabelAndSixtyCharactersShareALineButSixtyOneMove) {
  std::string label(20, 'L');
  // The label ends at column 20, so 60 more characters make exactly 80 and stay; 61 would make 81,
  // and the whole text moves to a new line first.
  EXPECT_EQ(written(ConsoleMode::redirected,
                    [](Console& c) {
                      c.writeText(std::string(20, 'L'));
                      c.writeLine(std::string(60, 'v'));
                    }),
            label + std::string(60, 'v') + "\r\n");
  EXPECT_EQ(written(ConsoleMode::redirected,
                    [](Console& c) {
                      c.writeText(std::string(20, 'L'));
                      c.writeLine(std::string(61, 'v'));
                    }),
            label + "\r\n" + std::string(61, 'v') + "\r\n");
}

TEST(ConsoleTest, LongTextsAreNeverBrokenWhenRedirected) {
  // 100 characters at column 1 stay whole; so does a later text behind them,
  // after its own move to a new line; an empty text never moves.
  EXPECT_EQ(written(ConsoleMode::redirected,
                    [](Console& c) {
                      c.writeText(std::string(100, 'a'));
                      c.writeText("b");
                      c.writeLine("");
                      c.writeLine("");
                    }),
            std::string(100, 'a') + "\r\nb\r\n\r\n");
}

TEST(ConsoleTest, EightyCharactersAndALineEndLeaveNoEmptyLine) {
  EXPECT_EQ(written(ConsoleMode::redirected,
                    [](Console& c) {
                      // The 80 characters fill the line, yet the only line end is the one
                      // writeLine adds, so "y" starts on the very next line.
                      c.writeLine(std::string(80, 'x'));
                      c.writeLine("y");
                    }),
            std::string(80, 'x') + "\r\ny\r\n");
}

TEST(ConsoleTest, RedirectedOutputHasNoColourAndKeepsEveryByte) {
  EXPECT_EQ(written(ConsoleMode::redirected,
                    [](Console& c) {
                      c.setTextColour(TextColour::yellow);
                      // All 8 bytes pass unchanged, and the expected 10 are these plus the line
                      // end.
                      c.writeLine(std::string("a\x1b[2J\x01\x7f\xe9", 8));
                      c.setTextColour(TextColour::lightGrey);
                    }),
            std::string("a\x1b[2J\x01\x7f\xe9\r\n", 10));
}

TEST(ConsoleTest, TerminalShowsColoursAndNeutralisesControlBytes) {
  EXPECT_EQ(written(ConsoleMode::colourTerminal,
                    [](Console& c) {
                      c.setTextColour(TextColour::yellow);
                      // Only the escape byte turns into "?", so "[2J" remains as harmless visible
                      // text; the tab and 0x7F are replaced too, while 0xE9 passes.
                      c.writeText(std::string("a\x1b[2J\t\x7f\xe9", 8));
                      c.setTextColour(TextColour::lightCyan);
                      c.writeLine("b");
                      // Light grey is written as the reset code, not as a foreground colour.
                      c.setTextColour(TextColour::lightGrey);
                    }),
            "\x1b[93ma?[2J??\xe9\x1b[96mb\r\n\x1b[0m");
  EXPECT_EQ(written(ConsoleMode::monochromeTerminal,
                    [](Console& c) {
                      // Without colour the change leaves no bytes, but the filter still applies.
                      c.setTextColour(TextColour::lightRed);
                      c.writeLine("\x1b");
                    }),
            "?\r\n");
}

TEST(ConsoleTest, ATerminalGetsNoC1ControlOfTheUsersCharacterSet) {
  // Each control, of one byte or of two, becomes one "?"; letters stay.
  const std::string text =
      "a\x9b"
      "1m\xc2\x9b"
      "2m\xc5\x9b\xe9";
  auto shown = [&](ConsoleMode mode, C1Controls c1) {
    StringSink sink;
    Console console(mode, sink, c1);
    console.writeText(text);
    console.flush();
    return sink.bytes_;
  };
  // As UTF-8, the lone 0x9B and the pair C2 9B each become one "?", while C5 9B is a letter and
  // stays whole.
  EXPECT_EQ(shown(ConsoleMode::colourTerminal, C1Controls::utf8), "a?1m?2m\xc5\x9b\xe9");
  // With single bytes every 0x9B is a control by itself, so C2 and C5 stay and only the byte after
  // them is replaced.
  EXPECT_EQ(shown(ConsoleMode::monochromeTerminal, C1Controls::singleBytes),
            "a?1m\xc2?2m\xc5?\xe9");
  EXPECT_EQ(shown(ConsoleMode::attributeConsole, C1Controls::none), text);
  EXPECT_EQ(shown(ConsoleMode::redirected, C1Controls::utf8), text);
}

TEST(ConsoleTest, AReasonGoesToStandardErrorWithEveryControlEscaped) {
  StringSink sink;
  Console console(ConsoleMode::redirected, sink, C1Controls::utf8);
  console.writeReason("pkzip: \x1b]0;x\a.zip\r\xc2\x9b: no such file");
  EXPECT_EQ(sink.errors_, "kelvo: pkzip: \\x1B]0;x\\x07.zip\\x0D\\xC2\\x9B: no such file\n");
  EXPECT_EQ(sink.bytes_, "");
}

TEST(ConsoleTest, AnAttributeConsoleGetsEachColourAfterTheTextBeforeIt) {
  // The colour reaches this sink by a call of its own, outside the bytes, so text still held must
  // be handed on first or it would take the new colour.
  EXPECT_EQ(written(ConsoleMode::attributeConsole,
                    [](Console& c) {
                      c.setTextColour(TextColour::yellow);
                      c.writeText("a\x1b");
                      c.setTextColour(TextColour::lightCyan);
                      c.writeLine("b");
                      c.setTextColour(TextColour::lightGrey);
                    }),
            "<14>a?<11>b\r\n<7>");
}

TEST(ConsoleTest, PaletteMapsToAnsiForegroundCodes) {
  // The palette has blue in bit 0 and red in bit 2, ANSI the other way round: 1 gives 34 and 4
  // gives 31. From 8 on the codes start at 90, and 7 is the reset.
  const std::pair<int, std::string_view> cases[] = {
      {0, "\x1b[30m"}, {1, "\x1b[34m"},  {4, "\x1b[31m"},  {7, "\x1b[0m"},   {8, "\x1b[90m"},
      {9, "\x1b[94m"}, {11, "\x1b[96m"}, {12, "\x1b[91m"}, {14, "\x1b[93m"}, {15, "\x1b[97m"}};
  for (auto [colour, code] : cases)
    EXPECT_EQ(ansiColourCode(static_cast<TextColour>(colour)), code) << colour;
}

TEST(ConsoleTest, ModeIsChosenFromTerminalNoColourAndTerm) {
  EXPECT_EQ(chooseConsoleMode(false, false, std::nullopt, "xterm"), ConsoleMode::redirected);
  EXPECT_EQ(chooseConsoleMode(false, true, std::nullopt, std::nullopt), ConsoleMode::redirected);
  EXPECT_EQ(chooseConsoleMode(true, false, std::nullopt, "xterm"), ConsoleMode::colourTerminal);
  EXPECT_EQ(chooseConsoleMode(true, false, "", "xterm"), ConsoleMode::colourTerminal);
  EXPECT_EQ(chooseConsoleMode(true, false, "1", "xterm"), ConsoleMode::monochromeTerminal);
  EXPECT_EQ(chooseConsoleMode(true, false, std::nullopt, "dumb"), ConsoleMode::monochromeTerminal);
  EXPECT_EQ(chooseConsoleMode(true, false, std::nullopt, std::nullopt),
            ConsoleMode::colourTerminal);
  EXPECT_EQ(chooseConsoleMode(true, true, std::nullopt, std::nullopt),
            ConsoleMode::attributeConsole);
  // The no-colour setting wins over the attribute console.
  EXPECT_EQ(chooseConsoleMode(true, true, "1", std::nullopt), ConsoleMode::monochromeTerminal);
}

TEST(ConsoleTest, WriteErrorIsAFailureNotASilentLoss) {
  FailingSink sink;
  Console console(ConsoleMode::redirected, sink);
  console.writeLine("text");
  // The writeLine above must not throw: the text is only held there, and the sink's failure comes
  // out at the flush.
  EXPECT_THROW(console.flush(), RunFailure);
}

}  // namespace
}  // namespace kelvo
