#pragma once
// Kelvo's text rules: a text is bytes, a blank is the byte 20h alone, and
// upper-casing changes a to z and nothing else.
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

}  // namespace kelvo
