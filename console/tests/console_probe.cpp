// A small program on the console for the end-to-end tests of the console
// itself: each mode exercises one way of using the terminal and ending.
//   console_probe error FILE   write a line, then read a missing file
//   console_probe modes        mouse on, cursor hidden, 50-row mode; 'q' ends
//   console_probe line         a typed line, then a typed number
//   console_probe size         the window size, again after each change; 'q' ends
#include <string>
#include <string_view>

#include "console/bios.h"
#include "console/console.h"
#include "console/text_file.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  con::start();
  if (mode == "error" && argc > 2) {
    con::clear_screen();
    con::go_to(1, 3);
    con::write("before");
    con::TextFile f;
    f.open_read(argv[2]);
  } else if (mode == "modes") {
    con::Registers r;
    con::intr(con::mouse_service, r);
    r.set_ah(1);
    r.set_ch(0x26);
    r.set_cl(7);
    con::intr(con::video_service, r);
    con::set_screen_mode(con::screen_mode() + 256);
    con::write("ready");
    while (con::read_key() != 'q') {
    }
  } else if (mode == "size") {
    for (;;) {
      con::clear_screen();
      con::write_number(con::screen_width());
      con::write(" x ");
      con::write_number(con::screen_height());
      con::console().wait_for_input();
      if (con::key_waiting() && con::read_key() == 'q') break;
    }
  } else if (mode == "line") {
    con::clear_screen();
    con::write("Meno: ");
    const std::string name = con::read_line();
    con::go_to(1, 5);
    con::write("[" + name + "]");
    con::new_line();
    con::write_number(con::read_number());
    con::read_key();
  }
  return 0;
}
