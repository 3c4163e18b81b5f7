// The console driven through pipes: what it sends to the terminal for what
// a program writes, and what it makes of the bytes the terminal sends.
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/bios.h"

namespace {

// Stands in for the terminal with two pipes. The console reads at in_[0] what type() puts into
// in_[1], and what it sends into out_[1] is collected from out_[0] by sent().
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in_), 0);
    ASSERT_EQ(pipe(out_), 0);
    // sent() reads until the pipe is empty. The write end stays open, so a blocking read would
    // wait there for ever instead of ending the loop.
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    console_ = std::make_unique<con::Console>(in_[0], out_[1]);
    // Throwing brings the end of the input back to the test as something EXPECT_THROW can catch,
    // and the test process goes on.
    console_->set_input_end_handler([] { throw std::runtime_error("input ended"); });
  }
  void TearDown() override {
    // The console goes first, while the descriptors it was given are still open.
    console_.reset();
    for (int fd : {in_[0], in_[1], out_[0], out_[1]}) close(fd);
  }
  // Everything the console has sent since the last call.
  std::string sent() {
    // The console holds output back, so it must be flushed before the pipe is read; otherwise text
    // would turn up in a later call.
    console_->flush();
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(out_[0], buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(in_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Column first, then row, both counted from 1.
  std::pair<int, int> cursor() const { return {console_->where_x(), console_->where_y()}; }
  // The terminal goes away: its input reaches the end.
  void end_input() {
    // Closing the one write end is what makes the console's next read report the end, once the
    // bytes already in the pipe are used up.
    close(in_[1]);
    // Fills the slot with an open descriptor again, so that TearDown() has four valid ones to
    // close.
    in_[1] = open("/dev/null", O_RDONLY);
  }

  int in_[2]{};
  int out_[2]{};
  std::unique_ptr<con::Console> console_;
};

// What attribute 0x07, the colours at the start, is sent as. It goes out with the first text or
// clearing, not with a cursor placement.
const std::string grey_on_black = "\x1b[0;37;40m";

TEST_F(ConsoleTest, WithoutAWindowSizeTheScreenIs80By25) {
  EXPECT_EQ(console_->width(), 80);
  EXPECT_EQ(console_->height(), 25);
  EXPECT_EQ(console_->screen_mode(), 3);
}

TEST_F(ConsoleTest, TextReachingTheRightEdgeGoesOnAtTheNextRowAtOnce) {
  console_->go_to(75, 3);
  sent();
  // Six characters fill columns 75 to 80. The wrap is sent as CR LF at once and not left to the
  // terminal, so the 7 that follows needs no placement.
  console_->write("123456");
  EXPECT_EQ(cursor(), (std::pair{1, 4})) << "the sixth character wraps the cursor";
  EXPECT_EQ(sent(), grey_on_black + "123456\r\n");
  console_->write("7");
  EXPECT_EQ(sent(), "7");
  EXPECT_EQ(cursor(), (std::pair{2, 4}));
}

TEST_F(ConsoleTest, LineFeedAndWrapOffTheBottomRowScroll) {
  console_->go_to(80, 25);
  // Writing in the last cell wraps off the bottom row and scrolls; each line feed after it scrolls
  // once more, hence three CR LF in all while the cursor stays on row 25.
  console_->write("x");
  EXPECT_EQ(cursor(), (std::pair{1, 25}));
  console_->write("\n\n");
  EXPECT_EQ(cursor(), (std::pair{1, 25}));
  EXPECT_EQ(sent(), "\x1b[25;80H" + grey_on_black + "x\r\n\r\n\r\n");
}

TEST_F(ConsoleTest, CarriageReturnAndBackspaceMoveOnTheRow) {
  console_->go_to(5, 2);
  // From column 5 the two letters lead to column 7, six backspaces lead back to column 1, the
  // carriage return stays there, and c leaves the cursor at column 2.
  console_->write("ab\b\b\b\b\b\b\rc");
  EXPECT_EQ(cursor(), (std::pair{2, 2}));
}

TEST_F(ConsoleTest, PlacementsOutsideTheWindowAreIgnored) {
  console_->go_to(10, 5);
  sent();
  // The first four pairs are each one step outside a single edge. The placement at 80, 25 further
  // down shows that the edges themselves still count as inside.
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-3, -3}}) {
    console_->go_to(c, r);
    EXPECT_EQ(cursor(), (std::pair{10, 5})) << c << "," << r;
  }
  EXPECT_EQ(sent(), "");
  console_->go_to(80, 25);
  EXPECT_EQ(sent(), "\x1b[25;80H");
}

