// The PC text attribute byte: bits 0-3 text colour, bits 4-6 background,
// bit 7 blinking. The arithmetic is the PC's own, so that programs which set
// colour numbers above 15 (blinking) get exactly the byte a PC would keep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace con {

// The PC text palette. Backgrounds take 0 to 7 only; a text colour plus
// `blink` blinks.
namespace color {
inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6,
                     light_grey = 7, dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11,
                     light_red = 12, light_magenta = 13, yellow = 14, white = 15;
inline constexpr int blink = 128;
}  // namespace color

inline constexpr std::uint8_t start_attribute = color::light_grey;  // on black

// Text colour c: (c and 15) or (attribute and 112), plus 128 when c >= 16.
constexpr std::uint8_t with_text_color(std::uint8_t attribute, int color) {
  const int c = color & 0xFF;
  return static_cast<std::uint8_t>((c & 15) | (attribute & 112) | (c >= 16 ? 128 : 0));
}

// Background b: ((b and 7) * 16) or (attribute and 143).
constexpr std::uint8_t with_background(std::uint8_t attribute, int background) {
  return static_cast<std::uint8_t>(((background & 7) << 4) | (attribute & 143));
}

// The terminal's select-graphic-rendition sequence for an attribute byte:
// PC colours 0-7 are terminal colours 0,4,2,6,1,5,3,7 (blue and red swap
// places, and so do cyan and brown); text colours 8-15 are the bright
// colours of the same order (SGR 90-97), never bold: most terminals today
// draw bold text thicker but no brighter.
std::string sgr_for(std::uint8_t attribute);

// Puts the terminal's own colours and rendition back (SGR 0).
inline constexpr std::string_view sgr_reset = "\x1b[0m";

}  // namespace con
