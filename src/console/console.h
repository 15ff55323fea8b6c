#pragma once
// Console writing: every byte a Kelvo run shows goes through here, so that the
// line rule, the colours and terminal safety live in one place.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kelvo {

/// The 16 colours of the PC text palette, in the order of their indexes 0-15.
enum class TextColour {
  black,
  blue,
  green,
  cyan,
  red,
  magenta,
  brown,
  lightGrey,
  darkGrey,
  lightBlue,
  lightGreen,
  lightCyan,
  lightRed,
  lightMagenta,
  yellow,
  brightWhite
};

/// How the console shows what it is given, chosen once when the run starts.
enum class ConsoleMode {
  redirected,         ///< plain bytes, CR LF line ends, no colour
  colourTerminal,     ///< a terminal: colours as ANSI codes, each control as "?"
  attributeConsole,   ///< a console that shows colours through its sink's text attributes
  monochromeTerminal  ///< a terminal without colour (NO_COLOR, TERM=dumb)
};

/// Receives the console's finished bytes; tests replace it.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  /// Takes all the bytes or throws RunFailure.
  virtual void put(std::string_view bytes) = 0;
  /// Shows later bytes in a PC colour; only a console of text attributes is asked.
  virtual void setColour(TextColour colour) = 0;
  /// Writes bytes to standard error, ignoring failure: there is nowhere left to report it.
  virtual void putError(std::string_view bytes) = 0;
};

/// Returns the mode for a run: whether standard output is a terminal, whether
/// it takes text attributes, and the NO_COLOR and TERM settings (nullptr when unset).
ConsoleMode chooseConsoleMode(bool isTerminal, bool takesAttributes,
                              const std::optional<std::string>& noColour,
                              const std::optional<std::string>& term);

/// Returns the ANSI code that shows a PC text colour on a terminal; light
/// grey gives the terminal's own default back.
std::string_view ansiColourCode(TextColour colour);

class Console {
 public:
  static constexpr std::size_t kLineWidth = 80;

  /// The C1 controls are those of the user's character set, kept off a
  /// terminal and escaped on standard error.
  Console(ConsoleMode mode, ConsoleSink& sink, C1Controls c1 = C1Controls::singleBytes)
      : mode_(mode), c1_(c1), sink_(sink) {}

  /// Returns how the user's character set writes C1 controls, which tells
  /// as well how it reads its characters.
  C1Controls c1Controls() const { return c1_; }
  /// Makes later text appear in that foreground colour.
  void setTextColour(TextColour colour);
  /// Writes a text without a line end, first starting a new line if it would not fit.
  void writeText(std::string_view text);
  /// Writes a text and a line end, first starting a new line if it would not fit.
  void writeLine(std::string_view text);
  /// Writes a line of Kelvo's own text that the classic program did not have
  /// (the help, the version): plain, ended by LF alone, as a Unix tool's.
  void writePlainLine(std::string_view text);
  /// Hands the buffered bytes to the sink; throws RunFailure when they cannot be written.
  void flush();
  /// Writes "kelvo: ", the reason with every control escaped as \xNN, and a
  /// line end to standard error.
  void writeReason(std::string_view reason);

 private:
  void startNewLineIfNeeded(std::size_t length);
  void putText(std::string_view text);
  void putLineEnd();
  void flushWhenFull();

  ConsoleMode mode_;
  C1Controls c1_;
  ConsoleSink& sink_;
  std::string pending_;
  std::size_t charactersOnLine_ = 0;
};

}  // namespace kelvo
