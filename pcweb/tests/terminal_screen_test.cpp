// The session's screen: what a program wrote, serialised and drawn on a
// fresh terminal (one that showed something else before), comes out the
// same, cell for cell, with the cursor, its visibility, the mouse mode and
// the pen the program writes its next text in.
#include "pcweb/sessions/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/vt_screen.h"

namespace pcweb {
namespace {

void expect_same(const pty_test::VtScreen& want, const pty_test::VtScreen& got, const std::string& name) {
  const auto [cols, rows] = want.size();
  int differ = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const auto a = want.cell(col, row);
      const auto b = got.cell(col, row);
      if (a.text != b.text || a.fg != b.fg || a.bg != b.bg || a.bold != b.bold || a.blink != b.blink ||
          a.reverse != b.reverse) {
        if (++differ <= 3) {
          ADD_FAILURE() << name << ": cell " << col << "," << row << " \"" << a.text << "\" " << a.fg << "/"
                        << a.bg << (a.bold ? " bold" : "") << " became \"" << b.text << "\" " << b.fg << "/"
                        << b.bg << (b.bold ? " bold" : "");
        }
      }
    }
  }
  EXPECT_EQ(differ, 0) << name;
  EXPECT_EQ(got.cursor(), want.cursor()) << name;
  EXPECT_EQ(got.cursor_visible(), want.cursor_visible()) << name;
  EXPECT_EQ(got.mouse_mode(), want.mouse_mode()) << name;
}

TEST(TerminalScreen, ASerialisedScreenIsDrawnTheSameOnAFreshTerminal) {
  const struct {
    const char* name;
    std::string output;
  } cases[] = {
      {"blank", ""},
      {"text and the cursor after it", "\x1b[H\x1b[2JAhoj, sv\u00e4t"},
      {"PC colours: bold + 3x for bright, 4x backgrounds",
       "\x1b[0;1;33;44mzlta na modrej\x1b[0;37;40m sivá \x1b[0;1;37;41mbiela\x1b[0;5;32mblika"},
      {"bright colours as 9x", "\x1b[94mjasna modra\x1b[0m\x1b[103mpozadie"},
      {"a cleared screen takes the background", "\x1b[44m\x1b[2J\x1b[5;10Hx"},
      {"box drawing", "\x1b[3;5H\u2554\u2550\u2557\x1b[4;5H\u2551\u2591\u2551\x1b[5;5H\u255a\u2550\u255d"},
      {"the last cell of the last row", "\x1b[25;80H\x1b[1;31m#\x1b[0m\x1b[12;40H"},
      {"a hidden cursor", "\x1b[?25l\x1b[10;10Htext"},
      {"mouse reports", "\x1b[?1002h\x1b[?1006h\x1b[2;2Hpole"},
      {"reverse", "\x1b[7minverzne\x1b[27m"},
      {"scrolled", std::string(30, '\n') + "dole\r\nposledny"},
  };
  for (const auto& c : cases) {
    pty_test::VtScreen want(80, 25);
    want.feed(c.output);
    TerminalScreen kept(80, 25);
    kept.feed(c.output);
    pty_test::VtScreen got(80, 25);
    got.feed("\x1b[?1003h\x1b[41;1m\x1b[2Jstale\x1b[?25l\x1b[5;5r");  // what the terminal showed before
    got.feed(kept.serialise());
    expect_same(want, got, c.name);
    // The pen too: text written next has the same colours on both.
    want.feed("Z");
    got.feed("Z");
    expect_same(want, got, std::string(c.name) + ", then a character");
  }
}

TEST(TerminalScreen, RowTextAndTheModesAsTheProgramSetThem) {
  TerminalScreen screen(80, 25);
  screen.feed("\x1b[7;10H1. Spusti test\x1b[?25l\x1b[?1002h");
  EXPECT_EQ(screen.row_text(7), "         1. Spusti test");
  EXPECT_EQ(screen.row_text(26), "");
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.mouse_mode(), 2);
}

}  // namespace
}  // namespace pcweb
