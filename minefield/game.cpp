// minefield: minesweeper for the mouse on a screen of 80 x 50.
//
// Sets up the screen, draws the frame of covered squares and the side panel,
// lays the mines, then plays one game: a left button held over a square
// uncovers it, a right one marks it, Esc gives up. At the end every mine is
// shown with a closing message until a key is pressed.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/bios.h"
#include "console/console.h"
#include "console/text.h"
#include "minefield/board.h"

namespace minefield {

namespace {

constexpr int frame_color = con::color::yellow;
constexpr int frame_background = con::color::blue;
constexpr int screen_background = con::color::brown;
constexpr int closing_color = con::color::light_red + con::color::blink;
constexpr int needed_width = 80;
constexpr int needed_height = 50;
constexpr std::int16_t left_button = 1;
constexpr std::int16_t right_button = 2;

class ConsoleScreen : public Screen {
 public:
  void set_text_color(int color) override { con::set_text_color(color); }
  void go_to(int column, int row) override { con::go_to(column, row); }
  void write(std::string_view text) override { con::write(text); }
};

void write_at(std::uint8_t column, std::uint8_t row, std::string_view text) {
  con::go_to(column, row);
  con::write(text);
}

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

// Grid lines between and around the rows of squares, each square drawn
// covered between its two walls. A piece's end character is overwritten by
// the next piece's joint, except at the right edge.
void draw_grid(std::int16_t columns, std::int16_t rows) {
  con::set_text_color(frame_color);
  con::set_background(frame_background);
  const int lines = rows + 1;
  for (int i = 1; i <= lines; ++i) {
    for (int j = 1; j <= columns; ++j) {
      char joint = '\xC5';                       // ┼
      if (i == 1) joint = '\xC2';                // ┬
      if (i == lines) joint = '\xC1';            // ┴
      if (j == 1) joint = '\xC3';                // ├
      if (j == 1 && i == 1) joint = '\xDA';      // ┌
      if (j == 1 && i == lines) joint = '\xC0';  // └
      char end = ' ';
      if (j == columns) {
        end = '\xB4';                  // ┤
        if (i == 1) end = '\xBF';      // ┐
        if (i == lines) end = '\xD9';  // ┘
      }
      write_at(byte(4 * j), byte(2 * i), std::string(1, joint) + "\xC4\xC4\xC4" + end);
      if (i != lines) write_at(byte(4 * j), byte(2 * i + 1), "\xB3\xB0\xB1\xB0\xB3");  // │░▒░│
    }
  }
}

void draw_panel() {
  con::set_text_color(frame_color);
  write_at(68, 3, "  ROZBUSKA  ");
  write_at(68, 5, "Najst   :");
  write_at(68, 6, "Oznacene:");
  write_at(68, 7, "Nezname :");
}

void write_counters(const Minefield& m) {
  con::set_text_color(frame_color);
  con::go_to(77, 5);
  con::write_number(m.safe_left, 3);
  con::go_to(77, 6);
  con::write_number(m.marked_count, 3);
  con::go_to(77, 7);
  con::write_number(mine_count - m.marked_count, 3);
}

// --- the PC video and mouse services ---------------------------------------

void hide_text_cursor() {
  con::Registers r;
  r.set_ah(3);  // read cursor position and shape, page 0
  r.set_bh(0);
  r = con::intr(con::video_service, r);
  r.set_ch(static_cast<std::uint8_t>(r.ch() | 0x20));  // start line bit 5: invisible
  r.set_ah(1);                                         // set cursor shape
  con::intr(con::video_service, r);
}

bool reset_mouse() {
  con::Registers r;
  r.ax = 0;
  return con::intr(con::mouse_service, r).ax != 0;
}

void show_mouse_pointer() {
  con::Registers r;
  r.ax = 1;
  con::intr(con::mouse_service, r);
}

// The position comes in eighths of a cell: a square is 4 cells wide and 2
// high, so the frame line right of and below a square answers for it.
void read_mouse(Minefield& m) {
  con::Registers r;
  r.ax = 3;
  r = con::intr(con::mouse_service, r);
  m.mouse_x = static_cast<std::int16_t>(static_cast<std::int16_t>(r.cx) / 32);
  m.mouse_y = static_cast<std::int16_t>(static_cast<std::int16_t>(r.dx) / 16);
  m.mouse_buttons = static_cast<std::int16_t>(r.bx);
}

// --- the program -------------------------------------------------------------

// A window the board does not fit in gets a message instead, until it is
// made large enough. False when Esc gives up.
bool wait_for_room() {
  int shown_width = 0;
  int shown_height = 0;
  for (;;) {
    const int width = con::screen_width();
    const int height = con::screen_height();
    if (width >= needed_width && height >= needed_height) return true;
    if (width != shown_width || height != shown_height) {
      con::clear_screen();
      con::write("Okno je prilis male: treba aspon 80 x 50 znakov, teraz je " + con::number_text(width) +
                 " x " + con::number_text(height) + ". Zvacsite ho, alebo stlacte Esc.");
      shown_width = width;
      shown_height = height;
    }
    con::console().wait_for_input();
    while (con::key_waiting()) {
      if (con::read_key() == con::key::esc) return false;
    }
  }
}

void set_up(Minefield& m) {
  draw_grid(board_width, board_height);
  lay_mines(m, mine_count);
  draw_panel();
  reset_mouse();
  show_mouse_pointer();
  m.game_over = false;
  hide_text_cursor();
}

// Each pass acts on the buttons as they are held. They only change with a
// new mouse report, so once a pass brought nothing new the next one would
// repeat it: the loop sleeps until input comes instead of spinning.
void game_loop(Minefield& m) {
  for (;;) {
    const std::int16_t x = m.mouse_x, y = m.mouse_y, buttons = m.mouse_buttons;
    read_mouse(m);
    bool fresh = m.mouse_x != x || m.mouse_y != y || m.mouse_buttons != buttons;
    if (m.mouse_buttons == left_button && on_board(m.mouse_x, m.mouse_y)) {
      m.outcome = player_uncover(m, m.mouse_x, m.mouse_y);
      if (m.outcome != Outcome::go_on) m.game_over = true;
    }
    if (m.mouse_buttons == right_button) mark_square(m, m.mouse_x, m.mouse_y);
    if (con::key_waiting()) {
      fresh = true;
      if (con::read_key() == con::key::esc) m.game_over = true;
    }
    write_counters(m);
    if (m.game_over) return;
    if (!fresh) con::console().wait_for_input();
  }
}

// Waits for a key without taking it. Mouse reports end nothing here; each
// is dropped as it comes, so that the wait can sleep again.
void wait_for_key() {
  while (!con::key_waiting()) {
    con::console().wait_for_input();
    con::console().read_mouse();
  }
}

void finish(Minefield& m) {
  reveal_mines(m);
  con::set_text_color(closing_color);
  con::go_to(16, con::screen_height() - 1);
  con::write(m.outcome == Outcome::won ? " -*- GRATULUJEM -*- " : " -*- TRAFIL SI MINU -*- ");
  wait_for_key();
  con::set_screen_mode(m.saved_mode);
}

}  // namespace

}  // namespace minefield

int main() {
  using namespace minefield;
  con::start();
  ConsoleScreen screen;
  Minefield m(screen);
  m.saved_mode = static_cast<std::uint16_t>(con::screen_mode());
  // The same text mode with the 8-pixel font: 50 rows.
  con::set_screen_mode((m.saved_mode & 0xFF) + con::Console::tall_font_flag);
  if (!wait_for_room()) {
    con::set_screen_mode(m.saved_mode);
    return 0;
  }
  con::set_background(screen_background);
  con::clear_screen();
  set_up(m);
  game_loop(m);
  finish(m);
  return 0;
}
