// The PC BIOS call, served from the terminal: the video and mouse services.
#include "console/bios.h"

#include "console/console.h"

namespace con {

namespace {

constexpr std::uint8_t cursor_start_line = 6;  // the usual underline cursor
constexpr std::uint8_t cursor_end_line = 7;
constexpr std::uint8_t cursor_hidden_bit = 0x20;

void video(Console& c, Registers& r) {
  switch (r.ah()) {
    case 1:  // set cursor shape
      c.set_cursor_visible((r.ch() & cursor_hidden_bit) == 0);
      break;
    case 3:  // read cursor position and shape
      r.cx = Registers::pair(
          static_cast<std::uint8_t>(cursor_start_line | (c.cursor_visible() ? 0 : cursor_hidden_bit)),
          cursor_end_line);
      r.dx = Registers::pair(static_cast<std::uint8_t>(c.where_y() - 1),
                             static_cast<std::uint8_t>(c.where_x() - 1));
      break;
    default:  // scrolling a window (6, 7) and the rest: the screen stays
      break;
  }
}

void mouse(Console& c, Registers& r) {
  switch (r.ax) {
    case 0:  // reset driver and read status
      c.enable_mouse();
      r.ax = 0xFFFF;
      r.bx = 3;
      break;
    case 3: {  // position and buttons
      const MouseState m = c.read_mouse();
      r.bx = static_cast<std::uint16_t>(m.buttons);
      r.cx = static_cast<std::uint16_t>(m.x);
      r.dx = static_cast<std::uint16_t>(m.y);
      break;
    }
    default:  // show or hide the pointer: the terminal draws its own
      break;
  }
}

}  // namespace

Registers intr(Console& console, int number, Registers regs) {
  if (number == video_service) video(console, regs);
  if (number == mouse_service) mouse(console, regs);
  return regs;
}

Registers intr(int number, Registers regs) { return intr(console(), number, regs); }

}  // namespace con
