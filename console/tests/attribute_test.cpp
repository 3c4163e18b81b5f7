// The PC attribute arithmetic and the colour sequences sent for it.
#include "console/attribute.h"

#include <gtest/gtest.h>

namespace {

struct ColorCase {
  std::uint8_t before;
  int color;
  std::uint8_t after;
};

TEST(Attribute, TextColorKeepsBackgroundAndSetsBlinkFrom16Up) {
  const ColorCase cases[] = {
      {0x07, 14, 0x0E},   // light grey -> yellow on black
      {0x17, 14, 0x1E},   // the blue background stays
      {0x9E, 3, 0x13},    // blinking is dropped by a colour below 16
      {0x10, 140, 0x9C},  // 12 + 128: light red, blinking
      {0x10, 16, 0x90},   // 16 is black, blinking
      {0x4F, 300, 0xCC},  // a colour is one byte: 300 is 44, blinking
  };
  for (const auto& c : cases) {
    EXPECT_EQ(con::with_text_color(c.before, c.color), c.after) << "colour " << c.color;
  }
}

TEST(Attribute, BackgroundKeepsTextColorAndBlink) {
  EXPECT_EQ(con::with_background(0x07, 1), 0x17);
  EXPECT_EQ(con::with_background(0x8E, 6), 0xEE);
  EXPECT_EQ(con::with_background(0x7F, 8), 0x0F);  // backgrounds are 0 to 7
  EXPECT_EQ(con::with_background(0x1E, 0), 0x0E);
}

TEST(Attribute, SgrMapsPcColoursToTerminalColours) {
  // Text colours 0-15 on black: the dark ones as SGR 30-37, the bright ones
  // as SGR 90-97, in the terminal's order (red and blue, brown and cyan swap).
  const char* const text[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                "90", "94", "92", "96", "91", "95", "93", "97"};
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(con::sgr_for(static_cast<std::uint8_t>(c)), std::string("\x1b[0;") + text[c] + ";40m")
        << "colour " << c;
  }
  EXPECT_EQ(con::sgr_for(0x1E), "\x1b[0;93;44m");    // yellow on blue
  EXPECT_EQ(con::sgr_for(0x64), "\x1b[0;31;43m");    // red on brown
  EXPECT_EQ(con::sgr_for(0x9C), "\x1b[0;5;91;44m");  // blinking light red on blue
  EXPECT_EQ(con::sgr_for(0x53), "\x1b[0;36;45m");    // cyan on magenta
  EXPECT_EQ(con::sgr_for(0x28), "\x1b[0;90;42m");    // dark grey on green
  EXPECT_EQ(con::sgr_for(0xFF), "\x1b[0;5;97;47m");  // blinking white on light grey
}

TEST(Attribute, NoAttributeIsSentAsBold) {
  for (int a = 0; a < 256; ++a) {
    const std::string s = con::sgr_for(static_cast<std::uint8_t>(a));
    std::string params = ";" + s.substr(2, s.size() - 3) + ";";
    EXPECT_EQ(params.find(";1;"), std::string::npos) << s.substr(1);
  }
}

}  // namespace
