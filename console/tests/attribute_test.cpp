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
  EXPECT_EQ(con::sgr_for(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(con::sgr_for(0x1E), "\x1b[0;1;33;44m");    // yellow on blue
  EXPECT_EQ(con::sgr_for(0x64), "\x1b[0;31;43m");      // red on brown
  EXPECT_EQ(con::sgr_for(0x9C), "\x1b[0;1;5;31;44m");  // blinking light red on blue
  EXPECT_EQ(con::sgr_for(0x53), "\x1b[0;36;45m");      // cyan on magenta
  EXPECT_EQ(con::sgr_for(0x28), "\x1b[0;1;30;42m");    // dark grey on green
}

}  // namespace