TEST_F(ConsoleTest, ControlBytesInTextNeverReachTheTerminalRaw) {
  console_->go_to(1, 1);
  sent();
  // The length is given because the text holds a NUL, which would end it early. Of the 12 bytes,
  // 11 fill a cell and the bell fills none, so the cursor ends at column 12.
  console_->write(std::string("\x1b[2J\x0e\x0f\x05\x00|\x9b\xff\a", 12));
  EXPECT_EQ(sent(), grey_on_black + "?[2J????|\x9b\xff\a");
  EXPECT_EQ(cursor(), (std::pair{12, 1}));
}

TEST_F(ConsoleTest, PcGlyphsGoOutUnchangedAndTheCursorIsPlacedAfterThem) {
  console_->go_to(4, 2);
  sent();
  console_->write("\x02\x7f");
  // How far a terminal moves for these two bytes is not relied on: after each one the cursor is
  // put where the console counts it, at column 5 and then 6.
  EXPECT_EQ(sent(), grey_on_black + "\x02\x1b[2;5H\x7f\x1b[2;6H");
}

TEST_F(ConsoleTest, ColoursAreSentOnlyWhenTheyChange) {
  console_->set_background(1);
  console_->set_text_color(14);
  console_->clear_screen();
  console_->write("ab");
  console_->set_text_color(14);
  console_->write("c");
  console_->set_text_color(140);
  console_->write("d");
  // The two colour settings go out as one sequence, at the clearing. Setting 14 again sends
  // nothing, and 140 (128 + 12, light red blinking) is sent just before the d.
  EXPECT_EQ(sent(),
            "\x1b[0;93;44m\x1b[2J\x1b[H"
            "abc"
            "\x1b[0;5;91;44m"
            "d");
  EXPECT_EQ(console_->attribute(), 0x9C);
}

// The copy of the screen follows the console's own rules: it wraps at the
// right edge, scrolls at the bottom row, clears in the background colour.
TEST_F(ConsoleTest, TheScreenCopyFollowsWhatTheConsoleWrites) {
  using Cell = con::ScreenCopy::Cell;
  // A reference to the console's live copy, so each check below sees the writes made before it.
  const con::ScreenCopy& screen = console_->screen();
  EXPECT_EQ(screen.at(1, 1), Cell{}) << "nothing known before the first write";
  console_->set_background(1);
  console_->clear_screen();
  // Clearing fills even the last cell with a blank in the current attribute: background 1 with the
  // text colour 7 from the start.
  EXPECT_EQ(screen.at(80, 25), (Cell{' ', 0x17}));
  console_->go_to(79, 2);
  console_->set_text_color(14);
  // The literal is split because "\x1bc" would be read as one hexadecimal escape, with the c as a
  // digit of it.
  console_->write(
      "ab\x1b"
      "c");
  EXPECT_EQ(screen.at(79, 2), (Cell{'a', 0x1E}));
  EXPECT_EQ(screen.at(80, 2), (Cell{'b', 0x1E}));
  EXPECT_EQ(screen.at(1, 3), (Cell{'?', 0x1E})) << "the wrap goes on at the next row";
  EXPECT_EQ(screen.at(2, 3), (Cell{'c', 0x1E}));

  console_->go_to(1, 25);
  console_->set_background(4);
  // The line feed on row 25 moves every row up by one: the a goes from row 2 to row 1, and the z
  // from row 25 to row 24.
  console_->write("z\n");
  EXPECT_EQ(screen.at(79, 1), (Cell{'a', 0x1E})) << "a line feed at the bottom row scrolls";
  EXPECT_EQ(screen.at(1, 24), (Cell{'z', 0x4E}));
  EXPECT_EQ(screen.at(1, 25), (Cell{' ', 0x4E})) << "the new row in the current background";

  console_->go_to(5, 5);
  type("xy\x7f\r");
  EXPECT_EQ(console_->read_line(), "x");
  EXPECT_EQ(screen.at(5, 5), (Cell{'x', 0x4E}));
  EXPECT_EQ(screen.at(6, 5), (Cell{' ', 0x4E})) << "Backspace erases in the copy too";
}

TEST_F(ConsoleTest, ReadKeyGivesExtendedKeysAsZeroThenScanCode) {
  type(
      "\x1b[A"
      "q"
      "\x1b[<0;1;1M"
      "\x1b[3~");
  std::string keys;
  // Five calls for three keys: Up and Delete take two each and q takes one. The mouse report
  // between them is passed over without giving a key.
  for (int i = 0; i < 5; ++i) keys += static_cast<char>(console_->read_key());
  EXPECT_EQ(keys, std::string("\0\x48q\0\x53", 5));
}

TEST_F(ConsoleTest, KeyWaitingAnswersOnlyForRealKeys) {
  console_->enable_mouse();
  type("\x1b[<0;1;1M");
  // There is input to read, but a mouse report must not count: a program that trusted the answer
  // would then block in read_key().
  EXPECT_FALSE(console_->key_waiting());
  type("x");
  EXPECT_TRUE(console_->key_waiting());
  EXPECT_TRUE(console_->key_waiting()) << "the test does not take the key";
  EXPECT_EQ(console_->read_key(), 'x');
}

