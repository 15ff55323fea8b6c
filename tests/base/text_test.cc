// The text rules: which bytes are controls in each character set, and their escapes.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

struct EscapeCase {
  std::string text;
  C1Controls c1;
  std::string escaped;
};

TEST(TextTest, EscapesEveryControlOfTheCharacterSet) {
  const EscapeCase cases[] = {
      {"plain.zip", C1Controls::utf8, "plain.zip"},
      {std::string("\x1b[2J\a\r\n\t\x7f\0", 10), C1Controls::none,
       "\\x1B[2J\\x07\\x0D\\x0A\\x09\\x7F\\x00"},
      // A single-byte set: 80h-9Fh are controls; A0h-FFh and C2h are letters.
      {"a\x9b"
       "1m\x85\xc2\xe9\xff",
       C1Controls::singleBytes, "a\\x9B1m\\x85\xc2\xe9\xff"},
      {"\xc2\x9b", C1Controls::singleBytes, "\xc2\\x9B"},
      // UTF-8: C2 80 to C2 9F are controls, whole characters of any other kind are not,
      // even when a byte of them lies in 80h-9Fh.
      {"\xc2\x9b"
       "31m",
       C1Controls::utf8, "\\xC2\\x9B31m"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", C1Controls::utf8, "\\xC2\\x80\\xC2\\x9F\xc2\xa0"},
      {"\xc5\x9b\xd1\x80\xe2\x80\x9c\xf0\x9f\x98\x80", C1Controls::utf8,
       "\xc5\x9b\xd1\x80\xe2\x80\x9c\xf0\x9f\x98\x80"},
      // A stray byte of 80h-9Fh is no character; one of A0h-FFh does no harm.
      {"\x9b"
       "1m\xe2\x80",
       C1Controls::utf8, "\\x9B1m\xe2\\x80"},
      {"\xc2", C1Controls::utf8, "\xc2"},
      // Ill-formed UTF-8 is no character: overlong forms, surrogates, values
      // past U+10FFFF and a sequence cut short are stray bytes, one by one.
      {"\xe0\x82\x9b", C1Controls::utf8, "\xe0\\x82\\x9B"},
      {"\xf0\x80\x82\x9b", C1Controls::utf8, "\xf0\\x80\\x82\\x9B"},
      {"\xc1\x9b", C1Controls::utf8, "\xc1\\x9B"},
      {"\xed\xa0\x9b", C1Controls::utf8, "\xed\xa0\\x9B"},
      {"\xf4\x90\x80\x9b", C1Controls::utf8, "\xf4\\x90\\x80\\x9B"},
      {"\xf0\x9f\x98", C1Controls::utf8, "\xf0\\x9F\\x98"},
      // ... while the first and last characters of each range are whole.
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", C1Controls::utf8,
       "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      // A code page that shows 80h-9Fh as letters.
      {"\x9b\x85\xc2\x9b", C1Controls::none, "\x9b\x85\xc2\x9b"},
  };
  for (const EscapeCase& c : cases)
    EXPECT_EQ(escapedText(c.text, c.c1), c.escaped) << static_cast<int>(c.c1) << " " << c.text;
}

// Only a multi-byte set other than UTF-8 keeps a trail byte in a-z, part
// of a character there; that one is read in a locale, end to end.
TEST(TextTest, OutsideALegacyMultiByteSetEveryByteOfAToZIsUpperCased) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::string texts[] = {everyByte, "\xe3\x83t\xc3z\xf0\x9f\x98q\x83\x74\xa4\x6a.zip",
                               "\xe3\x83\x95"
                               "a\xc3\xa9"
                               "b"};
  for (C1Controls c1 : {C1Controls::none, C1Controls::singleBytes, C1Controls::utf8})
    for (const std::string& text : texts)
      EXPECT_EQ(upperCasedCharacters(text, c1), upperCasedText(text)) << static_cast<int>(c1);
}

TEST(TextTest, TheCodesetNamesUtf8InAnyCase) {
  EXPECT_EQ(c1ControlsForCodeset("UTF-8"), C1Controls::utf8);
  EXPECT_EQ(c1ControlsForCodeset("utf8"), C1Controls::utf8);
  EXPECT_EQ(c1ControlsForCodeset("ANSI_X3.4-1968"), C1Controls::singleBytes);
  EXPECT_EQ(c1ControlsForCodeset("ISO-8859-1"), C1Controls::singleBytes);
  EXPECT_EQ(c1ControlsForCodeset(""), C1Controls::singleBytes);
  // A multi-byte set of another kind is read by the C library; UTF-8 never is.
  EXPECT_EQ(c1ControlsForCodeset("GBK", 2), C1Controls::multiByte);
  EXPECT_EQ(c1ControlsForCodeset("SHIFT_JIS", 2), C1Controls::multiByte);
  EXPECT_EQ(c1ControlsForCodeset("UTF-8", 6), C1Controls::utf8);
  EXPECT_EQ(c1ControlsForCodeset("ISO-8859-15", 1), C1Controls::singleBytes);
}

}  // namespace
}  // namespace kelvo
