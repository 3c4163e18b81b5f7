// The PC text attribute byte: bits 0-3 text colour, bits 4-6 background,
// bit 7 blinking. The arithmetic is the PC's own, so that programs which set
// colour numbers above 15 (blinking) get exactly the byte a PC would keep.
#pragma once

#include <cstdint>
#include <string>

namespace con {

inline constexpr std::uint8_t start_attribute = 7;  // light grey on black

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
// places, and so do cyan and brown); text colours 8-15 are the same in bold.
std::string sgr_for(std::uint8_t attribute);

}  // namespace con