TEST_F(ConsoleTest, ALoneEscapeArrivesAfterItsPause) {
  // No further byte comes, so read_key() has to return by the passing of time and not by new
  // input.
  type("\x1b");
  EXPECT_EQ(console_->read_key(), 27);
}

// Keys read before the input ended are the program's; only then does the
// end count. A lone Esc can have nothing after it once the input has ended.
TEST_F(ConsoleTest, KeysBeforeTheEndOfTheInputStillCount) {
  const struct {
    const char* name;
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"lone Esc", "\x1b", "\x1b"},
      {"keys, then a lone Esc", "0\r\x1b", "0\r\x1b"},
      {"Esc twice", "\x1b\x1b", "\x1b\x1b"},
      {"a sequence cut off", "a\x1b[1;", "a"},
  };
  for (const auto& c : cases) {
    // The first case runs on what the framework set up. Each later one needs new pipes and a new
    // console, because the input of the one before has ended.
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    type(c.bytes);
    end_input();
    std::string keys;
    for (std::size_t i = 0; i < c.keys.size(); ++i) keys += static_cast<char>(console_->read_key());
    EXPECT_EQ(keys, c.keys) << c.name;
    // Both calls must report the end now, which also shows that no key was left over, for example
    // from the sequence cut off after the a.
    EXPECT_THROW(console_->key_waiting(), std::runtime_error) << c.name;
    EXPECT_THROW(console_->read_key(), std::runtime_error) << c.name;
  }
}

TEST_F(ConsoleTest, AKeyWaitingAtTheEndOfTheInputIsStillWaiting) {
  type("ab");
  end_input();
  EXPECT_EQ(console_->read_key(), 'a');
  // The b is still to be read although the write end is closed, so a key at hand must be looked
  // for before the end is reported.
  EXPECT_TRUE(console_->key_waiting());
  EXPECT_EQ(console_->read_key(), 'b');
  EXPECT_THROW(console_->key_waiting(), std::runtime_error);
}

TEST_F(ConsoleTest, TypedLineIsEchoedAndEdited) {
  console_->go_to(19, 6);
  sent();
  // J, a and n stand in columns 19 to 21. DEL goes back to 21, writes a blank over the n and
  // returns there, so the o lands at 21. The Left key is ignored and k follows at 22.
  type("Jan\x7fo\x1b[Dk\r");
  EXPECT_EQ(console_->read_line(), "Jaok");
  EXPECT_EQ(sent(), grey_on_black + "Jan\x1b[6;21H \x1b[6;21Hok\r\n");
  EXPECT_EQ(cursor(), (std::pair{1, 7}));
}

TEST_F(ConsoleTest, BackspaceAtTheStartOfAWrappedRowErasesTheRowAbove) {
  console_->go_to(80, 3);
  // The a fills column 80 of row 3 and the b begins row 4. The second backspace finds the cursor
  // at column 1 and must go up to column 80 of row 3; Enter then leads to row 4 again.
  type("ab\b\b\r");
  EXPECT_EQ(console_->read_line(), "");
  EXPECT_EQ(cursor(), (std::pair{1, 4}));
  const std::string s = sent();
  EXPECT_NE(s.find("\x1b[3;80H \x1b[3;80H"), std::string::npos) << s;
}

TEST_F(ConsoleTest, NumbersAreReadAcrossTypedLines) {
  // The empty line and the blank one are passed over. The rest of "3 4 5" is kept between calls,
  // so the 4 comes without another line being typed.
  type("\r  \r3 4 5\r7,8\r");
  EXPECT_EQ(console_->read_number().value, 3);
  EXPECT_EQ(console_->read_number().value, 4);
  console_->skip_line();  // the 5 goes with the rest of its line
  // The comma is named as a separator here, so that "7,8" gives two numbers instead of a malformed
  // one.
  EXPECT_EQ(console_->read_number(",").value, 7);
  EXPECT_EQ(console_->read_number(",").value, 8);
  // Drops what is left of the line "7,8", so that the next read starts on the line typed below.
  console_->skip_line();
  type("x1\r");
  EXPECT_FALSE(console_->read_number().ok);
}

