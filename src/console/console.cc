// Console writing: the new-line rule, the colours, and controls kept off a terminal.
#include "console/console.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {
namespace {

constexpr std::size_t kFlushThreshold = 1 << 16;

}  // namespace

ConsoleMode chooseConsoleMode(bool isTerminal, bool takesAttributes,
                              const std::optional<std::string>& noColour,
                              const std::optional<std::string>& term) {
  if (!isTerminal) return ConsoleMode::redirected;
  bool colourRefused = (noColour && !noColour->empty()) || term == "dumb";
  if (colourRefused) return ConsoleMode::monochromeTerminal;
  return takesAttributes ? ConsoleMode::attributeConsole : ConsoleMode::colourTerminal;
}

std::string_view ansiColourCode(TextColour colour) {
  // PC palette order: black, blue, green, cyan, red, magenta, brown, light grey,
  // then the bright eight.
  static constexpr std::array<std::string_view, 16> kCodes = {
      "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m",
      "\x1b[33m", "\x1b[0m",  "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m",
      "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};
  return kCodes[static_cast<std::size_t>(colour)];
}

void Console::setTextColour(TextColour colour) {
  if (mode_ == ConsoleMode::colourTerminal) pending_ += ansiColourCode(colour);
  if (mode_ == ConsoleMode::attributeConsole) {
    flush();  // the text so far keeps the colour it was written in
    sink_.setColour(colour);
  }
}

void Console::writeText(std::string_view text) {
  startNewLineIfNeeded(text.size());
  putText(text);
  flushWhenFull();
}

void Console::writeLine(std::string_view text) {
  startNewLineIfNeeded(text.size());
  putText(text);
  putLineEnd();
  flushWhenFull();
}

void Console::writePlainLine(std::string_view text) {
  pending_ += text;
  pending_ += '\n';
  charactersOnLine_ = 0;
  flushWhenFull();
}

void Console::flush() {
  std::string bytes;
  bytes.swap(pending_);
  sink_.put(bytes);
}

void Console::writeReason(std::string_view reason) {
  sink_.putError("kelvo: " + escapedText(reason, c1_) + "\n");
}

void Console::startNewLineIfNeeded(std::size_t length) {
  // Counted signed: after a long text the line holds more than 80 characters.
  auto room = static_cast<long long>(kLineWidth) - static_cast<long long>(charactersOnLine_);
  if (charactersOnLine_ > 0 && length > 0 && static_cast<long long>(length) > room) putLineEnd();
}

void Console::putText(std::string_view text) {
  if (mode_ == ConsoleMode::redirected) {
    pending_ += text;
  } else {
    // No byte of an archive name may reach a terminal as a control sequence.
    for (std::string_view rest = text; !rest.empty();) {
      TerminalCharacter character = nextCharacter(rest, c1_);
      if (character.control) {
        pending_ += '?';
      } else {
        pending_ += rest.substr(0, character.length);
      }
      rest.remove_prefix(character.length);
    }
  }
  charactersOnLine_ += text.size();
}

void Console::putLineEnd() {
  pending_ += "\r\n";
  charactersOnLine_ = 0;
}

void Console::flushWhenFull() {
  if (pending_.size() >= kFlushThreshold) flush();
}

}  // namespace kelvo
