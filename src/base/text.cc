// Kelvo's text rules, and which bytes a terminal takes for controls.
#include "base/text.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

namespace kelvo {
namespace {

constexpr bool isC0OrDelete(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

/// Tells whether eight bytes hold a C0 control or DEL.
bool wordHoldsC0OrDelete(const char* bytes) {
  constexpr std::uint64_t kTopBits = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  // A byte below 20h, or one that is 7Fh once DEL is turned to zero, leaves
  // its top bit set here; no other word does.
  std::uint64_t del = word ^ kEachByte * 0x7F;
  return ((((word - kEachByte * 0x20) & ~word) | ((del - kEachByte) & ~del)) & kTopBits) != 0;
}

constexpr bool isC1Byte(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F;
}

/// Returns the length of the well-formed UTF-8 character at the start of the
/// text, or 0 when there is none: as Unicode defines the forms, the second
/// byte's range rules out overlong forms, surrogates and values past U+10FFFF.
std::size_t utf8CharacterLength(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || text.size() < length) return 0;
  auto second = static_cast<unsigned char>(text[1]);
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return length;
}

/// Returns the character at the start of the text as the C library reads it
/// in the locale in force; a byte that begins no whole character stands alone.
TerminalCharacter multiByteCharacter(std::string_view text) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
  auto first = static_cast<unsigned char>(text[0]);
  if (length == 0 || length > text.size()) return {1, isC1Byte(first)};
  return {length,
          std::iswcntrl(static_cast<std::wint_t>(wide)) != 0 || (length == 1 && isC1Byte(first))};
}

}  // namespace

bool holdsC0OrDelete(std::string_view text) {
  if (text.size() < 8) {
    for (char c : text)
      if (isC0OrDelete(static_cast<unsigned char>(c))) return true;
    return false;
  }
  for (std::size_t at = 0; at + 8 <= text.size(); at += 8)
    if (wordHoldsC0OrDelete(text.data() + at)) return true;
  return wordHoldsC0OrDelete(text.data() + text.size() - 8);  // the last eight, overlapping
}

C1Controls c1ControlsForCodeset(std::string_view codeset, std::size_t maxCharacterBytes) {
  std::string name = upperCasedText(codeset);
  if (name == "UTF-8" || name == "UTF8") return C1Controls::utf8;
  return maxCharacterBytes > 1 ? C1Controls::multiByte : C1Controls::singleBytes;
}

TerminalCharacter nextCharacter(std::string_view text, C1Controls c1) {
  auto first = static_cast<unsigned char>(text[0]);
  if (isC0OrDelete(first)) return {1, true};
  if (c1 == C1Controls::singleBytes) return {1, isC1Byte(first)};
  if (c1 == C1Controls::none || first < 0x80) return {1, false};
  if (c1 == C1Controls::multiByte) return multiByteCharacter(text);
  std::size_t length = utf8CharacterLength(text);
  if (length == 0) return {1, isC1Byte(first)};  // a stray byte of 80h-9Fh is taken for a C1
  return {length, first == 0xC2 && isC1Byte(static_cast<unsigned char>(text[1]))};
}

std::string escapedText(std::string_view text, C1Controls c1) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    TerminalCharacter character = nextCharacter(text, c1);
    for (char c : text.substr(0, character.length)) {
      auto byte = static_cast<unsigned char>(c);
      if (character.control) {
        escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      } else {
        escaped += c;
      }
    }
    text.remove_prefix(character.length);
  }
  return escaped;
}

std::string upperCasedCharacters(std::string_view text, C1Controls c1) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    // A trail byte of a Shift_JIS, GBK or Big5 character may be a byte of
    // a-z; it is part of that character, not a letter. No UTF-8 character of
    // more than one byte holds one, so there every a-z byte changes.
    std::size_t length = nextCharacter(text, c1).length;
    if (length == 1) {
      result += upperCased(text.front());
    } else {
      result.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return result;
}

}  // namespace kelvo
