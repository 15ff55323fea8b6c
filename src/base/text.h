#pragma once
// Kelvo's text rules: a text is bytes, a blank is the byte 20h alone, and
// upper-casing changes a to z and nothing else. Also the one rule for which
// bytes would act as controls on a terminal, shared by Kelvo and its archiver.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

/// Returns the byte with a-z changed to A-Z; every other byte, 80h-FFh included, stays.
constexpr char upperCased(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

/// Returns the text with a-z changed to A-Z.
inline std::string upperCasedText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCased(c);
  return result;
}

/// Returns the text without the blanks at both ends; a tab is not a blank.
constexpr std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// How the terminal's character set writes the C1 controls (80h-9Fh), besides
/// the C0 controls and DEL, which are controls everywhere.
enum class C1Controls {
  none,         ///< a code page that shows 80h-9Fh as letters (a Windows console)
  singleBytes,  ///< a single-byte set such as ISO 8859 or ASCII: the bytes 80h-9Fh
  utf8,         ///< UTF-8: C2 80 to C2 9F, and a byte 80h-9Fh outside any well-formed character
  multiByte     ///< another multi-byte set (Shift_JIS, GBK, EUC-JP, Big5), read by the C
                ///< library in the locale in force: its control characters, and a byte
                ///< 80h-9Fh outside any whole character
};

/// Returns how a locale of that character set (nl_langinfo's CODESET) writes
/// C1 controls; maxCharacterBytes is the set's MB_CUR_MAX.
C1Controls c1ControlsForCodeset(std::string_view codeset, std::size_t maxCharacterBytes = 1);

/// One character of a text as a terminal would read it.
struct TerminalCharacter {
  std::size_t length;  ///< its bytes: 1, or more for a whole multi-byte character
  bool control;        ///< a C0 byte, DEL, or a C1 control as the set writes it
};

/// Returns the character at the start of a text that is not empty.
TerminalCharacter nextCharacter(std::string_view text, C1Controls c1);

/// A word of eight bytes with each byte 01h: a byte times it fills a word
/// with that byte, for tests of eight bytes at a time.
inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;

/// Tells whether a text holds a C0 control or DEL, the bytes that are controls
/// in every character set; eight bytes a step, for the names of a large archive.
bool holdsC0OrDelete(std::string_view text);

/// Returns the text with each byte of every control written as \xNN (upper-case hex).
std::string escapedText(std::string_view text, C1Controls c1);

/// Returns the text with a-z changed to A-Z where each is a character of its
/// own as the set reads it: a byte within a multi-byte character stays.
std::string upperCasedCharacters(std::string_view text, C1Controls c1);

}  // namespace kelvo
