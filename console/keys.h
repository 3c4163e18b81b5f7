// Key codes as the programs read them: one byte per key. An ordinary key
// gives its character; a key without a character of its own gives
// `extended` on one read and its PC scan code on the next.
#pragma once

#include <cstdint>

namespace con {

namespace key {
inline constexpr std::uint8_t extended = 0;  // a scan code follows
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t esc = 27;
}  // namespace key

// PC scan codes, the second read of an extended key.
namespace scan {
inline constexpr std::uint8_t up = 72, down = 80, left = 75, right = 77;
inline constexpr std::uint8_t home = 71, end = 79, page_up = 73, page_down = 81;
inline constexpr std::uint8_t insert = 82, del = 83;
inline constexpr std::uint8_t f1 = 59, f10 = 68, f11 = 133, f12 = 134;
}  // namespace scan

}  // namespace con
