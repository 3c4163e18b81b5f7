// The PC BIOS software-interrupt call, carried by the console.
//
// Video service 10h: function 3 gives the cursor position and shape,
// function 1 with bit 5 of the start line set hides the cursor and without
// it shows it again; functions 6 and 7 (scroll a window) leave the screen as
// it is. Mouse service 33h, from the terminal's own mouse reports: function 0
// switches reporting on and answers that a mouse with three buttons is
// there, function 1 shows the pointer (the terminal's own), function 3 gives
// the buttons and the position in eighths of a character cell. Other
// requests hand the record back unchanged.
#pragma once

#include <cstdint>

namespace con {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;

  static std::uint8_t high(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  static std::uint8_t low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
  static std::uint16_t pair(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
  }
  std::uint8_t ah() const { return high(ax); }
  std::uint8_t al() const { return low(ax); }
  std::uint8_t ch() const { return high(cx); }
  std::uint8_t cl() const { return low(cx); }
  void set_ah(std::uint8_t v) { ax = pair(v, al()); }
  void set_al(std::uint8_t v) { ax = pair(ah(), v); }
  void set_bh(std::uint8_t v) { bx = pair(v, low(bx)); }
  void set_bl(std::uint8_t v) { bx = pair(high(bx), v); }
  void set_ch(std::uint8_t v) { cx = pair(v, cl()); }
  void set_cl(std::uint8_t v) { cx = pair(ch(), v); }
  void set_dh(std::uint8_t v) { dx = pair(v, low(dx)); }
  void set_dl(std::uint8_t v) { dx = pair(high(dx), v); }
};

inline constexpr int video_service = 0x10;
inline constexpr int mouse_service = 0x33;

// Hands the request to the service and gives the record back as the
// service left it.
Registers intr(int number, Registers regs);  // on the program's console

class Console;
Registers intr(Console& console, int number, Registers regs);

}  // namespace con