TEST_F(ConsoleTest, MouseReportsAreAppliedOneAtATime) {
  console_->enable_mouse();
  EXPECT_EQ(sent(), "\x1b[?1002h\x1b[?1006h");
  // In these reports the low two bits name the button, 32 is added for movement, 64 for the wheel
  // and 128 for the extra buttons; a final m is a release. So 34 is a drag with the right button
  // and 162 a movement with button 10.
  type(
      "\x1b[<0;5;3M\x1b[<32;9;3M\x1b[<2;9;4M\x1b[<0;9;4m\x1b[<34;10;4M\x1b[<2;10;4m\x1b[<35;11;5M\x1b[<64;12;"
      "6M"
      "\x1b[<128;13;7M\x1b[<0;13;7M\x1b[<129;14;7M\x1b[<128;14;7m\x1b[<162;15;7M\x1b[<0;15;7m\x1b[<131;16;"
      "7M");
  struct Step {
    // In buttons, 1 is left and 2 is right, so 3 is both. The position is in pixels of 8 by 8
    // cells counted from 0: column 5, row 3 gives 32, 16.
    int buttons, x, y;
  } steps[] = {
      {1, 32, 16},   // left pressed at column 5, row 3
      {1, 64, 16},   // dragged to column 9
      {3, 64, 24},   // right pressed too
      {2, 64, 24},   // left released
      {2, 72, 24},   // dragged with the right button
      {0, 72, 24},   // right released
      {0, 80, 32},   // moved with no button
      {0, 88, 40},   // the wheel changes no button
      {0, 96, 48},   // button 8 ("back") is no PC button
      {1, 96, 48},   // left pressed
      {1, 104, 48},  // button 9 leaves the left one held
      {1, 104, 48},  // and so does the release of button 8
      {1, 112, 48},  // moved with button 10
      {0, 112, 48},  // left released
      {0, 120, 48},  // button 11
      {0, 120, 48},  // nothing more queued: the state stays
  };
  for (const auto& s : steps) {
    // Each call takes one report from the queue. There are 15 reports and 16 steps, so the last
    // call finds nothing and repeats the state.
    const con::MouseState m = console_->read_mouse();
    EXPECT_EQ(m.buttons, s.buttons);
    EXPECT_EQ(m.x, s.x);
    EXPECT_EQ(m.y, s.y);
  }
}

TEST_F(ConsoleTest, BiosServices) {
  console_->go_to(7, 3);
  con::Registers r;
  r.set_ah(3);
  r = con::intr(*console_, con::video_service, r);
  // CX holds the cursor's first and last line, 6 and 7. DX holds the row and column counted from
  // 0, so column 7, row 3 comes back as 0x0206.
  EXPECT_EQ(r.cx, 0x0607);
  EXPECT_EQ(r.dx, 0x0206);

  r.set_ah(1);
  // The bit 0x20 in CH hides the cursor; the 6 below it is the first line as before. The value
  // must be read back whole, with that bit.
  r.set_ch(0x26);
  con::intr(*console_, con::video_service, r);
  EXPECT_FALSE(console_->cursor_visible());
  r.set_ah(3);
  EXPECT_EQ(con::intr(*console_, con::video_service, r).ch(), 0x26);

  sent();
  con::Registers scroll;
  // Function 6 with one line to scroll, in a window from row 2, column 4 to row 20, column 70,
  // counted from 0.
  scroll.ax = 0x0601;
  scroll.cx = 0x0204;
  scroll.dx = 0x1446;
  const con::Registers back = con::intr(*console_, con::video_service, scroll);
  EXPECT_EQ(back.ax, scroll.ax);
  EXPECT_EQ(sent(), "") << "scrolling a window leaves the screen as it is";

  con::Registers m;
  m = con::intr(*console_, con::mouse_service, m);
  // 0xFFFF is the mouse driver's answer that a mouse is there.
  EXPECT_EQ(m.ax, 0xFFFF);
  type("\x1b[<2;17;9M");
  m.ax = 3;
  m = con::intr(*console_, con::mouse_service, m);
  EXPECT_EQ(m.bx, 2);
  // Column 17, row 9 is 16 and 8 cells from the corner, times 8 pixels: 128 and 64.
  EXPECT_EQ(m.cx, 128);
  EXPECT_EQ(m.dx, 64);
}

TEST_F(ConsoleTest, TheFiftyRowModeAsksForTheWindowAndTheTextModeGivesItBack) {
  console_->set_screen_mode(3 + con::Console::tall_font_flag);
  EXPECT_EQ(sent(), "\x1b[8;50;80t" + grey_on_black + "\x1b[2J\x1b[H");
  console_->set_screen_mode(3);
  // The colours went out with the first clearing and have not changed, so they are missing here.
  EXPECT_EQ(sent(), "\x1b[8;25;80t\x1b[2J\x1b[H");
  console_->set_screen_mode(3);
  EXPECT_EQ(sent(), "\x1b[2J\x1b[H") << "asked back only once";
}

TEST_F(ConsoleTest, TheEndOfTheInputIsReported) {
  end_input();
  EXPECT_THROW(console_->read_key(), std::runtime_error);
}

}  // namespace
