// chartable: the character codes 32 to 255 beside their characters.
//
// The table and two key lines are written once. Up and Down (and the keys
// H and P, whose codes equal their scan codes) ask the PC video service to
// scroll the table area by a line, which on a terminal leaves the screen as
// it is. Esc ends the program.
#include <cstdint>

#include "chartable/state.h"
#include "console/bios.h"
#include "console/console.h"
#include "console/keys.h"

namespace {

using chartable::CharTable;

// The video service's scroll request: one line, the blanked line black on
// black, the rectangle in the service's 0-based columns and rows.
void scroll_window(std::uint8_t function, std::int16_t left, std::int16_t top, std::int16_t right,
                   std::int16_t bottom) {
  con::Registers r;
  r.set_ah(function);
  r.set_al(1);
  r.set_bh(0);
  r.set_cl(static_cast<std::uint8_t>(left));
  r.set_ch(static_cast<std::uint8_t>(top));
  r.set_dl(static_cast<std::uint8_t>(right));
  r.set_dh(static_cast<std::uint8_t>(bottom));
  con::intr(con::video_service, r);
}

void scroll_up(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  scroll_window(0x06, left, top, right, bottom);
}

void scroll_down(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  scroll_window(0x07, left, top, right, bottom);
}

// Entries of 8 characters with no line ends between them: the console's
// own wrapping puts ten on a row of 80 columns.
void write_table(CharTable& t) {
  con::clear_screen();
  for (t.code = 32; t.code <= 255; ++t.code) {
    con::write_number(t.code, 3);
    con::write(" - ");
    const char ch = static_cast<char>(t.code);
    con::write(std::string_view(&ch, 1));
    con::write(" ");
  }
  con::new_line();
  con::new_line();
  con::write("Sipky - roluj hore,dole");
  con::new_line();
  con::write("ESC   - koniec");
  con::new_line();
}

void key_loop(CharTable& t) {
  for (;;) {
    t.key = con::read_key();
    if (t.key == con::key::extended) t.key = con::read_key();  // an extended key: its scan code
    if (t.key == con::scan::up) scroll_up(4, 2, 70, 20);
    if (t.key == con::scan::down) scroll_down(4, 2, 70, 20);
    if (t.key == con::key::esc) return;
  }
}

}  // namespace

int main() {
  con::start();
  CharTable table;
  write_table(table);
  key_loop(table);
  return 0;
}
